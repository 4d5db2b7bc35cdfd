#pragma once

#include "services/hwstatus/CSmartSource.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>

// A S.M.A.R.T. source from tables in the test: disks, their attribute tables, which drives
// are present and the size of each volume. It can be made to hang in its refresh until
// released. State is shared, so the test keeps changing it after the watch took the source.
struct FakeSmartState
{
    std::mutex cs;
    std::condition_variable cv;
    std::vector<stDef_SmartDisk> disks;
    std::set<uint32_t> present;
    std::map<std::string, std::pair<uint64_t, uint64_t>> volumes; // total, free MB
    bool searchFails = false;
    bool hang = false;     // refresh waits until cleared
    int refreshes = 0;
    int hanging = 0;       // refreshes waiting now

    stDef_SmartDisk &Add(uint32_t drive, std::vector<stDef_SmartAttr> attrs, int32_t temp = -1000,
                         std::vector<std::string> vols = {})
    {
        stDef_SmartDisk d;
        d.nDrive = drive;
        d.sDevice = "fake" + std::to_string(drive);
        d.arrAttr = std::move(attrs);
        d.nTemperature = temp;
        d.arrVolume = std::move(vols);
        disks.push_back(d);
        present.insert(drive);
        return disks.back();
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(cs);
        hang = false;
        cv.notify_all();
    }
};

inline stDef_SmartAttr Attr(uint32_t id, uint64_t raw, uint8_t following = 0)
{
    stDef_SmartAttr a;
    a.nId = id;
    for (int b = 0; b < 6; ++b)
        a.byRaw[b] = uint8_t(raw >> (8 * b));
    a.byFollowing = following;
    return a;
}

class FakeSmartSource : public CSmartSource
{
public:
    explicit FakeSmartSource(std::shared_ptr<FakeSmartState> s) : m_s(std::move(s)) {}

    bool m_F_b_Search(std::vector<stDef_SmartDisk> &vl_arrDisk) override
    {
        std::lock_guard<std::mutex> lock(m_s->cs);
        vl_arrDisk = m_s->disks;
        return !m_s->searchFails;
    }
    bool m_F_b_Refresh(stDef_SmartDisk &vl_stDisk) override
    {
        std::unique_lock<std::mutex> lock(m_s->cs);
        ++m_s->refreshes;
        ++m_s->hanging;
        m_s->cv.notify_all();
        m_s->cv.wait(lock, [this] { return !m_s->hang; });
        --m_s->hanging;
        for (const stDef_SmartDisk &d : m_s->disks)
            if (d.nDrive == vl_stDisk.nDrive)
            {
                vl_stDisk = d;
                return true;
            }
        return false;
    }
    void m_S_CheckPresent(const std::vector<uint32_t> &vl_arrDrive, std::vector<uint8_t> &vl_arrPresent) override
    {
        std::lock_guard<std::mutex> lock(m_s->cs);
        vl_arrPresent.clear();
        for (uint32_t d : vl_arrDrive)
            vl_arrPresent.push_back(m_s->present.count(d) ? 1 : 0);
    }
    bool m_F_b_VolumeSize(const std::string &vl_sVolume, uint64_t &vl_nTotalMB, uint64_t &vl_nFreeMB) override
    {
        std::lock_guard<std::mutex> lock(m_s->cs);
        auto it = m_s->volumes.find(vl_sVolume);
        if (it == m_s->volumes.end())
            return false;
        vl_nTotalMB = it->second.first;
        vl_nFreeMB = it->second.second;
        return true;
    }

private:
    std::shared_ptr<FakeSmartState> m_s;
};
