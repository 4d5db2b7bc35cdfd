/*
 * Checks a tree list that lays one time bar over the second column of each top-level row and keeps
 * bars and rows matched while rows are added, taken out or cleared. Build fills the list with
 * seven days and chooses between selection mode, where a time range is marked, and block mode,
 * where single blocks are coloured and selected. Some results arrive through the event loop, such
 * as bar placement and the deletion of old bars, so those checks poll instead of reading once.
 */
#include "gui/schedule/CSchTimeListCtrl.h"

#include "gui/schedule/CSchTimeStateBar.h"
#include "gui/schedule/CSchTimeStateWnd.h"
#include "testkit/QxGuiTest.h"

#include <QHeaderView>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
// One hour in milliseconds, the unit of the times here; a day is 24 * H = 86400000.
constexpr uint64_t H = 3600000;

class SchListTest : public ::testing::Test
{
protected:
    // Called by the tests instead of SetUp, because the mode differs between them.
    void Build(bool selMode)
    {
        m_list.setColumnCount(2);
        m_list.setHeaderLabels({QStringLiteral("Day"), QString()});
        m_list.setColumnWidth(0, 100);
        // 960 pixels for 24 hours make 40 pixels an hour, or 90 seconds a pixel. The positions in
        // the scale test depend on this width.
        m_list.setColumnWidth(1, 960);
        m_list.resize(1100, 400);
        m_list.m_S_EnableSelAll(selMode);
        const char *days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        for (int i = 0; i < 7; ++i)
        {
            auto *item = new QTreeWidgetItem({QString::fromLatin1(days[i]), QString()});
            // Set while the item belongs to no list yet, so it gives the row a check box without
            // counting as a change.
            item->setCheckState(0, Qt::Unchecked);
            m_list.addTopLevelItem(item);
        }
        m_list.show();
        // Lets the layout settle, since row rectangles are read from the shown list.
        QCoreApplication::processEvents();
    }
    // The cell of column 1 in viewport coordinates. The item's rectangle spans the whole row, so
    // it is cut to the column horizontally; the height of 10000 is there to leave the row's height
    // uncut.
    QRect Cell(int row) const
    {
        return m_list.visualItemRect(m_list.topLevelItem(row)).intersected(
            QRect(m_list.header()->sectionViewportPosition(1), 0, m_list.header()->sectionSize(1), 10000));
    }

    CSchTimeListCtrl m_list;
};
} // namespace

TEST_F(SchListTest, BarsLieOverTheirRowsAndFollowDeletes)
{
    Build(false);
    ASSERT_EQ(m_list.m_F_n_BarCount(), 7);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_list.m_F_p_Bar(3)->geometry() == Cell(3); }, 2000));
    EXPECT_EQ(m_list.m_F_p_Bar(3)->m_F_n_GetItem(), 3);
    EXPECT_FALSE(m_list.m_F_p_Bar(3)->m_F_b_SelMode());

    CSchTimeStateBar *b3 = m_list.m_F_p_Bar(3);
    // Taking the item out detaches it from the list and leaves it to the caller to delete. Rows 3
    // to 6 move up by one, so the bar of row 3 must now answer for row 2 and report that number.
    delete m_list.takeTopLevelItem(2);
    EXPECT_EQ(m_list.m_F_n_BarCount(), 6);
    EXPECT_EQ(m_list.m_F_p_Bar(2), b3) << "only row 2's bar went";
    for (int r = 0; r < 6; ++r)
        EXPECT_EQ(m_list.m_F_p_Bar(r)->m_F_n_GetItem(), r);
}

TEST_F(SchListTest, ClearDropsEveryBarAndNewRowsGetFreshOnes)
{
    Build(true);
    ASSERT_EQ(m_list.m_F_n_BarCount(), 7);
    // A QPointer turns null when its object is destroyed, so it shows whether the bar is merely
    // hidden or really gone.
    QPointer<CSchTimeStateBar> old = m_list.m_F_p_Bar(0);
    m_list.clear();
    EXPECT_EQ(m_list.m_F_n_BarCount(), 0);
    EXPECT_TRUE(!old || old->isHidden()) << "a cleared row's bar stays on the list until deleted";
    // A list filled again is drawn and set without touching the old bars.
    auto *item = new QTreeWidgetItem({QStringLiteral("Sun"), QString()});
    m_list.addTopLevelItem(item);
    ASSERT_EQ(m_list.m_F_n_BarCount(), 1);
    m_list.m_S_SetSelRange(0, 8 * H, 9 * H);
    m_list.m_S_DrawViewWnds();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_list.m_F_p_Bar(0)->m_F_n_GetItem(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !old; }, 2000)) << "the old bars are deleted";
}

TEST_F(SchListTest, CheckGoesToEverySelectedRowAndIsReportedInSelectionMode)
{
    Build(true);
    // Created after Build, so nothing from filling the list is counted.
    QSignalSpy spy(&m_list, &CSchTimeListCtrl::sig_CheckChanged);
    for (int r : {1, 2, 5})
        m_list.topLevelItem(r)->setSelected(true);
    // Changes row 2 alone; the list has to pass the state on to rows 1 and 5. Those two follow-up
    // changes must not send signals of their own, hence one report for three rows.
    m_list.topLevelItem(2)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(m_list.m_F_n_GetCheckNum(), 3);
    for (int r : {1, 2, 5})
        EXPECT_EQ(m_list.topLevelItem(r)->checkState(0), Qt::Checked) << r;
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(SchListTest, ScaleColoursPositionsAndNotifications)
{
    Build(false);
    // The scale: hour ticks every 40 pixels over a 960-pixel column.
    const QImage img = m_list.header()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int left = m_list.header()->sectionViewportPosition(1);
    // Hours are 40 pixels apart and quarters 10, so 40 is 01:00 and 50 is 01:15, while 45 and 55
    // fall between ticks and show the plain background.
    const QRgb face = QxTest::ColourAt(img, left + 45, 1); // between two ticks
    EXPECT_NE(QxTest::ColourAt(img, left + 40, 1), face) << "tick at the hour";
    EXPECT_NE(QxTest::ColourAt(img, left + 50, 1), face) << "tick at the quarter";
    EXPECT_EQ(QxTest::ColourAt(img, left + 55, 1), face);
    const int h = m_list.header()->height();
    EXPECT_NE(QxTest::ColourAt(img, left + 40, h / 2 - 2), face) << "the hour's tick is longer";
    EXPECT_EQ(QxTest::ColourAt(img, left + 50, h / 2 - 1), face);

    uint64_t t = 1;
    // Positions are passed in the list's own coordinates, so the viewport's offset is added to the
    // column's. From there 480 pixels * 90000 ms = 43200000, which is noon.
    const int x0 = left + m_list.viewport()->x();
    m_list.m_S_ChangePosToTm(x0 + 480, t);
    EXPECT_EQ(t, 43200000u);
    m_list.m_S_ChangePosToTm(x0, t);
    EXPECT_EQ(t, 0u);

    CSchTimeStateBar *bar = m_list.m_F_p_Bar(4);
    bar->m_F_n_AddTimeState({nullptr, 2 * H, 4 * H, 0x0000FF});
    m_list.m_S_SetColor(4, 0, 0x00FF00);
    DWORD clr = 0;
    m_list.m_S_GetColor(4, 0, clr);
    EXPECT_EQ(clr, 0x00FF00u);
    // A marker value: row 4 has just block 0, and row 9 is past the seven rows, so neither call
    // may overwrite it.
    clr = 7;
    m_list.m_S_GetColor(4, 3, clr);
    m_list.m_S_GetColor(9, 0, clr);
    EXPECT_EQ(clr, 7u) << "invalid row or block: left alone";

    QSignalSpy spy(&m_list, &CSchTimeListCtrl::sig_Select);
    CSchTimeStateBar::TIME_STATE st;
    ASSERT_TRUE(bar->m_F_n_GetTimeState(0, st));
    // The block from 02:00 to 04:00 is 80 pixels wide, so x 20 lies well inside it. The signal
    // carries the block index first, then the row.
    QTest::mousePress(st.pWnd, Qt::LeftButton, {}, QPoint(20, 7));
    QTest::mouseRelease(st.pWnd, Qt::LeftButton, {}, QPoint(20, 7));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toLongLong(), 0);
    EXPECT_EQ(spy[0][1].toLongLong(), 4);
    EXPECT_EQ(m_list.m_F_n_SelectedRow(), 4);

    m_list.m_S_SetSelRange(9, H, 2 * H); // selection mode off: no such row
    uint64_t s = 5, e = 5;
    m_list.m_S_GetSelRange(0, s, e);
    EXPECT_NE(e, 2 * H);
    // 99 hours run past the day, so the end is held at its last millisecond, 86399999, while the
    // start is kept.
    m_list.m_S_SetSelRange(0, H, 99 * H);
    m_list.m_S_GetSelRange(0, s, e);
    EXPECT_EQ(s, H);
    EXPECT_EQ(e, 86399999u);
}
