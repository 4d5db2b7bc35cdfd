/*
 * Describes the streaming service to the service skeleton: its slot, two timers, the stamp to poll
 * and the dialog to create. The description is built once, on first use, so a later change of the
 * environment variable has no effect.
 */
#include "services/rtsp/CRtspServiceApp.h"

#include "global/env/QxPreDef.h"
#include "services/rtsp/CRtspServiceDlg.h"

#include <cstdlib>

const stDef_ServiceInfo &CRtspServiceApp::s_F_r_Info()
{
    static const stDef_ServiceInfo info = [] {
        UINT check = 180000;
        if (const char *v = std::getenv("QX_RTSP_SELFCHECK_MS"))
        {
            const long ms = std::strtol(v, nullptr, 10);
            // The variable can only shorten the period: 5000 checks every 5 s, while 0, 200000 or
            // "abc" keep 180000.
            if (ms > 0 && ms <= 180000)
                check = UINT(ms);
        }
        stDef_ServiceInfo s;
        s.nSlot = QX_AP_RTSP;
        s.szCaption = u"RtspService";
        s.arrTimer[0] = {CRtspServiceDlg::vs_nTimerTick, 1000, true, true};
        s.arrTimer[1] = {CRtspServiceDlg::vs_nTimerCheck, check, true, false};
        s.nTimers = 2;
        s.nStamps = QX_STAMP_SYSTEM;
        // The dialog writes its own tick: it stops when the self-check fails.
        s.eTickAt = QX_TICK_NEVER;
        s.szDebugName = "RtspService";
        return s;
    }();
    return info;
}

CRtspServiceApp::CRtspServiceApp() : CServiceApp(s_F_r_Info()) {}

std::unique_ptr<CServiceDlg> CRtspServiceApp::m_F_p_CreateDialog()
{
    return std::make_unique<CRtspServiceDlg>(m_F_r_GetInfo());
}
