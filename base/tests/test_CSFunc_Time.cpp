/*
 * Exercises the static CSFunc helpers for time conversion, text coding, hashing and debug output
 * against fixed expected results. The time tests build calendar values and zones with small
 * helpers, pass them through the conversions and compare fields or milliseconds since 1970. London
 * is described in two ways, by zone name and by rule fields, and both must give the same answers.
 * Two tests change process-wide state, the environment and the error stream, and put it back
 * before they check what they captured.
 */
#include "base/CSFunc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace
{
    SYSTEMTIME St(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
    {
        SYSTEMTIME t{};
        t.wYear = WORD(y);
        t.wMonth = WORD(mo);
        t.wDay = WORD(d);
        t.wHour = WORD(h);
        t.wMinute = WORD(mi);
        t.wSecond = WORD(s);
        t.wMilliseconds = WORD(ms);
        return t;
    }

    // Reads the fields as UTC and returns milliseconds since 1970. It goes through the conversion
    // that EpochExamples checks against literal numbers, so a fault there also shifts the expected
    // values elsewhere. A date that does not exist gives 0.
    uint64_t Ms(int y, int mo, int d, int h = 0, int mi = 0)
    {
        uint64_t n = 0;
        CSFunc::s_S_ChangeTimeType(St(y, mo, d, h, mi), n);
        return n;
    }

    // Puts a zone name into StandardName and leaves the bias and rule fields at zero. Copying
    // stops after 31 characters, so the zeroed structure keeps its terminator. The cast widens
    // byte by byte, which is enough for ASCII names.
    TIME_ZONE_INFORMATION IanaZone(const char *id)
    {
        TIME_ZONE_INFORMATION z{};
        for (int i = 0; id[i] && i < 31; ++i)
            z.StandardName[i] = char16_t(id[i]);
        return z;
    }

    // Builds a yearly rule in the Windows form. wYear stays 0, which marks the date as recurring,
    // and wDay then holds the week of the month from 1 to 5, where 5 means the last one. Day of
    // week 0 is Sunday.
    SYSTEMTIME Rule(int month, int week, int dayOfWeek, int hour)
    {
        SYSTEMTIME r{};
        r.wMonth = WORD(month);
        r.wDay = WORD(week);
        r.wDayOfWeek = WORD(dayOfWeek);
        r.wHour = WORD(hour);
        return r;
    }

    // The same zones described by Windows rule fields only.
    TIME_ZONE_INFORMATION LondonRules()
    {
        TIME_ZONE_INFORMATION z{};
        z.Bias = 0;
        z.StandardDate = Rule(10, 5, 0, 2); // last Sunday of October, 02:00 daylight time
        z.DaylightDate = Rule(3, 5, 0, 1);  // last Sunday of March, 01:00 standard time
        z.DaylightBias = -60;
        return z;
    }

    // Bias is UTC minus local time in minutes, so -600 is ten hours ahead and daylight time makes
    // it eleven. Daylight time starts in October and ends in April, so its period runs across the
    // new year, unlike London's.
    TIME_ZONE_INFORMATION SydneyRules()
    {
        TIME_ZONE_INFORMATION z{};
        z.Bias = -600;
        z.StandardDate = Rule(4, 1, 0, 3);  // first Sunday of April, 03:00
        z.DaylightDate = Rule(10, 1, 0, 2); // first Sunday of October, 02:00
        z.DaylightBias = -60;
        return z;
    }

    // Leaves wDayOfWeek out; tests that care about the weekday check it themselves.
    void ExpectTime(const SYSTEMTIME &t, int y, int mo, int d, int h, int mi, int s, int ms)
    {
        EXPECT_EQ(y, t.wYear);
        EXPECT_EQ(mo, t.wMonth);
        EXPECT_EQ(d, t.wDay);
        EXPECT_EQ(h, t.wHour);
        EXPECT_EQ(mi, t.wMinute);
        EXPECT_EQ(s, t.wSecond);
        EXPECT_EQ(ms, t.wMilliseconds);
    }
}

TEST(CSFuncTime, EpochExamples)
{
    // One full day plus 123 ms, so both the date step and the millisecond remainder show in the
    // result.
    const uint64_t nDay = 86400000 + 123;
    SYSTEMTIME t{};
    CSFunc::s_S_ChangeTimeType(nDay, t, nullptr);
    ExpectTime(t, 1970, 1, 2, 0, 0, 0, 123);
    EXPECT_EQ(5, t.wDayOfWeek); // Friday

    // Local time is UTC minus Bias, so -60 moves midnight to 01:00.
    TIME_ZONE_INFORMATION plusOne{};
    plusOne.Bias = -60;
    CSFunc::s_S_ChangeTimeType(nDay, t, &plusOne);
    ExpectTime(t, 1970, 1, 2, 1, 0, 0, 123);

    // The argument types select the direction: a SYSTEMTIME first with an integer output converts
    // back to milliseconds.
    uint64_t n = 0;
    CSFunc::s_S_ChangeTimeType(St(1970, 1, 2, 0, 0, 0, 123), n);
    EXPECT_EQ(nDay, n);

    // Round trip over a spread of instants, day of week from a known date.
    for (uint64_t v : {uint64_t(0), uint64_t(951782400000) /* 2000-02-29 */, uint64_t(4102444799999)})
    {
        CSFunc::s_S_ChangeTimeType(v, t, nullptr);
        CSFunc::s_S_ChangeTimeType(t, n);
        EXPECT_EQ(v, n);
    }
    CSFunc::s_S_ChangeTimeType(uint64_t(951782400000), t, nullptr);
    EXPECT_EQ(2, t.wDayOfWeek); // a Tuesday

    // A time that does not exist converts to 0; an out-of-range instant leaves the output.
    for (SYSTEMTIME bad : {St(2023, 2, 29), St(2024, 13, 1), St(2024, 1, 1, 24), St(1969, 12, 31)})
    {
        // The value 77 shows that the call really writes 0 on failure. The last input lies before
        // 1970, which an unsigned count cannot express.
        n = 77;
        CSFunc::s_S_ChangeTimeType(bad, n);
        EXPECT_EQ(0u, n);
    }
    // The year 2001 is a marker that must survive the refused conversion.
    t = St(2001, 1, 1);
    CSFunc::s_S_ChangeTimeType(~uint64_t(0), t, nullptr);
    EXPECT_EQ(2001, t.wYear);
}

TEST(CSFuncTime, CurrentTimeIsTheClock)
{
    using namespace std::chrono;
    // Brackets the call between two readings of the same clock. All three values can fall in one
    // millisecond, so the comparisons allow equality.
    const uint64_t nBefore = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const uint64_t nNow = CSFunc::s_F_n_GetCurTm();
    const uint64_t nAfter = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_LE(nBefore, nNow);
    EXPECT_LE(nNow, nAfter);
}

// Runs each parameterised test once per description of London, so the name lookup and the rule
// arithmetic have to meet identical expectations.
class CSFuncZones : public testing::TestWithParam<int>
{
protected:
    // 0: London by IANA id, 1: London by Windows rules.
    TIME_ZONE_INFORMATION Zone() const { return GetParam() == 0 ? IanaZone("Europe/London") : LondonRules(); }
};

TEST_P(CSFuncZones, DayHoursAcrossDaylightChanges)
{
    const TIME_ZONE_INFORMATION zone = Zone();
    struct Case
    {
        int y, mo, d;
        size_t nHours;
        int nRepeated; // an hour listed twice, -1 none
        int nMissing;  // an hour not listed, -1 none
    };
    const Case cases[] = {
        {2024, 10, 27, 25, 1, -1},
        {2024, 3, 31, 23, -1, 1},
        {2024, 6, 15, 24, -1, -1},
        {2024, 1, 1, 24, -1, -1},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.mo << "-" << c.d);
        // The time of day is deliberately not zero, because the call must reset it to midnight in
        // the caller's structure.
        SYSTEMTIME day = St(c.y, c.mo, c.d, 13, 45, 10, 5);
        std::vector<UINT> hours;
        uint64_t nFirst = 1, nEnd = 1;
        CSFunc::s_S_CalDayHours(&zone, &day, &hours, &nFirst, &nEnd);
        EXPECT_EQ(0, day.wHour + day.wMinute + day.wSecond + day.wMilliseconds);
        ASSERT_EQ(c.nHours, hours.size());
        // The end is exclusive and the length is real elapsed time: the 25-hour October day spans
        // 90,000,000 ms, the 23-hour March day 82,800,000.
        EXPECT_EQ(uint64_t(c.nHours) * 3600000, nEnd - nFirst);
        for (UINT h = 0; h < 24; ++h)
        {
            const auto n = std::count(hours.begin(), hours.end(), h);
            // Expects two entries for the repeated hour, none for the missing one and one
            // otherwise. The -1 marker matches no hour from 0 to 23.
            EXPECT_EQ(int(h) == c.nRepeated ? 2 : int(h) == c.nMissing ? 0 : 1, n) << h;
        }
        // Equal neighbours count as sorted, so October must read 0, 1, 1, 2 and so on, with the
        // repeated hour next to its twin.
        EXPECT_TRUE(std::is_sorted(hours.begin(), hours.end()));
        // The first instant is local midnight.
        SYSTEMTIME local{};
        CSFunc::s_S_ChangeTimeType(nFirst, local, &zone);
        ExpectTime(local, c.y, c.mo, c.d, 0, 0, 0, 0);
    }
    // London is still an hour ahead of UTC at midnight on 27 October, so the day starts at 23:00
    // UTC on the 26th. The call also shows that the hour list and the end may be null.
    EXPECT_EQ(Ms(2024, 10, 26, 23), [&] {
        SYSTEMTIME day = St(2024, 10, 27);
        uint64_t nFirst = 0;
        CSFunc::s_S_CalDayHours(&zone, &day, nullptr, &nFirst, nullptr);
        return nFirst;
    }());
}

TEST_P(CSFuncZones, RepeatedHourGivesEarlierOrLaterInstant)
{
    const TIME_ZONE_INFORMATION zone = Zone();
    struct Case
    {
        SYSTEMTIME local;
        uint64_t nEarlier, nLater;
    };
    // On 27 October 01:30 occurs first in daylight time, at 00:30 UTC, and again in standard time,
    // at 01:30 UTC. Other times have one instant, so both columns agree. Ms takes no milliseconds,
    // hence the added 250.
    const Case cases[] = {
        {St(2024, 10, 27, 1, 30, 0, 250), Ms(2024, 10, 27, 0, 30) + 250, Ms(2024, 10, 27, 1, 30) + 250},
        {St(2024, 10, 27, 3, 30), Ms(2024, 10, 27, 3, 30), Ms(2024, 10, 27, 3, 30)},
        {St(2024, 7, 1, 1, 30), Ms(2024, 7, 1, 0, 30), Ms(2024, 7, 1, 0, 30)},
        {St(2024, 12, 1, 1, 30), Ms(2024, 12, 1, 1, 30), Ms(2024, 12, 1, 1, 30)},
        // Inside the skipped hour the time reads as daylight time.
        {St(2024, 3, 31, 1, 30), Ms(2024, 3, 31, 0, 30), Ms(2024, 3, 31, 0, 30)},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.local.wMonth << "-" << c.local.wDay << " " << c.local.wHour);
        for (bool bLater : {false, true})
        {
            SYSTEMTIME utc{};
            CSFunc::s_S_LocalTimeToSystemTime(&zone, &c.local, &utc, bLater);
            uint64_t n = 0;
            CSFunc::s_S_ChangeTimeType(utc, n);
            EXPECT_EQ(bLater ? c.nLater : c.nEarlier, n) << bLater;
        }
        // In and out may be the same structure.
        SYSTEMTIME same = c.local;
        // The input must be read in full before the output is written, or the shared structure
        // would be overwritten halfway.
        CSFunc::s_S_LocalTimeToSystemTime(&zone, &same, &same, true);
        uint64_t n = 0;
        CSFunc::s_S_ChangeTimeType(same, n);
        EXPECT_EQ(c.nLater, n);
    }
}

// The values are the numbers Zone() tells apart; a further zone form needs a branch there and a
// value here.
INSTANTIATE_TEST_SUITE_P(LondonForms, CSFuncZones, testing::Values(0, 1));

// Compares the two zone descriptions over a whole year, so each changeover of 2024 is crossed in
// the northern and the southern case.
TEST(CSFuncTime, WindowsRulesMatchTheIanaZones)
{
    struct Case
    {
        const char *iana;
        TIME_ZONE_INFORMATION rules;
    };
    const Case cases[] = {{"Europe/London", LondonRules()}, {"Australia/Sydney", SydneyRules()}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.iana);
        const TIME_ZONE_INFORMATION iana = IanaZone(c.iana);
        // Every quarter hour of 2024, both directions.
        for (uint64_t t = Ms(2024, 1, 1); t < Ms(2025, 1, 1); t += 900000)
        {
            SYSTEMTIME a{}, b{};
            CSFunc::s_S_ChangeTimeType(t, a, &iana);
            CSFunc::s_S_ChangeTimeType(t, b, &c.rules);
            // Compares the weekday along with the other fields. SYSTEMTIME is eight 16-bit fields
            // without padding, so a byte comparison is exact. ASSERT stops at the first mismatch
            // instead of reporting thousands.
            ASSERT_EQ(0, std::memcmp(&a, &b, sizeof a)) << t;

            SYSTEMTIME ua{}, ub{};
            for (bool bLater : {false, true})
            {
                // Feeds the local time just computed back in, so repeated hours arise naturally
                // and both settings of the flag are compared.
                CSFunc::s_S_LocalTimeToSystemTime(&iana, &a, &ua, bLater);
                CSFunc::s_S_LocalTimeToSystemTime(&c.rules, &a, &ub, bLater);
                ASSERT_EQ(0, std::memcmp(&ua, &ub, sizeof ua)) << t << " later " << bLater;
            }
        }
    }
}

TEST(CSFuncTime, ZoneEdges)
{
    // Null pointers do nothing.
    SYSTEMTIME t = St(2024, 1, 1);
    // The output must stay untouched when the input is null, and the next call must tolerate a
    // null output.
    CSFunc::s_S_SystemTimeToLocalTime(nullptr, nullptr, &t);
    CSFunc::s_S_LocalTimeToSystemTime(nullptr, &t, nullptr, true);
    ExpectTime(t, 2024, 1, 1, 0, 0, 0, 0);

    // Milliseconds pass through; the local time gets its weekday.
    const TIME_ZONE_INFORMATION tokyo = IanaZone("Asia/Tokyo");
    // Tokyo is nine hours ahead, so 20:00 becomes 05:00 and carries into the next day, month and
    // year.
    SYSTEMTIME utc = St(2024, 12, 31, 20, 0, 0, 999), local{};
    CSFunc::s_S_SystemTimeToLocalTime(&tokyo, &utc, &local);
    ExpectTime(local, 2025, 1, 1, 5, 0, 0, 999);
    EXPECT_EQ(3, local.wDayOfWeek); // Wednesday

    // An unknown name falls back to the bias fields.
    TIME_ZONE_INFORMATION odd = IanaZone("Nowhere/Else");
    // A positive bias lies behind UTC: 300 minutes turn 20:00 into 15:00.
    odd.Bias = 300;
    CSFunc::s_S_SystemTimeToLocalTime(&odd, &utc, &local);
    ExpectTime(local, 2024, 12, 31, 15, 0, 0, 999);

    // A null zone walks a UTC day; a date that does not exist has no hours.
    SYSTEMTIME day = St(2024, 10, 27);
    std::vector<UINT> hours;
    uint64_t nFirst = 1, nEnd = 1;
    // Here a null zone means UTC, while the local and system time conversions take null as the
    // system zone.
    CSFunc::s_S_CalDayHours(nullptr, &day, &hours, &nFirst, &nEnd);
    EXPECT_EQ(24u, hours.size());
    EXPECT_EQ(Ms(2024, 10, 27), nFirst);
    EXPECT_EQ(Ms(2024, 10, 28), nEnd);

    const TIME_ZONE_INFORMATION london = IanaZone("Europe/London");
    // The outputs still hold the previous day's bounds, so the zeros below prove that the call
    // resets them.
    day = St(2024, 2, 30);
    hours.clear();
    CSFunc::s_S_CalDayHours(&london, &day, &hours, &nFirst, &nEnd);
    EXPECT_TRUE(hours.empty());
    EXPECT_EQ(0u, nFirst);
    EXPECT_EQ(0u, nEnd);
}

TEST(CSFuncTime, NullZoneMeansTheSystemZone)
{
    const char *old = std::getenv("TZ");
    // Copies the text at once, since changing the variable may invalidate the pointer from getenv.
    // Afterwards the old pointer is only tested for null, which decides between restoring and
    // removing the variable.
    const std::string saved = old ? old : "";
    setenv("TZ", "Asia/Tokyo", 1);
    // Makes the C library reread TZ; it is called again after the restore so that later tests see
    // the original zone.
    tzset();
    SYSTEMTIME utc = St(2024, 6, 1, 0, 0, 0, 0), local{};
    CSFunc::s_S_SystemTimeToLocalTime(nullptr, &utc, &local);
    SYSTEMTIME back{};
    // Tokyo has no repeated hour here, so the flag does not affect the result.
    CSFunc::s_S_LocalTimeToSystemTime(nullptr, &local, &back, true);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    ExpectTime(local, 2024, 6, 1, 9, 0, 0, 0);
    ExpectTime(back, 2024, 6, 1, 0, 0, 0, 0);
}

TEST(CSFuncText, HexDigitBoundaries)
{
    // Pairs the ends of each digit range with the characters just outside it. U+0141 has low byte
    // 0x41, so cutting it to eight bits would wrongly give 10.
    const struct
    {
        char16_t c;
        int value;
    } cases[] = {
        {u'0', 0}, {u'9', 9}, {u'a', 10}, {u'f', 15}, {u'A', 10}, {u'F', 15},
        {u'/', -1}, {u':', -1}, {u'@', -1}, {u'G', -1}, {u'`', -1}, {u'g', -1}, {0, -1},
        {u'\u0141', -1}, {u'\uFF10', -1}, // non-ASCII whose low byte is a digit, full-width zero
    };
    for (const auto &c : cases)
        EXPECT_EQ(CSFunc::s_F_n_HexDigit(c.c), c.value) << int(c.c);
}

TEST(CSFuncText, HexUtf8AndHashes)
{
    const BYTE bytes[] = {0x0A, 0xFF};
    EXPECT_EQ(QString("0AFF"), CSFunc::s_F_s_ByteToHexStr(bytes, 2));
    EXPECT_TRUE(CSFunc::s_F_s_ByteToHexStr(bytes, 0).isEmpty());
    EXPECT_TRUE(CSFunc::s_F_s_ByteToHexStr(nullptr, 4).isEmpty());

    struct Case
    {
        const char *hex;
        int nCount;
        std::vector<int> expect; // -1: untouched
    };
    const Case cases[] = {
        {"0AFF", 2, {0x0A, 0xFF, -1}},
        {"0aff", 2, {0x0A, 0xFF, -1}},
        {"0AFF99", 2, {0x0A, 0xFF, -1}}, // at most count bytes
        {"ABC", 3, {0xAB, 0x0C, -1}},    // a lone last digit is one digit
        {"", 3, {-1, -1, -1}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.hex);
        // The filler 0x55 reveals bytes that were not written, including the third one when the
        // count is 2.
        BYTE out[3] = {0x55, 0x55, 0x55};
        CSFunc::s_S_HexStrToByte(QString(c.hex), out, c.nCount);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.expect[i] < 0 ? 0x55 : c.expect[i], out[i]) << i;
    }

    // Covers UTF-8 sequences of one to four bytes; the four-byte character is a surrogate pair in
    // the QString.
    const QString text = QString::fromUtf8("Grüße \xF0\x9F\x8E\xA5 日本");
    const QByteArray utf8 = CSFunc::s_F_s_UnicodeToUtf8(text);
    // The literal is split before the letter e, which would otherwise be taken as another digit of
    // the hex escape.
    EXPECT_EQ(QByteArray("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x8E\xA5 \xE6\x97\xA5\xE6\x9C\xAC"), utf8);
    EXPECT_EQ(text, CSFunc::s_F_s_Utf8ToUnicode(utf8));
    // Ill-formed input becomes replacement characters, nothing is cut.
    EXPECT_EQ(QString::fromUtf16(u"a\uFFFDb"), CSFunc::s_F_s_Utf8ToUnicode(QByteArray("a\xFF" "b")));

    EXPECT_EQ(QString("900150983cd24fb0d6963f7d28e17f72"), CSFunc::s_F_s_GetHash("abc", 3, CSFunc::vs_nCALG_MD5));
    EXPECT_EQ(QString("a9993e364706816aba3e25717850c26c9cd0d89d"), CSFunc::s_F_s_GetHash("abc", 3, CSFunc::vs_nCALG_SHA1));
    // Empty input of length 0 has a proper hash, whereas null data with a length, or an unknown
    // algorithm number, gives an empty string.
    EXPECT_EQ(QString("d41d8cd98f00b204e9800998ecf8427e"), CSFunc::s_F_s_GetHash("", 0, CSFunc::vs_nCALG_MD5));
    EXPECT_TRUE(CSFunc::s_F_s_GetHash("abc", 3, 0x1234).isEmpty());
    EXPECT_TRUE(CSFunc::s_F_s_GetHash(nullptr, 3, CSFunc::vs_nCALG_MD5).isEmpty());
}

TEST(CSFuncDebug, LongLineIsCutTo1022Characters)
{
    // Must be a writable array, because mkstemp replaces the X characters in place.
    char tmpl[] = "/tmp/qx-debug-XXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    const int saved = dup(STDERR_FILENO);
    const bool hadDebug = std::getenv("QX_DEBUG") != nullptr;
    setenv("QX_DEBUG", "1", 1);
    // Redirects at descriptor level, so the output is caught however the function writes to the
    // error stream.
    dup2(fd, STDERR_FILENO);

    const std::string longText(5000, 'q');
    CSFunc::s_S_Debug("%s", longText.c_str());
    CSFunc::s_S_Debug("value %d", 42);

    dup2(saved, STDERR_FILENO);
    close(saved);
    close(fd);
    if (!hadDebug)
        unsetenv("QX_DEBUG");

    std::ifstream in(tmpl, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(tmpl);
    // The long line keeps 1022 characters and still gets its newline, 1023 bytes in all, and the
    // next message starts on a fresh line.
    EXPECT_EQ(std::string(1022, 'q') + "\nvalue 42\n", got);
}
