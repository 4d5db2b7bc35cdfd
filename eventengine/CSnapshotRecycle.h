#pragma once

#include "base/CStdThread.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>

class CEnvObj;
struct stDef_SystemInfo;

// The event-snapshot recycler: once a minute it prunes the day folders ("%04d%02d%02dUTC")
// of "EventAction/Snapshot" below its base folder: every day older than the days to keep
// while the disk has room, only the oldest day while it runs short. Folders of other names
// are never touched. It keeps the total and free size of the first disk entry of the disk
// table (its size fields only) from the base folder's file system.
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
    // -1 when the space cannot be learned (no first disk, failed query), 1 more free space
    // than the floor, 0 not more.
    int m_F_n_ChkDiskHaveFreeSize();
    // The file system's total bytes and the bytes this process may still use.
    virtual bool m_F_b_GetSpace(const QString &vl_sFolder, uint64_t &vl_nTotal, uint64_t &vl_nFree);
    // The present time, ms since 1970 UTC.
    virtual uint64_t m_F_n_GetCurTm() const;

private:
    static unsigned long s_F_n_ThreadRun(void *pl_pSelf);
    // Deletes the files directly inside a day folder and removes it (and the empty folders
    // above it, never the base folder).
    void m_S_RemoveDay(const QString &vl_sFolder);

    CEnvObj *vm_pEnv = nullptr;
    stDef_SystemInfo *vm_pSystem = nullptr;
    QString vm_sFolder;
    std::atomic<int> vm_nKeepDay{0};
    CStdThread vm_thCheck;
    uint64_t vm_nFloorMB = 0;
    std::atomic<int> vm_nPasses{0};
    std::mutex vm_mtxPass; // held for the whole of a pass
};
