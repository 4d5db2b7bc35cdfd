/*
 * Ties the generic service skeleton to the event service: it picks the table entry by slot and
 * hands the engine factory on to the dialog.
 */
#include "services/event/CEventServiceApp.h"

#include "global/env/QxPreDef.h"
#include "services/event/CEventServiceDlg.h"

const stDef_ServiceInfo &CEventServiceApp::s_F_r_Info() { return *CServiceTable::s_F_p_FindBySlot(QX_AP_EVENT); }

CEventServiceApp::CEventServiceApp(pfnDef_CreateEngine pl_fnCreate)
    : CServiceApp(s_F_r_Info()), vm_fnCreate(std::move(pl_fnCreate))
{
}

std::unique_ptr<CServiceDlg> CEventServiceApp::m_F_p_CreateDialog()
{
    return std::make_unique<CEventServiceDlg>(m_F_r_GetInfo(), nullptr, vm_fnCreate);
}
