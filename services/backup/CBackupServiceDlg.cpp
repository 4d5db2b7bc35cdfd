/*
 * Ties the backup workers to the service dialog's life. Work start builds the log and the workers,
 * a changed system stamp stops them, closes the system document and starts them anew, and
 * destruction ends them and clears the process id in the heartbeat.
 */
#include "services/backup/CBackupServiceDlg.h"

#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/stDef_HeartBeat.h"
#include "services/backup/CBackupSysLog.h"

CBackupServiceDlg::CBackupServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv,
                                     const CBackupWorkers::stDef_Timing &vl_stTiming)
    : CServiceDlg(vl_stInfo, pl_pEnv), vm_stTiming(vl_stTiming)
{
}

CBackupServiceDlg::~CBackupServiceDlg()
{
    // The workers hold a raw pointer to the log, so they must go first.
    vm_pWorkers.reset();
    vm_pLog.reset();
    if (stDef_HeartBeat *hb = m_F_p_GetHeartBeat())
        hb->dwProcessId = DWORD(0);
}

void CBackupServiceDlg::m_S_OnStartWork()
{
    CShmSystem *sys = vm_pEnv->m_F_p_GetShmSystem(false);
    vm_pLog = std::make_unique<CBackupSysLog>(sys ? sys->m_F_p_GetData() : nullptr);
    vm_pWorkers = std::make_unique<CBackupWorkers>(vm_pEnv, vm_pLog.get(), vm_stTiming);
    vm_pWorkers->m_S_Start();
}

void CBackupServiceDlg::m_S_OnRebuild(unsigned vl_nChanged)
{
    if (!(vl_nChanged & QX_STAMP_SYSTEM) || !vm_pWorkers)
        return;
    vm_pWorkers->m_S_Stop();
    // The next read loads the saved file again.
    vm_pEnv->m_F_p_GetSystemXML()->m_F_b_Close();
    vm_pWorkers->m_S_Start();
}
