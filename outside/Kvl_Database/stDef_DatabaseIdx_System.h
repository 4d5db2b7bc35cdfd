#pragma once

#include <cstdint>

// The head of a system-log record as callers fill it: the time (ms since 1970 UTC), the
// log type, then -1 and 1.
struct stDef_DatabaseIdx_System
{
    uint64_t u64Time = 0;
    int32_t nLogType = 0;
    int32_t nParam1 = -1;
    int32_t nParam2 = 1;
};
static_assert(sizeof(stDef_DatabaseIdx_System) == 24);
