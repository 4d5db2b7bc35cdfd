/*
 * Checks the free functions behind the Normal search page against hand-built byte buffers. AddDate
 * and AddPeriod append raw records to a vector, which the tests pass on as pointer and length.
 * What comes back is a grid index with its year and month, a bit mask of days, or coloured spans
 * counted in milliseconds from the start of the day.
 */
#include "browser/player/CPptPageSearchNormalData.h"

#include "global/env/CPreDef_Base.h"
#include "record/rpb/RPBDef.h"

#include <gtest/gtest.h>

#include <cstring>

namespace PptSearchNormalDataTests
{
using namespace nsPlayerOcx::PptSearchNormalData;

// Packs one six-byte date record: the year in the low 12 bits and the month in the top 4 of the
// first word, the day in the low 5 bits of the second. March 2025 gives 0x37E9. The remaining bits
// are filled on purpose, so a reader that does not mask them gets a wrong day.
void AddDate(std::vector<BYTE> &v, int year, int month, int day)
{
    const uint16_t w[3] = {uint16_t(year | (month << 12)), uint16_t(day | 0xE0), 0x1234};
    const BYTE *p = reinterpret_cast<const BYTE *>(w);
    v.insert(v.end(), p, p + 6);
}

void AddPeriod(std::vector<BYTE> &v, int mode, uint64_t first, uint64_t last)
{
    RPBDef::struct_PERIOD_ENTRY e{};
    e.nChannel = 3;
    e.nRecMode = BYTE(mode);
    e.nFirstTime = first;
    e.nLastTime = last;
    const BYTE *p = reinterpret_cast<const BYTE *>(&e);
    v.insert(v.end(), p, p + sizeof(e));
}

TEST(PptSearchNormalData, FullMonthIsTheNextUnlessTheGridStartsOnTheFirst)
{
    const struct
    {
        QDate first;
        int index, year, month;
    } cases[] = {
        {QDate(2025, 2, 24), 1, 2025, 3},
        {QDate(2024, 11, 25), 1, 2024, 12},
        {QDate(2024, 12, 30), 1, 2025, 1},
        {QDate(2025, 6, 1), 0, 2025, 6},
    };
    for (const auto &c : cases)
    {
        int y = 0, m = 0;
        EXPECT_EQ(s_F_n_FullMonth(c.first, y, m), c.index);
        EXPECT_EQ(y, c.year);
        EXPECT_EQ(m, c.month);
    }
}

TEST(PptSearchNormalData, MonthStateMarksOnlyDaysOfTheRequestedMonth)
{
    std::vector<BYTE> v;
    AddDate(v, 2025, 3, 10);
    AddDate(v, 2025, 3, 31);
    AddDate(v, 2025, 2, 28); // another month
    AddDate(v, 2024, 3, 5);  // another year
    AddDate(v, 2025, 3, 0);  // no day
    v.push_back(0x19);       // trailing partial record
    // Day d sets bit d - 1, so the 10th gives bit 9 and the 31st bit 30.
    EXPECT_EQ(s_F_n_MonthState(v.data(), uint32_t(v.size()), 2025, 3), (1u << 9) | (1u << 30));
    EXPECT_EQ(s_F_n_MonthState(v.data(), 0, 2025, 3), 0u);
    EXPECT_EQ(s_F_n_MonthState(nullptr, 12, 2025, 3), 0u);
}

TEST(PptSearchNormalData, PeriodsAreClippedToTheDayAndColouredByMode)
{
    const uint64_t day = 1741564800000ULL; // 2025-03-10 00:00 UTC
    const uint64_t end = day + 86400000ULL - 1;
    std::vector<BYTE> v;
    AddPeriod(v, 1, day - 3600000, day + 600000);         // from the day before
    AddPeriod(v, 2, day + 36000000, day + 37800000);      // 10:00-10:30
    AddPeriod(v, 3, end - 1000, end + 7200000);           // into the next day
    AddPeriod(v, 1, end + 1, end + 5000);                 // the next day only
    AddPeriod(v, 4, day - 5000, day - 1);                 // the day before only
    AddPeriod(v, 200, day + 1000, day + 2000);            // unknown mode
    // Both ends of the day are inclusive, so the two periods lying wholly outside it drop out and
    // the other four keep their input order.
    const auto s = s_F_v_DayStates(v.data(), uint32_t(v.size()), day, end);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].nStart, 0);
    EXPECT_EQ(s[0].nEnd, 600000);
    EXPECT_EQ(s[0].clr, CPreDef_Base::vs_clrRecordType[1]);
    EXPECT_EQ(s[1].nStart, 36000000);
    EXPECT_EQ(s[1].nEnd, 37800000);
    EXPECT_EQ(s[1].clr, CPreDef_Base::vs_clrRecordType[2]);
    EXPECT_EQ(s[2].nStart, 86400000 - 1 - 1000);
    EXPECT_EQ(s[2].nEnd, 86400000 - 1);
    EXPECT_EQ(s[3].clr, 0u);
}
}
