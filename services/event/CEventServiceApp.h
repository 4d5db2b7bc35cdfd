#pragma once

#include "services/event/CEventServiceEngine.h"
#include "services/servicekit/CServiceApp.h"

// The event service's application object: the skeleton (slot 8) with its dialog.
class CEventServiceApp : public CServiceApp
{
public:
    // A null factory gives the engine of Kvl_EventEngine.
    explicit CEventServiceApp(pfnDef_CreateEngine pl_fnCreate = {});
    static const stDef_ServiceInfo &s_F_r_Info();

protected:
    std::unique_ptr<CServiceDlg> m_F_p_CreateDialog() override;

private:
    pfnDef_CreateEngine vm_fnCreate;
};
