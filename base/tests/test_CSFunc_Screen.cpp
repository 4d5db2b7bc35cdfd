/*
 * Checks how CSFunc divides an area into a grid of cells, and how CRect converts to QRect. The
 * grid is tested by counting how often each pixel is covered, by a few cells worked out by hand,
 * and by input that must leave the output alone. Cells are stored row by row, and right and bottom
 * edges lie outside a rectangle.
 */
#include "base/CSFunc.h"
#include "base/CRect.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct GridCase
{
    int rows, cols;
    CRect area;
};

// Cells tile the area: no gaps, no overlaps, widths differ by at most one pixel and the
// wider ones come first.
void ExpectTiles(const GridCase &g, const std::vector<CRect> &cells)
{
    const int w = g.area.Width(), h = g.area.Height();
    // One counter per pixel of the area; a gap leaves 0 and an overlap gives 2.
    std::vector<int> cover(size_t(w) * size_t(h), 0);
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.cols; ++c)
        {
            const CRect &rc = cells[size_t(r * g.cols + c)];
            // The remainder goes to the first columns: 37 pixels in 7 columns give 5 each with 2
            // over, so columns 0 and 1 are 6 wide.
            EXPECT_EQ(rc.Width(), w / g.cols + (c < w % g.cols ? 1 : 0)) << r << "," << c;
            EXPECT_EQ(rc.Height(), h / g.rows + (r < h % g.rows ? 1 : 0)) << r << "," << c;
            for (int y = rc.top; y < rc.bottom; ++y)
                for (int x = rc.left; x < rc.right; ++x)
                    ++cover[size_t(y - g.area.top) * size_t(w) + size_t(x - g.area.left)];
        }
    // ASSERT leaves at the first bad pixel, where EXPECT could report millions.
    for (int n : cover)
        ASSERT_EQ(n, 1);
    EXPECT_EQ(cells.back().right, g.area.right);
    EXPECT_EQ(cells.back().bottom, g.area.bottom);
}
} // namespace

TEST(CSFuncScreen, GridTilesTheAreaExactly)
{
    const GridCase cases[] = {
        {3, 3, CRect(0, 0, 100, 100)},   {2, 4, CRect(0, 0, 1920, 1080)}, {4, 4, CRect(10, 20, 1033, 787)},
        {1, 1, CRect(-50, -40, 50, 40)}, {5, 7, CRect(0, 0, 37, 11)},     {8, 8, CRect(1920, 0, 3840, 1200)},
        {6, 1, CRect(0, 0, 5, 5)},
    };
    for (const GridCase &g : cases)
    {
        SCOPED_TRACE(testing::Message() << g.rows << "x" << g.cols);
        std::vector<CRect> cells(size_t(g.rows * g.cols), CRect(-1, -1, -1, -1));
        CSFunc::s_S_CalWndRect(g.rows, g.cols, cells.data(), g.area);
        ExpectTiles(g, cells);
    }
}

TEST(CSFuncScreen, GridThreeByThreeAndRowOrder)
{
    CRect cells[9];
    CSFunc::s_S_CalWndRect(3, 3, cells, CRect(0, 0, 100, 100));
    EXPECT_EQ(cells[0], CRect(0, 0, 34, 34));
    EXPECT_EQ(cells[1], CRect(34, 0, 67, 34));
    EXPECT_EQ(cells[4], CRect(34, 34, 67, 67));
    EXPECT_EQ(cells[8], CRect(67, 67, 100, 100));

    CRect wide[8];
    CSFunc::s_S_CalWndRect(2, 4, wide, CRect(0, 0, 400, 200));
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_EQ(wide[c], CRect(c * 100, 0, c * 100 + 100, 100));
        EXPECT_EQ(wide[4 + c], CRect(c * 100, 100, c * 100 + 100, 200));
    }
}

TEST(CSFuncScreen, EmptyAreaOrGridWritesNothing)
{
    // Any cell that is written to would lose this value. The last case has a negative width, 5 -
    // 10.
    const CRect mark(7, 7, 7, 7);
    struct
    {
        int rows, cols;
        CRect area;
    } cases[] = {{0, 3, CRect(0, 0, 10, 10)}, {3, 0, CRect(0, 0, 10, 10)}, {-1, 2, CRect(0, 0, 10, 10)},
                 {2, 2, CRect(10, 0, 10, 10)}, {2, 2, CRect(10, 0, 5, 10)}};
    for (const auto &c : cases)
    {
        CRect cells[4] = {mark, mark, mark, mark};
        CSFunc::s_S_CalWndRect(c.rows, c.cols, cells, c.area);
        for (const CRect &rc : cells)
            EXPECT_EQ(rc, mark);
    }
}

TEST(CRect, QRectConversionKeepsExclusiveEdges)
{
    const CRect rc(10, 20, 110, 70);
    const QRect q = rc.ToQRect();
    // QRect counts its last pixel as inside, so right is 10 + 100 - 1 = 109.
    EXPECT_EQ(q.right(), 109);
    EXPECT_EQ(q.bottom(), 69);
    EXPECT_EQ(q.width(), 100);
    EXPECT_EQ(CRect(q), rc);
    EXPECT_TRUE(rc.PtInRect(10, 20));
    EXPECT_FALSE(rc.PtInRect(110, 20));
    EXPECT_FALSE(rc.PtInRect(10, 70));
}
