#include "services/backup/CBackupWorkers.h"

#include "base/CSFunc.h"
#include "global/env/CEnvObj.h"
#include "services/backup/CBackupSignal.h"

CBackupWorkers::CBackupWorkers(CEnvObj *pl_pEnv, CBackupSysLog *pl_pLog, const stDef_Timing &vl_stTiming)
    : vm_pEnv(pl_pEnv), vm_pLog(pl_pLog), vm_stTiming(vl_stTiming), vm_pSignal(std::make_shared<CBackupSignal>())
{
}

CBackupWorkers::~CBackupWorkers() { m_S_Stop(); }

void CBackupWorkers::m_S_Start()
{
    m_S_Stop();
    vm_stSettings = CBackupSettings::s_F_st_Read(*vm_pEnv->m_F_p_GetSystemXML());
    vm_pSignal->m_S_Clear();
    vm_nStartMs = CSFunc::s_F_n_GetCurTm();
    if (vm_stSettings.bRecorderBackup)
    {
        vm_pRecovery = std::make_unique<CRecordRecovery>(vm_pSignal, vm_stTiming.stRecovery);
        vm_pRecovery->m_S_Start(vm_stSettings.lstServer, vm_pEnv->m_F_sz_GetConfigFolder(),
                                vm_stSettings.sRecordPath, vm_stSettings.sOwnIP);
        vm_pWatch = std::make_unique<CRecorderWatch>(vm_pEnv, vm_pLog, vm_pSignal, vm_stTiming.stWatch);
        vm_pWatch->m_S_Load(vm_stSettings.lstRecorder);
        vm_pWatch->m_S_Start(vm_nStartMs);
    }
}

void CBackupWorkers::m_S_Stop()
{
    vm_pSignal->m_S_Stop();
    if (vm_pWatch)
        vm_pWatch->m_S_Stop(vm_stTiming.nStopWaitMs);
    if (vm_pRecovery)
        vm_pRecovery->m_S_Stop(vm_stTiming.nStopWaitMs);
    vm_pWatch.reset();
    vm_pRecovery.reset();
}
