/*
 * Turns a camera's text answers into counts, and local times into UTC windows, with no state kept
 * between calls. Report text passes through Walk, which moves three Finder objects forward line by
 * line and hands each new record to a callback; NumberAt marks what it cannot read with -1, and
 * the callbacks refuse such records. The window functions go through ToUtcSeconds and touch their
 * outputs only when both ends convert.
 */
#include "peoplecount/CPeopleReport.h"

#include "base/CSFunc.h"

#include <cstdio>

namespace PeopleReport
{
namespace
{
// The decimal number right after position vl_nAt, or -1 when there is none (or it is out
// of range); a leading minus gives a negative value, which no caller takes as a count.
int64_t NumberAt(std::string_view s, size_t vl_nAt)
{
    // The digits must follow at once: "InCount:5" gives 5, while "InCount: 5" stops on the space
    // and gives -1. Text after the digits is ignored.
    size_t i = vl_nAt;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        neg = s[i++] == '-';
    const size_t first = i;
    int64_t v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
    {
        // Tested before the digit is added: v * 10 + 9 must still fit in int64_t, so a longer
        // number ends as -1 and does not wrap.
        if (v > (INT64_MAX - 9) / 10)
            return -1;
        v = v * 10 + (s[i++] - '0');
    }
    if (i == first)
        return -1;
    // "-0" gives -1 too, so a text with a minus sign never passes as a count of 0.
    return neg ? (v ? -v : -1) : v;
}

// First occurrence of a key at or after a position; remembers the last hit so that a walk
// over many lines stays linear.
class Finder
{
public:
    Finder(std::string_view s, std::string_view key) : vm_s(s), vm_key(key) {}
    // npos when none.
    size_t From(size_t vl_nPos)
    {
        // A cached hit is reused while it lies at or after vl_nPos, so positions must not go
        // backwards between calls. Once a search finds nothing, no later position can find
        // anything either, and vm_bDone ends the searching.
        if (vm_bDone || (vm_nHit != std::string_view::npos && vm_nHit >= vl_nPos && vm_bValid))
            return vm_bDone ? std::string_view::npos : vm_nHit;
        vm_nHit = vm_s.find(vm_key, vl_nPos);
        vm_bValid = true;
        if (vm_nHit == std::string_view::npos)
            vm_bDone = true;
        return vm_nHit;
    }
    int64_t Value() const { return NumberAt(vm_s, vm_nHit + vm_key.size()); }

private:
    std::string_view vm_s;
    std::string_view vm_key;
    size_t vm_nHit = std::string_view::npos;
    bool vm_bValid = false;
    bool vm_bDone = false;
};

// Calls vl_fn(record) from every line start until a required key runs out.
template <class Fn> void Walk(std::string_view s, bool vl_bNeedStart, Fn vl_fn)
{
    Finder in(s, "InCount:"), out(s, "OutCount:"), start(s, "StartTime:");
    // Lines before a record find that same record again: it counts once.
    size_t lastIn = std::string_view::npos, lastOut = lastIn, lastStart = lastIn;
    size_t line = 0;
    while (line < s.size())
    {
        // The search does not end at the line's end: from a header line it finds the counts of a
        // record further down.
        if (in.From(line) == std::string_view::npos || out.From(line) == std::string_view::npos)
            return;
        const size_t at = start.From(line);
        const bool haveStart = at != std::string_view::npos;
        if (vl_bNeedStart && !haveStart)
            return;
        if (in.From(line) != lastIn || out.From(line) != lastOut || at != lastStart)
        {
            lastIn = in.From(line);
            lastOut = out.From(line);
            lastStart = at;
            stDef_Record r;
            r.nIn = in.Value();
            r.nOut = out.Value();
            r.nStart = haveStart ? start.Value() : -1;
            vl_fn(r);
        }
        const size_t nl = s.find('\n', line);
        if (nl == std::string_view::npos)
            return;
        line = nl + 1;
    }
}

// Start times past this are no real report (and would overflow as milliseconds).
constexpr int64_t kMaxStart = int64_t(1) << 40;

bool HasError(std::string_view s) { return s.find("Error") != std::string_view::npos; }

bool ToUtcSeconds(const TIME_ZONE_INFORMATION *pl_pZone, SYSTEMTIME vl_stLocal, uint64_t &vl_nOut)
{
    SYSTEMTIME utc{};
    CSFunc::s_S_LocalTimeToSystemTime(pl_pZone, &vl_stLocal, &utc, true);
    if (utc.wYear == 0)
        return false;
    uint64_t ms = 0;
    CSFunc::s_S_ChangeTimeType(utc, ms);
    if (ms == 0)
        return false;
    vl_nOut = ms / 1000;
    return true;
}
} // namespace

int s_F_n_EnableState(std::string_view vl_sAnswer, int vl_nCounter)
{
    char yes[48], no[48];
    std::snprintf(yes, sizeof yes, "PeopleCounting%d.Enable=yes", vl_nCounter);
    std::snprintf(no, sizeof no, "PeopleCounting%d.Enable=no", vl_nCounter);
    // The dot after the number keeps counter 1 from matching "PeopleCounting10.Enable=yes". If
    // both texts occur, yes wins.
    if (vl_sAnswer.find(yes) != std::string_view::npos)
        return 1;
    if (vl_sAnswer.find(no) != std::string_view::npos)
        return 0;
    return -1;
}

bool s_F_b_HourCounts(std::string_view vl_sAnswer, const TIME_ZONE_INFORMATION *pl_pZone, int vl_nHour,
                      int64_t &vl_nIn, int64_t &vl_nOut)
{
    vl_nIn = 0;
    vl_nOut = 0;
    if (HasError(vl_sAnswer))
        return false;
    bool whole = false;
    Walk(vl_sAnswer, false, [&](const stDef_Record &r) {
        if (r.nIn < 0 || r.nOut < 0 || r.nStart < 0 || r.nStart >= kMaxStart)
            return;
        // Set before the hour is compared: a readable report for another hour returns true with 0
        // and 0, unlike an unreadable answer.
        whole = true;
        const SYSTEMTIME t = s_F_st_Local(uint64_t(r.nStart) * 1000, pl_pZone);
        // Only the hour is compared, not the date, so the day rests on the window the report was
        // asked for.
        if (t.wYear != 0 && t.wHour == vl_nHour)
        {
            vl_nIn = r.nIn;
            vl_nOut = r.nOut;
        }
    });
    return whole;
}

std::vector<stDef_Record> s_F_v_DayRecords(std::string_view vl_sAnswer)
{
    std::vector<stDef_Record> v;
    if (HasError(vl_sAnswer))
        return v;
    Walk(vl_sAnswer, true, [&](const stDef_Record &r) {
        if (r.nIn >= 0 && r.nOut >= 0 && r.nStart >= 0 && r.nStart < kMaxStart)
            v.push_back(r);
    });
    return v;
}

bool s_F_b_HourWindow(const TIME_ZONE_INFORMATION *pl_pZone, const SYSTEMTIME &vl_stLocal, int vl_nHour,
                      uint64_t &vl_nStart, uint64_t &vl_nEnd)
{
    SYSTEMTIME t = vl_stLocal;
    t.wHour = WORD(vl_nHour);
    t.wMinute = t.wSecond = t.wMilliseconds = 0;
    uint64_t a = 0, b = 0;
    if (!ToUtcSeconds(pl_pZone, t, a))
        return false;
    t.wMinute = t.wSecond = 59;
    if (!ToUtcSeconds(pl_pZone, t, b))
        return false;
    vl_nStart = a;
    vl_nEnd = b;
    return true;
}

bool s_F_b_DayWindow(const TIME_ZONE_INFORMATION *pl_pZone, const SYSTEMTIME &vl_stDay, uint64_t &vl_nStart,
                     uint64_t &vl_nEnd)
{
    SYSTEMTIME t = vl_stDay;
    t.wHour = t.wMinute = t.wSecond = t.wMilliseconds = 0;
    uint64_t a = 0, b = 0;
    if (!ToUtcSeconds(pl_pZone, t, a))
        return false;
    t.wHour = 23;
    t.wMinute = t.wSecond = 59;
    // Each end is converted by itself, so a day with a clock change keeps its true length: 82799
    // seconds from start to end when an hour is skipped, 86399 normally.
    if (!ToUtcSeconds(pl_pZone, t, b))
        return false;
    vl_nStart = a;
    vl_nEnd = b;
    return true;
}

std::string s_F_s_DateText(const SYSTEMTIME &vl_stTime)
{
    char buf[32];
    // Fixed width with leading zeros makes text order equal date order, which comparisons on the
    // Date column need.
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", vl_stTime.wYear, vl_stTime.wMonth, vl_stTime.wDay);
    return buf;
}

SYSTEMTIME s_F_st_Local(uint64_t vl_nUtcMs, const TIME_ZONE_INFORMATION *pl_pZone)
{
    SYSTEMTIME t{};
    CSFunc::s_S_ChangeTimeType(vl_nUtcMs, t, pl_pZone);
    return t;
}
} // namespace PeopleReport
