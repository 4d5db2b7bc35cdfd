#pragma once

#include "services/servicekit/CServiceApp.h"

// The streaming service's application object: the skeleton with the streaming dialog.
class CStreamingServiceApp : public CServiceApp
{
public:
    CStreamingServiceApp();
    static const stDef_ServiceInfo &s_F_r_Info();

protected:
    std::unique_ptr<CServiceDlg> m_F_p_CreateDialog() override;
};
