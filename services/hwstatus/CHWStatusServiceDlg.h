#pragma once

#include "outside/Kvl_Database/CDatabaseClient_System.h"
#include "services/hwstatus/CHWSources.h"
#include "services/servicekit/CServiceDlg.h"

#include <memory>

class CCPUTemp;
class CCPUUsageRate;
class CMemUsageRate;
class CSMART;

// The hardware status service's hidden dialog: every second the CPU temperature, CPU usage,
// memory load and the 26 disk records go into the system block; every 10 s a status line
// goes into the system log and a set-local-time request is carried out; the shutdown
// request byte ends the program. A system stamp change rebuilds the monitors.
class CHWStatusServiceDlg : public CServiceDlg
{
public:
    static constexpr UINT vs_nTimerCheck = 1001;
    static constexpr UINT vs_nTimerStatus = 1002;
    static constexpr UINT vs_nTimerLog = 1003;
    static constexpr UINT vs_nTimerSetTime = 1004;

    // A null log client makes one on the system-log pipe.
    CHWStatusServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv, stDef_HWSources vl_stSources,
                        std::unique_ptr<CDatabaseClient_System> pl_pLog = nullptr);
    ~CHWStatusServiceDlg() override;

    // Frees any monitors and builds new ones; true when the S.M.A.R.T. watch runs.
    bool m_F_b_InitMonitor();
    // Frees the monitors: CPU temperature, CPU usage, memory, then the S.M.A.R.T. watch.
    void m_S_DeleteMonitor();
    // Writes the three figures and the 26 disk records.
    bool m_F_b_UpdateStatus();
    // The 10 s system-log line.
    void m_S_WriteStatusLog();
    // Carries out a pending set-local-time request.
    void m_S_CheckSetTime();

    CSMART *m_F_p_GetSMART() const { return vm_pSMART.get(); }

protected:
    void m_S_OnStartWork() override;
    void m_S_OnTimerWork(UINT vl_nId) override;
    void m_S_OnRebuild(unsigned vl_nChanged) override;

private:
    stDef_SystemInfo *m_F_p_System() const;

    stDef_HWSources vm_stSources;
    std::unique_ptr<CDatabaseClient_System> vm_pLog;
    std::unique_ptr<CSMART> vm_pSMART;
    std::unique_ptr<CCPUTemp> vm_pCPUTemp;
    std::unique_ptr<CCPUUsageRate> vm_pCPUUsage;
    std::unique_ptr<CMemUsageRate> vm_pMemUsage;
};
