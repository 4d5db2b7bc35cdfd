#pragma once

#include "services/backup/CBackupSettings.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class CBackupSignal;
class CBackupSysLog;
class CEnvObj;
class CHTTP;
namespace nsBase { struct stDef_DeviceInfo; }

// The failover watch: one status thread per watched recorder reads its "RecordStatus"
// stream; the check thread takes a recorder over (its cameras recorded here through the
// device-block flags) while it reports a disk error or has been silent too long, and gives
// it back once it answers healthy. A stop gives back every recorder still taken over.
class CRecorderWatch
{
public:
    struct stDef_Timing
    {
        int64_t nGraceMs = 30000;    // nothing is judged this long after the start
        int64_t nSilenceMs = 10001;  // a silent recorder is taken over after this
        int64_t nStatusMs = 200;     // pause between two status reads
        int64_t nBackoffMaxMs = 1000; // longest pause between reads of an offline recorder
        int64_t nCheckMs = 100;
        int nReadTimeOutMs = 1000;
    };

    CRecorderWatch(CEnvObj *pl_pEnv, CBackupSysLog *pl_pLog, std::shared_ptr<CBackupSignal> pl_pSignal,
                   const stDef_Timing &vl_stTiming);
    ~CRecorderWatch();
    CRecorderWatch(const CRecorderWatch &) = delete;
    CRecorderWatch &operator=(const CRecorderWatch &) = delete;

    // Makes the entries: cameras whose own device block exists are kept, and their blocks
    // marked as failover cameras with the record status.
    void m_S_Load(const std::vector<stDef_WatchedRecorder> &vl_lst);
    // Status threads, and the check thread when there is an entry; the grace runs from here.
    void m_S_Start();
    // After the signal's stop: ends the check thread, gives back what is taken over, waits
    // up to vl_nWaitMs for the status threads (one still running is left with its entry).
    void m_S_Stop(int64_t vl_nWaitMs = 60000);

    // One part of the status stream: true when it tells the disk state (then vl_bDiskError).
    static bool s_F_b_ParseStatus(const char *pl_szPart, bool &vl_bDiskError);

    int m_F_n_Count() const { return int(vm_lst.size()); }
    bool m_F_b_TakenOver(int vl_nIndex) const;
    bool m_F_b_Online(int vl_nIndex) const;

    struct stDef_Entry;

private:
    void m_S_Check();
    void m_S_TakeOver(stDef_Entry &e);
    void m_S_GiveBack(stDef_Entry &e);

    CEnvObj *vm_pEnv;
    CBackupSysLog *vm_pLog;
    std::shared_ptr<CBackupSignal> vm_pSignal;
    stDef_Timing vm_stTiming;
    std::vector<std::shared_ptr<stDef_Entry>> vm_lst;
    int64_t vm_nStartMs = 0; // monotonic ms
    std::thread vm_thCheck;
};
