#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

struct stDef_SystemInfo;

// The end of every program of the suite (tray exit, shutdown, SIGINT and SIGHUP): the
// monitoring bytes off and the programs-ending flag on, a close request to each program of
// slots 0 to 17 (the mail service over its pipe, the others by WM_CLOSE to their window)
// repeated every 100 ms until all are gone or 30 s have passed, then a forced end of what
// is left, the temporary folder emptied, and the ONVIF client proxy closed by its window
// name and ended. Only this instance's programs are touched (program folder and user).
//
// One run at a time: a second caller waits for the first and then runs on what is left.
class CEndAll
{
public:
    struct stDef_Timing
    {
        int nDeadlineMs = 30000;  // close requests stop after this
        int nSettleMs = 200;      // after the flags, before the first request
        int nStepMs = 100;        // between two rounds of close requests
        int nProxyLookMs = 100;   // between two looks for the proxy's window (5 looks)
        int nProxyWaitMs = 2000;  // for the proxy to end after its WM_CLOSE
    };

    // pl_pSystem may be null (nothing is read or written then, the programs are still
    // ended by name). vl_sTmpFolder: the instance's temporary folder.
    CEndAll(stDef_SystemInfo *pl_pSystem, QString vl_sTmpFolder);
    CEndAll(stDef_SystemInfo *pl_pSystem, QString vl_sTmpFolder, stDef_Timing vl_stTiming);

    // Runs the whole routine. pl_pStop (may be null): when it becomes true the close
    // rounds stop early and the forced end follows at once (the program itself is ending).
    void m_S_Run(const std::atomic<bool> *pl_pStop = nullptr);

    // The mail service's close request; by default the close command over the mail pipe.
    void m_S_SetMailClose(std::function<void()> vl_fnClose) { vm_fnMailClose = std::move(vl_fnClose); }

private:
    bool m_F_b_CloseRound(bool (&vl_arrGone)[18], const std::function<void()> &vl_fnCloseMail);
    void m_S_EndProxy(const std::atomic<bool> *pl_pStop);

    stDef_SystemInfo *vm_pSystem;
    QString vm_sTmpFolder;
    stDef_Timing vm_stTiming;
    std::function<void()> vm_fnMailClose;
    std::mutex vm_csRun;
};
