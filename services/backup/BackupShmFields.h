#pragma once

#include "global/shm/stDef_DeviceInfo.h"

#include <atomic>
#include <cstdint>

// The failover fields of a device block, by their meaning. The check thread alone writes
// them; the schedule engine, the recording service and the recycler read them.
namespace BackupShm
{
    // 3415804: 1 asks the schedule engine for alarm recording.
    inline CShmField<int32_t> &AlarmRecord(nsBase::stDef_DeviceInfo &d) { return d.nEventRecordCount; }
    // 3415824: the record status of the watched recorder's camera.
    inline CShmField<int32_t> &FailoverRecordStatus(nsBase::stDef_DeviceInfo &d) { return d.nBackupJob; }

    // 3415820 and 3415821 written as one 16-bit value: failover camera 1, failover recording 0.
    inline void SetFailoverCamera(nsBase::stDef_DeviceInfo &d)
    {
        std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t *>(d.nBackupBusy.vm_byRaw)).store(1, std::memory_order_release);
    }
    inline uint8_t FailoverCamera(const nsBase::stDef_DeviceInfo &d)
    {
        return std::atomic_ref<uint8_t>(const_cast<uint8_t &>(d.nBackupBusy.vm_byRaw[0])).load(std::memory_order_acquire);
    }
    // 3415821: 1 while this recorder records the camera for the watched recorder.
    inline uint8_t FailoverRecording(const nsBase::stDef_DeviceInfo &d)
    {
        return std::atomic_ref<uint8_t>(const_cast<uint8_t &>(d.nBackupBusy.vm_byRaw[1])).load(std::memory_order_acquire);
    }
    inline void SetFailoverRecording(nsBase::stDef_DeviceInfo &d, uint8_t v)
    {
        std::atomic_ref<uint8_t>(d.nBackupBusy.vm_byRaw[1]).store(v, std::memory_order_release);
    }
}
