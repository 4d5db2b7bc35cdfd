#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One S.M.A.R.T. attribute as the drive reports it.
struct stDef_SmartAttr
{
    uint32_t nId = 0;
    uint8_t byRaw[6] = {};  // raw bytes, the lowest first
    uint8_t byFollowing = 0; // the byte after the raw bytes; 0 when the source lacks it
};

// A physical disk found by the disk search.
struct stDef_SmartDisk
{
    uint32_t nDrive = 0;               // physical drive number
    std::string sDevice;               // what the source names it by ("sda")
    std::vector<stDef_SmartAttr> arrAttr; // in the drive's own order
    int32_t nTemperature = -1000;      // °C; -1000 when the disk gives none
    std::vector<std::string> arrVolume; // mount points of its volumes
};

// Where the S.M.A.R.T. watch gets its disks from. Calls come from the watch's threads and
// may take long (an outside tool); none is made under the watch's lock.
class CSmartSource
{
public:
    virtual ~CSmartSource() = default;
    // The one-time disk search; false when it failed.
    virtual bool m_F_b_Search(std::vector<stDef_SmartDisk> &vl_arrDisk) = 0;
    // Reads the disk's attributes, temperature and volumes again; false (disk unchanged)
    // when that failed.
    virtual bool m_F_b_Refresh(stDef_SmartDisk &vl_stDisk) = 0;
    // Presence of each drive number: 1 while the drive can be opened.
    virtual void m_S_CheckPresent(const std::vector<uint32_t> &vl_arrDrive, std::vector<uint8_t> &vl_arrPresent) = 0;
    // Total and caller-available size of one volume in MB; false when it cannot be queried.
    virtual bool m_F_b_VolumeSize(const std::string &vl_sVolume, uint64_t &vl_nTotalMB, uint64_t &vl_nFreeMB) = 0;
    // Called from another thread when the watch stops: a call under way may end early
    // (and fail); later calls may fail at once.
    virtual void m_S_Cancel() {}
};
