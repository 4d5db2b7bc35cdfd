/*
 * Checks the bar that shows one day as coloured time blocks, each block being a small window of
 * its own. The tests send mouse events at pixel positions and read times back: a drag on an empty
 * stretch yields a new range, a drag on a block moves or stretches it, and in selection mode a
 * drag marks a range shown by all bars. The new range and the marked range are static, shared
 * between bars, so SetUp resets both. A finished new range is announced later through the event
 * loop, and its row and times are then fetched with m_S_GetStaticInfo.
 */
#include "gui/schedule/CSchTimeStateBar.h"

#include "gui/schedule/CSchTimeStateWnd.h"
#include "testkit/QxGuiTest.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
// Times are milliseconds since midnight; H is an hour and M a minute.
constexpr uint64_t H = 3600000;
constexpr uint64_t M = 60000;

// Bars 960 pixels wide (one pixel is 90 seconds) in a host.
class SchBarTest : public ::testing::Test
{
protected:
    // The rectangle runs from x 10 to 970, which gives the 960 pixels the time arithmetic relies
    // on. The row number has no effect on the position; it is what the bar's signals report.
    CSchTimeStateBar *MakeBar(bool selMode, int row, int y)
    {
        auto *bar = new CSchTimeStateBar(selMode);
        bar->Create(CRect(10, y, 970, y + 30), &m_host, 0xFFFF);
        bar->m_S_SetItem(row);
        return bar;
    }
    void SetUp() override
    {
        m_host.resize(1000, 120);
        m_bar = MakeBar(false, 3, 10);
        m_host.show();
        // Static state outlives a test, so a range left by the previous one would otherwise show
        // up here.
        CSchTimeStateBar::m_S_InitSTS(m_bar);
        CSchTimeStateBar::m_S_SetSelRange(0, 0);
    }
    // Gives null for an index without a block.
    CSchTimeStateWnd *Block(int i)
    {
        CSchTimeStateBar::TIME_STATE st;
        return m_bar->m_F_n_GetTimeState(i, st) ? st.pWnd : nullptr;
    }
    // Does not report a bad index, so pass one that is known to exist.
    CSchTimeStateBar::TIME_STATE State(int i)
    {
        CSchTimeStateBar::TIME_STATE st;
        m_bar->m_F_n_GetTimeState(i, st);
        return st;
    }

    QWidget m_host;
    CSchTimeStateBar *m_bar = nullptr;
};
} // namespace

TEST_F(SchBarTest, AddingKeepsBlocksSortedAndWindowsInPlace)
{
    // Start and end are both cut down to the minute: 12:00:30 becomes 12:00 and 13:00:59 becomes
    // 13:00.
    EXPECT_EQ(m_bar->m_F_n_AddTimeState({nullptr, 12 * H + 30000, 13 * H + 59000, RGB(0, 128, 0)}), 0);
    EXPECT_EQ(State(0).nStart, 12 * H) << "whole minutes";
    EXPECT_EQ(State(0).nEnd, 13 * H);
    // An end equal to the next block's start is no overlap. The new block goes in front, so the
    // older one moves to index 1 and its window has to learn the new number.
    EXPECT_EQ(m_bar->m_F_n_AddTimeState({nullptr, 2 * H, 12 * H, RGB(200, 0, 0)}), 0) << "touching, before it";
    // 12:10 lies inside the block from 12:00 to 13:00, so the block is refused and the count stays
    // at two.
    EXPECT_EQ(m_bar->m_F_n_AddTimeState({nullptr, 12 * H + 10 * M, 14 * H, 0}), -1) << "starts inside";
    EXPECT_EQ(m_bar->m_F_n_Count(), 2);
    EXPECT_EQ(Block(0)->m_F_n_Index(), 0);
    EXPECT_EQ(Block(1)->m_F_n_Index(), 1);
    EXPECT_EQ(Block(0)->m_F_clr_Colour(), RGB(200, 0, 0));
    // 12 hours * 40 pixels give x 480, and one hour gives the width of 40. The height of 14 is
    // centred in the bar's 30, which leaves 8 above.
    EXPECT_EQ(Block(1)->geometry(), QRect(480, 8, 40, 14));
    // The search goes by the times: the colour passed here is not that of the stored block.
    EXPECT_EQ(m_bar->m_F_n_GetTimeStatePos({nullptr, 12 * H, 13 * H, 0}), 1);

    // The whole day fills the bar; a short block is one pixel with no frame.
    CSchTimeStateBar other(false);
    other.Create(CRect(10, 60, 970, 90), &m_host, 0xFFFF);
    other.m_F_n_AddTimeState({nullptr, 0, 86400000, RGB(0, 0, 200)});
    CSchTimeStateBar::TIME_STATE st;
    ASSERT_TRUE(other.m_F_n_GetTimeState(0, st));
    EXPECT_EQ(st.pWnd->geometry(), QRect(0, 8, 960, 14));
    // One minute is two thirds of a pixel, so the width has to be raised to one for the block to
    // stay visible.
    m_bar->m_F_n_AddTimeState({nullptr, 20 * H, 20 * H + M, RGB(0, 0, 200)});
    const QImage img = QxTest::Grab(Block(2));
    EXPECT_EQ(img.width(), 1);
    EXPECT_EQ(QxTest::ColourAt(img, 0, 0), qRgb(0, 0, 200)) << "no frame";

    // Removes the block that starts at 02:00; those at 12:00 and 20:00 move down to indexes 0 and
    // 1.
    m_bar->m_S_ReduceTimeState(0);
    EXPECT_EQ(m_bar->m_F_n_Count(), 2);
    EXPECT_EQ(Block(0)->m_F_n_Index(), 0);
    EXPECT_EQ(State(0).nStart, 12 * H);
    m_bar->m_S_ReduceTimeState(9); // invalid: nothing
    EXPECT_EQ(m_bar->m_F_n_Count(), 2);
}

TEST_F(SchBarTest, DragOnEmptyStretchPostsOneRangeHeldBetweenBlocks)
{
    m_bar->m_F_n_AddTimeState({nullptr, 12 * H, 13 * H, RGB(0, 128, 0)});
    QSignalSpy spyNew(m_bar, &CSchTimeStateBar::sig_NewRange);
    QSignalSpy spySel(m_bar, &CSchTimeStateBar::sig_BlockSel);
    // 400 pixels * 90 s = 36000 s, which is 10:00. A press on an empty stretch reports block -1
    // together with the bar's row.
    QTest::mousePress(m_bar, Qt::LeftButton, {}, QPoint(400, 15)); // 10:00
    ASSERT_EQ(spySel.count(), 1);
    EXPECT_EQ(spySel[0][0].toInt(), -1);
    EXPECT_EQ(spySel[0][1].toInt(), 3);
    QTest::mouseMove(m_bar, QPoint(600, 15)); // 15:00, past the block at 12:00
    QTest::mouseRelease(m_bar, Qt::LeftButton, {}, QPoint(600, 15));
    // The release does not send the signal directly. It arrives once events are processed, so the
    // test has to wait for it before reading the range.
    EXPECT_EQ(spyNew.count(), 0) << "posted";
    ASSERT_TRUE(spyNew.wait(1000));
    EXPECT_EQ(spyNew.count(), 1);
    int row = 0;
    CSchTimeStateBar::TIME_STATE range;
    CSchTimeStateBar::m_S_GetStaticInfo(row, range);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(range.nStart, 10 * H);
    EXPECT_EQ(range.nEnd, 12 * H - M) << "a minute before the next block";
    EXPECT_GT(CSchTimeStateBar::s_F_p_NewRangeWnd()->width(), 0) << "shown until the dialog clears it";
    EXPECT_EQ(spyNew.count(), 1);

    // A press on the shown range acts as a press on the bar.
    QTest::mousePress(CSchTimeStateBar::s_F_p_NewRangeWnd(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(spySel.count(), 2);
    QTest::mouseRelease(m_bar, Qt::LeftButton, {}, QPoint(405, 15));

    // Clears the pending range, which shrinks its window to no width.
    CSchTimeStateBar::m_S_InitSTS(m_bar);
    EXPECT_EQ(CSchTimeStateBar::s_F_p_NewRangeWnd()->width(), 0);
}

TEST_F(SchBarTest, OneMinuteRangeIsNotReported)
{
    QSignalSpy spyNew(m_bar, &CSchTimeStateBar::sig_NewRange);
    // 10:00 to 10:01 (one pixel is 90 s): held by the 5-pixel rule, the release sets it.
    QTest::mousePress(m_bar, Qt::LeftButton, {}, QPoint(400, 15));
    // Pixel 401 is 10:01:30, cut to 10:01, so the range is a single minute and must be dropped.
    // Pixel 402 is 10:03, and those three minutes are reported.
    QTest::mouseRelease(m_bar, Qt::LeftButton, {}, QPoint(401, 15));
    EXPECT_FALSE(spyNew.wait(100));
    QTest::mousePress(m_bar, Qt::LeftButton, {}, QPoint(400, 15));
    QTest::mouseRelease(m_bar, Qt::LeftButton, {}, QPoint(402, 15)); // 10:03
    EXPECT_TRUE(spyNew.wait(1000));
}

TEST_F(SchBarTest, BlockMovesByItsMiddleAndStretchesByItsRightEdge)
{
    m_bar->m_F_n_AddTimeState({nullptr, 2 * H, 4 * H, RGB(0, 128, 0)}); // x 80 to 160
    m_bar->m_F_n_AddTimeState({nullptr, 12 * H, 13 * H, RGB(0, 128, 0)});
    QSignalSpy spy(m_bar, &CSchTimeStateBar::sig_BlockSel);
    // Kept through all three drags: editing a block changes its window's geometry and does not
    // replace the window.
    CSchTimeStateWnd *blk = Block(0);
    // Hovering comes before the press so that the hit zone is known: 0 for the middle, which moves
    // the block, and 1 for the right edge, which stretches it.
    QxTest::MouseMove(blk, QPoint(40, 7));
    EXPECT_EQ(blk->m_F_n_HitZone(), 0);
    QTest::mousePress(blk, Qt::LeftButton, {}, QPoint(40, 7));
    EXPECT_EQ(CSchTimeStateWnd::s_F_p_FocusWnd(), blk);
    // 100 pixels * 90 s = 9000 s, so 02:00 to 04:00 becomes 04:30 to 06:30.
    QTest::mouseMove(blk, QPoint(140, 7)); // 100 px: 2.5 hours
    QTest::mouseRelease(blk, Qt::LeftButton, {}, QPoint(140, 7));
    EXPECT_EQ(State(0).nStart, 4 * H + 30 * M);
    EXPECT_EQ(State(0).nEnd, 6 * H + 30 * M);
    ASSERT_GE(spy.count(), 2);
    EXPECT_EQ(spy.last()[0].toInt(), 0);
    EXPECT_EQ(spy.last()[1].toInt(), 3);

    // Far right: stops a minute before the next block, keeping the duration.
    QxTest::MouseMove(blk, QPoint(40, 7));
    QTest::mousePress(blk, Qt::LeftButton, {}, QPoint(40, 7));
    // 760 pixels would be 19 hours. The end is held at 11:59, and the two hours of length put the
    // start at 09:59.
    QTest::mouseMove(blk, QPoint(800, 7));
    QTest::mouseRelease(blk, Qt::LeftButton, {}, QPoint(800, 7));
    EXPECT_EQ(State(0).nEnd, 12 * H - M);
    EXPECT_EQ(State(0).nStart, 10 * H - M);

    // The right edge: the start stays.
    QxTest::MouseMove(blk, QPoint(blk->width() - 2, 7));
    EXPECT_EQ(blk->m_F_n_HitZone(), 1);
    QTest::mousePress(blk, Qt::LeftButton, {}, QPoint(blk->width() - 2, 7));
    // The end cannot pass the start at 09:59. Ten minutes is the shortest length a stretch leaves,
    // so the end becomes 10:09.
    QTest::mouseMove(blk, QPoint(-300, 7)); // left of the start: ten minutes remain
    QTest::mouseRelease(blk, Qt::LeftButton, {}, QPoint(-300, 7));
    EXPECT_EQ(State(0).nStart, 10 * H - M);
    EXPECT_EQ(State(0).nEnd, 10 * H + 9 * M);
}

TEST_F(SchBarTest, SelectionModeSharesTheRangeWithEveryBar)
{
    CSchTimeStateBar *a = MakeBar(true, 0, 50);
    CSchTimeStateBar *b = MakeBar(true, 1, 85);
    a->m_F_n_AddTimeState({nullptr, 0, 2 * H, RGB(0, 128, 0)});
    QSignalSpy spy(a, &CSchTimeStateBar::sig_SelTime);
    // A press on the block goes through to the bar in selection mode.
    QTest::mousePress(a, Qt::LeftButton, {}, QPoint(40, 15));
    QTest::mouseMove(a, QPoint(200, 15));
    QTest::mouseRelease(a, Qt::LeftButton, {}, QPoint(200, 15));
    EXPECT_EQ(spy.count(), 2);
    uint64_t s = 0, e = 0;
    CSchTimeStateBar::m_S_GetSelRange(s, e);
    EXPECT_EQ(s, 60 * M);
    EXPECT_EQ(e, 300 * M);
    const QRgb sel = qRgb(150, 200, 255);
    for (CSchTimeStateBar *bar : {a, b})
    {
        // From x 40 to 199, under the quarter-hour cell lines.
        const QImage img = QxTest::Grab(bar);
        // Row 5 lies above the blocks, which begin at y 8. Cell lines come every 10 pixels, so 41
        // and 198 avoid those at 40 and 200, while 38 and 201 are just outside the range.
        EXPECT_EQ(QxTest::ColourAt(img, 41, 5), sel);
        EXPECT_EQ(QxTest::ColourAt(img, 198, 5), sel);
        EXPECT_EQ(QxTest::ColourAt(img, 38, 5), qRgb(255, 255, 255));
        EXPECT_EQ(QxTest::ColourAt(img, 201, 5), qRgb(255, 255, 255));
    }
    // 90000000 is 25 hours, so the end is held at the day's last millisecond.
    CSchTimeStateBar::m_S_SetSelRange(H, 90000000);
    CSchTimeStateBar::m_S_GetSelRange(s, e);
    EXPECT_EQ(e, 86399999u);
}
