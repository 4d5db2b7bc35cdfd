#pragma once

#include "global/shm/stDef_SystemInfo.h"

#include <atomic>
#include <cstddef>

// The system-block fields that the hardware status service reads and writes (disk
// records by byte position). Bytes are single atomic accesses: other programs use them without a lock.
namespace HWStatusShm
{
    inline BYTE *Base(stDef_SystemInfo &s) { return reinterpret_cast<BYTE *>(&s); }
    template <class T>
    inline CShmField<T> &Field(stDef_SystemInfo &s, size_t off)
    {
        return *reinterpret_cast<CShmField<T> *>(Base(s) + off);
    }

    // Space totals of the recording disks, kept by the recycle service.
    inline CShmField<uint64_t> &TotalMB(stDef_SystemInfo &s) { return s.qwTotalMB; }
    inline CShmField<uint64_t> &SpareMB(stDef_SystemInfo &s) { return s.qwSpareMB; }
    inline CShmField<uint64_t> &FreeMB(stDef_SystemInfo &s) { return s.qwFreeMB; }
    // Set to 1 by the system manager when it shuts the suite down.
    inline BYTE &ShutdownRequest(stDef_SystemInfo &s) { return s.byEndingPrograms; }
    inline CShmField<uint64_t> &MemoryLoad(stDef_SystemInfo &s) { return s.qwMemory; }
    inline CShmField<uint64_t> &CpuUsage(stDef_SystemInfo &s) { return s.qwCpu1; }
    inline CShmField<uint64_t> &CpuTemperature(stDef_SystemInfo &s) { return s.qwCpu2; }
    // Disk record d (0..25), 32 bytes from 18880.
    inline constexpr size_t vs_nDiskRecords = 26;
    inline size_t DiskRecord(size_t d) { return 18880 + 32 * d; }
    inline CShmField<uint32_t> &DiskNumber(stDef_SystemInfo &s, size_t d) { return Field<uint32_t>(s, DiskRecord(d)); }
    inline BYTE &DiskPresent(stDef_SystemInfo &s, size_t d) { return Base(s)[DiskRecord(d) + 4]; }
    inline BYTE &DiskHealthy(stDef_SystemInfo &s, size_t d) { return Base(s)[DiskRecord(d) + 5]; }
    inline CShmField<uint64_t> &DiskTotalMB(stDef_SystemInfo &s, size_t d) { return Field<uint64_t>(s, DiskRecord(d) + 8); }
    inline CShmField<uint64_t> &DiskUsedMB(stDef_SystemInfo &s, size_t d) { return Field<uint64_t>(s, DiskRecord(d) + 16); }
    inline CShmField<int64_t> &DiskTemperature(stDef_SystemInfo &s, size_t d) { return Field<int64_t>(s, DiskRecord(d) + 24); }
    // Set-local-time request: the flag, then the wanted time in seconds since 1970 UTC,
    // which a writer stores before it sets the flag.
    inline BYTE &SetTimeRequest(stDef_SystemInfo &s) { return s.bySetLocalTime; }
    inline CShmField<uint64_t> &SetTimeValue(stDef_SystemInfo &s) { return s.qwSetLocalTime; }

    inline BYTE Load(const BYTE &b) { return std::atomic_ref<BYTE>(const_cast<BYTE &>(b)).load(std::memory_order_acquire); }
    inline void Store(BYTE &b, BYTE v) { std::atomic_ref<BYTE>(b).store(v, std::memory_order_release); }
}
