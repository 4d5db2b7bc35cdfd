#pragma once

// "eventrecord.cgi": event-log records, the event-recording request of a device, and the
// searches of the event log and the system log.

#include <string>

struct CWebContext;

namespace CCgiEventRecord
{
    int s_F_n_Run(CWebContext &vl_ctx);

    // Adds one event-log row (start and end in s) for a device (-1 the recorder).
    int s_F_n_AddEvent(const std::string &vl_sRemark, long long vl_nStart, long long vl_nEnd, int vl_nDev);
    std::string s_F_s_EventSearch(long long vl_nLimit, long long vl_nStart, long long vl_nEnd);
    std::string s_F_s_SystemLogSearch(long long vl_nLimit, long long vl_nStart, long long vl_nEnd);

    // The log code whose event-name number is the HTTP-notify event (17).
    inline constexpr int vs_nHttpNotifyCode = 19;
}
