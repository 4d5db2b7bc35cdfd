#pragma once

#include "services/recycle/CRecordRecycle.h"
#include "services/servicekit/CServiceDlg.h"

#include <memory>

class CDatabaseRecycle;
class CSnapshotRecycle;

// The recycle service's hidden dialog. It owns the disk worker, the log recycler and the
// event-snapshot recycler, and remakes all three when the system stamp changes. The
// skeleton keeps the heartbeat (slot 6, 5000 ms) on the 100 ms timer.
class CRecycleServiceDlg : public CServiceDlg
{
public:
    explicit CRecycleServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv = nullptr,
                                stDef_RecycleHooks vl_stHooks = {});
    ~CRecycleServiceDlg() override;

    CRecordRecycle *m_F_p_GetRecordRecycle() const { return vm_pRecordRecycle.get(); }
    CDatabaseRecycle *m_F_p_GetDatabaseRecycle() const { return vm_pDatabaseRecycle.get(); }
    CSnapshotRecycle *m_F_p_GetSnapshotRecycle() const { return vm_pSnapshotRecycle.get(); }

protected:
    void m_S_OnStartWork() override;
    void m_S_OnRebuild(unsigned vl_nChanged) override;

private:
    void m_S_SetUp();
    void m_S_TearDown();

    stDef_RecycleHooks vm_stHooks;
    std::unique_ptr<CRecordRecycle> vm_pRecordRecycle;
    std::unique_ptr<CDatabaseRecycle> vm_pDatabaseRecycle;
    std::unique_ptr<CSnapshotRecycle> vm_pSnapshotRecycle;
};
