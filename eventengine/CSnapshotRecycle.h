#pragma once

#include "base/CStdThread.h"

#include <QString>

#include <atomic>
#include <cstdint>

class CEnvObj;
struct stDef_SystemInfo;

// The event-snapshot recycler: prunes the day folders of "EventAction/Snapshot" below its
// base folder. This build keeps its settings and runs its check thread, but its pass
// prunes nothing yet and writes nothing into the disk table.
class CSnapshotRecycle
{
public:
    static constexpr uint64_t vs_nMB = 1048576;

    // Reads the free-space floor (KeepSpace of "/root/System", default 10, plus 1, in GB).
    CSnapshotRecycle(CEnvObj *pl_pEnv, const QString &vl_sFolder);
    virtual ~CSnapshotRecycle();
    CSnapshotRecycle(const CSnapshotRecycle &) = delete;
    CSnapshotRecycle &operator=(const CSnapshotRecycle &) = delete;

    void m_S_SetKeepDay(int vl_nDays);
    // Starts the check thread unless it runs: one pass at once, then one every 60000 ms.
    void m_S_StartChk();
    // Closes the check thread, allowing 1000 ms.
    void m_S_StopChk();
    // One pruning pass.
    void m_S_CheckEventSnapshot();

    int m_F_n_GetKeepDay() const { return vm_nKeepDay.load(); }
    uint64_t m_F_n_GetFloorMB() const { return vm_nFloorMB; }
    const QString &m_F_s_GetFolder() const { return vm_sFolder; }
    int m_F_n_GetPassCount() const { return vm_nPasses.load(); }

protected:
    // -1 when the space cannot be learned, 1 enough free space, 0 too little; nothing is
    // learned in this build.
    int m_F_n_ChkDiskHaveFreeSize();

private:
    static unsigned long s_F_n_ThreadRun(void *pl_pSelf);

    CEnvObj *vm_pEnv = nullptr;
    stDef_SystemInfo *vm_pSystem = nullptr;
    QString vm_sFolder;
    std::atomic<int> vm_nKeepDay{0};
    CStdThread vm_thCheck;
    uint64_t vm_nFloorMB = 0;
    std::atomic<int> vm_nPasses{0};
};
