#pragma once

#include "services/backup/CBackupWorkers.h"
#include "services/servicekit/CServiceDlg.h"

#include <memory>

class CBackupSysLog;

// The backup service's hidden dialog: it starts the workers when it opens, and stops and
// starts them again with freshly read settings whenever the system stamp changes.
class CBackupServiceDlg : public CServiceDlg
{
public:
    static constexpr UINT vs_nTimerId = 1001;

    explicit CBackupServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv = nullptr,
                               const CBackupWorkers::stDef_Timing &vl_stTiming = {});
    ~CBackupServiceDlg() override;

protected:
    void m_S_OnStartWork() override;
    void m_S_OnRebuild(unsigned vl_nChanged) override;

private:
    CBackupWorkers::stDef_Timing vm_stTiming;
    std::unique_ptr<CBackupSysLog> vm_pLog;
    std::unique_ptr<CBackupWorkers> vm_pWorkers;
};
