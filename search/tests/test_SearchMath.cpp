// Time list, history, paging, selection, time bar and motion-cell rules.
#include "search/SearchMath.h"
#include "search/SearchRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace SearchMathTests
{
using namespace SearchMath;

constexpr uint64_t kBase = 1'700'000'000'000ull; // some ms since 1970
constexpr uint64_t kSec = 1000;
constexpr uint64_t kDay = 86'400'000ull;

struct TimeListCase
{
    const char *name;
    uint64_t span;
    int split;
    uint64_t step;      // expected distance of the first two times
    bool fine;
    uint64_t lastOffset; // expected last time - start
};

TEST(SearchMathTimeList, StepsAndEnds)
{
    const TimeListCase cases[] = {
        // A short range runs past the end one second apart.
        {"5 s at 16", 5 * kSec, 16, kSec, false, 15 * kSec},
        {"60 min at 16", 3600 * kSec, 16, 240 * kSec, true, 3600 * kSec},
        // 40 days do not fit in 32 bits of milliseconds: the step stays exact.
        {"120 days at 4", 120 * kDay, 4, 40 * kDay, true, 120 * kDay},
        {"30 days at 36", 35 * 30 * kDay, 36, 30 * kDay, true, 35 * 30 * kDay},
        {"empty range", 0, 4, kSec, false, 3 * kSec},
        {"exactly 1 s steps", 15 * kSec, 16, kSec, false, 15 * kSec},
        // 10 s at split 4: 3333 ms steps, the last raised to the end.
        {"uneven", 10 * kSec, 4, 3333, true, 10 * kSec},
    };
    for (const TimeListCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        const stDef_TimeList l = s_F_st_TimeList(kBase, kBase + c.span, c.split);
        ASSERT_EQ(l.vm_arrTime.size(), size_t(c.split));
        EXPECT_EQ(uint64_t(l.vm_arrTime[0]), kBase);
        EXPECT_EQ(uint64_t(l.vm_arrTime[1] - l.vm_arrTime[0]), c.step);
        EXPECT_EQ(uint64_t(l.vm_arrTime.back()) - kBase, c.lastOffset);
        EXPECT_EQ(l.vm_bFineStep, c.fine);
        for (size_t i = 1; i + 1 < l.vm_arrTime.size(); ++i)
            EXPECT_EQ(uint64_t(l.vm_arrTime[i] - l.vm_arrTime[i - 1]), c.step) << i;
    }
    // A start after the end is the range from end to start; splits outside 4..36 are clamped.
    EXPECT_EQ(s_F_st_TimeList(kBase + 60 * kSec, kBase, 16).vm_arrTime.front(), int64_t(kBase));
    EXPECT_EQ(s_F_st_TimeList(kBase, kBase + kDay, 1).vm_arrTime.size(), 4u);
    EXPECT_EQ(s_F_st_TimeList(kBase, kBase + kDay, 999).vm_arrTime.size(), 36u);
}

TEST(SearchMathHistory, SameReplaceAppendAndBack)
{
    std::vector<HISTORY_LOG> h;
    EXPECT_EQ(s_F_em_AddHistory(h, {1, 10, 20, 16}), emDef_History::Append);
    EXPECT_EQ(s_F_em_AddHistory(h, {1, 10, 20, 16}), emDef_History::Same);
    EXPECT_EQ(s_F_em_AddHistory(h, {1, 10, 20, 9}), emDef_History::ReplaceSplit);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h.back().vm_nSplit, 9);
    EXPECT_EQ(s_F_em_AddHistory(h, {1, 12, 18, 9}), emDef_History::Append);
    EXPECT_EQ(s_F_em_AddHistory(h, {2, 12, 18, 9}), emDef_History::Append); // another camera
    ASSERT_EQ(h.size(), 3u);

    HISTORY_LOG back;
    ASSERT_TRUE(s_F_b_PreSearch(h, back));
    EXPECT_EQ(back.vm_nStart, 12u);
    ASSERT_TRUE(s_F_b_PreSearch(h, back));
    EXPECT_EQ(back.vm_nStart, 10u);
    EXPECT_EQ(back.vm_nSplit, 9);
    // The first search stays.
    EXPECT_FALSE(s_F_b_PreSearch(h, back));
    EXPECT_EQ(h.size(), 1u);
}

TEST(SearchMathPaging, ButtonsAndTurns)
{
    struct Case
    {
        int first, count, page;
        stDef_PageButtons want;
    } cases[] = {
        {0, 16, 16, {false, false, false, false}}, {0, 4, 16, {false, false, false, false}},
        {0, 16, 4, {false, false, true, true}},    {4, 16, 4, {true, true, true, true}},
        {12, 16, 4, {true, true, false, false}},   {9, 10, 9, {true, true, false, false}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(s_F_st_PageButtons(c.first, c.count, c.page), c.want) << c.first << " " << c.count << " " << c.page;

    // 2 x 2 tiles and 16 records: Last Page shows 12..15, not an empty page.
    EXPECT_EQ(s_F_n_TurnPage(emDef_Page::Last, 0, 16, 4), 12);
    EXPECT_EQ(s_F_n_TurnPage(emDef_Page::Last, 0, 17, 4), 16);
    EXPECT_EQ(s_F_n_TurnPage(emDef_Page::Next, 12, 16, 4), 12);
    EXPECT_EQ(s_F_n_TurnPage(emDef_Page::Next, 8, 16, 4), 12);
    EXPECT_EQ(s_F_n_TurnPage(emDef_Page::Prev, 2, 16, 4), 0);
    EXPECT_EQ(s_F_n_TurnPage(emDef_Page::First, 12, 16, 4), 0);
    EXPECT_EQ(s_F_n_TurnPage(emDef_Page::Last, 0, 3, 4), 0); // fewer records than a page
}

TEST(SearchMathSelection, ClicksAndButtons)
{
    stDef_Selection s;
    EXPECT_FALSE(s_F_b_Click(s, 0)); // a never-answered slot selects nothing
    EXPECT_TRUE(s_F_b_Click(s, kBase));
    EXPECT_TRUE(s_F_b_Click(s, kBase + kSec));
    EXPECT_FALSE(s_F_b_Click(s, kBase + 2 * kSec)); // both full
    EXPECT_TRUE(s_F_b_Click(s, kBase));             // clears A
    EXPECT_EQ(s.vm_nA, 0u);
    EXPECT_EQ(s.vm_nB, kBase + kSec);
    EXPECT_EQ(s_F_n_Result(s), kBase + kSec);

    struct Case
    {
        const char *name;
        uint64_t a, b;
        BYTE fromPictures;
        bool fine;
        stDef_SelButtons want;
    } cases[] = {
        {"none", 0, 0, 1, true, {false, false, false}},
        {"one", kBase, 0, 1, true, {true, false, false}},
        {"1 s apart, 1 s step", kBase, kBase + kSec, 1, false, {true, false, true}},
        {"5 s apart, 1 s step", kBase, kBase + 5 * kSec, 1, false, {true, false, false}},
        {"5 s apart, fine step", kBase, kBase + 5 * kSec, 1, true, {true, true, false}},
        {"5 s apart from the bar", kBase, kBase + 5 * kSec, 0, false, {true, true, false}},
        {"same time from the bar", kBase, kBase, 0, true, {true, false, false}},
    };
    for (const Case &c : cases)
    {
        stDef_Selection sel{c.a, c.b, c.fromPictures};
        EXPECT_EQ(s_F_st_SelButtons(sel, c.fine), c.want) << c.name;
    }
    EXPECT_EQ(s_F_s_SelectionText("Select Time", {}, nullptr), "Select Time : -1:-1:-1 ~ -1:-1:-1");
    // 1700000000000 is 22:13:20 UTC; the texts are ordered as text.
    EXPECT_EQ(s_F_s_SelectionText("T", {kBase + kSec, kBase, 1}, nullptr), "T : 22:13:20 ~ 22:13:21");
}

TEST(SearchMathTimeBar, PixelsAndTimes)
{
    const uint64_t s = kBase, e = kBase + 800 * kSec;
    EXPECT_EQ(s_F_n_TimeToX(s + 400 * kSec, s, e, 800), 400);
    EXPECT_EQ(s_F_n_XToTime(400, s, e, 800), s + 400 * kSec);
    EXPECT_EQ(s_F_n_XToTime(800, s, e, 800), e);
    EXPECT_EQ(s_F_n_XToTime(0, s, e, 800), s);
    // A zero-length range maps every pixel to its start and keeps the band unchanged.
    EXPECT_EQ(s_F_n_XToTime(300, s, s, 800), s);
    int l = -1, r = -1;
    EXPECT_FALSE(s_F_b_Band(s, e, s, s, 800, l, r));
    // Two ends on the same pixel still give a band one pixel wide.
    ASSERT_TRUE(s_F_b_Band(s + 100, s + 200, s, e, 800, l, r));
    EXPECT_EQ(r - l, 1);
    // Ranges of years in milliseconds do not overflow.
    const uint64_t far = s + 50ull * 365 * kDay;
    EXPECT_EQ(s_F_n_TimeToX(far, s, far, 803), 803);
    EXPECT_EQ(s_F_n_XToTime(803, s, far, 803), far);
}

TEST(SearchMathMotion, LevelsIntervalsCells)
{
    EXPECT_EQ(s_F_st_Level(1).vm_nBlocks, 30);
    EXPECT_EQ(s_F_st_Level(5).vm_nBlocks, 1);
    EXPECT_EQ(s_F_st_Level(5).vm_nPixel, 15);
    EXPECT_EQ(s_F_st_Level(3).vm_nPercent, 25);
    EXPECT_EQ(s_F_n_IntervalMs(3), 500);
    EXPECT_EQ(s_F_n_IntervalMs(5), 1500);
    EXPECT_EQ(s_F_n_IntervalMs(1), 150);
    // A drag from (15, 25) to (34, 47) covers (10, 20) to (40, 50).
    EXPECT_EQ(s_F_n_CellDown(15), 10);
    EXPECT_EQ(s_F_n_CellDown(25), 20);
    EXPECT_EQ(s_F_n_CellUp(34), 40);
    EXPECT_EQ(s_F_n_CellUp(47), 50);
}

TEST(SearchMathRecord, PictureSizesAndReuse)
{
    auto header = [](int w, int h, uint32_t size) {
        BITMAPINFOHEADER b{};
        b.biSize = 40;
        b.biWidth = w;
        b.biHeight = h;
        b.biBitCount = 12;
        b.biCompression = 0x32315659;
        b.biSizeImage = size;
        return b;
    };
    EXPECT_EQ(s_F_n_PictureBytes(header(16, 16, 384)), 384u);
    EXPECT_EQ(s_F_n_PictureBytes(header(16, 16, 383)), 0u); // shorter than the picture
    EXPECT_EQ(s_F_n_PictureBytes(header(16, 16, 1u << 30)), 384u); // a claim of 1 GB reads 384
    EXPECT_EQ(s_F_n_PictureBytes(header(0, 16, 384)), 0u);
    EXPECT_EQ(s_F_n_PictureBytes(header(100000, 16, ~0u)), 0u);

    std::vector<unsigned char> pic(384, 0x55);
    CMemManage rec;
    const BITMAPINFOHEADER h16 = header(16, 16, 384);
    SearchRecord::s_S_Set(rec, 7, &h16, pic.data());
    ASSERT_TRUE(SearchRecord::s_F_b_HasPicture(rec));
    const unsigned char *buf = rec.m_F_p_GetMemPoint();
    pic.assign(384, 0x66);
    SearchRecord::s_S_Set(rec, 8, &h16, pic.data());
    EXPECT_EQ(rec.m_F_p_GetMemPoint(), buf) << "equal sizes reuse the buffer";
    EXPECT_EQ(SearchRecord::s_F_n_Time(rec), 8u);
    EXPECT_EQ(SearchRecord::s_F_p_Bits(rec)[0], 0x66);
    const BITMAPINFOHEADER h32 = header(32, 16, 768);
    std::vector<unsigned char> pic2(768, 1);
    SearchRecord::s_S_Set(rec, 9, &h32, pic2.data());
    EXPECT_EQ(rec.m_F_n_GetMemSize(), 768u + 48u);
    SearchRecord::s_S_Set(rec, 10, nullptr, nullptr);
    EXPECT_FALSE(SearchRecord::s_F_b_HasPicture(rec));
    EXPECT_EQ(SearchRecord::s_F_n_Time(rec), 10u);
    EXPECT_EQ(SearchRecord::s_F_p_New(1, &h16, nullptr), nullptr);
}
}
