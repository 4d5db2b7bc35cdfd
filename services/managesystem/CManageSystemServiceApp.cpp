/*
 * Creates the system manager's dialog with its driver factory and workers, and tells from the
 * environment whether a display can be used.
 */
#include "services/managesystem/CManageSystemServiceApp.h"

#include "global/env/QxPreDef.h"
#include "services/managesystem/CManageSystemServiceDlg.h"
#include "services/managesystem/CManageSystemWorkerSet.h"
#include "services/servicekit/CServiceTable.h"

#include <cstdlib>
#include <cstring>

CManageSystemServiceApp::CManageSystemServiceApp(pfnDef_CreateDriver pl_fnCreate, WorkersFn vl_fnWorkers)
    : CServiceApp(*CServiceTable::s_F_p_FindBySlot(QX_AP_MANAGESYSTEM)), vm_fnCreate(pl_fnCreate),
      vm_fnWorkers(std::move(vl_fnWorkers))
{
}

bool CManageSystemServiceApp::s_F_b_HasDisplay()
{
    const char *qpa = std::getenv("QT_QPA_PLATFORM");
    if (qpa && (std::strcmp(qpa, "offscreen") == 0 || std::strcmp(qpa, "minimal") == 0))
        return false;
    const char *x = std::getenv("DISPLAY");
    const char *w = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    return (x && *x) || (w && *w);
}


std::unique_ptr<CServiceDlg> CManageSystemServiceApp::m_F_p_CreateDialog()
{
    std::unique_ptr<CManageSystemWorkers> workers = vm_fnWorkers ? vm_fnWorkers() : nullptr;
    // Reached when no factory was given and also when the factory returned null, so the dialog
    // gets a worker set either way.
    if (!workers)
        workers = std::make_unique<CManageSystemWorkerSet>();
    return std::make_unique<CManageSystemServiceDlg>(m_F_r_GetInfo(), vm_fnCreate, std::move(workers));
}
