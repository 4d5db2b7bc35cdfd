#pragma once

#include "global/env/QxPreDef.h"
#include "platform/QxProcess.h"
#include "services/servicekit/CServiceDlg.h"

#include <QString>

#include <cstdint>
#include <memory>

class CDatabaseClient_System;
class CPipeClient_SMTP;
class QEventLoop;
struct stDef_SystemInfo;

// The watchdog's hidden dialog (slot 2; no tick, no time-out). Timer 1000 (100 ms): restart
// every due program of slots 0..17, probe the mail service over its pipe, start the ONVIF
// client proxy when it is wanted and not running (at most once per restart wait, 5 s; one
// that could not use its port is held until the configuration changes).
// Timer 1001 (500 ms): close endpoints that bear a program's name but are not that
// program's registered window.
//
// A pass costs about what reading the heartbeat table costs: each program's process is
// followed through a process descriptor opened when its recorded pid changes, so one poll
// tells whether any of them has gone; the process table is read only for a restart, a new
// pid, or a missing proxy (at the restart pace); the endpoint list only when the registry
// folder or a registered window changed. A program whose process is gone while its window
// is still registered (killed, crashed) is started again at once, without its time-out and
// the 5 s wait: nothing of it is left to end (at most once per 5 s for a slot, so a program
// that fails right after each start is not spun). One that ended normally (window handle 0)
// or hangs keeps the time-out rule; the 5 s wait after it only when its process may still
// be there.
//
// A restart waits 5 s on the dialog's thread and holds up the other duties meanwhile; a
// close (WM_CLOSE, SIGTERM) during the wait ends it at once, and nothing more is started.
// Processes are ended only among this user's processes of this instance (its program folder,
// runtime folder and shared-memory prefix).
class CWatchDogDlg : public CServiceDlg
{
public:
    static constexpr UINT vs_nTimerScan = 1000;
    static constexpr UINT vs_nTimerWindows = 1001;
    static constexpr int vs_nRestartWaitMs = 5000;
    static constexpr int vs_nMailWaitMs = 500;
    static constexpr int vs_nMailMaxFail = 50;

    explicit CWatchDogDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv = nullptr);
    ~CWatchDogDlg() override;

    void m_S_OnClose() override;

    // The duties of one pass, in the order timer 1000 runs them; then timer 1001's.
    void m_S_RestartScan();
    void m_S_ProbeMail();
    void m_S_CheckOnvifProxy();
    void m_S_CloseDuplicates();

protected:
    void m_S_OnTimerWork(UINT vl_nId) override;

private:
    // vl_bGone: its process is known to be gone; the start follows at once.
    void m_S_Restart(int vl_nSlot, bool vl_bGone = false);
    // Follows each slot's recorded process. vl_arrGone: to be started again at once (its
    // process gone, its window still registered, not yet dealt with); vl_arrEnded: its
    // recorded process is known to have ended.
    void m_S_FollowPids(bool (&vl_arrGone)[QX_AP_NAME_COUNT], bool (&vl_arrEnded)[QX_AP_NAME_COUNT]);
    // False within a restart wait of the slot's last at-once restart; else notes this one.
    bool m_F_b_MayRestartAtOnce(int vl_nSlot);
    // True when the registry folder or a registered window changed since the last look.
    bool m_F_b_WindowsChanged();
    // Waits on the dialog's thread; false when the dialog is closing (at once or meanwhile).
    // Waits the time, or less once a process descriptor says its process has ended; false
    // when the watchdog is closing.
    bool m_F_b_Wait(int vl_nMs, int vl_nPidFd = -1);
    // Starts an executable of the table from the program folder; the failure of a start is
    // written once until the program starts again.
    bool m_F_b_Start(int vl_nSlot, bool vl_bShow);
    void m_S_Log(const QString &vl_sText);

    stDef_SystemInfo *vm_pSystem = nullptr;
    std::unique_ptr<CPipeClient_SMTP> vm_pMail;
    std::unique_ptr<CDatabaseClient_System> vm_pLog;
    int vm_nMailFail = 0;
    QEventLoop *vm_pWait = nullptr;
    bool vm_bClosing = false;
    bool vm_arrStartFailed[QX_AP_SLOT_COUNT] = {};
    QxProcess::Watch vm_objProxy; // the proxy process last seen; checked before a full search
    bool vm_bProxyStarted = false;
    DWORD vm_dwProxyStart = 0; // tick of the last start of the proxy
    bool vm_bProxyFollowed = false;
    DWORD vm_dwProxyPid = 0;    // slot 18's pid at the last look
    bool vm_bProxySearched = false;
    DWORD vm_dwProxySearch = 0; // tick of the last search of the process table for the proxy
    bool vm_bProxyMissing = false; // its file was missing at the last look
    bool vm_bProxyHeld = false;    // not started: its port note stands for this stamp
    uint64_t vm_u64ProxyHeldStamp = 0;

    // Per slot: the pid followed (0: none), its process descriptor (-1: not followed), and
    // the pid of the last at-once restart, so a gone process is acted on once.
    DWORD vm_arrPid[QX_AP_NAME_COUNT] = {};
    int vm_arrPidFd[QX_AP_NAME_COUNT];
    DWORD vm_arrRestartedPid[QX_AP_NAME_COUNT] = {};
    bool vm_arrNoProcess[QX_AP_NAME_COUNT] = {}; // the followed pid had no process at its first look
    bool vm_arrAtOnce[QX_AP_NAME_COUNT] = {};
    DWORD vm_arrAtOnceTick[QX_AP_NAME_COUNT] = {}; // tick of the slot's last at-once restart

    int vm_nRegistryFd = -1; // inotify on the endpoint registry folder
    bool vm_bWindowsLooked = false;
    bool vm_bDuplicateSeen = false;
    int vm_nWindowPasses = 0;
    HWND vm_arrWnd[QX_AP_NAME_COUNT] = {};
};
