/*
 * Connects the service skeleton to the external I/O service: the slot selects the table entry, and
 * that entry is handed to the dialog it creates.
 */
#include "services/externalio/CExternalIOServiceApp.h"

#include "global/env/QxPreDef.h"
#include "services/externalio/CExternalIOServiceDlg.h"

const stDef_ServiceInfo &CExternalIOServiceApp::s_F_r_Info()
{
    return *CServiceTable::s_F_p_FindBySlot(QX_AP_EXTERNALIO);
}

CExternalIOServiceApp::CExternalIOServiceApp() : CServiceApp(s_F_r_Info()) {}

std::unique_ptr<CServiceDlg> CExternalIOServiceApp::m_F_p_CreateDialog()
{
    return std::make_unique<CExternalIOServiceDlg>(m_F_r_GetInfo());
}
