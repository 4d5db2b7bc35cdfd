#pragma once

#include "services/managesystem/CDevConfigLoad.h"
#include "services/servicekit/CServiceApp.h"

#include <functional>
#include <memory>

class CManageSystemWorkers;

// The system manager's application object: the skeleton (slot 11) with its dialog, whose
// configuration load makes drivers through the given factory.
class CManageSystemServiceApp : public CServiceApp
{
public:
    // The workers of the dialog; null: the headless worker set.
    using WorkersFn = std::function<std::unique_ptr<CManageSystemWorkers>()>;

    explicit CManageSystemServiceApp(pfnDef_CreateDriver pl_fnCreate, WorkersFn vl_fnWorkers = nullptr);

    // DISPLAY or WAYLAND_DISPLAY names a display (and Qt is not told to stay offscreen).
    static bool s_F_b_HasDisplay();

protected:
    std::unique_ptr<CServiceDlg> m_F_p_CreateDialog() override;

private:
    pfnDef_CreateDriver vm_fnCreate;
    WorkersFn vm_fnWorkers;
};
