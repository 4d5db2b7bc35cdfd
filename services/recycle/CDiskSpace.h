#pragma once

#include <QString>

#include <cstdint>

// Where the disk scan learns the size of a recording disk: the file system that holds the
// record path. Tests give their own sizes by deriving from it.
class CDiskSpace
{
public:
    virtual ~CDiskSpace() = default;
    // Total bytes and bytes free for this process; false when the folder cannot be queried.
    virtual bool m_F_b_GetSpace(const QString &vl_sFolder, uint64_t &vl_nTotal, uint64_t &vl_nFree,
                                int &vl_nError);
};
