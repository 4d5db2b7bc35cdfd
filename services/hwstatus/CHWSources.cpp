/*
 * Starts from the built-in defaults and replaces those whose environment variable is set and not
 * empty; an empty variable counts as unset.
 */
#include "services/hwstatus/CHWSources.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>

stDef_HWSources stDef_HWSources::s_F_st_FromEnvironment()
{
    stDef_HWSources s;
    auto take = [](const char *name, std::string &to) {
        const char *v = std::getenv(name);
        if (v && *v)
            to = v;
    };
    take("QX_HW_SYSFS", s.sSysfs);
    take("QX_HW_PROC", s.sProc);
    take("QX_HW_MOUNTINFO", s.sMountInfo);
    take("QX_HW_SMARTCTL", s.sSmartctl);
    std::string clockFile;
    take("QX_HW_CLOCK_FILE", clockFile);
    // Captures the path by value, because the function object outlives the local clockFile.
    if (!clockFile.empty())
        s.fnSetClock = [clockFile](int64_t sec) {
            std::ofstream f(clockFile, std::ios::app);
            f << sec << '\n';
            return f ? 0 : EIO;
        };
    return s;
}
