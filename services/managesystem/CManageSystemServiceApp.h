#pragma once

#include "services/managesystem/CDevConfigLoad.h"
#include "services/servicekit/CServiceApp.h"

// The system manager's application object: the skeleton (slot 11) with its dialog, whose
// configuration load makes drivers through the given factory.
class CManageSystemServiceApp : public CServiceApp
{
public:
    explicit CManageSystemServiceApp(pfnDef_CreateDriver pl_fnCreate);

protected:
    std::unique_ptr<CServiceDlg> m_F_p_CreateDialog() override;

private:
    pfnDef_CreateDriver vm_fnCreate;
};
