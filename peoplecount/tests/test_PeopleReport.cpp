/*
 * Checks the PeopleReport functions that parse in and out counts from text answers and turn local
 * hours and days into ranges of UTC seconds. Zone and Day build the Windows-style arguments; the
 * tests pass these and literal texts to the functions and compare the results. They share nothing
 * but these helpers and kTen, so their order does not matter. The expected values fix the edge
 * cases: broken records, a repeated hour, a 25-hour day.
 */
#include "peoplecount/CPeopleReport.h"

#include <gtest/gtest.h>

#include <string>

using namespace PeopleReport;

namespace
{
// Fills in the name alone; the biases and change dates stay zero. The Berlin results below (12:00
// local is 10:00 UTC) can therefore only come from a lookup by name.
TIME_ZONE_INFORMATION Zone(const char *pl_szId)
{
    TIME_ZONE_INFORMATION z{};
    // Stopping at 31 leaves the last of the 32 elements zero, so a long name is cut but still
    // terminated.
    for (int i = 0; pl_szId[i] && i < 31; ++i)
        z.StandardName[i] = char16_t(pl_szId[i]);
    return z;
}

SYSTEMTIME Day(int y, int m, int d)
{
    SYSTEMTIME t{};
    t.wYear = WORD(y);
    t.wMonth = WORD(m);
    t.wDay = WORD(d);
    return t;
}

// 2024-03-31 10:00:00 UTC.
constexpr int64_t kTen = 1711879200;
} // namespace

TEST(PeopleReport, EnableAnswers)
{
    EXPECT_EQ(s_F_n_EnableState("PeopleCounting0.Enable=yes\n", 0), 1);
    EXPECT_EQ(s_F_n_EnableState("PeopleCounting1.Enable=no\n", 1), 0);
    // The index in the key must match the one asked for; -1 means no usable answer, as distinct
    // from 0 for a plain "no".
    EXPECT_EQ(s_F_n_EnableState("PeopleCounting0.Enable=yes\n", 1), -1);
    EXPECT_EQ(s_F_n_EnableState("", 0), -1);
    EXPECT_EQ(s_F_n_EnableState("PeopleCounting0.Enable=maybe", 0), -1);
}

TEST(PeopleReport, HourCountsTable)
{
    const TIME_ZONE_INFORMATION utc = Zone("UTC");
    const std::string ten = std::to_string(kTen), nine = std::to_string(kTen - 3600);
    struct Case
    {
        const char *name;
        std::string text;
        bool ok;
        int64_t in, out;
    };
    // A whole record for another hour still makes a valid report with counts of 0, whereas one
    // error line voids the good record before it.
    const Case cases[] = {
        {"one record", "StartTime:" + ten + " InCount:5 OutCount:3\n", true, 5, 3},
        {"other hour only", "StartTime:" + nine + " InCount:5 OutCount:3\n", true, 0, 0},
        {"later replaces", "StartTime:" + ten + " InCount:1 OutCount:1\nStartTime:" + ten + " InCount:7 OutCount:8\n",
         true, 7, 8},
        {"multi-line records",
         "StartTime:" + nine + "\nInCount:2\nOutCount:2\nStartTime:" + ten + "\nInCount:4\nOutCount:6\n", true, 4, 6},
        {"error anywhere", "StartTime:" + ten + " InCount:5 OutCount:3\nError: busy\n", false, 0, 0},
        {"negative count", "StartTime:" + ten + " InCount:-5 OutCount:3\n", false, 0, 0},
        {"no numbers", "StartTime:" + ten + " InCount:x OutCount:y\n", false, 0, 0},
        {"no start time", "InCount:5 OutCount:3\n", false, 0, 0},
        {"walk stops at a line without counts",
         "StartTime:" + ten + " InCount:1 OutCount:2\nnothing\n", true, 1, 2},
        {"huge number", "StartTime:" + ten + " InCount:99999999999999999999999 OutCount:3\n", false, 0, 0},
        {"start time out of range", "StartTime:99999999999999999 InCount:1 OutCount:1\n", false, 0, 0},
        // Answers without a single whole record are no report: nothing to store.
        {"empty", "", false, 0, 0},
    };
    for (const Case &c : cases)
    {
        // No case expects -9: failing cases want 0, so the function must write both outputs even
        // when it returns false.
        int64_t in = -9, out = -9;
        EXPECT_EQ(s_F_b_HourCounts(c.text, &utc, 10, in, out), c.ok) << c.name;
        EXPECT_EQ(in, c.in) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
    }
}

TEST(PeopleReport, DayRecordsStopAndFilter)
{
    // The negative count drops just the record at 200, and 300 is still read; the last line has no
    // start time and adds nothing, which leaves two records.
    const std::string text = "StartTime:100 InCount:1 OutCount:2\n"
                             "StartTime:200 InCount:-1 OutCount:2\n"
                             "StartTime:300 InCount:3 OutCount:4\n"
                             "InCount:9 OutCount:9\n";
    const auto v = s_F_v_DayRecords(text);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].nStart, 100);
    EXPECT_EQ(v[1].nStart, 300);
    EXPECT_EQ(v[1].nIn, 3);
    EXPECT_EQ(v[1].nOut, 4);
    EXPECT_TRUE(s_F_v_DayRecords("Error\n" + text).empty());
}

TEST(PeopleReport, LargeAnswerStaysLinear)
{
    // A megabyte of empty lines before one record: each line finds the same record, which
    // counts once.
    std::string text(1 << 20, '\n');
    text += "StartTime:" + std::to_string(kTen) + " InCount:5 OutCount:6\n";
    const TIME_ZONE_INFORMATION utc = Zone("UTC");
    int64_t in = 0, out = 0;
    EXPECT_TRUE(s_F_b_HourCounts(text, &utc, 10, in, out));
    EXPECT_EQ(in, 5);
    EXPECT_EQ(s_F_v_DayRecords(text).size(), 1u);
}

TEST(PeopleReport, HourAndDayWindows)
{
    const TIME_ZONE_INFORMATION berlin = Zone("Europe/Berlin");
    uint64_t a = 0, b = 0;
    // 2024-03-31 12:00 CEST = 10:00 UTC.
    ASSERT_TRUE(s_F_b_HourWindow(&berlin, Day(2024, 3, 31), 12, a, b));
    EXPECT_EQ(a, uint64_t(kTen));
    // The end is the last second inside the hour, so a window's length is b - a + 1.
    EXPECT_EQ(b, uint64_t(kTen + 3599));
    // 2024-10-27 02:00 occurs twice; the later run starts at 01:00 UTC.
    ASSERT_TRUE(s_F_b_HourWindow(&berlin, Day(2024, 10, 27), 2, a, b));
    EXPECT_EQ(a, 1729990800u);
    EXPECT_EQ(b, 1729990800u + 3599);
    // The day of the change has 25 hours.
    ASSERT_TRUE(s_F_b_DayWindow(&berlin, Day(2024, 10, 27), a, b));
    EXPECT_EQ(a, 1729980000u); // 2024-10-26 22:00 UTC
    EXPECT_EQ(b - a + 1, 25u * 3600);
    const SYSTEMTIME t = s_F_st_Local(uint64_t(kTen) * 1000, &berlin);
    EXPECT_EQ(t.wHour, 12);
    EXPECT_EQ(s_F_s_DateText(t), "2024/03/31");
}
