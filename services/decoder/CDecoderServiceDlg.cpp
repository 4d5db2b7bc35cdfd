/*
 * Turns viewers' stream requests into decode jobs and shares them among worker threads. On the
 * timer the dialog's thread reads the request table, renews the expiry of wanted jobs and gives
 * new ones to the worker with the fewest. Workers pass over their own lists, one step for each
 * job, and blank the place of a job that has expired or must end. Such a job travels through
 * vm_pRetired back to the dialog's thread, which clears its block and deletes it. Workers must be
 * stopped and their lists drained before they are started anew.
 */
#include "services/decoder/CDecoderServiceDlg.h"

#include "base/CPtrListCS.h"
#include "base/CSFunc.h"
#include "base/CStdThread.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDevChIndex.h"
#include "services/decoder/CDecParam.h"

#include <chrono>
#include <thread>

CDecoderServiceDlg::CDecoderServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv, int vl_nWorkers)
    : CServiceDlg(vl_stInfo, pl_pEnv), vm_nWantWorkers(vl_nWorkers > 0 ? vl_nWorkers : 0),
      vm_pRetired(std::make_unique<CPtrListCS>())
{
}

CDecoderServiceDlg::~CDecoderServiceDlg() { m_S_StopDecoders(); }

void CDecoderServiceDlg::m_S_StartDecoders()
{
    int n = vm_nWantWorkers;
    // The processor count may be reported as 0, which is taken as 1 and gives two workers; 4
    // logical processors give 8.
    if (n <= 0)
        n = 2 * int(std::max(1u, std::thread::hardware_concurrency()));
    // Expiries are scan numbers, so no job of an earlier run may outlive this reset;
    // m_S_StopDecoders retires them all.
    vm_nScan = 0;
    vm_nKeep = vs_nKeepScans;
    vm_arrWorker.clear();
    for (int i = 0; i < n; ++i)
    {
        auto w = std::make_unique<stDef_Worker>();
        w->pDlg = this;
        w->nIndex = i;
        w->pThread = std::make_unique<CStdThread>();
        w->pList = std::make_unique<CPtrListCS>();
        vm_arrWorker.push_back(std::move(w));
    }
    // Threads start only once the array is complete. Each gets a raw pointer to its worker, which
    // stays valid because the array holds owning pointers.
    for (auto &w : vm_arrWorker)
        if (!w->pThread->m_F_n_CreaetThread(&CDecoderServiceDlg::s_F_n_WorkerProc, w.get()))
            CSFunc::s_S_Debug("Decoder: worker %d could not start", w->nIndex);
}

void CDecoderServiceDlg::m_S_StopDecoders()
{
    // Every worker stops before any job is touched.
    for (auto &w : vm_arrWorker)
    {
        // All are told to stop before the first is waited for, so they wind down side by side. The
        // wake ends an empty worker's wait of up to 5000 ms.
        w->pThread->m_S_SetStopFlag();
        s_S_Wake(*w);
    }
    for (auto &w : vm_arrWorker)
    {
        if (w->pThread->m_F_n_CloseThread(vs_nStopWaitMs))
            CSFunc::s_S_Debug("Decoder: worker %d did not stop", w->nIndex);
        while (w->pList->m_F_n_GetCount() > 0)
        {
            // Taken off the list before it is retired; the result is null where a worker had
            // emptied the place.
            auto *job = static_cast<CDecParam *>(w->pList->m_F_p_RemoveHead());
            if (job)
                m_S_Retire(job);
        }
    }
    // Jobs that workers handed over before they stopped.
    m_S_RetireJobs();
    vm_arrWorker.clear();
}

void CDecoderServiceDlg::m_S_RebuildDecoders()
{
    // While set, timer calls do not scan, so no job is made between the stop and the start.
    vm_bBusy = true;
    m_S_SetRebuilding(true);
    m_S_StopDecoders();
    if (CXmlObj *xml = vm_pEnv->m_F_p_GetSystemXML())
        xml->m_F_b_Close();
    m_S_StartDecoders();
    m_S_SetRebuilding(false);
    vm_bBusy = false;
}

void CDecoderServiceDlg::m_S_OnRebuild(unsigned /*vl_nChanged*/) { m_S_RebuildDecoders(); }

void CDecoderServiceDlg::m_S_OnTimerWork(UINT vl_nId)
{
    if (vl_nId == vs_nTimerScan && !vm_bBusy)
        m_S_ScanRequests();
}

// The job must already be off every worker's list. Otherwise the search below would find the job
// itself and its last picture would stay in the block.
void CDecoderServiceDlg::m_S_Retire(CDecParam *pl_pJob)
{
    // A worker may hand a job over after this scan made the stream's next job (a codec
    // change): the block is then the new job's and stays as it is.
    if (!m_F_p_FindJob(pl_pJob->vm_nDev, pl_pJob->vm_nCh, pl_pJob->vm_nStream))
        pl_pJob->m_S_ResetBlock();
    delete pl_pJob;
}

void CDecoderServiceDlg::m_S_RetireJobs()
{
    while (vm_pRetired->m_F_n_GetCount() > 0)
        if (auto *job = static_cast<CDecParam *>(vm_pRetired->m_F_p_RemoveHead()))
            m_S_Retire(job);
}

int CDecoderServiceDlg::m_F_n_JobCount(int vl_nWorker)
{
    if (vl_nWorker < 0 || vl_nWorker >= int(vm_arrWorker.size()))
        return 0;
    CPtrListCS &list = *vm_arrWorker[size_t(vl_nWorker)]->pList;
    int count = 0;
    for (POSITION pos = list.m_F_n_GetHeadPosition(); pos;)
        if (list.m_F_p_GetNext(pos))
            ++count;
    return count;
}

CDecParam *CDecoderServiceDlg::m_F_p_FindJob(int vl_nDev, int vl_nCh, int vl_nStream)
{
    // Only this thread unlinks nodes, so its own walk needs no lock; a worker may stand on
    // a node, so unlinking waits for a moment when no worker walks the list.
    for (auto &w : vm_arrWorker)
    {
        CPtrListCS &list = *w->pList;
        for (POSITION pos = list.m_F_n_GetHeadPosition(); pos;)
        {
            // The walk has moved past this node before it is unlinked, so pos stays usable.
            POSITION cur = pos;
            auto *job = static_cast<CDecParam *>(list.m_F_p_GetNext(pos));
            if (!job)
            {
                // A worker holds this lock for its whole pass, decoding included. Rather than
                // stall the scan, a busy list keeps its empty place until a later walk.
                std::unique_lock<std::mutex> lock(w->mtxWalk, std::try_to_lock);
                if (lock.owns_lock() && !list.m_F_p_GetAt(cur))
                    list.m_S_RemoveAt(cur);
                continue;
            }
            if (job->m_F_b_Is(vl_nDev, vl_nCh, vl_nStream))
                return job;
        }
    }
    return nullptr;
}

// Takes ownership of the job. The first of equally loaded workers wins: with counts 2, 1, 1 the
// job goes to worker 1.
void CDecoderServiceDlg::m_S_AddJob(CDecParam *pl_pJob)
{
    stDef_Worker *best = nullptr;
    int bestCount = 0;
    for (int i = 0; i < int(vm_arrWorker.size()); ++i)
    {
        const int c = m_F_n_JobCount(i);
        if (!best || c < bestCount)
        {
            best = vm_arrWorker[size_t(i)].get();
            bestCount = c;
        }
    }
    if (!best || !best->pList->m_F_n_AddTail(pl_pJob))
        delete pl_pJob;
    else
        s_S_Wake(*best);
}

void CDecoderServiceDlg::s_S_Wake(stDef_Worker &vl_w)
{
    {
        std::lock_guard<std::mutex> lock(vl_w.mtxWake);
        // Stays set if the worker is in the middle of a pass, so a job added behind its walk makes
        // the next empty wait return at once.
        vl_w.bWake = true;
    }
    vl_w.cvWake.notify_one();
}

void CDecoderServiceDlg::m_S_ScanRequests()
{
    const uint64_t scan = ++vm_nScan;
    CShmDevChIndex *shm = vm_pEnv->m_F_p_GetShmDevChIndex(false);
    nsBase::stDef_DevChIndex *table = shm ? shm->m_F_p_GetData() : nullptr;
    if (table && !vm_arrWorker.empty())
    {
        for (int d = 0; d < nsBase::QX_DEVCH_DEVICES; ++d)
            for (int c = 0; c < nsBase::QX_DEVCH_CHANNELS; ++c)
                for (int s = 0; s < nsBase::QX_DEVCH_STREAMS; ++s)
                {
                    if (table->req[d][c][s].byViewer.Load() == 0)
                        continue;
                    // Done before the lookup, so a job that ended on a codec change has cleared
                    // the block before its successor opens it.
                    m_S_RetireJobs();
                    if (CDecParam *job = m_F_p_FindJob(d, c, s))
                    {
                        // A stream last asked for in scan 7 gets expiry 17 and is retired once the
                        // scan number reaches 18.
                        job->vm_nExpiry = scan + vm_nKeep;
                        continue;
                    }
                    auto *job = new CDecParam;
                    if (job->m_F_b_InitDecode(vm_pEnv, d, c, s))
                    {
                        // Set before the job joins a list: set-up leaves 0, which a worker would
                        // take as expired.
                        job->vm_nExpiry = scan + vm_nKeep;
                        m_S_AddJob(job);
                    }
                    else
                        delete job; // tried again on the next scan
                }
    }
    // Runs even with no table or no requests, so ended jobs are still released.
    m_S_RetireJobs();
}

unsigned long CDecoderServiceDlg::s_F_n_WorkerProc(void *pl_pCtx)
{
    auto *w = static_cast<stDef_Worker *>(pl_pCtx);
    return w->pDlg->m_F_n_WorkerPass(*w);
}

// One pass over the worker's list, with at most one frame from each job so that no stream starves
// the others. The result is the pause in milliseconds before the next pass.
unsigned long CDecoderServiceDlg::m_F_n_WorkerPass(stDef_Worker &vl_w)
{
    std::unique_lock<std::mutex> lock(vl_w.mtxWalk);
    bool any = false;
    CPtrListCS &list = *vl_w.pList;
    const uint64_t scan = vm_nScan.load();
    bool decoded = false;
    for (POSITION pos = list.m_F_n_GetHeadPosition(); pos && !vl_w.pThread->m_F_b_GetStopFlag();)
    {
        POSITION cur = pos;
        auto *job = static_cast<CDecParam *>(list.m_F_p_GetNext(pos));
        if (!job)
            continue;
        any = true;
        if (job->vm_nExpiry.load() < scan)
        {
            // The place is blanked, not unlinked, as only the dialog's thread unlinks. It must
            // happen before the hand-over: that thread may delete the job at once, and its search
            // must not meet the pointer here.
            list.m_S_SetAt(cur, nullptr);
            vm_pRetired->m_F_n_AddTail(job);
            continue;
        }
        const int cap = job->m_F_n_FrameCap();
        // One buffer serves all the worker's jobs and only grows. If memory runs out the capacity
        // falls to 0, so the next job tries again.
        if (cap > vl_w.nBufCap)
        {
            vl_w.pBuf.reset(new (std::nothrow) BYTE[size_t(cap)]);
            vl_w.nBufCap = vl_w.pBuf ? cap : 0;
        }
        const int r = job->m_F_n_DecodeStep(vl_w.pBuf.get(), vl_w.nBufCap);
        if (r == CDecParam::QX_STEP_RETIRE)
        {
            list.m_S_SetAt(cur, nullptr);
            vm_pRetired->m_F_n_AddTail(job);
        }
        else if (r == CDecParam::QX_STEP_FRAME)
            decoded = true;
    }
    // Released before any waiting, so the scan can unlink empty places while this worker sleeps.
    lock.unlock();
    if (!any)
    {
        // Nothing to decode: sleep until a job arrives rather than passing every 5 ms.
        std::unique_lock<std::mutex> wake(vl_w.mtxWake);
        vl_w.cvWake.wait_for(wake, std::chrono::milliseconds(vs_nEmptyWaitMs),
                             [&] { return vl_w.bWake || vl_w.pThread->m_F_b_GetStopFlag(); });
        vl_w.bWake = false;
        return 0;
    }
    // After a frame there may be more waiting in the rings, so the next pass follows without a
    // pause.
    return decoded ? 0 : vs_nIdleMs;
}
