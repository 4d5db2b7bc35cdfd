#pragma once

#include "services/servicekit/CServiceDlg.h"

#include "base/CStdThread.h"

#include <atomic>
#include <memory>

class CRecManager;
class CServiceSysLog;

// The recording service's hidden dialog: on every pass of timer 1000 (100 ms) it runs the
// record manager's management pass. A new system stamp tears the manager down on a thread
// of its own; no pass runs and no manager is made until that has ended, and the next
// manager reads "KeepSpace" and "RecordMaxFileSize" again. Ending the dialog closes and
// registers every open pair.
class CRecordServiceDlg : public CServiceDlg
{
public:
    explicit CRecordServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv = nullptr);
    ~CRecordServiceDlg() override;

protected:
    void m_S_OnStartWork() override;
    void m_S_OnTimerWork(UINT vl_nId) override;
    void m_S_OnRebuild(unsigned vl_nChanged) override;

private:
    static unsigned long s_F_n_Teardown(void *pl_pArg);

    // Changes of the recording state that the user must see: standard error (the terminal
    // of a recorder run by hand) and the system log.
    void m_S_Notice(const QString &vl_sText);

    std::unique_ptr<CServiceSysLog> vm_pLog;
    std::unique_ptr<CRecManager> vm_pManager;
    std::atomic<bool> vm_bBusy{false};
    CStdThread vm_threadTeardown;
};
