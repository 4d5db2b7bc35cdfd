/*
 * Checks one pane of a tool box page: its caption buttons, minimising and restoring, and resizing
 * by a drag of the bottom edge. Most tests add panes to the fixture's page and call
 * m_S_ReSetToolPosition first, because the expected positions hold only after that lay-out. They
 * then click or drag and compare the geometry of the pane and of its neighbour below, which shows
 * whether the page restacked. Counters on the pane tell how often its hooks ran.
 */
#include "gui/toolbox/CTabToolWnd.h"

#include "gui/buttons/CPngBtn.h"
#include "gui/tests/ToolBoxFixtures.h"
#include "gui/toolbox/CTabToolCaptionWnd.h"
#include "testkit/QxGuiTest.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace ToolBoxFixtures;

namespace
{
class TabToolWndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host.resize(300, 400);
        m_host.show();
        m_page.m_S_Create(&m_host, 3, 0);
        // High enough for the stacks used here, at most 150 + 52 px after a drag.
        m_page.setGeometry(0, 0, 300, 400);
    }

    // Button 0 minimises, 1 restores, 2 opens the set-up and 3 carries the title. Indexes -1 and 4
    // give null, so a result for them must not be clicked.
    CPngBtn *Btn(CTabToolWnd *pane, int i) { return pane->m_F_p_Caption()->m_F_p_GetCaptionSysFuncBtn(i); }
    // Point (5, 5) lies inside even the 19 x 19 buttons.
    static void Click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 5)); }
    // A point given in the pane's client coordinates, in its widget coordinates.
    static QPoint Client(int x, int y) { return QPoint(x + 1, y + 1); }

    QWidget m_host;
    CTabWnd m_page;
};
} // namespace

TEST_F(TabToolWndTest, CreationPlacesCaptionAndButtons)
{
    // The final 1 is the flag for the set-up button; without it button 2 stays hidden.
    auto *pane = AddPane(&m_page, 100, QStringLiteral("Digital input"), 1);
    EXPECT_EQ(pane->m_nCreateChild, 1);
    EXPECT_EQ(pane->parentWidget(), m_page.m_F_p_ReturnToolBoxWnd());
    m_page.m_S_ReSetToolPosition();
    CTabToolCaptionWnd *cap = pane->m_F_p_Caption();
    EXPECT_EQ(cap->geometry(), QRect(1, 1, pane->width() - 2, 25)) << "stretched to the client width";
    // Read after the lay-out, since the buttons hang on this width: button 0 from the right end,
    // the title as 200 px around the middle.
    const int w = cap->width();
    EXPECT_EQ(Btn(pane, 0)->geometry(), CRect(w - 22, 3, w - 3, 22).ToQRect());
    EXPECT_TRUE(Btn(pane, 1)->isHidden());
    EXPECT_EQ(Btn(pane, 2)->geometry(), CRect(3, 3, 22, 22).ToQRect());
    EXPECT_FALSE(Btn(pane, 2)->isHidden());
    EXPECT_EQ(Btn(pane, 3)->geometry(), CRect(w / 2 - 100, 3, w / 2 + 100, 22).ToQRect());
    EXPECT_EQ(Btn(pane, 3)->text(), QStringLiteral("Digital input"));
    EXPECT_EQ(Btn(pane, 4), nullptr);
    EXPECT_EQ(Btn(pane, -1), nullptr);
    Click(Btn(pane, 2));
    EXPECT_EQ(pane->m_nSetup, 1);
}

TEST_F(TabToolWndTest, MinimiseLeavesTheCaptionAndRestoreReturns)
{
    auto *first = AddPane(&m_page, 100);
    auto *second = AddPane(&m_page, 80);
    m_page.m_S_ReSetToolPosition();
    // Client height 100 plus a border of 1 px above and below makes 102.
    ASSERT_EQ(second->y(), 102);
    // No lay-out call follows the click: the pane itself has to make the page restack.
    Click(Btn(first, 0));
    EXPECT_TRUE(first->m_F_b_IsMinimised());
    EXPECT_EQ(first->height(), 25) << "only the caption";
    EXPECT_EQ(second->y(), 25) << "the page restacks";
    EXPECT_TRUE(Btn(first, 0)->isHidden());
    EXPECT_FALSE(Btn(first, 1)->isHidden());
    EXPECT_TRUE(Btn(first, 2)->isHidden()) << "no set-up button without the flag";

    Click(Btn(first, 1));
    EXPECT_FALSE(first->m_F_b_IsMinimised());
    EXPECT_EQ(first->height(), 102) << "saved client height + border";
    EXPECT_EQ(second->y(), 102);
    EXPECT_FALSE(Btn(first, 0)->isHidden());
    EXPECT_TRUE(Btn(first, 1)->isHidden());
    EXPECT_TRUE(Btn(first, 2)->isHidden()) << "not even after restore";
}

TEST_F(TabToolWndTest, CollapseKindsOfTheSideBySideFamily)
{
    struct
    {
        int kind;
        QSize size;
    } const cases[] = {{0, QSize(25, 198)}, {1, QSize(25, 198)}, {2, QSize(198, 25)}, {3, QSize(198, 25)},
                       {7, QSize(0, 0)}};
    // Kinds 0 and 1 fold to a width of 25, kinds 2 and 3 to a height of 25, each keeping 198 on
    // the other side. Kind 7 is none of these and ends with an empty size.
    for (const auto &c : cases)
    {
        CTabWnd page;
        page.m_S_Create(&m_host, 9, 0); // a kind without lay-out keeps the pane's own size
        auto *pane = AddPane(&page, 100, QStringLiteral("P"), 0, c.kind);
        pane->m_S_OnClickMinBtn();
        EXPECT_EQ(pane->size(), c.size) << c.kind;
    }
}

TEST_F(TabToolWndTest, BottomEdgeDrag)
{
    auto *pane = AddPane(&m_page, 100);
    auto *next = AddPane(&m_page, 50);
    m_page.m_S_ReSetToolPosition();
    // A lay-out may already have run the hook, so the tests compare differences.
    const int nSizeBefore = pane->m_nSizeChild;

    // Within 20 px of the bottom edge: a resize drag; above 31 px nothing happens.
    QTest::mousePress(pane, Qt::LeftButton, {}, Client(50, 85));
    EXPECT_TRUE(pane->m_F_b_IsResizing());
    // Client y 20 is above the 31 px limit, so the drag goes on but the height stays.
    QTest::mouseMove(pane, Client(50, 20));
    EXPECT_EQ(pane->height(), 102);
    // The client y becomes the full height, 150 and not 152: no border is added.
    QTest::mouseMove(pane, Client(50, 150));
    EXPECT_EQ(pane->height(), 150);
    EXPECT_EQ(pane->m_nSizeChild, nSizeBefore) << "not during the drag";
    QTest::mouseRelease(pane, Qt::LeftButton, {}, Client(50, 150));
    EXPECT_EQ(pane->m_nSizeChild, nSizeBefore + 1);
    EXPECT_EQ(next->y(), 150) << "the page lays out again";
    EXPECT_EQ(pane->height(), 150);
}

TEST_F(TabToolWndTest, PressAwayFromTheEdgeStillLaysOutOnRelease)
{
    auto *pane = AddPane(&m_page, 100);
    m_page.m_S_ReSetToolPosition();
    // 60 px above the bottom edge, so no drag starts and the later move to 150 changes nothing.
    // The release still runs the size hook once.
    QTest::mousePress(pane, Qt::LeftButton, {}, Client(50, 40));
    EXPECT_FALSE(pane->m_F_b_IsResizing());
    QTest::mouseMove(pane, Client(50, 150));
    EXPECT_EQ(pane->height(), 102);
    const int nBefore = pane->m_nSizeChild;
    QTest::mouseRelease(pane, Qt::LeftButton, {}, Client(50, 150));
    EXPECT_EQ(pane->m_nSizeChild, nBefore + 1);
}

TEST_F(TabToolWndTest, MinimisedPaneCannotBeDragged)
{
    auto *pane = AddPane(&m_page, 100);
    m_page.m_S_ReSetToolPosition();
    pane->m_S_OnClickMinBtn();
    const Qt::CursorShape shape = pane->cursor().shape();
    // In a pane 25 px high this point is close enough to the bottom edge for a drag, and the move
    // to 120 passes the 31 px limit. Only the minimised state prevents the resize.
    QTest::mousePress(pane, Qt::LeftButton, {}, Client(50, 20));
    EXPECT_FALSE(pane->m_F_b_IsResizing());
    QTest::mouseMove(pane, Client(50, 120));
    EXPECT_EQ(pane->height(), 25);
    EXPECT_EQ(pane->cursor().shape(), shape);
    QTest::mouseRelease(pane, Qt::LeftButton, {}, Client(50, 120));
}

TEST_F(TabToolWndTest, CursorShowsTheSizingShapeNearTheEdgeOnly)
{
    auto *pane = AddPane(&m_page, 100);
    m_page.m_S_ReSetToolPosition();
    QxTest::MouseMove(pane, Client(50, 85));
    EXPECT_EQ(pane->cursor().shape(), Qt::SizeVerCursor);
    // With a client height of 100, y 85 is 15 px from the edge and y 79 is 21 px, just outside the
    // 20 px zone.
    QxTest::MouseMove(pane, Client(50, 79));
    EXPECT_EQ(pane->cursor().shape(), Qt::ArrowCursor);
}
