/*
 * Stands in for the file system's free-space query, so a test can fill or empty a disk by setting
 * numbers.
 */
#pragma once

#include "services/recycle/CDiskSpace.h"

#include <QString>

#include <cerrno>
#include <map>
#include <mutex>

// Disk sizes given by the test, per record path; a path not given cannot be queried.
class FakeDiskSpace : public CDiskSpace
{
public:
    void Set(const QString &path, uint64_t totalMB, uint64_t freeMB, bool ok = true)
    {
        std::lock_guard<std::mutex> lk(m_cs);
        m_disks[path] = {totalMB, freeMB, ok};
    }

    bool m_F_b_GetSpace(const QString &vl_sFolder, uint64_t &vl_nTotal, uint64_t &vl_nFree, int &vl_nError) override
    {
        // A test may change sizes while a worker thread asks, so both sides take the lock.
        std::lock_guard<std::mutex> lk(m_cs);
        auto it = m_disks.find(vl_sFolder);
        if (it == m_disks.end() || !it->second.ok)
        {
            vl_nError = ENOENT;
            return false;
        }
        // Sizes are set in MB and answered in bytes: 100 MB becomes 104857600.
        vl_nTotal = it->second.totalMB << 20;
        vl_nFree = it->second.freeMB << 20;
        vl_nError = 0;
        return true;
    }

private:
    struct Disk
    {
        uint64_t totalMB, freeMB;
        bool ok;
    };
    std::mutex m_cs;
    std::map<QString, Disk> m_disks;
};
