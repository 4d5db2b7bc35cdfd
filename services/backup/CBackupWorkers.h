#pragma once

#include "services/backup/COnvifBackup.h"
#include "services/backup/CRecordRecovery.h"
#include "services/backup/CRecorderWatch.h"

#include <memory>

class CBackupSysLog;
class CEnvObj;

// Start and stop of the backup service's workers: the settings are read from the system
// document on every start; a stop ends every thread (downloads abort) and gives back the
// recorders taken over.
class CBackupWorkers
{
public:
    struct stDef_Timing
    {
        CRecorderWatch::stDef_Timing stWatch;
        CRecoveryServer::stDef_Timing stRecovery;
        int64_t nStopWaitMs = 60000;
        int64_t nOnvifPassMs = 3000;
        bool bOnvifUtcDays = false;
    };

    // pl_fnCreate makes the replay driver of the ONVIF backup (the driver library's factory
    // when empty).
    CBackupWorkers(CEnvObj *pl_pEnv, CBackupSysLog *pl_pLog, const stDef_Timing &vl_stTiming,
                   COnvifBackup::FnCreateDriver pl_fnCreate = {});
    ~CBackupWorkers();
    CBackupWorkers(const CBackupWorkers &) = delete;
    CBackupWorkers &operator=(const CBackupWorkers &) = delete;

    void m_S_Start();
    void m_S_Stop();

    const stDef_BackupSettings &m_F_r_Settings() const { return vm_stSettings; }
    CRecorderWatch *m_F_p_Watch() const { return vm_pWatch.get(); }
    uint64_t m_F_n_StartTime() const { return vm_nStartMs; }
    bool m_F_b_OnvifRunning() const { return vm_thOnvif.joinable(); }

private:
    CEnvObj *vm_pEnv;
    CBackupSysLog *vm_pLog;
    stDef_Timing vm_stTiming;
    std::shared_ptr<CBackupSignal> vm_pSignal;
    stDef_BackupSettings vm_stSettings;
    std::unique_ptr<CRecorderWatch> vm_pWatch;
    std::unique_ptr<CRecordRecovery> vm_pRecovery;
    COnvifBackup::FnCreateDriver vm_fnCreate;
    std::shared_ptr<COnvifBackup> vm_pOnvif;
    std::shared_ptr<std::atomic<bool>> vm_pOnvifRunning;
    std::thread vm_thOnvif;
    uint64_t vm_nStartMs = 0;
};
