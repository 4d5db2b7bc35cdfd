#pragma once

#include "services/hwstatus/CSmartSource.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// The disks of this machine: drive N is the Nth whole disk under <sysfs>/block sorted by
// kernel name (no loop, ram, zram or device-mapper disk), present while it is listed with a
// non-zero size (a searched drive keeps its number while its disk stays listed, as a
// physical drive number does when another disk goes); its volumes are the mounted file systems of the disk and its partitions
// (<mountinfo>), sized through statvfs; attributes come from "smartctl --json", the
// temperature from the drivetemp sensor, else from smartctl.
class CSmartSource_Linux : public CSmartSource
{
public:
    static constexpr int vs_nToolTimeOutMs = 10000;
    static constexpr size_t vs_nToolMaxBytes = 1u << 20;

    explicit CSmartSource_Linux(std::string vl_sSysfs = "/sys", std::string vl_sMountInfo = "/proc/self/mountinfo",
                                std::string vl_sSmartctl = "/usr/sbin/smartctl");

    bool m_F_b_Search(std::vector<stDef_SmartDisk> &vl_arrDisk) override;
    bool m_F_b_Refresh(stDef_SmartDisk &vl_stDisk) override;
    void m_S_CheckPresent(const std::vector<uint32_t> &vl_arrDrive, std::vector<uint8_t> &vl_arrPresent) override;
    bool m_F_b_VolumeSize(const std::string &vl_sVolume, uint64_t &vl_nTotalMB, uint64_t &vl_nFreeMB) override;
    void m_S_Cancel() override { vm_bCancel = true; }

    // Whole disks with a non-zero size, sorted by kernel name.
    std::vector<std::string> m_F_arr_ListDisks() const;
    // Mount points of the disk's file systems, one per device number.
    std::vector<std::string> m_F_arr_Volumes(const std::string &vl_sDisk) const;
    // Reads smartctl's JSON answer into the disk's attributes and temperature; false when
    // the answer is not JSON or holds neither.
    static bool s_F_b_ParseSmartctl(const std::string &vl_sJson, stDef_SmartDisk &vl_stDisk);

private:
    int32_t m_F_n_SensorTemperature(const std::string &vl_sDisk) const;

    std::string vm_sSysfs;
    std::string vm_sMountInfo;
    std::string vm_sSmartctl;
    std::atomic<bool> vm_bCancel{false}; // ends a smartctl run at once
    std::mutex vm_cs;                     // the searched names; presence runs on another thread
    std::vector<std::string> vm_arrSearched; // kernel name of each drive number found by the search
};
