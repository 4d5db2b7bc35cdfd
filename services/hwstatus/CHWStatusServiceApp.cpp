/*
 * Describes the service to the application skeleton and makes its dialog: the constructor hands
 * over one shared description, and the dialog is later built from it.
 */
#include "services/hwstatus/CHWStatusServiceApp.h"

#include "global/env/CAppEnv.h"
#include "global/env/QxPreDef.h"
#include "services/hwstatus/CHWStatusServiceDlg.h"

const stDef_ServiceInfo &CHWStatusServiceApp::s_F_r_Info()
{
    // Filled once, on the first call, and kept until the program ends, so the returned reference
    // stays valid.
    static const stDef_ServiceInfo info = [] {
        stDef_ServiceInfo s;
        s.nSlot = QX_AP_HWSTATUS;
        s.szCaption = u"Kiv_HWStatusService";
        s.arrTimer[0] = {CHWStatusServiceDlg::vs_nTimerCheck, 1000, true, true};
        s.arrTimer[1] = {CHWStatusServiceDlg::vs_nTimerStatus, 1000, true, false};
        s.arrTimer[2] = {CHWStatusServiceDlg::vs_nTimerLog, 10000, true, false};
        s.arrTimer[3] = {CHWStatusServiceDlg::vs_nTimerSetTime, 10000, true, false};
        // Must equal the number of arrTimer entries filled above.
        s.nTimers = 4;
        s.nStamps = QX_STAMP_SYSTEM;
        s.eTickAt = QX_TICK_PASS_END;
        return s;
    }();
    return info;
}

CHWStatusServiceApp::CHWStatusServiceApp() : CServiceApp(s_F_r_Info()) {}

std::unique_ptr<CServiceDlg> CHWStatusServiceApp::m_F_p_CreateDialog()
{
    // The environment is read here, when the dialog is made.
    return std::make_unique<CHWStatusServiceDlg>(m_F_r_GetInfo(), &CAppEnv::vs_objEnv,
                                                 stDef_HWSources::s_F_st_FromEnvironment());
}
