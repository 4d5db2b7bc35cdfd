// The two-column tile view's arithmetic shared by the picture dialogs.
#include "gui/core/TileScrollMath.h"

#include <gtest/gtest.h>

// Tiles come two to a row and two rows fit without scrolling, so the bar is enabled from the fifth
// tile on. The maximum is one row short of the total: 64 tiles make 32 rows, 31 * 270 = 8370, and
// the furthest position is 8370 - 270 = 8100.
TEST(TileScrollMath, ScrollInformationByTileCount)
{
    struct Case
    {
        int tiles, max, top;
        bool enabled;
    } cases[] = {
        {-1, 270, 0, false}, {0, 270, 0, false}, {1, 270, 0, false}, {2, 270, 0, false}, {3, 270, 0, false},
        {4, 270, 0, false},  {5, 540, 270, true}, {6, 540, 270, true}, {7, 810, 540, true}, {64, 8370, 8100, true},
    };
    for (const Case &c : cases)
    {
        const TileScrollMath::stDef_Layout lay = TileScrollMath::s_F_st_Layout(c.tiles);
        EXPECT_EQ(lay.vm_nMin, 0) << c.tiles;
        EXPECT_EQ(lay.vm_nPage, 270) << c.tiles;
        EXPECT_EQ(lay.vm_nMax, c.max) << c.tiles;
        EXPECT_EQ(lay.m_F_n_Top(), c.top) << c.tiles;
        EXPECT_EQ(lay.vm_bBarEnabled, c.enabled) << c.tiles;
    }
}

TEST(TileScrollMath, TilesAndClampedSteps)
{
    // The column is the index modulo 2 and the row is half the index: tile 3 starts at (338, 270).
    const CRect tiles[] = {CRect(0, 0, 320, 260), CRect(338, 0, 658, 260), CRect(0, 270, 320, 530),
                           CRect(338, 270, 658, 530), CRect(0, 540, 320, 800)};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(TileScrollMath::s_F_rc_Tile(i), tiles[i]) << i;

    const TileScrollMath::stDef_Layout five = TileScrollMath::s_F_st_Layout(5);
    const TileScrollMath::stDef_Layout four = TileScrollMath::s_F_st_Layout(4);
    // The function returns the distance to scroll, not the new position. With five tiles the
    // furthest position is 270, so asking for 540 from there gives 0.
    struct Step
    {
        const TileScrollMath::stDef_Layout *lay;
        int pos, wanted, step;
    } steps[] = {
        {&five, 0, 270, 270}, {&five, 270, 540, 0}, {&five, 270, 0, -270}, {&five, 0, -270, 0},
        {&five, 0, 100, 100}, {&four, 0, 270, 0},    {&four, 0, -270, 0},
    };
    for (const Step &s : steps)
        EXPECT_EQ(TileScrollMath::s_F_n_Step(*s.lay, s.pos, s.wanted), s.step) << s.pos << " to " << s.wanted;

    // A positive delta goes up a row, zero or negative goes down.
    EXPECT_EQ(TileScrollMath::s_F_n_WheelTarget(0, -120), 270);
    EXPECT_EQ(TileScrollMath::s_F_n_WheelTarget(0, 0), 270);
    EXPECT_EQ(TileScrollMath::s_F_n_WheelTarget(270, 120), 0);
}
