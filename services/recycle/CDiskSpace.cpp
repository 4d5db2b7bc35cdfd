/*
 * Asks the file system that holds a folder for its capacity and available bytes, without throwing
 * on a failed query.
 */
#include "services/recycle/CDiskSpace.h"

#include <filesystem>
#include <system_error>

bool CDiskSpace::m_F_b_GetSpace(const QString &vl_sFolder, uint64_t &vl_nTotal, uint64_t &vl_nFree,
                                int &vl_nError)
{
    std::error_code ec;
    const std::filesystem::space_info si = std::filesystem::space(vl_sFolder.toStdString(), ec);
    if (ec)
    {
        // The two sizes keep the caller's old values here.
        vl_nError = ec.value();
        return false;
    }
    vl_nTotal = si.capacity;
    vl_nFree = si.available; // what an unprivileged writer may still use
    vl_nError = 0;
    return true;
}
