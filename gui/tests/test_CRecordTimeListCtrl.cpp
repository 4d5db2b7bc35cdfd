/*
 * Checks a time line list from its arithmetic up to its widgets. The free functions turn times
 * into pixels and pixels into times; the list gives each row a bar in column 1, which paints
 * periods, grid and selection. A drag on one bar reaches the list, which holds one selection for
 * all rows. Times are milliseconds from the start of the day. At the smallest zoom 24 hours of
 * four 6 px cells make 576 px, so one pixel is 150000 ms.
 */
#include "gui/timeline/CRecordTimeListCtrl.h"

#include "gui/timeline/CRecordTimeStateBar.h"
#include "gui/timeline/RecordTimelineMath.h"
#include "testkit/QxGuiTest.h"

#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace RecordTimelineMath;

TEST(RecordTimelineMath, PeriodRectangles)
{
    const CRect base(0, 0, 576, 20);
    const int64_t D = 86400000;
    // Periods are cut to the day before scaling: D - 3600000 gives 576 x 23 / 24 = 552, and an end
    // past D stops at 576. A period wholly outside keeps its strip rows but has zero width.
    struct
    {
        int layer;
        int64_t start, end;
        CRect expected;
    } const cases[] = {
        {0, 0, D, {0, 7, 576, 12}},                  // whole day, strip 5 px in the middle
        {1, 0, D, {0, 3, 576, 17}},                  // layer 1 inset by 3
        {0, -5000, 600000, {0, 7, 4, 12}},           // from the left edge; 576 x 600000 / D = 4
        {0, D + 1, D + 10, {0, 7, 0, 12}},           // after the day: nothing
        {0, -10, -1, {0, 7, 0, 12}},                 // before it
        {0, D - 3600000, D + 99999, {552, 7, 576, 12}}, // stops at the right edge
        {0, 0, 150000, {0, 7, 1, 12}},               // 576 x 150000 / D = 0.99: rounds up
        {0, 0, 0, {0, 7, 0, 12}},                    //
    };
    for (const auto &c : cases)
        EXPECT_EQ(s_F_rc_Period(c.layer, c.start, c.end, D, base), c.expected) << c.start << ".." << c.end;
    EXPECT_EQ(s_F_rc_Period(0, 0, 10, 0, base), CRect(0, 7, 0, 12)) << "no day never divides";
}

TEST(RecordTimelineMath, TimesSelectionsAndTheRepeatedHour)
{
    const uint64_t D = 86400000;
    EXPECT_EQ(s_F_n_TimeAt(0, 576, D, true), 0u);
    EXPECT_EQ(s_F_n_TimeAt(576, 576, D, true), D - 60000) << "the day's end is its last minute";
    EXPECT_EQ(s_F_n_TimeAt(900, 576, D, true), D - 60000);
    EXPECT_EQ(s_F_n_TimeAt(-40, 576, D, true), 0u);
    EXPECT_EQ(s_F_n_TimeAt(100, 0, D, true), 0u) << "zero width";
    // One pixel is 86400000 / 576 = 150000 ms, two and a half minutes; whole minutes leave 120000.
    EXPECT_EQ(s_F_n_TimeAt(1, 576, D, false), 120000u) << "150000 truncated to the minute";
    uint64_t s = 0, e = 0;
    // The drag runs backwards, so the ends are swapped, and the later one is stretched to the last
    // millisecond of its minute, 10:20:59.999.
    s_S_DragSelection(10 * 3600000 + 20 * 60000, 9 * 3600000 + 5 * 60000, s, e);
    EXPECT_EQ(s, 9u * 3600000 + 5 * 60000);
    EXPECT_EQ(e, 10u * 3600000 + 20 * 60000 + 59999);

    // A day of 25 hours in which hour 1 occurs twice. The time divided by 3600000 is the index:
    // 7200000 gives 2, whose label equals the one before it, while 3600000 gives 1, the first of
    // the pair.
    std::vector<unsigned> labels = {0, 1, 1};
    for (unsigned h = 2; h <= 23; ++h)
        labels.push_back(h);
    ASSERT_EQ(labels.size(), 25u);
    EXPECT_TRUE(s_F_b_IsSecondTime(labels, 7200000));
    EXPECT_FALSE(s_F_b_IsSecondTime(labels, 3600000));
    EXPECT_FALSE(s_F_b_IsSecondTime(labels, 0));
    EXPECT_FALSE(s_F_b_IsSecondTime(labels, 25 * 3600000ULL)) << "past the day";
    labels.pop_back();
    EXPECT_FALSE(s_F_b_IsSecondTime(labels, 7200000)) << "fewer than 25 hours";
}

namespace
{
class RecordListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_list.setColumnCount(2);
        m_list.setHeaderLabels({QStringLiteral("Camera"), QString()});
        m_list.setColumnWidth(0, 120);
        m_list.resize(900, 300);
        for (int i = 0; i < 3; ++i)
            AddRow(i, QStringLiteral("CH%1").arg(i + 1));
        m_list.m_S_SetHours(nullptr);
        m_list.show();
    }
    // The check state is set before the item joins the tree, so it raises no change signal. The
    // tree then owns the item, and the list makes the bar itself. The value row + 100 is what
    // sig_RowState later reports.
    QTreeWidgetItem *AddRow(int row, const QString &name)
    {
        auto *item = new QTreeWidgetItem({name, QString()});
        item->setCheckState(0, Qt::Unchecked);
        item->setData(0, Qt::UserRole, row + 100);
        m_list.insertTopLevelItem(row, item);
        return item;
    }

    CRecordTimeListCtrl m_list;
};
} // namespace

TEST_F(RecordListTest, DragOnOneBarSelectsForEveryRow)
{
    QSignalSpy spy(&m_list, &CRecordTimeListCtrl::sig_SelTime);
    CRecordTimeStateBar *bar = m_list.m_F_p_Bar(1);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->width(), 24 * 4 * 6);
    // 10:20 is x = 248 (576 px a day); 09:05 is x = 218.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(248, 5));
    QTest::mouseMove(bar, QPoint(218, 5));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(218, 5));
    uint64_t s = 0, e = 0;
    m_list.m_S_GetSelRange(s, e);
    EXPECT_EQ(s, 9u * 3600000 + 5 * 60000);
    EXPECT_EQ(e, 10u * 3600000 + 20 * 60000 + 59999);
    EXPECT_GE(spy.count(), 2);
    EXPECT_EQ(spy.last()[0].toLongLong(), -1);

    const QRgb sel = qRgb(150, 200, 255);
    // The drag was on row 1; rows 0 and 2 show that the selection is shared. Its end,
    // 10:20:59.999, lies at 248.4 px.
    for (int r : {0, 2})
    {
        const QImage img = QxTest::Grab(m_list.m_F_p_Bar(r));
        const QxTest::Extent ext = QxTest::RowExtent(img, 1, sel);
        EXPECT_EQ(ext.first, 218) << r;
        EXPECT_EQ(ext.last, 248) << r << ": the end rounds up to pixel 249, exclusive";
    }
}

TEST_F(RecordListTest, PeriodsPaintedInTheirLayers)
{
    CRecordTimeStateBar *bar = m_list.m_F_p_Bar(0);
    // One hour is 24 px, so red ends at column 23 and the two hours of layer 1 at 47. The second
    // period starts at hour 25 and stays in its layer with zero width.
    bar->m_S_AddTimeState(CRecordTimeStateBar::IDX_LAYER0, {{}, -5000, 3600000, RGB(255, 0, 0)});
    bar->m_S_AddTimeState(CRecordTimeStateBar::IDX_LAYER0, {{}, 90000000, 95000000, RGB(255, 0, 0)});
    bar->m_S_AddTimeState(CRecordTimeStateBar::IDX_LAYER1, {{}, 0, 7200000, RGB(0, 160, 0)});
    const QImage img = QxTest::Grab(bar);
    const int mid = bar->height() / 2;
    const QxTest::Extent red = QxTest::RowExtent(img, mid, qRgb(255, 0, 0));
    EXPECT_EQ(red.first, 0) << "from the left edge";
    EXPECT_EQ(red.last, 23);
    EXPECT_EQ(QxTest::RowExtent(img, 4, qRgb(0, 160, 0)).last, 47) << "layer 1 below the strip";
    EXPECT_EQ(QxTest::ColourAt(img, 10, mid), qRgb(255, 0, 0)) << "layer 0 over layer 1";
    EXPECT_EQ(bar->m_F_v_Layer(0)[1].rc.Width(), 0) << "after the day: nothing";
}

// The quarter-hour grid reaches across bars whose width is no whole multiple of its cells.
TEST_F(RecordListTest, GridSpansTheWholeBar)
{
    CRecordTimeStateBar *bar = m_list.m_F_p_Bar(0);
    ASSERT_NE(bar, nullptr);
    const QRgb grid = qRgb(200, 200, 200);
    // Cells of a whole number of pixels would fall short: at 300 px, 300 / 96 gives 3, and 96 x 3
    // = 288 leaves 12 columns bare.
    for (int w : {96 * 6, 150, 96 * 2 - 1, 300})
    {
        bar->resize(w, bar->height());
        const QImage img = QxTest::Grab(bar);
        const QxTest::Extent ext = QxTest::RowExtent(img, 0, grid);
        EXPECT_EQ(ext.first, 0) << w;
        EXPECT_EQ(ext.last, w - 1) << w;
        EXPECT_EQ(QxTest::ColourAt(img, w - 1, bar->height() / 2), grid) << w << ": the last cell's right edge";
    }
}

TEST_F(RecordListTest, ZoomButtonsAndDayLengths)
{
    for (int i = 0; i < 15; ++i)
        QTest::mouseClick(m_list.m_F_p_Plus(), Qt::LeftButton);
    EXPECT_EQ(m_list.m_F_n_CellWidth(), 96);
    EXPECT_EQ(m_list.columnWidth(1), 24 * 4 * 96);
    // The tree may lay out its item widgets only once events run, so the bar's width is waited
    // for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_list.m_F_p_Bar(0)->width() == 24 * 4 * 96; }, 2000))
        << "the bars follow the column";
    for (int i = 0; i < 20; ++i)
        QTest::mouseClick(m_list.m_F_p_Minus(), Qt::LeftButton);
    EXPECT_EQ(m_list.m_F_n_CellWidth(), 6);

    // A day of 23 hours, with hour 2 left out; at 6 px a cell the column shrinks to 552 px.
    std::vector<unsigned> labels;
    for (unsigned h = 0; h < 24; ++h)
        if (h != 2)
            labels.push_back(h);
    m_list.m_S_SetHours(&labels);
    EXPECT_EQ(m_list.m_F_n_GetHours(), 23);
    EXPECT_EQ(m_list.columnWidth(1), 23 * 4 * 6);
    EXPECT_EQ(m_list.m_F_n_GetMaxRange(), 23 * 3600000LL);

    labels = {0, 1, 1};
    for (unsigned h = 2; h <= 23; ++h)
        labels.push_back(h);
    m_list.m_S_SetHours(&labels);
    m_list.m_S_SetSelRange(7200000, 7300000);
    EXPECT_TRUE(m_list.m_F_b_IsSecondTime(CRecordTimeListCtrl::SEL_START));
    // The start moves to the first hour 1 while the end, 7300000 / 3600000 = 2, stays in the
    // second: each end is judged by itself.
    m_list.m_S_SetSelRange(3600000, 7300000);
    EXPECT_FALSE(m_list.m_F_b_IsSecondTime(CRecordTimeListCtrl::SEL_START));
    EXPECT_TRUE(m_list.m_F_b_IsSecondTime(CRecordTimeListCtrl::SEL_END));
}

TEST_F(RecordListTest, RowsKeepTheirBarsAndChecksFollowTheSelection)
{
    CRecordTimeStateBar *first = m_list.m_F_p_Bar(0);
    AddRow(1, QStringLiteral("new"));
    ASSERT_EQ(m_list.m_F_n_BarCount(), 4);
    EXPECT_EQ(m_list.m_F_p_Bar(0), first);
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(m_list.m_F_p_Bar(r)->m_F_n_GetItem(), r);
    EXPECT_EQ(m_list.itemWidget(m_list.topLevelItem(1), 1), m_list.m_F_p_Bar(1));

    QSignalSpy spy(&m_list, &CRecordTimeListCtrl::sig_RowState);
    m_list.topLevelItem(0)->setSelected(true);
    m_list.topLevelItem(2)->setSelected(true);
    m_list.topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(m_list.topLevelItem(2)->checkState(0), Qt::Checked) << "every selected row";
    EXPECT_EQ(m_list.m_F_n_GetCheckNum(), 2);
    // Two rows changed but one signal comes, with the UserRole value of the row whose box was set.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][1].toLongLong(), 100);

    m_list.topLevelItem(3)->setCheckState(0, Qt::Checked); // not selected: clears the selection
    EXPECT_TRUE(m_list.selectedItems().isEmpty());
    EXPECT_EQ(m_list.m_F_n_GetCheckNum(), 3);

    // takeTopLevelItem hands the item to the caller, hence the delete. Its bar must go too, and
    // the rows below it are renumbered.
    delete m_list.takeTopLevelItem(1);
    EXPECT_EQ(m_list.m_F_n_BarCount(), 3);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(m_list.m_F_p_Bar(r)->m_F_n_GetItem(), r);

    m_list.m_S_EnableToolTipCtrl();
    EXPECT_EQ(m_list.m_F_p_Bar(1)->toolTip(), QStringLiteral("CH2"));
}

TEST_F(RecordListTest, PositionToTime)
{
    uint64_t t = 1;
    // Positions count from the list's own edge, so the viewport's offset is added to the column's.
    // From there 288 of 576 px is 12 hours. Before the second call t still holds that noon value,
    // so the 0 expected left of the column must really be written.
    const int left = m_list.header()->sectionViewportPosition(1) + m_list.viewport()->x();
    m_list.m_S_ChangePosToTm(left + 288, t);
    EXPECT_EQ(t, 43200000u);
    m_list.m_S_ChangePosToTm(left - 5, t);
    EXPECT_EQ(t, 0u);
}
