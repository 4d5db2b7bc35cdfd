/*
 * Checks an editor in which rectangles are moved, resized and selected as child windows and
 * painted half transparent over what lies beneath. A press puts a motion window into move or
 * resize mode and selects it in the editor; a resize follows the mouse at once, while a move is
 * carried out by a timer. Another timer paints the canvas, so the tests either wait for it or call
 * m_S_Draw themselves. The editor must be given a count with m_F_n_Init before its windows can be
 * placed by index.
 */
#include "gui/motion/CSetMotionObj.h"

#include "gui/motion/CMotionWnd.h"
#include "testkit/QxGuiTest.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>

namespace
{
// An editor of 200 x 150 on a black host, with motion window 0 at (10, 10, 60, 50).
class MotionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host.resize(240, 190);
        QPalette pal = m_host.palette();
        // The editor's colours are blended with what is behind them, so a plain black host makes
        // the results computable.
        pal.setColor(QPalette::Window, Qt::black);
        m_host.setPalette(pal);
        m_host.setAutoFillBackground(true);
        m_editor = new CSetMotionObj(&m_host);
        m_editor->setGeometry(20, 20, 200, 150);
        m_host.show();
        // A successful call returns the editor itself, a refused one null.
        ASSERT_EQ(m_editor->m_F_n_Init(0, 3), m_editor);
        // Given as edges, so the window is 50 wide and 40 high. Later calls for the same index
        // move this window, which is why m_wnd can be kept.
        m_editor->m_S_SetMotionWnd(0, CRect(10, 10, 60, 50));
        m_wnd = m_editor->m_F_p_MotionWnd(0);
        ASSERT_NE(m_wnd, nullptr);
    }

    // Drags from a point of the motion window to another (both in its coordinates at press).
    void Drag(QPoint from, QPoint to)
    {
        // Leaves the button down, so a test can look at the mode or the position in mid-drag
        // before it calls Release.
        QTest::mousePress(m_wnd, Qt::LeftButton, {}, from);
        QTest::mouseMove(m_wnd, to);
    }
    void Release(QPoint at) { QTest::mouseRelease(m_wnd, Qt::LeftButton, {}, at); }
    QRgb EditorPixel(int x, int y)
    {
        // Draws now instead of waiting for the paint timer. The host is grabbed rather than the
        // editor to include the black background, so the editor's offset of 20 is added.
        m_editor->m_S_Draw();
        return QxTest::ColourAt(QxTest::Grab(&m_host), 20 + x, 20 + y);
    }

    QWidget m_host;
    CSetMotionObj *m_editor = nullptr;
    CMotionWnd *m_wnd = nullptr;
};

// A colour blended at 100/255 over black.
QRgb OverBlack(int r, int g, int b)
{
    // Integer division rounds down: 255 becomes 100 and 128 becomes 50. The comparisons allow a
    // difference of 2 for rounding in the real blend.
    return qRgb(r * 100 / 255, g * 100 / 255, b * 100 / 255);
}
} // namespace

TEST_F(MotionTest, DragPastTheRightEdgeStopsFlush)
{
    Drag(QPoint(20, 20), QPoint(400, 20));
    // The move timer places it within 100 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_wnd->x() != 10; }, 2000));
    EXPECT_EQ(m_wnd->geometry(), QRect(200 - 50, 10, 50, 40));
    // The button is still down, so this continues the same drag from the right edge to the
    // opposite corner.
    QTest::mouseMove(m_wnd, QPoint(-400, -400));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_wnd->x() == 0; }, 2000));
    EXPECT_EQ(m_wnd->geometry(), QRect(0, 0, 50, 40)) << "clamped at the top-left corner too";
    Release(QPoint(20, 20));
    EXPECT_EQ(m_wnd->m_F_n_Mode(), 0);
}

TEST_F(MotionTest, ResizeStaysInsideTheParentAndAboveOnePixel)
{
    struct
    {
        // The window is 50 x 40 at (10, 10) in a parent of 200 x 150, so it can grow to 190 x 140
        // at most. x 48 and y 38 are two pixels from the right and bottom edges, near enough to
        // resize. In the corner case the height stays at 40 although the mouse goes down as well.
        QPoint press, to;
        QSize size;
    } const cases[] = {
        {{48, 20}, {400, 20}, {190, 40}},  // right edge, at most to the parent's right
        {{48, 20}, {-50, 20}, {1, 40}},    // never below 1 pixel
        {{48, 20}, {46, 20}, {50, 40}},    // within 3 pixels of the press: nothing
        {{20, 38}, {20, 400}, {50, 140}},  // bottom edge
        {{20, 38}, {20, -30}, {50, 1}},    //
        {{48, 38}, {70, 70}, {70, 40}},    // both edges: the width
    };
    for (const auto &c : cases)
    {
        // Puts back the starting rectangle, since the case before has changed the size.
        m_editor->m_S_SetMotionWnd(0, CRect(10, 10, 60, 50));
        Drag(c.press, c.to);
        // Mode 3 is a resize. It is read before Release, which ends the mode.
        EXPECT_EQ(m_wnd->m_F_n_Mode(), 3) << c.press.x() << "," << c.press.y();
        EXPECT_EQ(m_wnd->size(), c.size) << c.to.x() << "," << c.to.y();
        EXPECT_EQ(m_wnd->pos(), QPoint(10, 10));
        Release(c.to);
    }
}

TEST_F(MotionTest, PressNearTheLeftOrTopEdgeMoves)
{
    // The last point is near the bottom edge too, and the left edge still makes it a move, mode 2.
    // The press alone sets the mode and the cursor.
    for (QPoint pt : {QPoint(2, 20), QPoint(20, 2), QPoint(2, 38)})
    {
        QTest::mousePress(m_wnd, Qt::LeftButton, {}, pt);
        EXPECT_EQ(m_wnd->m_F_n_Mode(), 2) << pt.x() << "," << pt.y();
        EXPECT_EQ(m_wnd->cursor().shape(), Qt::ClosedHandCursor);
        Release(pt);
    }
}

TEST_F(MotionTest, BorderAndFillColoursByFlags)
{
    struct
    {
        // Selected wins over checked for the border: yellow if selected, else blue if checked,
        // else dark green. The fill depends on rgb alone, red when set and green otherwise.
        bool sel, chk, rgb;
        QRgb border, fill;
    } const cases[] = {
        {false, false, false, OverBlack(0, 128, 0), OverBlack(0, 255, 0)},
        {false, true, false, OverBlack(0, 0, 255), OverBlack(0, 255, 0)},
        {true, true, true, OverBlack(255, 255, 0), OverBlack(255, 0, 0)},
        {true, false, false, OverBlack(255, 255, 0), OverBlack(0, 255, 0)},
    };
    for (const auto &c : cases)
    {
        m_editor->m_S_SetWndSel(0, c.sel);
        m_editor->m_S_SetWndChk(0, c.chk);
        m_editor->m_S_SetWndRGB(0, c.rgb);
        // x 11 is one pixel inside the window's left edge at 10 and so on the border; (30, 30) is
        // well inside.
        EXPECT_TRUE(QxTest::SameColour(EditorPixel(11, 30), c.border, 2)) << c.sel << c.chk;
        EXPECT_TRUE(QxTest::SameColour(EditorPixel(30, 30), c.fill, 2)) << c.rgb;
        EXPECT_EQ(EditorPixel(100, 100), qRgb(0, 0, 0)) << "cleared outside the windows";
    }
}

TEST_F(MotionTest, PaintTimerDrawsAfterInit)
{
    m_editor->m_S_SetWndSel(0, true);
    // The first timer paint comes after 10 ms, then every 200 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_editor->m_F_img_Canvas().isNull(); }, 2000));
    EXPECT_EQ(m_editor->m_F_img_Canvas().size(), QSize(200, 150)) << "the editor's own size";
    // Reads the host directly at (31, 50), the editor's (11, 30). EditorPixel would draw by itself
    // and hide a timer that does not paint.
    EXPECT_TRUE(QxTest::SameColour(QxTest::ColourAt(QxTest::Grab(&m_host), 31, 50), OverBlack(255, 255, 0), 2));
}

TEST_F(MotionTest, PressSelectsAndTellsTheParent)
{
    // Index 1 is left without a window, so indexes need not be filled in order.
    m_editor->m_S_SetMotionWnd(2, CRect(100, 60, 150, 100));
    QSignalSpy spy(m_editor, &CSetMotionObj::sig_SelChanged);
    QTest::mousePress(m_editor->m_F_p_MotionWnd(2), Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseRelease(m_editor->m_F_p_MotionWnd(2), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(m_editor->m_F_n_SelectedID(), 2);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toInt(), 2);
    EXPECT_EQ(m_editor->m_S_OnMWNDLBtnDown(~0u), 0);
    EXPECT_EQ(m_editor->m_F_n_SelectedID(), 2) << "all ones is ignored";
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(MotionTest, BadCountsAndIndexes)
{
    // A negative count is refused before anything is touched, whereas the negative index further
    // down clears the editor.
    EXPECT_EQ(m_editor->m_F_n_Init(1, -1), nullptr);
    EXPECT_EQ(m_editor->m_F_n_Count(), 3) << "a negative count changes nothing";
    EXPECT_NE(m_editor->m_F_p_MotionWnd(0), nullptr);

    // With a count of 3 the valid indexes are 0 to 2, so 3 is the first one past the end. The
    // setters must ignore these values without creating a window.
    for (int i : {-1, 3, 1000, INT_MIN})
    {
        m_editor->m_S_SetMotionWnd(i, CRect(0, 0, 10, 10));
        m_editor->m_S_SetWndSel(i, true);
        m_editor->m_S_SetWndRGB(i, true);
        m_editor->m_S_SetWndChk(i, true);
        EXPECT_EQ(m_editor->m_F_p_MotionWnd(i), nullptr) << i;
    }
    m_editor->m_S_SetMotionWnd(0, CRect(5, 5, 25, 25)); // a second time moves it
    EXPECT_EQ(m_editor->m_F_p_MotionWnd(0)->geometry(), QRect(5, 5, 20, 20));

    EXPECT_EQ(m_editor->m_F_n_Init(0, INT_MAX), m_editor) << "a huge count allocates nothing up front";
    // The highest index that count allows. A window is created when its rectangle is first set, so
    // this makes one window.
    m_editor->m_S_SetMotionWnd(INT_MAX - 1, CRect(0, 0, 10, 10));
    EXPECT_NE(m_editor->m_F_p_MotionWnd(INT_MAX - 1), nullptr);

    // Returns null like the refused count, but drops all windows and leaves the index at -1.
    EXPECT_EQ(m_editor->m_F_n_Init(-1, 5), nullptr);
    EXPECT_EQ(m_editor->m_F_n_Index(), -1);
    EXPECT_EQ(m_editor->m_F_p_MotionWnd(INT_MAX - 1), nullptr) << "cleared";
    // No events are processed in between, so the windows must be gone by the time m_F_n_Init
    // returns.
    EXPECT_EQ(m_editor->findChildren<CMotionWnd *>().size(), 0);
}
