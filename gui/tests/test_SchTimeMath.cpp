/*
 * Checks the arithmetic behind a one-day schedule bar, where times are milliseconds since midnight
 * and blocks are sorted ranges that do not overlap. One group of functions converts between times
 * and pixels, another decides where a block may be added, moved, stretched or drawn with the
 * mouse. Tables list the edge cases, and results are held to whole minutes, the day and the
 * neighbouring blocks.
 */
#include "gui/schedule/SchTimeMath.h"

#include <gtest/gtest.h>

using namespace SchTimeMath;

namespace
{
// In milliseconds, so 24 * H is the whole day, 86400000, and vs_nLastMinute equals 24 * H - M.
constexpr uint64_t H = 3600000;
constexpr uint64_t M = 60000;
} // namespace

TEST(SchTimeMath, TimeAndPixels)
{
    EXPECT_EQ(s_F_n_TimeToX(0, 10, 960), 10);
    // Half the day is half the width: 10 + 960 / 2 = 490, with the second argument as the left
    // edge.
    EXPECT_EQ(s_F_n_TimeToX(12 * H, 10, 960), 490);
    EXPECT_EQ(s_F_n_TimeToX(vs_nDayMs * 3, 0, 960), 960) << "past the day: the right edge";
    EXPECT_EQ(s_F_n_TimeToX(5 * H, 0, 0), 0) << "no width";
    struct
    {
        int x, width;
        // True for a move, which keeps x inside the bar and the result at 23:59 or earlier; false
        // for a press, which may return the full day at the right edge.
        bool move;
        uint64_t expected;
    } const cases[] = {
        {0, 960, true, 0},                   // left edge
        {960, 960, true, vs_nLastMinute},    // right edge: 23:59 for a move
        {2000, 960, true, vs_nLastMinute},   // held inside the bar
        {-30, 960, true, 0},                 //
        {960, 960, false, vs_nDayMs},        // a press: no 23:59 rule
        {-30, 960, false, 0},                // left of the bar
        {1, 960, false, M},                  // 90 000 truncated to a minute
        {480, 0, true, 0},                   // zero width never divides
        {1920, 1920, true, vs_nLastMinute},  // 1920 x 86 400 000 needs 64 bits
    };
    for (const auto &c : cases)
        EXPECT_EQ(s_F_n_XToTime(c.x, c.width, c.move), c.expected) << c.x << " " << c.width << " " << c.move;
}

// Blocks keep 8 pixels free above and below, so a 30-pixel bar gives 8 to 22. Times inside the day
// get at least one pixel of width, while a block wholly past the day comes out empty.
TEST(SchTimeMath, BlockRectangles)
{
    const CRect base(0, 0, 960, 30);
    EXPECT_EQ(s_F_rc_Block(0, vs_nDayMs, base), CRect(0, 8, 960, 22)) << "the whole day, edge to edge";
    EXPECT_EQ(s_F_rc_Block(12 * H, 12 * H + 1000, base), CRect(480, 8, 481, 22)) << "at least one pixel";
    EXPECT_EQ(s_F_rc_Block(vs_nDayMs + 1, vs_nDayMs + 5, base), CRect(0, 8, 0, 22)) << "past the day";
    EXPECT_EQ(s_F_rc_Block(23 * H, 30 * H, base), CRect(920, 8, 960, 22)) << "an end past the day stops";
    EXPECT_EQ(s_F_rc_Block(H, 2 * H, CRect(5, 0, 5, 30)), CRect(5, 8, 6, 22)) << "zero width";
}

// The result is the index at which the new block keeps the list sorted, or -1 if it overlaps a
// block or is reversed. Shared edges are allowed here.
TEST(SchTimeMath, AddingRefusesOverlapsAndAcceptsTouching)
{
    const std::vector<stDef_Block> blocks = {{2 * H, 4 * H}, {12 * H, 13 * H}};
    struct
    {
        uint64_t start, end;
        int expected;
    } const cases[] = {
        {0, H, 0},                    // before the first
        {4 * H, 5 * H, 1},            // touches the first's end
        {5 * H, 12 * H, 1},           // touches the second's start: still before it
        {14 * H, 15 * H, 2},          // at the end
        {3 * H, 5 * H, -1},           // starts inside
        {H, 3 * H, -1},               // ends inside
        {H, 5 * H, -1},               // covers
        {2 * H, 4 * H, -1},           // equals (covers with both edges shared)
        {2 * H, 5 * H, -1},           // covers, sharing the start
        {5 * H, 4 * H, -1},           // reversed
    };
    for (const auto &c : cases)
        EXPECT_EQ(s_F_n_InsertPos(blocks, c.start, c.end), c.expected) << c.start / M << ".." << c.end / M;
    EXPECT_EQ(s_F_n_Minute(12 * H + 30000), 12 * H) << "12:00:30 is stored as 12:00";
    EXPECT_EQ(s_F_n_Minute(13 * H + 59000), 13 * H);
}

// The shift is cut short, never the block. Unlike adding, moving leaves a minute to each
// neighbour: a one-hour block pushed towards 20:00 ends at 19:59 and so starts at 18:59.
TEST(SchTimeMath, MovingKeepsTheDurationInsideDayAndNeighbours)
{
    const std::vector<stDef_Block> blocks = {{2 * H, 4 * H}, {6 * H, 7 * H}, {20 * H, 22 * H}};
    struct
    {
        int pos;
        // Signed, because a drag to the left is negative; the table converts to int64_t before
        // negating, as H is unsigned and would wrap.
        int64_t delta;
        uint64_t start, end;
    } const cases[] = {
        {1, int64_t(30 * M), 6 * H + 30 * M, 7 * H + 30 * M},  // free move
        {1, int64_t(20 * H), 19 * H - M, 20 * H - M},           // stops a minute before the next
        {1, -int64_t(10 * H), 4 * H + M, 5 * H + M},            // a minute after the previous
        {2, int64_t(10 * H), 22 * H - M, vs_nLastMinute},  // the end stops at 23:59
        {0, -int64_t(10 * H), 0, 2 * H},                        // the start stops at 00:00
        {1, 0, 6 * H, 7 * H},                                   // no move
    };
    for (const auto &c : cases)
    {
        const stDef_Block b = s_F_st_Move(blocks, c.pos, c.delta);
        EXPECT_EQ(b.vm_nStart, c.start) << c.pos << " " << c.delta;
        EXPECT_EQ(b.vm_nEnd, c.end) << c.pos << " " << c.delta;
        EXPECT_EQ(b.vm_nEnd - b.vm_nStart, blocks[size_t(c.pos)].vm_nEnd - blocks[size_t(c.pos)].vm_nStart);
    }
    // At 960 pixels a day one pixel is 90000 ms, so 40 pixels are 3600000 ms, one hour.
    EXPECT_EQ(s_F_n_MoveDelta(40, 960), int64_t(H));
    EXPECT_EQ(s_F_n_MoveDelta(-40, 960), -int64_t(H));
    EXPECT_EQ(s_F_n_MoveDelta(40, 0), 0);
}

TEST(SchTimeMath, StretchingEdges)
{
    const std::vector<stDef_Block> blocks = {{2 * H, 4 * H}, {6 * H, 7 * H}, {20 * H, 22 * H}};
    // The wanted end of 09:00:30 is cut to the minute before it is stored.
    stDef_Block b = s_F_st_SizingR(blocks, 1, 9 * H + 30000);
    EXPECT_EQ(b.vm_nStart, 6 * H);
    EXPECT_EQ(b.vm_nEnd, 9 * H);
    b = s_F_st_SizingR(blocks, 1, 21 * H);
    EXPECT_EQ(b.vm_nEnd, 20 * H - M) << "before the next block";
    b = s_F_st_SizingR(blocks, 1, 5 * H);
    EXPECT_EQ(b.vm_nEnd, 6 * H + 10 * M) << "pulled past the start: ten minutes";
    b = s_F_st_SizingR(blocks, 2, vs_nDayMs);
    EXPECT_EQ(b.vm_nEnd, vs_nLastMinute);

    b = s_F_st_SizingL(blocks, 1, 5 * H);
    EXPECT_EQ(b.vm_nStart, 5 * H);
    EXPECT_EQ(b.vm_nEnd, 7 * H);
    b = s_F_st_SizingL(blocks, 1, 3 * H);
    EXPECT_EQ(b.vm_nStart, 4 * H + M) << "after the previous block";
    b = s_F_st_SizingL(blocks, 1, 8 * H);
    EXPECT_EQ(b.vm_nStart, 7 * H - 10 * M);
    // Ten minutes before the end at 00:05 would be negative, which in unsigned arithmetic wraps to
    // a huge time, so the start has to stop at 0.
    b = s_F_st_SizingL({{0, 5 * M}}, 0, 8 * H);
    EXPECT_EQ(b.vm_nStart, 0u) << "not below 0";
    EXPECT_EQ(s_F_st_SizingL(blocks, 7, H).vm_nEnd, 0u) << "no such block";
}

// The press fixes the limits, a minute clear of the blocks on either side, and s_F_st_Range then
// holds the drag within them.
TEST(SchTimeMath, NewRangeStaysBetweenNeighbours)
{
    const std::vector<stDef_Block> blocks = {{2 * H, 4 * H}, {12 * H, 13 * H}};
    uint64_t lower = 0, upper = 0;
    EXPECT_FALSE(s_F_b_PressBounds(blocks, 3 * H, lower, upper)) << "inside a block: no drag";
    ASSERT_TRUE(s_F_b_PressBounds(blocks, 8 * H, lower, upper));
    EXPECT_EQ(lower, 4 * H + M);
    EXPECT_EQ(upper, 12 * H - M);
    stDef_Block r = s_F_st_Range(8 * H, 20 * H, lower, upper);
    EXPECT_EQ(r.vm_nStart, 8 * H);
    EXPECT_EQ(r.vm_nEnd, 12 * H - M);
    // Dragging left of the press point swaps the roles: the press becomes the end and the limited
    // mouse time the start.
    r = s_F_st_Range(8 * H, H, lower, upper);
    EXPECT_EQ(r.vm_nStart, 4 * H + M);
    EXPECT_EQ(r.vm_nEnd, 8 * H);
    ASSERT_TRUE(s_F_b_PressBounds(blocks, 20 * H, lower, upper));
    EXPECT_EQ(upper, vs_nNone) << "no block after";
}
