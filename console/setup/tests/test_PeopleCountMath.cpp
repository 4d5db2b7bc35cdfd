// The people-count sheet's arithmetic: the charts' scale, bars and week-view click, and the
// counting page's hit test, drag limits and In/Out marks.
#include "console/setup/PeopleCountMath.h"

#include <gtest/gtest.h>

namespace PeopleCountMathTests
{
using namespace PeopleCountChart;

TEST(PeopleCountScale, NiceStepsWithHeadroom)
{
    struct Case
    {
        int max, min;
        int top, bottom, step, intervals;
    };
    const Case cases[] = {
        {10, 0, 12, 0, 1, 12},    // 1 + trunc(11.5)
        {30, 0, 36, 0, 2, 18},    // range 35: (35 + 1) / 2 intervals
        {100, 0, 120, 0, 6, 20},  // 1.15 x 100 truncates to 114
        {88, 0, 102, 0, 6, 17},   // range 102 above 100: 20 wanted, 17 used
        {0, 0, 1, 0, 1, 1},       // all zero
        {0, -10, 1, -12, 1, 13},  // only negative occupancy
        {50, -50, 60, -60, 6, 20},
        {1000, 0, 1160, 0, 58, 20},
    };
    for (const Case &c : cases)
    {
        const stDef_Scale s = s_F_st_Scale(c.max, c.min);
        EXPECT_EQ(s.nTop, c.top) << c.max << " " << c.min;
        EXPECT_EQ(s.nBottom, c.bottom) << c.max << " " << c.min;
        EXPECT_EQ(s.nStep, c.step) << c.max << " " << c.min;
        EXPECT_EQ(s.nIntervals, c.intervals) << c.max << " " << c.min;
        EXPECT_LE(s.nIntervals, 20);
        EXPECT_EQ(s.nSpan, s.nTop - s.nBottom);
    }
}

TEST(PeopleCountScale, PlotSlotsAndBars)
{
    const CRect frame(10, 100, 410, 300);
    const CRect plot = s_F_rc_Plot(frame);
    EXPECT_EQ(plot, CRect(45, 122, 400, 280));
    const stDef_Scale s = s_F_st_Scale(10);
    // Grid lines from the top to the bottom of the plot.
    EXPECT_EQ(s_F_n_GridY(plot, 0, s.nIntervals), 122);
    EXPECT_EQ(s_F_n_GridY(plot, 12, s.nIntervals), 280);
    EXPECT_EQ(s_F_n_GridY(plot, 5, s.nIntervals), 122 + 5 * 158 / 12);
    // Bars: trunc(v / top x (B - T)); none for 0 or less.
    EXPECT_EQ(s_F_n_BarHeight(10, s, plot), int(10.0 / 12 * 158));
    EXPECT_EQ(s_F_n_BarHeight(7, s, plot), 92);
    EXPECT_EQ(s_F_n_BarHeight(0, s, plot), 0);
    EXPECT_EQ(s_F_n_BarHeight(-3, s, plot), 0);
    // Slots of 24 points in 355 pixels.
    EXPECT_EQ(s_F_n_SlotWidth(plot, 24), 14);
    EXPECT_EQ(s_F_n_SlotCentre(plot, 14, 0), 52);
    EXPECT_EQ(s_F_n_SlotCentre(plot, 14, 3), 94);
    EXPECT_EQ(s_F_n_BarWidth(14), 4);
    EXPECT_EQ(s_F_n_BarWidth(3), 2);
    // More points than pixels: slot width 0, bars of 2 at the left axis.
    EXPECT_EQ(s_F_n_SlotWidth(s_F_rc_Plot(CRect(0, 0, 60, 100)), 24), 0);
    // Line chart: zero on the bottom axis when nothing is negative, near the top when all is.
    EXPECT_EQ(s_F_n_ZeroY(s_F_st_Scale(0), plot), 280);
    const stDef_Scale neg = s_F_st_Scale(0, -10);
    EXPECT_EQ(s_F_n_ZeroY(neg, plot), 122 + int(1.0 / 13 * 158));
    EXPECT_EQ(s_F_n_ValueY(-12, neg, plot), 280);
}

TEST(PeopleCountScale, WeekClickPicksTheSlot)
{
    const CRect frame(10, 100, 465, 300); // plot from x 45, 410 wide
    struct Case
    {
        int points, x, index;
    };
    const Case cases[] = {
        {7, 45, 0},           // first pixel of the plot
        {7, 44, -1},          // left of it
        {7, 45 + 58 * 2, 2},  // the third slot (58 px each)
        {7, 45 + 58 * 3 - 1, 2},
        {7, 45 + 409, 6},     // the remainder belongs to the last point
        {7, 45 + 410, -1},    // past the plot
        {0, 100, -1},         // no points
        {500, 100, -1},       // slot width 0
    };
    for (const Case &c : cases)
        EXPECT_EQ(s_F_n_ClickIndex(frame, c.points, c.x), c.index) << c.points << " " << c.x;
}

using namespace PeopleCountRoi;

TEST(PeopleCountRoiGeometry, HitTestPrefersCornersWithinTwelvePixels)
{
    stDef_Geometry g;
    // A line point moved onto corner 0: a click on both picks the corner.
    g.ptLine[0] = QPointF(0.21, 0.2);
    EXPECT_EQ(s_F_n_HitTest(g, 400, 300, QPoint(82, 60)), 0);
    // Within 12 px (squared 144) but not 13.
    stDef_Geometry d;
    EXPECT_EQ(s_F_n_HitTest(d, 400, 300, QPoint(320 + 12, 240)), 2);
    EXPECT_EQ(s_F_n_HitTest(d, 400, 300, QPoint(320 + 13, 240)), -1);
    EXPECT_EQ(s_F_n_HitTest(d, 400, 300, QPoint(200 + 8, 150 + 8)), 5);
    EXPECT_EQ(s_F_n_HitTest(d, 400, 300, QPoint(200, 240)), 6);
}

TEST(PeopleCountRoiGeometry, DragLimits)
{
    stDef_Geometry g;
    // A line point dragged outside the zone widens it.
    s_S_DragTo(g, 6, 400, 300, QPoint(380, 290));
    EXPECT_DOUBLE_EQ(g.ptLine[2].x(), 0.95);
    EXPECT_DOUBLE_EQ(g.ptZone[2].x(), 0.95);
    EXPECT_DOUBLE_EQ(g.ptZone[3].x(), 0.95);
    EXPECT_DOUBLE_EQ(g.ptZone[1].y(), 290.0 / 300);
    EXPECT_DOUBLE_EQ(g.ptZone[2].y(), 290.0 / 300);
    EXPECT_DOUBLE_EQ(g.ptZone[0].x(), 0.2);
    // Outside the view is clamped.
    s_S_DragTo(g, 4, 400, 300, QPoint(-50, -10));
    EXPECT_EQ(g.ptLine[0], QPointF(0, 0));
    EXPECT_EQ(g.ptZone[0], QPointF(0, 0));
    // A corner dragged across the line stops at its extreme coordinates.
    stDef_Geometry h;
    s_S_DragTo(h, 0, 400, 300, QPoint(390, 290));
    EXPECT_EQ(h.ptZone[0], QPointF(0.5, 0.2));
    s_S_DragTo(h, 2, 400, 300, QPoint(10, 10));
    EXPECT_EQ(h.ptZone[2], QPointF(0.5, 0.8));
}

TEST(PeopleCountRoiGeometry, InAndOutMarks)
{
    stDef_Geometry g; // vertical, top to bottom
    EXPECT_EQ(s_F_pt_InMark(g, 400, 300, false), QPoint(200 - 80, 150));
    EXPECT_EQ(s_F_pt_OutMark(g, 400, 300, false), QPoint(200 + 80, 150));
    EXPECT_EQ(s_F_pt_InMark(g, 400, 300, true), QPoint(200 + 80, 150));
    // Left to right: the normal (-u.y, u.x) points down the screen.
    stDef_Geometry h;
    h.ptLine[0] = {0.2, 0.5};
    h.ptLine[1] = {0.5, 0.5};
    h.ptLine[2] = {0.8, 0.5};
    EXPECT_EQ(s_F_pt_InMark(h, 400, 300, false), QPoint(200, 150 + 80));
    // Three equal points: the marks stand on the point itself.
    stDef_Geometry c;
    c.ptLine[0] = c.ptLine[1] = c.ptLine[2] = {0.5, 0.5};
    EXPECT_EQ(s_F_pt_InMark(c, 400, 300, false), QPoint(200, 150));
    EXPECT_EQ(s_F_pt_OutMark(c, 400, 300, false), QPoint(200, 150));
    // Camera coordinates are truncated: 0.999 gives 319, 1 the right edge.
    EXPECT_EQ(s_F_n_CamX(0.999), 319);
    EXPECT_EQ(s_F_n_CamX(1.0), 320);
    EXPECT_EQ(s_F_n_CamY(1.0), 240);
}
} // namespace PeopleCountMathTests
