/*
 * Gives the service skeleton a fixed description of this service and, when asked, the dialog that
 * does the recycling.
 */
#include "services/recycle/CRecycleServiceApp.h"

#include "global/env/QxPreDef.h"
#include "services/recycle/CRecycleServiceDlg.h"

const stDef_ServiceInfo &CRecycleServiceApp::s_F_r_Info()
{
    // Built once, on the first call, and kept until exit, so the returned reference stays valid.
    static const stDef_ServiceInfo info = [] {
        stDef_ServiceInfo s;
        s.nSlot = QX_AP_RECYCLE;
        s.szCaption = u"RecycleService";
        s.arrTimer[0] = {1000, 100, true, true};
        s.nTimers = 1;
        s.nStamps = QX_STAMP_SYSTEM;
        s.eTickAt = QX_TICK_PASS_END;
        s.szDebugName = "Recycle";
        return s;
    }();
    return info;
}

CRecycleServiceApp::CRecycleServiceApp() : CServiceApp(s_F_r_Info()) {}

std::unique_ptr<CServiceDlg> CRecycleServiceApp::m_F_p_CreateDialog()
{
    return std::make_unique<CRecycleServiceDlg>(m_F_r_GetInfo());
}
