#pragma once

#include "outside/Kvl_Database/CSqliteDb.h"
#include "peoplecount/CPeopleCollector.h"
#include "services/servicekit/CServiceDlg.h"
#include "global/syslog/CServiceSysLog.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

// The collector's hidden dialog. Timer 1001 beats the heartbeat every second; the polls of
// a pass run on a worker thread, so slow cameras never hold the heartbeat back. After each
// pass the interval is read again, and a new local date starts the day pass on its own
// thread (also once at start).
class CAIDetectServiceDlg : public CServiceDlg
{
public:
    static constexpr UINT vs_nTimerId = 1001;
    static constexpr int vs_nLogTypeAIDetect = 36; // SYS_LOG_SYSTEM_AIDETECT

    explicit CAIDetectServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv = nullptr);
    ~CAIDetectServiceDlg() override;

    void m_S_OnClose() override;

protected:
    void m_S_OnStartWork() override;
    void m_S_OnTimerWork(UINT vl_nId) override;

private:
    void m_S_StartPass();
    void m_S_AfterPass();
    void m_S_StopThreads();

    std::unique_ptr<CServiceSysLog> vm_pSysLog;
    std::unique_ptr<CPeopleCollector> vm_pCollector;
    CSqliteDb vm_objDb;
    std::thread vm_thPoll;
    std::atomic<bool> vm_bPollDone{false};
    std::thread vm_thDay;
    std::atomic<bool> vm_bDayDone{true};
    uint64_t vm_nNextPollMs = 0;
    int vm_nInterval = 10;
    std::string vm_sLastDay;
};
