/*
 * Describes the HTTPS service to the service skeleton and creates its dialog, which gets the same
 * description the constructor handed to the base class.
 */
#include "services/https/CHTTPSServiceApp.h"

#include "global/env/QxPreDef.h"
#include "services/https/CDlgHTTPSService.h"

const stDef_ServiceInfo &CHTTPSServiceApp::s_F_r_Info()
{
    static const stDef_ServiceInfo info = [] {
        stDef_ServiceInfo s;
        s.nSlot = QX_AP_HTTPS;
        s.szCaption = u"HTTPS Service";
        s.arrTimer[0] = {CDlgHTTPSService::vs_nTimerId, 1000, false, false};
        // Must match the number of arrTimer entries filled in above.
        s.nTimers = 1;
        // The tick moves only while the listener runs.
        s.eTickAt = QX_TICK_NEVER;
        s.szDebugName = "HTTPS Service";
        return s;
    }();
    return info;
}

CHTTPSServiceApp::CHTTPSServiceApp() : CServiceApp(s_F_r_Info()) {}

std::unique_ptr<CServiceDlg> CHTTPSServiceApp::m_F_p_CreateDialog()
{
    return std::make_unique<CDlgHTTPSService>(m_F_r_GetInfo());
}
