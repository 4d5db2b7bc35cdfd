#pragma once

#include <cstdint>

// The machine's wall clock, in place of SetLocalTime and the SeSystemtimePrivilege check.
namespace QxClock
{
    // True when this process holds CAP_SYS_TIME in its effective set.
    bool HasSetTimeRight();
    // Sets the wall clock to vl_nSec seconds since 1970 UTC (what SetLocalTime with the same
    // moment in local time does). 0 on success, else the errno; EPERM without the right.
    int SetRealtime(int64_t vl_nSec);
}
