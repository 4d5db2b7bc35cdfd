#pragma once

#include "services/servicekit/CServiceApp.h"

// The external I/O service's application object: the skeleton (slot 12) with its dialog.
class CExternalIOServiceApp : public CServiceApp
{
public:
    CExternalIOServiceApp();
    static const stDef_ServiceInfo &s_F_r_Info();

protected:
    std::unique_ptr<CServiceDlg> m_F_p_CreateDialog() override;
};
