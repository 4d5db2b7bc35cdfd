/*
 * Binds the service skeleton to its QX_AP_DATABASE table entry, which must exist because the
 * lookup result is dereferenced directly.
 */
#include "services/database/CDatabaseServiceApp.h"

#include "global/env/QxPreDef.h"
#include "services/database/CDatabaseServiceDlg.h"

CDatabaseServiceApp::CDatabaseServiceApp() : CServiceApp(*CServiceTable::s_F_p_FindBySlot(QX_AP_DATABASE))
{
}

std::unique_ptr<CServiceDlg> CDatabaseServiceApp::m_F_p_CreateDialog()
{
    return std::make_unique<CDatabaseServiceDlg>(m_F_r_GetInfo());
}
