/*
 * Converts between UTC milliseconds since 1970, SYSTEMTIME fields and local time in a time zone,
 * and adds small text, hex, hash and debug-line helpers. A conversion turns fields into a
 * millisecond count with ToMsNoMillis, lets a Zone shift it between UTC and local time, and splits
 * it again with FromMs. The milliseconds field is left out on the way in and put back by the
 * callers. Conversions that write a SYSTEMTIME leave it untouched when the input or the result is
 * out of range.
 */
#include "base/CSFunc.h"

#include "platform/QxLog.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>


namespace
{
    constexpr int64_t kMsPerHour = 3600000;
    constexpr int64_t kMsPerDay = 86400000;

    // Calendar arithmetic on the proleptic Gregorian calendar (days since 1970-01-01).
    int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
    {
        // Years are counted from March, so a leap day is the last day of its year and shifts no
        // later month.
        y -= m <= 2;
        // Division truncates towards zero, so negative years are moved down first to get the
        // 400-year block that contains them; yoe then stays within 0 to 399.
        const int64_t era = (y >= 0 ? y : y - 399) / 400;
        const unsigned yoe = static_cast<unsigned>(y - era * 400);
        const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
        const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        // 719468 is the day count from 0000-03-01 to 1970-01-01. For 1970-01-01 itself: y 1969,
        // era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
        return era * 146097 + static_cast<int64_t>(doe) - 719468;
    }

    void CivilFromDays(int64_t z, int64_t &y, unsigned &m, unsigned &d)
    {
        // Inverse of DaysFromCivil; the same shift makes day 0 fall on 0000-03-01.
        z += 719468;
        const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
        const unsigned doe = static_cast<unsigned>(z - era * 146097);
        // Takes out the leap days passed so far in the 400-year block before dividing by 365;
        // otherwise the last days of a block would spill into a wrong year.
        const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        // Month index with March as 0, so 10 and 11 are January and February, which belong to the
        // next calendar year.
        const unsigned mp = (5 * doy + 2) / 153;
        d = doy - (153 * mp + 2) / 5 + 1;
        m = mp < 10 ? mp + 3 : mp - 9;
        y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
    }

    bool IsLeap(int64_t y)
    {
        return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    }

    unsigned DaysInMonth(int64_t y, unsigned m)
    {
        static const unsigned s_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        return m == 2 && IsLeap(y) ? 29 : s_days[m - 1];
    }

    // 0 = Sunday, as SYSTEMTIME counts.
    unsigned WeekDay(int64_t days)
    {
        // Day 0 was a Thursday, hence the 4. The added 7 keeps days before 1970 positive: day -1
        // gives (-1 + 7 + 4) % 7 = 3, Wednesday.
        return static_cast<unsigned>(((days % 7) + 7 + 4) % 7);
    }

    int64_t FloorDiv(int64_t a, int64_t b)
    {
        // Rounds down rather than towards zero, so one millisecond before 1970 belongs to day -1
        // and not to day 0.
        return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
    }

    // The range SYSTEMTIME holds on Windows.
    constexpr int kMinYear = 1601;
    constexpr int kMaxYear = 30827;

    bool ValidSystemTime(const SYSTEMTIME &t)
    {
        // The month is tested before DaysInMonth uses it as a table index, so the order of these
        // tests matters.
        return t.wYear >= kMinYear && t.wYear <= kMaxYear && t.wMonth >= 1 && t.wMonth <= 12 &&
               t.wDay >= 1 && t.wDay <= DaysInMonth(t.wYear, t.wMonth) && t.wHour < 24 &&
               t.wMinute < 60 && t.wSecond < 60 && t.wMilliseconds < 1000;
    }

    // Milliseconds since 1970 of a broken-down time, milliseconds field excluded.
    std::optional<int64_t> ToMsNoMillis(const SYSTEMTIME &t)
    {
        if (!ValidSystemTime(t))
            return std::nullopt;
        const int64_t days = DaysFromCivil(t.wYear, t.wMonth, t.wDay);
        return days * kMsPerDay + (t.wHour * 3600 + t.wMinute * 60 + t.wSecond) * int64_t(1000);
    }

    std::optional<SYSTEMTIME> FromMs(int64_t ms)
    {
        const int64_t days = FloorDiv(ms, kMsPerDay);
        // Because the day was rounded down, the rest is never negative and lies within 0 to
        // 86399999.
        const int64_t rest = ms - days * kMsPerDay;
        int64_t y;
        unsigned m, d;
        CivilFromDays(days, y, m, d);
        // Must come before the year is narrowed to a WORD, which would wrap silently.
        if (y < kMinYear || y > kMaxYear)
            return std::nullopt;
        SYSTEMTIME t{};
        t.wYear = static_cast<WORD>(y);
        t.wMonth = static_cast<WORD>(m);
        t.wDay = static_cast<WORD>(d);
        t.wDayOfWeek = static_cast<WORD>(WeekDay(days));
        t.wHour = static_cast<WORD>(rest / kMsPerHour);
        t.wMinute = static_cast<WORD>(rest / 60000 % 60);
        t.wSecond = static_cast<WORD>(rest / 1000 % 60);
        t.wMilliseconds = static_cast<WORD>(rest % 1000);
        return t;
    }

    QTimeZone IanaZone(const QByteArray &id)
    {
        // Remembers the last zone looked up, separately for each thread, so repeated conversions
        // in one zone skip the lookup and need no lock.
        thread_local QByteArray t_id;
        thread_local QTimeZone t_zone;
        if (id != t_id)
        {
            t_zone = QTimeZone(id);
            t_id = id;
        }
        return t_zone;
    }

    // A time zone as the helpers see it: UTC, an IANA zone, a fixed bias, or the Windows
    // bias fields with their yearly transition rules.
    class Zone
    {
    public:
        static Zone Utc() { return Zone(); }

        static Zone System()
        {
            Zone z;
            z.vm_kind = Kind::Iana;
            z.vm_tz = QTimeZone::systemTimeZone();
            // Without a usable system zone the helpers fall back to UTC.
            if (!z.vm_tz.isValid())
                z.vm_kind = Kind::Utc;
            return z;
        }

        static Zone From(const TIME_ZONE_INFORMATION &tzi)
        {
            Zone z;
            // Only the address is kept, so the caller's structure must outlive the Zone.
            z.vm_pTzi = &tzi;
            size_t n = 0;
            // Bounded by the array size because the name may fill it without a terminator.
            while (n < std::size(tzi.StandardName) && tzi.StandardName[n])
                ++n;
            if (n > 0)
            {
                // The standard name is first tried as an IANA id; when Qt knows it, Qt's rules
                // replace the bias fields and transition dates altogether.
                QTimeZone tz = IanaZone(QString::fromUtf16(tzi.StandardName, qsizetype(n)).toUtf8());
                if (tz.isValid())
                {
                    z.vm_kind = Kind::Iana;
                    z.vm_tz = tz;
                    return z;
                }
            }
            // A bias is in minutes and is added to local time to get UTC, so the sign flips here.
            // Bias -60 with DaylightBias -60 and StandardBias 0 gives offsets of +1 and +2 hours.
            z.vm_nStdOff = -int64_t(tzi.Bias + tzi.StandardBias) * 60000;
            z.vm_nDstOff = -int64_t(tzi.Bias + tzi.DaylightBias) * 60000;
            z.vm_kind = ValidRules(tzi) ? Kind::Rules : Kind::Fixed;
            // Without usable rules only the base bias counts; StandardBias is left out.
            if (z.vm_kind == Kind::Fixed)
                z.vm_nStdOff = -int64_t(tzi.Bias) * 60000;
            return z;
        }

        // local = utc + offset
        int64_t OffsetAtUtc(int64_t utc) const
        {
            switch (vm_kind)
            {
            case Kind::Utc:
                return 0;
            case Kind::Fixed:
                return vm_nStdOff;
            case Kind::Iana:
                return int64_t(vm_tz.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(utc, QTimeZone::utc()))) * 1000;
            case Kind::Rules:
                break;
            }
            // Standard-to-daylight is given in standard time, the way back in daylight time.
            // Both changes are taken in one year so the year's end cannot mix two years.
            const int64_t y = YearOf(utc + vm_nStdOff);
            // Each rule is turned into UTC with the offset in force just before it. With +1 and +2
            // hours, a start at 02:00 and an end at 03:00 local both fall at 01:00 UTC.
            const int64_t start = RuleLocalMs(y, vm_pTzi->DaylightDate) - vm_nStdOff;
            const int64_t end = RuleLocalMs(y, vm_pTzi->StandardDate) - vm_nDstOff;
            return InDaylight(utc < end, utc >= start) ? vm_nDstOff : vm_nStdOff;
        }

        // A repeated local time gives its first instant; a skipped one is read as daylight
        // time (the offset after the change).
        int64_t LocalToUtc(int64_t local) const
        {
            switch (vm_kind)
            {
            case Kind::Utc:
                return local;
            case Kind::Fixed:
                return local - vm_nStdOff;
            case Kind::Rules:
            {
                const int64_t y = YearOf(local);
                const bool before = local < RuleLocalMs(y, vm_pTzi->StandardDate);
                const bool after = local >= RuleLocalMs(y, vm_pTzi->DaylightDate);
                return local - (InDaylight(before, after) ? vm_nDstOff : vm_nStdOff);
            }
            case Kind::Iana:
                break;
            }
            // The offset depends on UTC, which is not known yet, so the offsets about a day before
            // and after are tried. A day is more than any zone offset, so the two probes lie on
            // either side of a nearby change.
            const int64_t u1 = local - OffsetAtUtc(local - kMsPerDay);
            const int64_t u2 = local - OffsetAtUtc(local + kMsPerDay);
            // A candidate counts only if converting it back gives the same local time.
            const bool ok1 = u1 + OffsetAtUtc(u1) == local;
            const bool ok2 = u2 + OffsetAtUtc(u2) == local;
            if (ok1 && ok2)
                return std::min(u1, u2);
            if (ok1)
                return u1;
            // Also reached when neither candidate fits, in a skipped hour. With a change from +1
            // to +2 at 02:00, local 02:30 becomes 00:30 UTC.
            return u2;
        }

        bool HasDaylight() const
        {
            if (vm_kind == Kind::Iana)
                return vm_tz.hasDaylightTime();
            // May be true for a fixed bias too; the later-hour check in s_S_LocalTimeToSystemTime
            // then finds no repeated hour and changes nothing.
            return vm_pTzi && vm_pTzi->DaylightBias != 0;
        }

    private:
        enum class Kind
        {
            Utc,
            Iana,
            Fixed,
            Rules
        };

        static bool ValidRule(const SYSTEMTIME &r)
        {
            if (r.wMonth < 1 || r.wMonth > 12 || r.wHour > 23 || r.wMinute > 59)
                return false;
            // With a year the day is a day of the month; without one it is a week number from 1 to
            // 5.
            return r.wYear != 0 ? r.wDay >= 1 && r.wDay <= 31 : r.wDay >= 1 && r.wDay <= 5 && r.wDayOfWeek <= 6;
        }

        static bool ValidRules(const TIME_ZONE_INFORMATION &tzi)
        {
            return tzi.DaylightDate.wMonth != 0 && ValidRule(tzi.DaylightDate) && ValidRule(tzi.StandardDate);
        }

        bool InDaylight(bool beforeStandard, bool afterDaylight) const
        {
            // Only for Kind::Rules, where vm_pTzi is set. When daylight time starts earlier in the
            // year than it ends, it lies between the two changes; otherwise it spans the turn of
            // the year.
            if (vm_pTzi->DaylightDate.wMonth < vm_pTzi->StandardDate.wMonth)
                return beforeStandard && afterDaylight;
            return beforeStandard || afterDaylight; // southern hemisphere
        }

        static int64_t YearOf(int64_t ms)
        {
            int64_t y;
            unsigned m, d;
            CivilFromDays(FloorDiv(ms, kMsPerDay), y, m, d);
            return y;
        }

        // The local moment of a rule in a year.
        static int64_t RuleLocalMs(int64_t y, const SYSTEMTIME &r)
        {
            const unsigned nMonthDays = DaysInMonth(y, r.wMonth);
            // A day beyond the month's end is pulled back, so 29 February becomes 28 in a common
            // year.
            unsigned day = std::min<unsigned>(r.wDay, nMonthDays);
            if (r.wYear == 0)
            {
                // wDay is the week (5 = the last), wDayOfWeek the weekday.
                const unsigned first = WeekDay(DaysFromCivil(y, r.wMonth, 1));
                // The added 7 keeps the unsigned difference from wrapping. Last Sunday of October
                // 2024: the 1st is a Tuesday, so 1 + (0 + 7 - 2) % 7 + 28 = 34.
                day = 1 + (r.wDayOfWeek + 7 - first) % 7 + 7 * (r.wDay - 1u);
                // Week 5 can run past the month; stepping back whole weeks keeps the weekday, so
                // 34 becomes 27.
                while (day > nMonthDays)
                    day -= 7;
            }
            return DaysFromCivil(y, r.wMonth, day) * kMsPerDay +
                   (r.wHour * 3600 + r.wMinute * 60 + r.wSecond) * int64_t(1000) + r.wMilliseconds;
        }

        Kind vm_kind = Kind::Utc;
        QTimeZone vm_tz;
        const TIME_ZONE_INFORMATION *vm_pTzi = nullptr;
        // Milliseconds to add to UTC; for a fixed zone this is its only offset.
        int64_t vm_nStdOff = 0;
        int64_t vm_nDstOff = 0;
    };

    // A null zone means the machine's own zone here, but UTC in ZoneOrUtc; callers choose by which
    // meaning they need.
    Zone ZoneOrSystem(const TIME_ZONE_INFORMATION *pl_pZone)
    {
        return pl_pZone ? Zone::From(*pl_pZone) : Zone::System();
    }

    Zone ZoneOrUtc(const TIME_ZONE_INFORMATION *pl_pZone)
    {
        return pl_pZone ? Zone::From(*pl_pZone) : Zone::Utc();
    }
}

uint64_t CSFunc::s_F_n_GetCurTm()
{
    // The true instant: going through the local calendar time would be an hour off
    // during the hour that repeats when daylight saving ends.
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

void CSFunc::s_S_ChangeTimeType(SYSTEMTIME vl_stUtc, uint64_t &vl_nTime)
{
    std::optional<int64_t> ms = ToMsNoMillis(vl_stUtc);
    // Invalid fields and times before 1970 both give 0, which is also the value of 1970-01-01
    // 00:00 itself.
    vl_nTime = ms && *ms >= 0 ? static_cast<uint64_t>(*ms + vl_stUtc.wMilliseconds) : 0;
}

void CSFunc::s_S_ChangeTimeType(uint64_t vl_nTime, SYSTEMTIME &vl_stTime, const TIME_ZONE_INFORMATION *pl_pZone)
{
    // Leaves ample room for adding the zone offset without overflowing int64_t.
    if (vl_nTime > static_cast<uint64_t>(INT64_MAX / 2))
        return;
    const int64_t utc = static_cast<int64_t>(vl_nTime);
    const Zone zone = ZoneOrUtc(pl_pZone);
    if (std::optional<SYSTEMTIME> t = FromMs(utc + zone.OffsetAtUtc(utc)))
    {
        vl_stTime = *t;
        // Zone offsets are whole seconds, so the fraction of a second is the same in local time.
        vl_stTime.wMilliseconds = static_cast<WORD>(vl_nTime % 1000);
    }
}

void CSFunc::s_S_SystemTimeToLocalTime(const TIME_ZONE_INFORMATION *pl_pZone, const SYSTEMTIME *pl_pUtc,
                                       SYSTEMTIME *pl_pLocal)
{
    if (!pl_pUtc || !pl_pLocal)
        return;
    // Copied first because input and output may be the same structure, and the milliseconds are
    // read after the output is written.
    const SYSTEMTIME in = *pl_pUtc;
    std::optional<int64_t> utc = ToMsNoMillis(in);
    if (!utc)
        return;
    const Zone zone = ZoneOrSystem(pl_pZone);
    if (std::optional<SYSTEMTIME> t = FromMs(*utc + zone.OffsetAtUtc(*utc)))
    {
        *pl_pLocal = *t;
        pl_pLocal->wMilliseconds = in.wMilliseconds;
    }
}

void CSFunc::s_S_LocalTimeToSystemTime(const TIME_ZONE_INFORMATION *pl_pZone, const SYSTEMTIME *pl_pLocal,
                                       SYSTEMTIME *pl_pUtc, bool vl_bLater)
{
    if (!pl_pLocal || !pl_pUtc)
        return;
    const SYSTEMTIME in = *pl_pLocal; // in and out may be one structure
    std::optional<int64_t> local = ToMsNoMillis(in);
    if (!local)
        return;
    const Zone zone = ZoneOrSystem(pl_pZone);
    int64_t utc = zone.LocalToUtc(*local);

    // The later reading is looked for only with an explicit zone; with a null zone the first
    // instant stands.
    if (vl_bLater && pl_pZone && zone.HasDaylight())
    {
        // One hour on still shows the same local hour: the hour repeats, take its second run.
        const int64_t next = utc + kMsPerHour;
        // When clocks go back from 03:00 to 02:00, 02:30 first gives 00:30 UTC; 01:30 UTC shows
        // 02:30 again and is taken. For 01:30 local, an hour on shows 02:30, so nothing changes.
        std::optional<SYSTEMTIME> back = FromMs(next + zone.OffsetAtUtc(next));
        if (back && back->wHour == in.wHour)
            utc = next;
    }

    if (std::optional<SYSTEMTIME> t = FromMs(utc))
    {
        *pl_pUtc = *t;
        pl_pUtc->wMilliseconds = in.wMilliseconds;
    }
}

// Walks real hours through one local day and collects the local hour numbers, the first instant
// and the first instant after the day. A day when clocks go back lists an hour twice; one when
// they go forward lacks an hour.
void CSFunc::s_S_CalDayHours(const TIME_ZONE_INFORMATION *pl_pZone, SYSTEMTIME *pl_pDay,
                             std::vector<UINT> *pl_pHours, uint64_t *pl_pFirst, uint64_t *pl_pEnd)
{
    uint64_t nFirst = 0;
    uint64_t nEnd = 0;
    bool bHaveFirst = false;

    if (pl_pDay)
    {
        // The caller's structure itself is set to midnight.
        pl_pDay->wHour = pl_pDay->wMinute = pl_pDay->wSecond = pl_pDay->wMilliseconds = 0;
        // A null zone walks a UTC day in both steps, so the day is always whole.
        const Zone zone = ZoneOrUtc(pl_pZone);
        std::optional<int64_t> local = ToMsNoMillis(*pl_pDay);
        if (local && *local >= kMsPerHour)
        {
            // Starts an hour early, so the day's first hour is still met when midnight is skipped
            // or shifted by a clock change.
            int64_t t = zone.LocalToUtc(*local) - kMsPerHour;
            bool bEnded = false;
            // One step before the day, up to 25 hours in it and one after it to find the end make
            // 27.
            for (int nStep = 0; nStep < 27 && t >= 0; ++nStep, t += kMsPerHour)
            {
                SYSTEMTIME st{};
                s_S_ChangeTimeType(static_cast<uint64_t>(t), st, pl_pZone);
                // Comparing the day of the month is enough, as it cannot repeat within 27 hours. A
                // failed conversion leaves 0, which matches no day.
                if (st.wDay == pl_pDay->wDay)
                {
                    // Hours are appended; what the vector already holds stays.
                    if (pl_pHours)
                        pl_pHours->push_back(st.wHour);
                    if (!bHaveFirst)
                    {
                        nFirst = static_cast<uint64_t>(t);
                        bHaveFirst = true;
                    }
                }
                else if (bHaveFirst)
                {
                    nEnd = static_cast<uint64_t>(t);
                    bEnded = true;
                    break;
                }
            }
            if (!bEnded)
                nEnd = 0;
        }
    }

    // Both outputs are written even when no day could be worked out, and are then 0.
    if (pl_pFirst)
        *pl_pFirst = nFirst;
    if (pl_pEnd)
        *pl_pEnd = nEnd;
}

QString CSFunc::s_F_s_Utf8ToUnicode(const QByteArray &vl_szUtf8)
{
    return QString::fromUtf8(vl_szUtf8);
}

QByteArray CSFunc::s_F_s_UnicodeToUtf8(const QString &vl_strText)
{
    return vl_strText.toUtf8();
}

QString CSFunc::s_F_s_ByteToHexStr(const BYTE *pl_pData, int vl_nCount)
{
    if (!pl_pData || vl_nCount <= 0)
        return QString();
    // Two upper-case digits per byte, so the bytes 10 and 255 give "0AFF"; s_F_s_GetHash returns
    // lower case instead.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(pl_pData), vl_nCount).toHex().toUpper());
}

int CSFunc::s_F_n_HexDigit(char16_t vl_c)
{
    if (vl_c >= '0' && vl_c <= '9')
        return vl_c - '0';
    if (vl_c >= 'a' && vl_c <= 'f')
        return vl_c - 'a' + 10;
    if (vl_c >= 'A' && vl_c <= 'F')
        return vl_c - 'A' + 10;
    return -1;
}

// The count is the room in the output, in bytes. Bytes not reached, because the text ends or a
// pair starts with a non-hex character, keep their old contents.
void CSFunc::s_S_HexStrToByte(const QString &vl_strHex, BYTE *pl_pOut, int vl_nCount)
{
    if (!pl_pOut)
        return;
    const qsizetype nLen = vl_strHex.size();
    for (int i = 0; i < vl_nCount; ++i)
    {
        const qsizetype nAt = qsizetype(i) * 2;
        if (nAt >= nLen)
            return;
        const int nHigh = s_F_n_HexDigit(vl_strHex[nAt].unicode());
        if (nHigh < 0)
            return;
        // A second character that is not a hex digit counts as missing too: "1A2" gives 1A and 02,
        // while "1G" gives 01 and stops.
        const int nLow = nAt + 1 < nLen ? s_F_n_HexDigit(vl_strHex[nAt + 1].unicode()) : -1;
        if (nLow < 0)
        {
            // A lone last digit is a value of its own.
            pl_pOut[i] = static_cast<BYTE>(nHigh);
            return;
        }
        pl_pOut[i] = static_cast<BYTE>(nHigh * 16 + nLow);
    }
}

QString CSFunc::s_F_s_GetHash(const void *pl_pData, uint32_t vl_nLen, uint32_t vl_nAlgId)
{
    QCryptographicHash::Algorithm alg;
    switch (vl_nAlgId)
    {
    case vs_nCALG_MD4: alg = QCryptographicHash::Md4; break;
    case vs_nCALG_MD5: alg = QCryptographicHash::Md5; break;
    case vs_nCALG_SHA1: alg = QCryptographicHash::Sha1; break;
    default: return QString();
    }
    // Null data is accepted with length 0, which gives the hash of empty input; an unknown
    // algorithm gives a null string.
    if (!pl_pData && vl_nLen != 0)
        return QString();
    QCryptographicHash hash(alg);
    if (vl_nLen != 0)
        hash.addData(QByteArrayView(static_cast<const char *>(pl_pData), vl_nLen));
    return QString::fromLatin1(hash.result().toHex());
}

void CSFunc::s_S_Debug(const char *pl_szFormat, ...)
{
    if (!pl_szFormat)
        return;
    char szLine[1023]; // 1022 characters and the terminator
    va_list args;
    va_start(args, pl_szFormat);
    // Longer text is cut to fit and still logged; only a formatting error drops the line.
    int n = std::vsnprintf(szLine, 1023, pl_szFormat, args);
    va_end(args);
    if (n < 0)
        return;
    QxLog::Debug(szLine);
}
