/*
 * Checks two tree-based lists by what they paint and how they order their rows. The first case
 * renders a shown list to an image and samples single pixels, so rows are added and selected
 * before the grab. The second clicks header sections and compares the sort state and the row order
 * after each click.
 */
#include "gui/list/CListCtrlEx2.h"
#include "gui/list/CSListCtrl.h"

#include "gui/tests/ListFixtures.h"
#include "testkit/QxGuiTest.h"

#include <QScrollBar>

#include <gtest/gtest.h>

using namespace ListFixtures;

TEST(ListCtrlEx2, DarkRowsAndLines)
{
    const std::vector<int> want = {-1, 17, 35, 53, 71, 89, 107, 125, 143, 161, 179};
    // Eleven lines come from 18 * k - 1 for k = 0 to 10: one just above the view, then the last
    // pixel row of each 18-pixel slot.
    EXPECT_EQ(CListCtrlEx2::s_F_v_LineYs(18, 10), want);

    CListCtrlEx2 list;
    list.setColumnCount(2);
    list.setColumnWidth(0, 120);
    list.setColumnWidth(1, 400);
    for (int i = 0; i < 3; ++i)
        list.addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("row %1").arg(i), QStringLiteral("x")}));
    list.topLevelItem(1)->setSelected(true);
    Show(&list, QSize(300, 200));
    EXPECT_EQ(list.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    const QImage img = QxTest::Grab(list.viewport());
    const QRect rc0 = list.visualItemRect(list.topLevelItem(0));
    const QRect rc1 = list.visualItemRect(list.topLevelItem(1));
    EXPECT_EQ(QxTest::ColourAt(img, 100, rc0.center().y()), CListCtrlEx2::vs_clrRow);
    EXPECT_EQ(QxTest::ColourAt(img, 100, rc1.center().y()), CListCtrlEx2::vs_clrRow)
        << "a selected row looks like the others";
    EXPECT_EQ(QxTest::ColourAt(img, 10, rc0.bottom()), CListCtrlEx2::vs_clrLine);
    // With three items, height * 4 - 1 is the bottom pixel of an empty fourth slot.
    EXPECT_EQ(QxTest::ColourAt(img, 10, rc0.height() * 4 - 1), CListCtrlEx2::vs_clrLine) << "lines also below the rows";
    EXPECT_GT(QxTest::CountColour(img, rc0.adjusted(0, 1, 0, -1), qRgb(255, 255, 255), 60), 0) << "white text";
}

TEST(SListCtrl, SortOrderOverThreeClicks)
{
    CSListCtrl list;
    list.setColumnCount(2);
    const char *rows[][2] = {{"b", "2"}, {"c", "1"}, {"a", "3"}};
    for (auto &r : rows)
        list.addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromLatin1(r[0]), QString::fromLatin1(r[1])}));
    Show(&list);
    // A second click on a column reverses it, and another column starts ascending again. Column 1
    // ascending puts 1, 2, 3 in order, which gives c, b, a as in the step before.
    struct
    {
        int col;
        bool ascending;
        QStringList firstColumn;
    } steps[] = {
        {0, true, {"a", "b", "c"}},
        {0, false, {"c", "b", "a"}},
        {1, true, {"c", "b", "a"}},
    };
    for (const auto &s : steps)
    {
        ClickSection(list.header(), s.col);
        EXPECT_EQ(list.m_F_n_SortColumn(), s.col);
        EXPECT_EQ(list.m_F_b_SortAscending(), s.ascending);
        QStringList got;
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            got << list.topLevelItem(i)->text(0);
        EXPECT_EQ(got, s.firstColumn) << "after a click on column " << s.col;
    }
    // Both indexes lie outside the two columns and must leave the sort column as it was.
    list.OnHdnItemclick(-1);
    list.OnHdnItemclick(5);
    EXPECT_EQ(list.m_F_n_SortColumn(), 1);
}
