#pragma once

#include "global/shm/stDef_SystemInfo.h"

#include <atomic>

// The disk-table and flag fields of the system block that the recycle service keeps, by
// their meaning. Bytes are read and written as single atomic accesses: the worker's two
// threads and other programs use them without a lock.
namespace RecycleShm
{
    inline CShmField<uint64_t> &SpareMB(stDef_DiskInfo &d) { return d.qwSpareMB; } // +536
    inline BYTE &LostFlag(stDef_DiskInfo &d) { return d.byLost; }                 // +544
    inline CShmField<uint64_t> &TotalSpareMB(stDef_SystemInfo &s) { return s.qwSpareMB; } // 15312
    inline BYTE &RecyclingFlag(stDef_SystemInfo &s) { return s.byRecycle; }       // 15328
    inline BYTE &RecordErrorFlag(stDef_SystemInfo &s) { return s.byRecError[0]; } // 15329
    inline BYTE &RecycleErrorFlag(stDef_SystemInfo &s) { return s.byRecycleError; } // 15333

    inline BYTE Load(const BYTE &b) { return std::atomic_ref<BYTE>(const_cast<BYTE &>(b)).load(std::memory_order_acquire); }
    inline void Store(BYTE &b, BYTE v) { std::atomic_ref<BYTE>(b).store(v, std::memory_order_release); }
}
