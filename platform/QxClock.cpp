/*
 * Sets the system's real-time clock after looking in /proc/self/status for the capability this
 * needs, so a process without it gets EPERM before any attempt is made.
 */
#include "platform/QxClock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{
    constexpr int kCapSysTime = 25;
}

namespace QxClock
{
    bool HasSetTimeRight()
    {
        FILE *f = std::fopen("/proc/self/status", "re");
        if (!f)
            return false;
        char line[256];
        unsigned long long eff = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "CapEff:", 7) == 0)
            {
                found = std::sscanf(line + 7, "%llx", &eff) == 1;
                break;
            }
        std::fclose(f);
        // CapEff is a hexadecimal bit mask: 0x2000000 shifted right by 25 gives 1. A missing or
        // unreadable line counts as not having the right.
        return found && (eff >> kCapSysTime) & 1ull;
    }

    int SetRealtime(int64_t vl_nSec)
    {
        if (!HasSetTimeRight())
            return EPERM;
        timespec ts{};
        ts.tv_sec = time_t(vl_nSec);
        ts.tv_nsec = 0;
        return ::clock_settime(CLOCK_REALTIME, &ts) == 0 ? 0 : errno;
    }
}
