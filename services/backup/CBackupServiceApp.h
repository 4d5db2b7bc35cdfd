#pragma once

#include "services/servicekit/CServiceApp.h"

// The backup service's application object: the skeleton (slot 13) with its dialog.
class CBackupServiceApp : public CServiceApp
{
public:
    CBackupServiceApp();

    // Slot 13, timer 1001 every second (one-shot, re-armed) keeping the heartbeat and
    // watching the system stamp.
    static const stDef_ServiceInfo &s_F_r_Info();

protected:
    std::unique_ptr<CServiceDlg> m_F_p_CreateDialog() override;
};
