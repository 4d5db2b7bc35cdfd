/*
 * Checks a page that stacks panes in a tool box, scrolls them in fixed steps and gathers quick
 * resizes into one later lay-out. The tests add panes of 60 px, call m_S_ReSetToolPosition and
 * then compare pane positions with the bar's value and the page's offset. That offset is zero or
 * negative and shifts the panes upwards. Scroll codes arrive both through m_S_OnScroll and through
 * the bar's own actions, and both ways must follow the same step rule.
 */
#include "gui/toolbox/CTabWnd.h"

#include "gui/tests/ToolBoxFixtures.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace ToolBoxFixtures;

namespace
{
// A vertical page filling a 300 x 200 parent, as the tab control sizes it.
class TabWndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host.resize(300, 200);
        m_host.show();
        // Becomes a child of m_host, which deletes it, so the fixture has no delete of its own.
        m_page = new CTabWnd;
        m_page->m_S_Create(&m_host, 3, 0);
        m_page->setGeometry(0, 0, 300, 200);
    }

    PressRecorder m_host;
    CTabWnd *m_page = nullptr;
};
} // namespace

TEST_F(TabWndTest, PanesThatFitStackWithoutScrollBar)
{
    std::vector<CountingPane *> panes;
    for (int i = 0; i < 3; ++i)
        panes.push_back(AddPane(m_page, 60));
    m_page->m_S_ReSetToolPosition();
    // Three panes take 3 * 62 = 186 of the 200 px; a fourth would need 248 and bring up the bar.
    EXPECT_TRUE(m_page->m_F_p_ScrollBar()->isHidden());
    EXPECT_EQ(m_page->m_F_n_Offset(), 0);
    EXPECT_EQ(m_page->m_F_p_ReturnToolBoxWnd()->geometry(), QRect(0, 0, 300, 200));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(panes[i]->geometry(), QRect(0, 62 * i, 302, 62)) << i;
}

TEST_F(TabWndTest, OnePaneMoreShowsScrollBarAndLinesScroll)
{
    std::vector<CountingPane *> panes;
    for (int i = 0; i < 4; ++i)
        panes.push_back(AddPane(m_page, 60));
    m_page->m_S_ReSetToolPosition();
    QScrollBar *bar = m_page->m_F_p_ScrollBar();
    ASSERT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->geometry(), QRect(300 - 18, 0, 18, 200));
    // The bar takes its 18 px from the tool box, and the panes follow: 282 + 2 = 284 wide.
    EXPECT_EQ(m_page->m_F_p_ReturnToolBoxWnd()->width(), 300 - 18);
    EXPECT_EQ(bar->minimum(), 1);
    // One position stands for 10 px. The range is built from the client heights, 4 * 60 = 240
    // without borders, plus 50, which gives 29.
    EXPECT_EQ(bar->maximum(), (240 + 50) / 10);
    EXPECT_EQ(panes[1]->geometry(), QRect(0, 62, 282 + 2, 62));

    // A line-down through the bar itself: 2 positions, 20 pixels.
    const int nPos = bar->value();
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(bar->value(), nPos + 2);
    EXPECT_EQ(m_page->m_F_n_Offset(), -20);
    EXPECT_EQ(panes[0]->y(), -20);
    EXPECT_EQ(panes[1]->y(), 62 - 20);

    // A lay-out keeps the offset.
    m_page->m_S_ReSetToolPosition();
    EXPECT_EQ(panes[1]->y(), 62 - 20);

    // Down to the end: the last step that would reach the maximum is refused.
    for (int i = 0; i < 30; ++i)
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // 30 steps of 2 are more than the range holds. Starting at 1, the value goes 3, 5 and so on to
    // 27; the step to 29 is refused, and the offset ends at -(27 - 1) * 10 = -260.
    EXPECT_EQ(bar->value(), bar->maximum() - 2);
    const int nOffset = m_page->m_F_n_Offset();
    EXPECT_EQ(nOffset, -(bar->maximum() - 2 - nPos) * 10);
    m_page->m_S_OnScroll(CTabWnd::SB_BOTTOM, 0);
    EXPECT_EQ(m_page->m_F_n_Offset(), nOffset) << "the maximum itself is never reached";

    // Line up and page codes.
    m_page->m_S_OnScroll(CTabWnd::SB_LINEUP, 0);
    EXPECT_EQ(m_page->m_F_n_Offset(), nOffset + 20);
    m_page->m_S_OnScroll(CTabWnd::SB_PAGEUP, 0);
    EXPECT_EQ(m_page->m_F_n_Offset(), nOffset + 20) << "a page step keeps the position";
}

TEST_F(TabWndTest, ThumbDragMovesAtMostTwoPositionsTowardsTheThumb)
{
    for (int i = 0; i < 6; ++i)
        AddPane(m_page, 60);
    // Six panes give a maximum of (360 + 50) / 10 = 41, so thumb position 30 is a valid target.
    m_page->m_S_ReSetToolPosition();
    QScrollBar *bar = m_page->m_F_p_ScrollBar();
    const int nStart = bar->value();
    m_page->m_S_OnScroll(CTabWnd::SB_THUMBTRACK, 30);
    EXPECT_EQ(bar->value(), nStart + 2);
    m_page->m_S_OnScroll(CTabWnd::SB_THUMBTRACK, 30);
    EXPECT_EQ(bar->value(), nStart + 4);
    m_page->m_S_OnScroll(CTabWnd::SB_THUMBTRACK, 2); // behind the last position
    EXPECT_EQ(bar->value(), nStart + 2);
    EXPECT_EQ(m_page->m_F_n_Offset(), -20);
    // Through the bar: a drag to the far end still moves 2.
    bar->setSliderDown(true);
    // The thumb is put at 40, yet the value ends 2 further than before: the page sets the bar back
    // to its own position.
    bar->setSliderPosition(bar->maximum() - 1);
    bar->setSliderDown(false);
    EXPECT_EQ(bar->value(), nStart + 4);
}

TEST_F(TabWndTest, BurstOfResizesLaysOutOnce)
{
    auto *pane = AddPane(m_page, 60);
    m_page->m_S_ReSetToolPosition();
    // Created after the first lay-out, so it records just what the resizes cause.
    QSignalSpy spy(m_page, &CTabWnd::sig_SizeLaidOut);
    for (int i = 0; i < 5; ++i)
        m_page->resize(250 + i * 5, 200);
    ASSERT_TRUE(spy.wait(2000));
    // The first wait returns at the first signal; this one has to run its full 150 ms without
    // another.
    EXPECT_FALSE(spy.wait(150)) << "no second lay-out";
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(m_page->m_F_n_SizeLayouts(), 1);
    // The widths run 250, 255 and so on to 250 + 4 * 5 = 270.
    EXPECT_EQ(pane->width(), 270 + 2) << "the last size counts";
}

TEST_F(TabWndTest, ContainerHasNoToolBoxAndNeverLaysOut)
{
    CTabWnd container;
    // The last argument 1 makes the page a container. It has no tool box or bar, so neither a
    // resize nor the direct call below may count as a lay-out.
    container.m_S_Create(&m_host, 3, 1);
    EXPECT_EQ(container.m_F_p_ReturnToolBoxWnd(), nullptr);
    EXPECT_EQ(container.m_F_p_ScrollBar(), nullptr);
    QSignalSpy spy(&container, &CTabWnd::sig_SizeLaidOut);
    container.resize(100, 100);
    container.m_S_ChangeChildSize();
    EXPECT_FALSE(spy.wait(150)) << "no size timer on a container";
    EXPECT_EQ(container.m_F_n_SizeLayouts(), 0);
}

TEST_F(TabWndTest, PressOnEmptyAreaGoesToTheParent)
{
    AddPane(m_page, 60);
    m_page->m_S_ReSetToolPosition();
    // Moves the page off the origin so that a missing translation would show: (40, 150) plus (10,
    // 5) is (50, 155) in the parent.
    m_page->move(10, 5);
    // Below the only pane: the tool box passes it to the page, the page to its parent.
    QTest::mousePress(m_page->m_F_p_ReturnToolBoxWnd(), Qt::LeftButton, {}, QPoint(40, 150));
    QTest::mouseRelease(m_page->m_F_p_ReturnToolBoxWnd(), Qt::LeftButton, {}, QPoint(40, 150));
    ASSERT_EQ(m_host.m_vPress.size(), 1u);
    EXPECT_EQ(m_host.m_vPress[0], QPoint(50, 155));
    EXPECT_EQ(m_host.m_vRelease.size(), 1u);
}
