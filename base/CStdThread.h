#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

// The worker thread of the suite: a procedure (or the virtual m_F_n_ThredRun) called again
// and again on its own thread until the stop flag is set. The procedure's 32-bit result is
// the pause before the next pass: vs_nNoSleep none, 0..50 ms one plain sleep, anything
// else a wall-clock pause in 50 ms steps that ends early when the stop flag is set.
//
// Threads are never killed. A close that runs out of time sets the stop flag, detaches the
// worker and writes a diagnostic; the loop state lives in a shared block that the worker
// holds until it ends, so a late worker never touches a closed or restarted record. Only
// the pass that was running may still use what its procedure was given.
//
// Records are neither copyable nor movable: the worker may call back into the record
// (m_F_n_ThredRun), and two records must never own one thread. A class that derives from
// CStdThread and overrides m_F_n_ThredRun closes the thread in its own destructor.
class CStdThread
{
public:
    using ThreadProc = unsigned long (*)(void *pl_pArg);

    static constexpr unsigned long vs_nNoSleep = 0xFEDCBA98UL;

    CStdThread();
    virtual ~CStdThread();
    CStdThread(const CStdThread &) = delete;
    CStdThread &operator=(const CStdThread &) = delete;

    // The body of a pass when no procedure is given; the base idles with a 1000 ms pause.
    virtual unsigned long m_F_n_ThredRun();

    // 1 when the thread was started, else 0. A running thread of this record is closed
    // first (up to 3000 ms).
    int m_F_n_CreaetThread(ThreadProc pl_pProc, void *pl_pArg);
    // The same; the loop ends after vl_nCount passes (one pass for a count of 1 or less).
    int m_F_n_CreaetThreadByCount(int vl_nCount, ThreadProc pl_pProc, void *pl_pArg);
    // Sets the stop flag and waits up to vl_nTimeOutMs for the thread to end. 1 when it did
    // not end in time (it is then left to finish its pass on its own), else 0.
    int m_F_n_CloseThread(int vl_nTimeOutMs);
    // Safe from any thread. Called on a worker of this record, they concern that worker's
    // own start (a worker left behind by a close never sees the next start's flag).
    void m_S_SetStopFlag();
    bool m_F_b_GetStopFlag() const;
    // True while the thread runs; releases a thread whose loop ended by itself.
    bool m_F_b_IsCreate();

    // Thread entries: run the loop of the record's current start on the calling thread.
    static unsigned int m_S_ThreadProc(void *pl_pRecord);
    static unsigned int m_S_ThreadProcByCount(void *pl_pRecord);

protected:
    static constexpr int vs_nMaxSleepMS = 50;

    // The interruptible pause of the current start.
    void m_S_Sleep(int vl_nMs);

private:
    struct stDef_State;

    int m_F_n_Start(bool vl_bCounted, int vl_nCount, ThreadProc pl_pProc, void *pl_pArg,
                    const char *pl_szErr);
    static void s_S_RunLoop(const std::shared_ptr<stDef_State> &pl_pState, bool vl_bCounted);
    static void s_S_Pause(stDef_State &vl_state, uint32_t vl_nResult);
    static void s_S_SleepSteps(stDef_State &vl_state, int32_t vl_nMs);
    // The state the calling thread is concerned with: its own start when it is a worker of
    // this record, else the current start's.
    std::shared_ptr<stDef_State> m_F_p_StateOfCaller() const;

    std::thread vm_hThread;
    // Replaced by the owner thread at each start; read by any thread under vm_mtxState.
    mutable std::mutex vm_mtxState;
    std::shared_ptr<stDef_State> vm_pState;
};
