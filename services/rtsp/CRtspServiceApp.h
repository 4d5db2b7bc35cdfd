#pragma once

#include "services/servicekit/CServiceApp.h"

// The streaming service's application object: the skeleton (slot 10) with its dialog.
class CRtspServiceApp : public CServiceApp
{
public:
    CRtspServiceApp();

    // Slot 10; timer 1001 every 1000 ms polling the system stamp, timer 10000 (the
    // self-check) every 180000 ms, or every QX_RTSP_SELFCHECK_MS ms when that is set (tests).
    static const stDef_ServiceInfo &s_F_r_Info();

protected:
    std::unique_ptr<CServiceDlg> m_F_p_CreateDialog() override;
};
