#pragma once

// The recording the record-format targets read: one channel folder of one day, asked for
// with a query of that day and every record mode.

#include <cstdint>
#include <cstring>

namespace QxFuzz
{
    constexpr uint64_t kRecTime = 19700ULL * 86400000ULL + 3600000ULL; // 2023-12-09 01:00 UTC
    constexpr uint32_t kRecChannel = 7;

    // A GOP-table or channel-index query around the recording's time.
    template <typename Query>
    Query RecordQuery()
    {
        Query q{};
        q.nStartTime = kRecTime - 86400000ULL;
        q.nEndTime = kRecTime + 86400000ULL;
        std::memset(q.bRecMode, 1, sizeof(q.bRecMode));
        q.nChannel = kRecChannel;
        q.nStream = 0;
        return q;
    }
}
