/*
 * Supplies the backup service's fixed description, with a one-second timer and its tick and stamp
 * settings, to the base application and creates the dialog from it.
 */
#include "services/backup/CBackupServiceApp.h"

#include "global/env/QxPreDef.h"
#include "services/backup/CBackupServiceDlg.h"

const stDef_ServiceInfo &CBackupServiceApp::s_F_r_Info()
{
    static const stDef_ServiceInfo info = [] {
        stDef_ServiceInfo s;
        s.nSlot = QX_AP_BACKUP;
        s.szCaption = u"BackupService";
        s.arrTimer[0] = {CBackupServiceDlg::vs_nTimerId, 1000, true, true};
        s.nTimers = 1;
        s.nStamps = QX_STAMP_SYSTEM;
        s.eTickAt = QX_TICK_PASS_END;
        s.szDebugName = "Backup Service";
        return s;
    }();
    return info;
}

// s_F_r_Info is static, so it may be called before the base is constructed.
CBackupServiceApp::CBackupServiceApp() : CServiceApp(s_F_r_Info()) {}

std::unique_ptr<CServiceDlg> CBackupServiceApp::m_F_p_CreateDialog()
{
    return std::make_unique<CBackupServiceDlg>(m_F_r_GetInfo());
}
