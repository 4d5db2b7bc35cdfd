#pragma once

#include "services/servicekit/CServiceApp.h"

// The people-counting collector's application object: the skeleton (slot 17) with its dialog.
class CAIDetectServiceApp : public CServiceApp
{
public:
    CAIDetectServiceApp();

    // Slot 17, timer 1001 every second (one-shot, re-armed) keeping the heartbeat.
    static const stDef_ServiceInfo &s_F_r_Info();

protected:
    std::unique_ptr<CServiceDlg> m_F_p_CreateDialog() override;
};
