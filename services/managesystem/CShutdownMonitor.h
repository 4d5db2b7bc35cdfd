#pragma once

#include "base/CStdThread.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

struct stDef_SystemInfo;

// The shutdown monitor: a worker that looks every 2 s for the shutdown or restart request
// bytes that the web interface sets. A request is logged and its delay waited (d - 10 s,
// or d when that is under 10 s; none with the at-once byte); then a shutdown request ends
// every program and powers the machine off, and the program ends. A restart request is
// logged, waited and then taken back (its byte cleared): nothing is powered off.
// A refused power-off leaves the request standing; the next pass tries again.
class CShutdownMonitor
{
public:
    struct stDef_Hooks
    {
        std::function<void(int vl_nLogType, const QString &vl_sText)> fnLog;
        // Before the programs are ended: hide, tray icon, discovery.
        std::function<void()> fnBeforeEnd;
        std::function<void(const std::atomic<bool> *pl_pStop)> fnEndAll;
        // 0 when the power-off was accepted.
        std::function<int()> fnPowerOff;
        // The own program's end, after an accepted power-off.
        std::function<void()> fnEndProgram;
    };

    static constexpr int vs_nPassMs = 2000;
    static constexpr int vs_nStopWaitMs = 60000;
    static constexpr int vs_nLogShutdown = 2; // SYS_LOG_SYSTEM_SHUTDOWN

    CShutdownMonitor(stDef_SystemInfo *pl_pSystem, stDef_Hooks vl_stHooks);
    ~CShutdownMonitor();
    CShutdownMonitor(const CShutdownMonitor &) = delete;
    CShutdownMonitor &operator=(const CShutdownMonitor &) = delete;

    bool m_F_b_Start();
    // Stops the worker: its waits end at once and a running pass is awaited.
    void m_S_Stop();

    // One pass, on the calling thread.
    void m_S_RunPass();

    // The wait of a request in seconds.
    static int64_t s_F_n_WaitSec(int64_t vl_nDelay, bool vl_bAtOnce);

    // The wait itself; tests replace it. It returns early when the monitor stops.
    void m_S_SetWait(std::function<void(int64_t vl_nSec)> vl_fnWait) { vm_fnWait = std::move(vl_fnWait); }

private:
    static unsigned long s_F_n_Proc(void *pl_pArg);
    void m_S_Wait(int64_t vl_nSec);

    stDef_SystemInfo *vm_pSystem;
    stDef_Hooks vm_stHooks;
    std::function<void(int64_t)> vm_fnWait;
    std::atomic<bool> vm_bStop{false};
    CStdThread vm_objThread;
};
