#include "services/managesystem/CManageSystemServiceApp.h"

#include "global/env/QxPreDef.h"
#include "services/managesystem/CManageSystemServiceDlg.h"
#include "services/managesystem/CManageSystemWorkers.h"
#include "services/servicekit/CServiceTable.h"

CManageSystemServiceApp::CManageSystemServiceApp(pfnDef_CreateDriver pl_fnCreate)
    : CServiceApp(*CServiceTable::s_F_p_FindBySlot(QX_AP_MANAGESYSTEM)), vm_fnCreate(pl_fnCreate)
{
}

std::unique_ptr<CServiceDlg> CManageSystemServiceApp::m_F_p_CreateDialog()
{
    return std::make_unique<CManageSystemServiceDlg>(m_F_r_GetInfo(), vm_fnCreate);
}
