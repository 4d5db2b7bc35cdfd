/*
 * Checks the list control with its own cell records, covering columns, sorting, colours, cell
 * boxes and bad arguments. Each test fills a list through a helper or by hand, columns before rows
 * because a row needs at least one column. Tests that click or read pixels call Show first and
 * then use the header or viewport directly. Results are read back from the cells, from the
 * header's records and from signals, so that rows and header are seen to stay in step.
 */
#include "gui/list/CListCtrlEx.h"

#include "gui/tests/ListFixtures.h"
#include "testkit/QxGuiTest.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace ListFixtures;

namespace
{
// Cell backgrounds as painted: no colour set, and selected.
const QRgb vs_white = qRgb(255, 255, 255), vs_selected = qRgb(180, 200, 255);

QStringList Column(const CListCtrlEx &list, int vl_nCol)
{
    QStringList out;
    // Reads from top to bottom in the current order, so the result shows how the rows were sorted.
    for (int i = 0; i < list.GetItemCount(); ++i)
        out << list.GetItemText(i, vl_nCol);
    return out;
}

// Rows: name (narrow: every name is cut to the same "abc...") and a number column.
void FillSortRows(CListCtrlEx &list)
{
    list.InsertColumn(0, QStringLiteral("Name"), 0, 40);
    list.InsertColumn(1, QStringLiteral("No"), 0, 80);
    // The rows are B-2, C-1 and A-3. Sorting by name therefore gives 3, 2, 1, which differs from
    // both the insertion order and the order by number.
    const char *names[] = {"abcdefgB", "abcdefgC", "abcdefgA"};
    const char *nums[] = {"2", "1", "3"};
    for (int i = 0; i < 3; ++i)
    {
        list.InsertItem(i, QString::fromLatin1(names[i]));
        list.SetItemText(i, 1, QString::fromLatin1(nums[i]));
    }
}

// A list with a check-box column 1 and two rows.
void FillBoxRows(CListCtrlEx &list)
{
    list.InsertColumn(0, QStringLiteral("Name"), 0, 120);
    list.InsertColumn(1, QStringLiteral("On"), 0, 80, -1, true);
    list.InsertItem(0, QStringLiteral("one"));
    list.InsertItem(1, QStringLiteral("two"));
}
} // namespace

TEST(ListCtrlEx, ColumnsAreOnlyAppended)
{
    CListCtrlEx list;
    EXPECT_EQ(list.InsertItem(0, QStringLiteral("no columns")), -1);
    EXPECT_EQ(list.InsertColumn(0, QStringLiteral("A"), 0, 50), 0);
    EXPECT_EQ(list.InsertColumn(1, QStringLiteral("B"), 0, 50), 1);
    // An existing position is refused with -1, with or without a box, and the header gains no
    // record.
    EXPECT_EQ(list.InsertColumn(0, QStringLiteral("X"), 0, 50), -1);
    EXPECT_EQ(list.InsertColumn(1, QStringLiteral("X"), 0, 50, -1, true), -1);
    EXPECT_EQ(list.m_F_n_ColumnCount(), 2);
    EXPECT_EQ(list.m_F_p_Header()->m_F_n_RecordCount(), 2);
    EXPECT_EQ(list.m_F_p_Header()->m_F_p_Record(1)->vm_sText, QStringLiteral("B"));
    EXPECT_EQ(list.InsertColumn(7, QStringLiteral("C"), 0, 50), 2) << "a later position appends";
}

TEST(ListCtrlEx, CheckBoxStyleGivesColumnZeroABox)
{
    for (bool bStyle : {false, true})
    {
        CListCtrlEx list;
        // The style is set before the columns are inserted. Column 0 then gets a box without
        // asking for one, and column 1 does not.
        if (bStyle)
            list.SetExtendedStyle(CListCtrlEx::vs_nExCheckBoxes);
        list.InsertColumn(0, QStringLiteral("A"), 0, 50);
        list.InsertColumn(1, QStringLiteral("B"), 0, 50);
        list.InsertItem(0, QStringLiteral("r"));
        EXPECT_EQ(list.m_F_p_Header()->m_F_n_GetHeaderColumnCheckBoxState(0), bStyle ? 0 : -1);
        // The call returns 1 when a box was set and 0 when the cell has none.
        EXPECT_EQ(list.SetCheck(0, 0, true), bStyle ? 1 : 0);
        EXPECT_EQ(list.GetCheck(0, 0), bStyle);
        EXPECT_EQ(list.SetCheck(0, 1, true), 0) << "column 1 has no box";
        EXPECT_FALSE(list.GetCheck(0, 1));
    }
}

TEST(ListCtrlEx, SortOrderOverThreeClicks)
{
    CListCtrlEx list;
    FillSortRows(list);
    Show(&list);
    QHeaderView *pHead = list.m_F_p_Header();
    ASSERT_TRUE(pHead->sectionsClickable());
    // The test clicks pHead, so it must be the header the tree really uses, visible and open to
    // clicks.
    ASSERT_EQ(list.header(), pHead);
    ASSERT_TRUE(pHead->isVisible());
    struct
    {
        int col;
        bool ascending;
        QStringList numbers;
    } steps[] = {
        {0, true, {"3", "2", "1"}},  // full names A, B, C although all show "abc..."
        {0, false, {"1", "2", "3"}}, // same column again: descending
        {1, true, {"1", "2", "3"}},  // another column: ascending
    };
    for (const auto &s : steps)
    {
        ClickSection(pHead, s.col);
        EXPECT_EQ(list.m_F_n_SortColumn(), s.col);
        EXPECT_EQ(list.m_F_b_SortAscending(), s.ascending);
        EXPECT_EQ(Column(list, 1), s.numbers) << "after a click on column " << s.col;
    }
    // After the last sort the top row has number 1, whose name ends in C. The cell record must
    // have moved with the visible text.
    EXPECT_EQ(list.m_F_p_Cell(0, 0)->vm_sText, QStringLiteral("abcdefgC")) << "cells move with their rows";
}

TEST(ListCtrlEx, SortReceiverGetsTheClick)
{
    CListCtrlEx list;
    FillSortRows(list);
    QObject receiver;
    // With a receiver set, a header click is handed over as receiver, command number and column,
    // and the list does not sort by itself.
    list.m_S_SetSortCommand(&receiver, 2000);
    QSignalSpy spy(&list, &CListCtrlEx::sig_SortCommand);
    Show(&list);
    ClickSection(list.m_F_p_Header(), 1);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].value<QObject *>(), &receiver);
    EXPECT_EQ(spy[0][1].toInt(), 2000);
    EXPECT_EQ(spy[0][2].toInt(), 1);
    EXPECT_EQ(Column(list, 1), QStringList({"2", "1", "3"})) << "nothing sorted";
}

TEST(ListCtrlEx, RowPixels)
{
    CListCtrlEx list;
    // The items have empty texts, so the middle of a cell shows its background and no letters.
    list.InsertColumn(0, QStringLiteral("A"), 0, 100);
    list.InsertColumn(1, QStringLiteral("B"), 0, 100);
    for (int i = 0; i < 4; ++i)
        list.InsertItem(i, QString());
    list.m_S_SetItemColor(0, 0, false);                 // 0 paints white
    list.m_S_SetItemColor(1, RGB(0, 128, 0), false);
    list.m_S_SetSubItemColor(2, 1, RGB(0, 0, 200), false);
    // Row 3 has a row colour, a cell colour and the selection at once. Row 2 has a cell colour
    // alone, which must not spread to column 0.
    list.m_S_SetItemColor(3, RGB(0, 128, 0), false);
    list.m_S_SetSubItemColor(3, 1, RGB(0, 0, 200), false);
    list.topLevelItem(3)->setSelected(true);
    Show(&list);
    const QImage img = QxTest::Grab(list.viewport());
    auto at = [&](int nItem, int nCol) {
        CRect rc;
        // The rectangle is checked as well, since a refused cell would leave rc unusable for the
        // sample.
        EXPECT_TRUE(list.GetSubItemRect(nItem, nCol, 0, rc));
        return QxTest::ColourAt(img, (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    };
    EXPECT_EQ(at(0, 0), vs_white);
    EXPECT_EQ(at(1, 1), qRgb(0, 128, 0));
    EXPECT_EQ(at(2, 0), vs_white);
    EXPECT_EQ(at(2, 1), qRgb(0, 0, 200));
    EXPECT_EQ(at(3, 0), vs_selected);
    EXPECT_EQ(at(3, 1), vs_selected) << "selection covers row and cell colours";
}

TEST(ListCtrlEx, CellBoxClicks)
{
    CListCtrlEx list;
    FillBoxRows(list);
    list.SetItemText(1, 1, true, QStringLiteral("x"));
    QSignalSpy spy(&list, &CListCtrlEx::sig_CellCheck);
    Show(&list);
    CRect rc;
    ASSERT_TRUE(list.GetSubItemRect(0, 1, 0, rc));
    // The box is 13 pixels high and centred in the row. For a row from 0 to 20 the middle is 10,
    // so the box starts at 4 and ends at 16.
    const int nTop = rc.top + (rc.bottom - rc.top) / 2 - 6;

    // Painted: the box frame grey, the unchecked inside white, the checked row's tick.
    const QImage img = QxTest::Grab(list.viewport());
    EXPECT_EQ(QxTest::ColourAt(img, rc.left + 4, nTop), qRgb(112, 112, 112));
    EXPECT_EQ(QxTest::ColourAt(img, rc.left + 10, nTop + 6), vs_white);

    // Beside the box (one pixel right of the hit box): only selection.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rc.left + 17, nTop + 6));
    Pump();
    EXPECT_FALSE(list.GetCheck(0, 1));
    EXPECT_TRUE(list.topLevelItem(0)->isSelected());
    EXPECT_EQ(spy.count(), 0);

    // Inside: toggled and posted with the column and the new state.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rc.left + 16, nTop + 12));
    EXPECT_EQ(spy.count(), 0) << "posted, not sent";
    // The state change is reported through the event queue, so the signal appears after this call.
    Pump();
    EXPECT_TRUE(list.GetCheck(0, 1));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toInt(), 1);
    EXPECT_EQ(spy[0][1].toInt(), 1);

    // A disabled column's boxes do not toggle.
    list.m_S_SetColumnCheckBoxEnable(1, false);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rc.left + 8, nTop + 6));
    Pump();
    EXPECT_TRUE(list.GetCheck(0, 1));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(list.m_F_p_Header()->m_F_b_GetColumnCheckBoxEnable(1));
}

TEST(ListCtrlEx, ItemDataAndColumnChangesWithRows)
{
    CListCtrlEx list;
    FillBoxRows(list);
    // Uses the full 64 bits with the top bit set, so any narrowing or sign change would show.
    EXPECT_EQ(list.SetItemData(1, 0xFEDCBA9876543210ULL), 1);
    EXPECT_EQ(list.GetItemData(1), 0xFEDCBA9876543210ULL);
    EXPECT_EQ(list.GetItemData(0), 0u);

    // A column added with rows present reaches every row's cells.
    EXPECT_EQ(list.InsertColumn(2, QStringLiteral("Late"), 0, 60, -1, true), 2);
    EXPECT_EQ(list.SetItemText(0, 2, true, QStringLiteral("late")), 1);
    EXPECT_TRUE(list.GetCheck(0, 2));
    // Row 1 was never touched in the new column, yet it has a cell with an unchecked box.
    EXPECT_EQ(list.m_F_p_Cell(1, 2)->vm_nCheckState, 0);

    // Removing the middle column moves the later one left in rows and header.
    EXPECT_EQ(list.DeleteColumn(1), 1);
    EXPECT_EQ(list.m_F_n_ColumnCount(), 2);
    EXPECT_EQ(list.GetItemText(0, 1), QStringLiteral("late"));
    EXPECT_TRUE(list.GetCheck(0, 1));
    EXPECT_EQ(list.m_F_p_Cell(0, 2), nullptr);
    // The stored column number has to drop from 2 to 1 together with the record's place.
    EXPECT_EQ(list.m_F_p_Header()->m_F_p_Record(1)->vm_nColumn, 1);
    EXPECT_EQ(list.m_F_p_Header()->m_F_p_Record(1)->vm_sText, QStringLiteral("Late"));
    EXPECT_EQ(list.GetItemData(1), 0xFEDCBA9876543210ULL);

    EXPECT_EQ(list.DeleteItem(0), 1);
    EXPECT_EQ(list.GetItemCount(), 1);
    // The data belongs to the row, so it moves up to index 0 when the row above is deleted.
    EXPECT_EQ(list.GetItemData(0), 0xFEDCBA9876543210ULL);
    EXPECT_EQ(list.DeleteAllItems(), 1);
    EXPECT_EQ(list.GetItemCount(), 0);
}

TEST(ListCtrlEx, BadRowsAndColumnsAreRefused)
{
    CListCtrlEx list;
    FillBoxRows(list);
    // A row added by other means has no cells.
    list.addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("native")}));
    const int nNative = 2;
    CRect rc;
    // Rows below and past the range, columns below, just past and far past it, then both columns
    // of the row without cells.
    for (auto [item, col] : {std::pair{-1, 0}, {2000, 0}, {0, -1}, {0, 2}, {0, 99}, {nNative, 0}, {nNative, 1}})
    {
        const bool bRowOk = item >= 0 && item < 3;
        const bool bColOk = col >= 0 && col < 2;
        SCOPED_TRACE(testing::Message() << "item " << item << " column " << col);
        // Text can be set on the row without cells, because the native item holds it. Checks and
        // item data need a record and are refused there.
        EXPECT_EQ(list.SetItemText(item, col, QStringLiteral("x")), bRowOk && bColOk ? 1 : 0);
        // None of the listed pairs names a cell with a box, so the expected value is 0 throughout.
        EXPECT_EQ(list.SetCheck(item, col, true), 0 + (item == 0 && col == 1));
        EXPECT_EQ(list.GetCheck(item, col), item == 0 && col == 1);
        EXPECT_EQ(list.GetSubItemRect(item, col, 0, rc), bRowOk && bColOk ? 1 : 0);
        // These setters return nothing; the test requires that they leave the list usable.
        list.m_S_SetSubItemColor(item, col, RGB(1, 2, 3), true);
        list.m_S_SetSubItemFont(item, col, true, RGB(1, 2, 3));
        if (!bRowOk || item == nNative)
        {
            EXPECT_EQ(list.SetItemData(item, 5), 0);
            EXPECT_EQ(list.GetItemData(item), 0u);
            list.m_S_SetItemColor(item, RGB(1, 2, 3), true);
        }
        EXPECT_EQ(list.m_F_p_Cell(item, col) != nullptr, item == 0 && bColOk);
        // Deletion is tried with bad indexes only, since a valid one would remove what the later
        // passes need.
        if (!bColOk)
        {
            EXPECT_EQ(list.DeleteColumn(col), 0);
        }
        if (!bRowOk)
        {
            EXPECT_EQ(list.DeleteItem(item), 0);
        }
    }
    EXPECT_EQ(list.InsertItem(-1, QStringLiteral("x")), -1);
    list.m_S_SetColumnText(-1, QStringLiteral("x"));
    list.m_S_SetColumnText(40, QStringLiteral("x"));
    list.m_S_SetColumnCheckBoxEnable(40, true);
    list.OnChangeAllCheckBoxStatus(40, 1);
    // WPARAM is unsigned, so -1 arrives as a huge column number and must be refused like 40.
    list.OnChangeAllCheckBoxStatus(WPARAM(-1), 1);
    Show(&list); // the row without cells is not drawn, nothing crashes
    // The two filled rows and the native one are still there, so no refused call added or removed
    // anything.
    EXPECT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.m_F_n_ColumnCount(), 2);
}
