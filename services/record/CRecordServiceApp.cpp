/*
 * Picks the service table's QX_AP_RECORD entry for the base class, whose info then goes to the
 * dialog made here.
 */
#include "services/record/CRecordServiceApp.h"

#include "global/env/QxPreDef.h"
#include "services/record/CRecordServiceDlg.h"

CRecordServiceApp::CRecordServiceApp() : CServiceApp(*CServiceTable::s_F_p_FindBySlot(QX_AP_RECORD))
{
}

std::unique_ptr<CServiceDlg> CRecordServiceApp::m_F_p_CreateDialog()
{
    return std::make_unique<CRecordServiceDlg>(m_F_r_GetInfo());
}
