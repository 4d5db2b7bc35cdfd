#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The pure pieces of the people-counting collector: the camera's answers read, the local
// hour and day turned into UTC windows, the date texts of the table.
namespace PeopleReport
{
// One record of a camera report; a count the text did not give as a number is -1.
struct stDef_Record
{
    int64_t nStart = -1; // UTC seconds; -1 when missing or not a number
    int64_t nIn = -1;
    int64_t nOut = -1;
};

// The enable answer of counter vl_nCounter: 1 "...Enable=yes", 0 "...Enable=no", -1 neither.
int s_F_n_EnableState(std::string_view vl_sAnswer, int vl_nCounter);

// The hour's counts from a report: the walk stops at the first line from which "InCount:"
// or "OutCount:" is no longer found; a record with both counts 0 or more whose StartTime
// falls in local hour vl_nHour (through the zone) sets them, a later one replacing an
// earlier one. 0 and 0 when none fits. False for an answer that is no report: one holding
// "Error", or one without a single whole record (StartTime and both counts 0 or more).
bool s_F_b_HourCounts(std::string_view vl_sAnswer, const TIME_ZONE_INFORMATION *pl_pZone, int vl_nHour,
                      int64_t &vl_nIn, int64_t &vl_nOut);

// The records of a day report, in the order found: the walk stops at the first line from
// which one of "StartTime:", "InCount:", "OutCount:" is no longer found; only records with
// both counts 0 or more and a StartTime are kept. Empty for answers holding "Error".
std::vector<stDef_Record> s_F_v_DayRecords(std::string_view vl_sAnswer);

// Local vl_nHour:00:00 .. vl_nHour:59:59 of the day in vl_stLocal, as UTC seconds; a local
// time that repeats takes its later run. False when the time does not convert.
bool s_F_b_HourWindow(const TIME_ZONE_INFORMATION *pl_pZone, const SYSTEMTIME &vl_stLocal, int vl_nHour,
                      uint64_t &vl_nStart, uint64_t &vl_nEnd);
// 00:00:00 .. 23:59:59 of the local day, as UTC seconds.
bool s_F_b_DayWindow(const TIME_ZONE_INFORMATION *pl_pZone, const SYSTEMTIME &vl_stDay, uint64_t &vl_nStart,
                     uint64_t &vl_nEnd);

// "YYYY/MM/DD".
std::string s_F_s_DateText(const SYSTEMTIME &vl_stTime);
// Local fields of a UTC instant in ms (a null zone gives UTC fields).
SYSTEMTIME s_F_st_Local(uint64_t vl_nUtcMs, const TIME_ZONE_INFORMATION *pl_pZone);
} // namespace PeopleReport
