#include "services/database/CDatabaseServiceDlg.h"

#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_QX.h"
#include "outside/Kvl_Database/CDatabaseServer_Event.h"
#include "outside/Kvl_Database/CDatabaseServer_System.h"

CDatabaseServiceDlg::CDatabaseServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv)
    : CServiceDlg(vl_stInfo, pl_pEnv)
{
}

CDatabaseServiceDlg::~CDatabaseServiceDlg()
{
    // The system log first, then the event log; each writes what it still holds.
    vm_pServerSystem.reset();
    vm_pServerEvent.reset();
}

void CDatabaseServiceDlg::m_S_OnStartWork()
{
    const QString folder = vm_pEnv->m_F_sz_GetConfigFolder();
    // A server that cannot start is not reported; clients then keep or drop their records.
    vm_pServerSystem = std::make_unique<CDatabaseServer_System>(CPreDef_QX::vs_sPipeNameSystem.toString(), folder);
    vm_pServerSystem->m_F_n_Start();
    vm_pServerEvent = std::make_unique<CDatabaseServer_Event>(CPreDef_QX::vs_sPipeNameEvent.toString(), folder);
    vm_pServerEvent->m_F_n_Start();
}
