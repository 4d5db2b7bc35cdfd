/*
 * Builds the service's description once, in a function-local static, and gives the base
 * application that record, from which the dialog is later created.
 */
#include "services/aidetect/CAIDetectServiceApp.h"

#include "global/env/QxPreDef.h"
#include "services/aidetect/CAIDetectServiceDlg.h"

const stDef_ServiceInfo &CAIDetectServiceApp::s_F_r_Info()
{
    static const stDef_ServiceInfo info = [] {
        stDef_ServiceInfo s;
        s.nSlot = QX_AP_AIDETECT;
        s.szCaption = u"AIDetectService";
        s.arrTimer[0] = {CAIDetectServiceDlg::vs_nTimerId, 1000, true, false};
        // Counts the arrTimer entries filled in above, here index 0 alone.
        s.nTimers = 1;
        s.eTickAt = QX_TICK_PASS_START;
        s.szDebugName = "AIDetect";
        return s;
    }();
    return info;
}

CAIDetectServiceApp::CAIDetectServiceApp() : CServiceApp(s_F_r_Info()) {}

std::unique_ptr<CServiceDlg> CAIDetectServiceApp::m_F_p_CreateDialog()
{
    return std::make_unique<CAIDetectServiceDlg>(m_F_r_GetInfo());
}
