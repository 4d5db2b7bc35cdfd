#pragma once

#include "services/hwstatus/CHWSources.h"
#include "services/servicekit/CServiceApp.h"

// The hardware status service's application object: the skeleton with the status dialog.
class CHWStatusServiceApp : public CServiceApp
{
public:
    CHWStatusServiceApp();
    static const stDef_ServiceInfo &s_F_r_Info();

protected:
    std::unique_ptr<CServiceDlg> m_F_p_CreateDialog() override;
};
