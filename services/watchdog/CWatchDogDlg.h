#pragma once

#include "global/env/QxPreDef.h"
#include "platform/QxProcess.h"
#include "services/servicekit/CServiceDlg.h"

#include <QString>

#include <memory>

class CDatabaseClient_System;
class CPipeClient_SMTP;
class QEventLoop;
struct stDef_SystemInfo;

// The watchdog's hidden dialog (slot 2; no tick, no time-out). Timer 1000 (100 ms): restart
// every due program of slots 0..17, probe the mail service over its pipe, start the ONVIF
// client proxy when it is wanted and not running (at most once per restart wait, 5 s).
// Timer 1001 (500 ms): close endpoints that bear a program's name but are not that
// program's registered window.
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
    void m_S_Restart(int vl_nSlot);
    // Waits on the dialog's thread; false when the dialog is closing (at once or meanwhile).
    bool m_F_b_Wait(int vl_nMs);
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
};
