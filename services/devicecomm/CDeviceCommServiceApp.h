#pragma once

#include "services/servicekit/CServiceApp.h"

// The device communication service's application object: the skeleton with its dialog.
class CDeviceCommServiceApp : public CServiceApp
{
public:
    CDeviceCommServiceApp();
    static const stDef_ServiceInfo &s_F_r_Info();

protected:
    std::unique_ptr<CServiceDlg> m_F_p_CreateDialog() override;
};
