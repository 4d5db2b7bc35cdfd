/*
 * Checks a tree whose item texts can have their own colour and flash between yellow and red. The
 * tree keeps an entry for a coloured item with its current colour and flash flag, and a timer tick
 * swaps the colour of items in view. The tests call OnTimer themselves to advance one step, then
 * read the entry or count pixels in a grab of the viewport. Pixel checks need a Pump after a
 * colour change, so that the repaint has happened.
 */
#include "gui/tree/CTreeCtrlEx.h"

#include "gui/tests/ListFixtures.h"
#include "testkit/QxGuiTest.h"

#include <gtest/gtest.h>

using namespace ListFixtures;

namespace
{
const QRgb vs_yellow = qRgb(255, 255, 0), vs_red = qRgb(255, 0, 0), vs_black = qRgb(0, 0, 0);

struct TreeFixture : ::testing::Test
{
    CTreeCtrlEx tree;
    // Plain pointers: the tree owns the items and deletes those it still holds, so a deleted item
    // leaves a dangling pointer here.
    std::vector<QTreeWidgetItem *> items;

    void SetUp() override
    {
        // 60 rows are far more than a 120 px high tree can show, which gives the tests items in
        // view and out of view.
        for (int i = 0; i < 60; ++i)
        {
            auto *pItem = new QTreeWidgetItem(QStringList{QStringLiteral("Camera %1 WWWW").arg(i)});
            tree.addTopLevelItem(pItem);
            items.push_back(pItem);
        }
        Show(&tree, QSize(200, 120));
    }

    // Pixels of a colour in the item's text, as painted now.
    int Count(QTreeWidgetItem *pItem, QRgb clr)
    {
        // Grabs the viewport, not the tree, because item rectangles are in viewport coordinates.
        const QImage img = QxTest::Grab(tree.viewport());
        return QxTest::CountColour(img, tree.m_F_rc_ItemText(pItem), clr, 40);
    }

    COLORREF Colour(QTreeWidgetItem *pItem)
    {
        CTreeCtrlEx::stDef_FontColor e;
        // A missing entry is reported but does not stop the test; the colour returned then has no
        // meaning.
        EXPECT_TRUE(tree.m_F_b_GetEntry(pItem, e));
        return e.vm_clr;
    }
};
} // namespace

TEST_F(TreeFixture, FlashingAlternatesYellowAndRed)
{
    tree.m_S_SetFlashTimer(true);
    EXPECT_TRUE(tree.m_F_b_TimerActive());
    EXPECT_EQ(tree.m_F_n_TimerInterval(), 250);
    tree.m_S_SetItemTextColor(items[1], CTreeCtrlEx::vs_clrRed, 1);
    tree.m_S_SetItemTextColor(items[2], CTreeCtrlEx::vs_clrYellow, 1);
    Pump();
    EXPECT_GT(Count(items[1], vs_red), 0);
    EXPECT_GT(Count(items[0], vs_black), 0);
    // Near the right end of the text rectangle, at half height, the background should show between
    // or behind the glyphs.
    EXPECT_EQ(QxTest::ColourAt(QxTest::Grab(tree.viewport()), tree.m_F_rc_ItemText(items[1]).right() - 1,
                               tree.m_F_rc_ItemText(items[1]).center().y()),
              qRgb(255, 255, 255))
        << "white text background";

    for (QRgb want : {vs_yellow, vs_red, vs_yellow})
    {
        // Starts with item 1 red, so three ticks give yellow, red, yellow, while item 2 runs in
        // the opposite phase.
        tree.OnTimer(CTreeCtrlEx::vs_nTimerID);
        Pump();
        EXPECT_GT(Count(items[1], want), 0);
        EXPECT_EQ(Count(items[1], want == vs_red ? vs_yellow : vs_red), 0);
        EXPECT_GT(Count(items[2], want == vs_red ? vs_yellow : vs_red), 0) << "yellow starts with red";
        EXPECT_TRUE(tree.m_F_b_TimerActive()) << "restarted after each tick";
    }
    tree.OnTimer(7); // other timers change nothing
    EXPECT_EQ(Colour(items[1]), CTreeCtrlEx::vs_clrYellow);

    // The real timer ticks on its own.
    const COLORREF before = Colour(items[1]);
    // The macro runs the event loop while it polls, which the timer needs in order to fire. 2000
    // ms leave room for eight intervals of 250.
    QTRY_VERIFY_WITH_TIMEOUT(Colour(items[1]) != before, 2000);
}

TEST_F(TreeFixture, ItemsOutOfViewKeepTheirColour)
{
    QTreeWidgetItem *pFar = items.back();
    // A precondition: if the last row were in view, it would flash and the test would prove
    // nothing.
    ASSERT_FALSE(tree.visualItemRect(pFar).intersects(tree.viewport()->rect()));
    tree.m_S_SetFlashTimer(true);
    tree.m_S_SetItemTextColor(pFar, CTreeCtrlEx::vs_clrRed, 1);
    tree.m_S_SetItemTextColor(items[0], CTreeCtrlEx::vs_clrRed, 1);
    tree.OnTimer(CTreeCtrlEx::vs_nTimerID);
    EXPECT_EQ(Colour(pFar), CTreeCtrlEx::vs_clrRed);
    EXPECT_EQ(Colour(items[0]), CTreeCtrlEx::vs_clrYellow);
    tree.m_S_SetFlashTimer(false);
    // Switching off also passes over items out of view, so this entry is still red, whereas a
    // visible one would go to 0.
    EXPECT_EQ(Colour(pFar), CTreeCtrlEx::vs_clrRed) << "recoloured only when visible";
}

TEST_F(TreeFixture, FlashingOffAndClearedColours)
{
    tree.m_S_SetItemTextColor(items[0], RGB(0, 0, 255), 1); // set while flashing is off
    tree.m_S_SetFlashTimer(true);
    tree.m_S_SetItemTextColor(items[1], CTreeCtrlEx::vs_clrRed, 1);
    tree.m_S_SetItemTextColor(items[2], CTreeCtrlEx::vs_clrRed, 1);
    tree.OnTimer(CTreeCtrlEx::vs_nTimerID);

    // Colour 0 while flashing: near black for one tick, then black and no longer flashing.
    tree.m_S_SetItemTextColor(items[2], 0, 1);
    CTreeCtrlEx::stDef_FontColor e;
    ASSERT_TRUE(tree.m_F_b_GetEntry(items[2], e));
    EXPECT_EQ(e.vm_clr, CTreeCtrlEx::vs_clrNearBlack);
    EXPECT_FALSE(e.vm_bFlash);
    tree.OnTimer(CTreeCtrlEx::vs_nTimerID);
    // The first tick ends near black; the second shows that 0 stays and does not start to flash
    // again.
    tree.OnTimer(CTreeCtrlEx::vs_nTimerID);
    EXPECT_EQ(Colour(items[2]), 0u);

    tree.m_S_SetFlashTimer(false);
    EXPECT_FALSE(tree.m_F_b_TimerActive());
    Pump();
    for (int i : {0, 1, 2})
    {
        // Switching off leaves the entries in place but sets visible ones to 0, including the blue
        // given to item 0 before flashing began.
        EXPECT_EQ(Colour(items[size_t(i)]), 0u) << "item " << i;
        EXPECT_EQ(Count(items[size_t(i)], vs_red) + Count(items[size_t(i)], vs_yellow), 0);
        EXPECT_GT(Count(items[size_t(i)], vs_black), 0);
    }
}

TEST_F(TreeFixture, SelectionKeepsItsLook)
{
    tree.m_S_SetItemTextColor(items[0], CTreeCtrlEx::vs_clrRed, 1);
    tree.setCurrentItem(items[0]);
    items[0]->setSelected(true);
    Pump();
    const QImage img = QxTest::Grab(tree.viewport());
    const QRect rc = tree.m_F_rc_ItemText(items[0]);
    // The entry still says red, but a selected row is drawn in the selection's colours, with a
    // background that is not white.
    EXPECT_EQ(QxTest::CountColour(img, rc, vs_red, 40), 0);
    EXPECT_NE(QxTest::ColourAt(img, rc.right() - 2, rc.center().y()), qRgb(255, 255, 255));
    // A null item has to be accepted without effect.
    tree.m_S_SetItemTextColor(nullptr, CTreeCtrlEx::vs_clrRed, 1);
    tree.m_S_ClearTextColor();
    CTreeCtrlEx::stDef_FontColor e;
    EXPECT_FALSE(tree.m_F_b_GetEntry(items[0], e));
}

TEST_F(TreeFixture, RemovedItemsLeaveNoEntry)
{
    tree.m_S_SetItemTextColor(items[3], CTreeCtrlEx::vs_clrRed, 1);
    auto *pChild = new QTreeWidgetItem(items[4], QStringList{QStringLiteral("child")});
    tree.m_S_SetItemTextColor(pChild, CTreeCtrlEx::vs_clrRed, 1);
    delete items[3];
    // Taking the item out hands its ownership to the caller, hence the delete. Its child goes with
    // it, and the child's entry must vanish too.
    delete tree.takeTopLevelItem(tree.indexOfTopLevelItem(items[4]));
    CTreeCtrlEx::stDef_FontColor e;
    // Both pointers dangle by now and serve only as lookup keys. An entry left behind could colour
    // a new item that happens to get the same address.
    EXPECT_FALSE(tree.m_F_b_GetEntry(items[3], e));
    EXPECT_FALSE(tree.m_F_b_GetEntry(pChild, e));
}

// Only the text is painted over: the check box and icon stay, and an item's own font (bold)
// is kept in its colour.
TEST(TreeLook, CheckBoxIconAndFontOfUnselectedRows)
{
    CTreeCtrlEx tree;
    tree.setIconSize(QSize(16, 16));
    QPixmap green(16, 16);
    green.fill(QColor(0, 200, 0));
    const QString sText = QStringLiteral("Camera WWWW");
    auto *pPlain = new QTreeWidgetItem(QStringList{sText});
    auto *pBold = new QTreeWidgetItem(QStringList{sText});
    auto *pChecked = new QTreeWidgetItem(QStringList{sText});
    // A copy of the tree's font, so that weight is the only difference between the bold and plain
    // rows.
    QFont f = tree.font();
    f.setBold(true);
    pBold->setFont(0, f);
    for (QTreeWidgetItem *p : {pPlain, pBold, pChecked})
    {
        p->setIcon(0, QIcon(green));
        tree.addTopLevelItem(p);
    }
    // An item shows a check box only once it has a check state, so the other two rows have none.
    pChecked->setCheckState(0, Qt::Checked);
    Show(&tree, QSize(240, 120));
    tree.m_S_SetItemTextColor(pChecked, CTreeCtrlEx::vs_clrRed, 1);
    Pump();
    const QImage img = QxTest::Grab(tree.viewport());
    for (QTreeWidgetItem *p : {pPlain, pBold, pChecked})
    {
        const QRect rcRow = tree.visualItemRect(p);
        const QRect rcText = tree.m_F_rc_ItemText(p);
        ASSERT_GT(rcText.left(), rcRow.left() + 15) << "the text starts after the icon";
        const QRect rcBefore(rcRow.left(), rcRow.top(), rcText.left() - rcRow.left(), rcRow.height());
        // The icon has 16 * 16 = 256 green pixels; more than 100 is enough to show that it was not
        // painted over.
        EXPECT_GT(QxTest::CountColour(img, rcBefore, qRgb(0, 200, 0), 30), 100) << "icon shown";
    }
    // The check box: the part before the icon is not plain white.
    const QRect rcChk = tree.visualItemRect(pChecked);
    const QRect rcPlainText = tree.m_F_rc_ItemText(pPlain);
    EXPECT_GT(tree.m_F_rc_ItemText(pChecked).left(), rcPlainText.left() + 8) << "check box before the icon";
    const QRect rcBox(rcChk.left(), rcChk.top(), 18, rcChk.height());
    // Area minus white pixels gives the number that something was drawn on.
    EXPECT_GT(rcBox.width() * rcBox.height() - QxTest::CountColour(img, rcBox, qRgb(255, 255, 255), 10), 20)
        << "check box drawn";
    EXPECT_GT(QxTest::CountColour(img, tree.m_F_rc_ItemText(pChecked), vs_red, 60), 0) << "colour kept";
    // Bold text covers clearly more pixels than the same text in the plain font.
    const int nPlain = QxTest::CountColour(img, rcPlainText, vs_black, 100);
    const int nBold = QxTest::CountColour(img, tree.m_F_rc_ItemText(pBold), vs_black, 100);
    // Demands at least a fifth more: with 200 plain pixels, bold needs more than 240.
    EXPECT_GT(nBold, nPlain + nPlain / 5) << nPlain << " " << nBold;
}
