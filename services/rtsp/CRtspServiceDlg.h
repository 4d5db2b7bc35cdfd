#pragma once

#include "services/rtsp/CRtspServerThread.h"
#include "services/servicekit/CServiceDlg.h"

#include <QString>

#include <memory>

class CWndChkAp;

// The hidden dialog of the streaming service. Timer 1001 (1 s) writes the heartbeat tick
// and rebuilds the server when the system stamp moved: stop, ports read again, a new
// supervision window, start 3.1 s later. Timer 10000 runs the self-check; once that fails
// the tick is no longer written (nor the stamp followed), so the watchdog restarts the program.
class CRtspServiceDlg : public CServiceDlg
{
public:
    static constexpr UINT vs_nTimerTick = 1001;
    static constexpr UINT vs_nTimerCheck = 10000;
    static constexpr DWORD vs_nTimeOutMs = 10000;
    static constexpr int vs_nSelfCheckWaitMs = 30000;

    explicit CRtspServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv = nullptr);
    ~CRtspServiceDlg() override;

    void m_S_OnClose() override;

    // Fetches "cgi-bin/logininfo.cgi" from 127.0.0.1 on the HTTP port with the first
    // user's credentials: 1 for a success status with a non-empty body, 0 when the HTTP
    // port is not a positive number, else -1.
    int m_F_n_SelfCheck();

    // The worker program started for each HTTP connection.
    static QString s_F_s_WorkerPath();

protected:
    void m_S_OnStartWork() override;
    void m_S_OnTimerWork(UINT vl_nId) override;
    void m_S_OnRebuild(unsigned vl_nChanged) override;

private:
    void m_S_Start();
    void m_S_Stop();
    void m_S_NewSupervisionWindow();
    void m_S_ReadPorts();

    QString vm_sRtspPort = QStringLiteral("554");
    QString vm_sHttpPort = QStringLiteral("80");
    std::unique_ptr<CWndChkAp> vm_pChk;
    CRtspServerThread vm_objServer;
    bool vm_bTickStopped = false;
};
