#pragma once

#include "services/servicekit/CServiceDlg.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CDecParam;
class CPtrListCS;
class CStdThread;

// The decoder service's hidden dialog (slot 3). Timer 1000 (200 ms) scans the stream-request
// table and keeps one decode job for each stream a viewer asks for; a pool of workers (two
// per logical processor, one work list each) decodes the jobs into the picture blocks.
//
// Only the dialog's thread releases jobs: a worker that ends a job empties its place in its
// list and hands the job over through the retired-job list.
class CDecoderServiceDlg : public CServiceDlg
{
public:
    static constexpr UINT vs_nTimerScan = 1000;
    static constexpr uint64_t vs_nKeepScans = 10;
    static constexpr unsigned long vs_nIdleMs = 5;
    // A worker whose list is empty waits for a job (or its stop) instead of passing every
    // vs_nIdleMs. Both wake it under its lock, so none is lost; the bound only keeps an idle
    // pool of many workers from waking the process several times a second.
    static constexpr int vs_nEmptyWaitMs = 5000;
    static constexpr int vs_nStopWaitMs = 1000000;

    // vl_nWorkers 0: two per logical processor, counted again at every start.
    explicit CDecoderServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv = nullptr, int vl_nWorkers = 0);
    ~CDecoderServiceDlg() override;

    void m_S_StartDecoders();
    void m_S_ScanRequests();
    void m_S_RebuildDecoders();

    int m_F_n_WorkerCount() const { return int(vm_arrWorker.size()); }
    // Jobs in worker n's list (empty places not counted).
    int m_F_n_JobCount(int vl_nWorker);
    uint64_t m_F_n_ScanNumber() const { return vm_nScan.load(); }

protected:
    void m_S_OnStartWork() override { m_S_StartDecoders(); }
    void m_S_OnTimerWork(UINT vl_nId) override;
    void m_S_OnRebuild(unsigned vl_nChanged) override;

private:
    struct stDef_Worker
    {
        CDecoderServiceDlg *pDlg = nullptr;
        int nIndex = 0;
        std::unique_ptr<CStdThread> pThread;
        std::unique_ptr<CPtrListCS> pList;
        // Held by the worker for its pass and by the scan while it unlinks empty places.
        std::mutex mtxWalk;
        // Wakes a worker waiting with an empty list: a new job or its stop.
        std::mutex mtxWake;
        std::condition_variable cvWake;
        bool bWake = false;
        // The frame copied out of a ring, grown to the largest ring met.
        std::unique_ptr<BYTE[]> pBuf;
        int nBufCap = 0;
    };

    static unsigned long s_F_n_WorkerProc(void *pl_pCtx);
    unsigned long m_F_n_WorkerPass(stDef_Worker &vl_w);
    void m_S_StopDecoders();
    static void s_S_Wake(stDef_Worker &vl_w);
    // Looks for the stream's job in every list, unlinking empty places on the way.
    CDecParam *m_F_p_FindJob(int vl_nDev, int vl_nCh, int vl_nStream);
    void m_S_AddJob(CDecParam *pl_pJob);
    void m_S_RetireJobs();
    void m_S_Retire(CDecParam *pl_pJob);

    int vm_nWantWorkers = 0;
    std::vector<std::unique_ptr<stDef_Worker>> vm_arrWorker;
    std::unique_ptr<CPtrListCS> vm_pRetired;
    std::atomic<uint64_t> vm_nScan{0};
    uint64_t vm_nKeep = vs_nKeepScans;
    bool vm_bBusy = false;
};
