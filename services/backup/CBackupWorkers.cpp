/*
 * Runs the backup workers as one unit that can be started and stopped repeatedly. A start reads
 * the settings, clears the shared stop signal and creates the recovery, the recorder watch and the
 * ONVIF thread as the settings allow. A stop raises the signal first, so that the waits end
 * together, and then gives each worker a bounded time to finish.
 */
#include "services/backup/CBackupWorkers.h"

#include "base/CSFunc.h"
#include "global/env/CEnvObj.h"
#include "camdrivers/CDevice.h"
#include "services/backup/CBackupSignal.h"

#include <chrono>

CBackupWorkers::CBackupWorkers(CEnvObj *pl_pEnv, CBackupSysLog *pl_pLog, const stDef_Timing &vl_stTiming,
                               COnvifBackup::FnCreateDriver pl_fnCreate)
    : vm_pEnv(pl_pEnv), vm_pLog(pl_pLog), vm_stTiming(vl_stTiming), vm_pSignal(std::make_shared<CBackupSignal>()),
      vm_fnCreate(pl_fnCreate ? std::move(pl_fnCreate)
                              : COnvifBackup::FnCreateDriver([](int t) -> CDevice_Base * { return CDevice::s_F_p_CreateNew(t); }))
{
}

CBackupWorkers::~CBackupWorkers() { m_S_Stop(); }

void CBackupWorkers::m_S_Start()
{
    // Makes a repeated start a restart; on a fresh object it finds no worker to end.
    m_S_Stop();
    vm_stSettings = CBackupSettings::s_F_st_Read(*vm_pEnv->m_F_p_GetSystemXML());
    // Must come before the threads are created: with the flag still set, the first m_F_b_Wait
    // would return false and the ONVIF loop would end without a pass.
    vm_pSignal->m_S_Clear();
    vm_nStartMs = CSFunc::s_F_n_GetCurTm();
    if (vm_stSettings.bRecorderBackup)
    {
        vm_pRecovery = std::make_unique<CRecordRecovery>(vm_pSignal, vm_stTiming.stRecovery);
        vm_pRecovery->m_S_Start(vm_stSettings.lstServer, vm_pEnv->m_F_sz_GetConfigFolder(),
                                vm_stSettings.sRecordPath, vm_stSettings.sOwnIP);
        vm_pWatch = std::make_unique<CRecorderWatch>(vm_pEnv, vm_pLog, vm_pSignal, vm_stTiming.stWatch);
        vm_pWatch->m_S_Load(vm_stSettings.lstRecorder);
        vm_pWatch->m_S_Start();
    }
    if (vm_stSettings.bOnvifBackup)
    {
        COnvifBackup::stDef_Config cfg;
        cfg.nChkConnectStatusSec = vm_stSettings.nChkConnectStatusSec;
        cfg.nKeepDay = vm_stSettings.nKeepDay;
        cfg.bUtcDays = vm_stTiming.bOnvifUtcDays;
        vm_pOnvif = std::make_shared<COnvifBackup>(vm_pEnv, cfg, vm_fnCreate);
        vm_pOnvifRunning = std::make_shared<std::atomic<bool>>(true);
        // The lambda captures shared pointers and a copied period instead of this, so the backup,
        // the signal and the flag live as long as the thread.
        vm_thOnvif = std::thread([onvif = vm_pOnvif, sig = vm_pSignal, running = vm_pOnvifRunning,
                                  period = vm_stTiming.nOnvifPassMs] {
            while (sig->m_F_b_Wait(period))
                onvif->m_S_Pass();
            running->store(false);
        });
    }
}

void CBackupWorkers::m_S_Stop()
{
    vm_pSignal->m_S_Stop();
    if (vm_pWatch)
        vm_pWatch->m_S_Stop(vm_stTiming.nStopWaitMs);
    if (vm_pRecovery)
        vm_pRecovery->m_S_Stop(vm_stTiming.nStopWaitMs);
    if (vm_thOnvif.joinable())
    {
        // std::thread has no timed join, so the running flag is polled every 10 ms up to the
        // deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(vm_stTiming.nStopWaitMs);
        while (vm_pOnvifRunning->load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (vm_pOnvifRunning->load())
        {
            CSFunc::s_S_Debug("Backup: the ONVIF worker still runs after the stop");
            vm_thOnvif.detach();
        }
        else
        {
            vm_thOnvif.join();
            // A running replay ends with the worker.
            vm_pOnvif->m_S_Stop();
        }
    }
    vm_pOnvif.reset();
    vm_pWatch.reset();
    vm_pRecovery.reset();
}
