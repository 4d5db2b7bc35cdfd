#pragma once

#include "services/servicekit/CServiceApp.h"

// The HTTPS service's application object: the skeleton (slot 16) with its dialog.
class CHTTPSServiceApp : public CServiceApp
{
public:
    CHTTPSServiceApp();

    // Slot 16, timer 2048 every second; the dialog keeps the heartbeat itself.
    static const stDef_ServiceInfo &s_F_r_Info();

protected:
    std::unique_ptr<CServiceDlg> m_F_p_CreateDialog() override;
};
