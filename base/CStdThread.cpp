#include "base/CStdThread.h"

#include "base/CSFunc.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

struct CStdThread::stDef_State
{
    CStdThread *pRecord = nullptr;
    ThreadProc pProc = nullptr;
    void *pArg = nullptr;
    int nCount = 0;
    std::atomic<bool> bStop{true};
    std::atomic<uint32_t> nThreadId{0};

    std::weak_ptr<stDef_State> pSelf; // lets a worker's own calls keep its state alive

    std::mutex mtxDone;
    std::condition_variable cvDone;
    bool bDone = false;

    // Wakes a long pause when the stop flag is set.
    std::mutex mtxWake;
    std::condition_variable cvWake;

    void RequestStop()
    {
        bStop = true;
        std::lock_guard<std::mutex> lock(mtxWake);
        cvWake.notify_all();
    }
};

namespace
{
    // Ids only need to be non-zero and distinct while a thread runs.
    uint32_t NextThreadId()
    {
        static std::atomic<uint32_t> s_nNext{0};
        uint32_t n;
        do
            n = ++s_nNext;
        while (n == 0);
        return n;
    }

    // The start whose loop runs on this thread, null on other threads.
    thread_local const void *t_pWorkerState = nullptr;
}

CStdThread::CStdThread() : vm_pState(std::make_shared<stDef_State>())
{
}

std::shared_ptr<CStdThread::stDef_State> CStdThread::m_F_p_StateOfCaller() const
{
    std::lock_guard<std::mutex> lock(vm_mtxState);
    if (t_pWorkerState)
    {
        const auto *own = static_cast<const stDef_State *>(t_pWorkerState);
        if (own->pRecord == this && own != vm_pState.get())
            return own->pSelf.lock();
    }
    return vm_pState;
}

CStdThread::~CStdThread()
{
    m_F_n_CloseThread(3000);
}

unsigned long CStdThread::m_F_n_ThredRun()
{
    return 1000;
}

int CStdThread::m_F_n_CreaetThread(ThreadProc pl_pProc, void *pl_pArg)
{
    return m_F_n_Start(false, 0, pl_pProc, pl_pArg, "m_F_n_CreaetThread error");
}

int CStdThread::m_F_n_CreaetThreadByCount(int vl_nCount, ThreadProc pl_pProc, void *pl_pArg)
{
    return m_F_n_Start(true, vl_nCount, pl_pProc, pl_pArg, "m_F_n_CreaetThreadByCount error");
}

int CStdThread::m_F_n_Start(bool vl_bCounted, int vl_nCount, ThreadProc pl_pProc, void *pl_pArg,
                            const char *pl_szErr)
{
    m_F_n_CloseThread(3000);

    // A fresh state per start: a worker left behind by an earlier close keeps its own.
    auto pState = std::make_shared<stDef_State>();
    pState->pRecord = this;
    pState->pProc = pl_pProc;
    pState->pArg = pl_pArg;
    pState->nCount = vl_bCounted ? vl_nCount : 0;
    pState->bStop = false;
    pState->nThreadId = NextThreadId();
    pState->pSelf = pState;
    {
        std::lock_guard<std::mutex> lock(vm_mtxState);
        vm_pState = pState;
    }

    try
    {
        vm_hThread = std::thread([pState, vl_bCounted] { s_S_RunLoop(pState, vl_bCounted); });
    }
    catch (...)
    {
        pState->bStop = true;
        pState->nThreadId = 0;
        CSFunc::s_S_Debug("%s", pl_szErr);
        return 0;
    }
    return 1;
}

int CStdThread::m_F_n_CloseThread(int vl_nTimeOutMs)
{
    std::shared_ptr<stDef_State> pState;
    {
        std::lock_guard<std::mutex> lock(vm_mtxState);
        pState = vm_pState;
    }
    pState->RequestStop();
    if (!vm_hThread.joinable())
    {
        pState->nThreadId = 0;
        return 0;
    }

    // A worker closing its own record cannot wait for itself; it ends after this pass.
    if (vm_hThread.get_id() == std::this_thread::get_id())
    {
        vm_hThread.detach();
        pState->nThreadId = 0;
        return 0;
    }

    bool bEnded;
    {
        std::unique_lock<std::mutex> lock(pState->mtxDone);
        auto done = [&] { return pState->bDone; };
        if (vl_nTimeOutMs < 0)
        {
            pState->cvDone.wait(lock, done);
            bEnded = true;
        }
        else
            bEnded = pState->cvDone.wait_for(lock, std::chrono::milliseconds(vl_nTimeOutMs), done);
    }

    int nForced = 0;
    if (bEnded)
        vm_hThread.join();
    else
    {
        CSFunc::s_S_Debug("m_F_n_CloseThread force vm_hThread = 0x%08lx, TIMEOUT = %d",
                          static_cast<unsigned long>(vm_hThread.native_handle()), vl_nTimeOutMs);
        vm_hThread.detach();
        nForced = 1;
    }
    pState->nThreadId = 0;
    return nForced;
}

void CStdThread::m_S_SetStopFlag()
{
    m_F_p_StateOfCaller()->RequestStop();
}

bool CStdThread::m_F_b_GetStopFlag() const
{
    return m_F_p_StateOfCaller()->bStop;
}

bool CStdThread::m_F_b_IsCreate()
{
    if (m_F_p_StateOfCaller()->nThreadId != 0)
        return true;
    if (vm_hThread.joinable())
        m_F_n_CloseThread(100);
    return false;
}

unsigned int CStdThread::m_S_ThreadProc(void *pl_pRecord)
{
    if (!pl_pRecord)
        return 0;
    s_S_RunLoop(static_cast<CStdThread *>(pl_pRecord)->m_F_p_StateOfCaller(), false);
    return 0;
}

unsigned int CStdThread::m_S_ThreadProcByCount(void *pl_pRecord)
{
    if (!pl_pRecord)
        return 0;
    s_S_RunLoop(static_cast<CStdThread *>(pl_pRecord)->m_F_p_StateOfCaller(), true);
    return 0;
}

void CStdThread::s_S_RunLoop(const std::shared_ptr<stDef_State> &pl_pState, bool vl_bCounted)
{
    stDef_State &state = *pl_pState;
    const void *pOuter = t_pWorkerState;
    t_pWorkerState = &state;
    int nPasses = 0;
    while (!state.bStop)
    {
        unsigned long nResult;
        try
        {
            nResult = state.pProc ? state.pProc(state.pArg) : state.pRecord->m_F_n_ThredRun();
        }
        catch (...)
        {
            // An escaping exception would end the process; end this worker instead.
            CSFunc::s_S_Debug("CStdThread: exception in a worker pass, the thread ends");
            break;
        }
        if (vl_bCounted && ++nPasses >= state.nCount)
            break;
        s_S_Pause(state, static_cast<uint32_t>(nResult));
    }

    t_pWorkerState = pOuter;
    state.nThreadId = 0;
    {
        std::lock_guard<std::mutex> lock(state.mtxDone);
        state.bDone = true;
    }
    state.cvDone.notify_all();
}

void CStdThread::s_S_Pause(stDef_State &vl_state, uint32_t vl_nResult)
{
    if (vl_nResult == static_cast<uint32_t>(vs_nNoSleep))
        return;
    if (vl_nResult <= static_cast<uint32_t>(vs_nMaxSleepMS))
    {
        if (vl_nResult == 0)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(vl_nResult));
        return;
    }
    s_S_SleepSteps(vl_state, static_cast<int32_t>(vl_nResult));
}

void CStdThread::m_S_Sleep(int vl_nMs)
{
    s_S_SleepSteps(*m_F_p_StateOfCaller(), vl_nMs);
}

void CStdThread::s_S_SleepSteps(stDef_State &vl_state, int32_t vl_nMs)
{
    // The pause runs on the wall clock, so setting the clock lengthens or shortens it; it
    // lasts whole 50 ms steps (51 to 100 ms is two steps, 1000 ms twenty) and ends at once
    // when the stop flag is set. One wait on a wall-clock deadline does both.
    if (vl_state.bStop)
        return;
    // At least one step, also for a result that reads as negative.
    const int64_t nSteps = vl_nMs <= 0 ? 1 : (int64_t(vl_nMs) + vs_nMaxSleepMS - 1) / vs_nMaxSleepMS;
    const auto deadline = std::chrono::system_clock::now() + std::chrono::milliseconds(nSteps * vs_nMaxSleepMS);
    std::unique_lock<std::mutex> lock(vl_state.mtxWake);
    vl_state.cvWake.wait_until(lock, deadline, [&] { return vl_state.bStop.load(); });
}
