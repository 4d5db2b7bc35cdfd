/*
 * Checks which months the calendar's six-week grid touches and how one bit mask per month turns
 * into bold dates. The range call gives the first visible day and the number of months, and that
 * number is how many masks the setter expects. Bold is checked through each date's text format.
 */
#include "gui/date/CMonthCalCtrlNoMouseWheel.h"

#include "testkit/QxGuiTest.h"

#include <QTableView>
#include <QTextCharFormat>

#include <gtest/gtest.h>

namespace MonthCalDayStateTests
{
bool Bold(const CMonthCalCtrlNoMouseWheel &cal, QDate d)
{
    return cal.dateTextFormat(d).fontWeight() == QFont::Bold;
}

// The first cell of the grid as the calendar itself draws it.
QString FirstCellText(CMonthCalCtrlNoMouseWheel &cal)
{
    // With both headers off, model index 0, 0 is a day and not a weekday name or a week number.
    cal.setHorizontalHeaderFormat(QCalendarWidget::NoHorizontalHeader);
    cal.setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    auto *view = cal.findChild<QTableView *>();
    return view ? view->model()->data(view->model()->index(0, 0)).toString() : QString();
}

TEST(MonthCalDayState, RangeMatchesTheGridTheCalendarDraws)
{
    // A month that begins on the first column still gets a full week before it: 1 September 2025
    // is a Monday, yet the grid starts on 25 August.
    const struct
    {
        int year, month;
        Qt::DayOfWeek firstDay;
        QDate wantFirst;
    } cases[] = {
        {2025, 3, Qt::Monday, QDate(2025, 2, 24)},
        {2025, 9, Qt::Monday, QDate(2025, 8, 25)}, // the 1st on the first column
        {2025, 6, Qt::Sunday, QDate(2025, 5, 25)},
        {2026, 2, Qt::Sunday, QDate(2026, 1, 25)}, // February of 28 days from a Sunday
    };
    for (const auto &c : cases)
    {
        CMonthCalCtrlNoMouseWheel cal;
        cal.setFirstDayOfWeek(c.firstDay);
        cal.setCurrentPage(c.year, c.month);
        QDate first;
        const int n = cal.m_F_n_GetMonthRange(first);
        EXPECT_EQ(first, c.wantFirst) << c.year << "-" << c.month;
        // The grid has 42 cells, so addDays(41) is the last one. 24 February 2025 plus 41 days is
        // 6 April, which makes three months.
        EXPECT_EQ(n, first.addDays(41).month() == c.month ? 2 : 3) << c.year << "-" << c.month;
        EXPECT_EQ(FirstCellText(cal), QString::number(c.wantFirst.day())) << c.year << "-" << c.month;
    }
}

TEST(MonthCalDayState, StatesBoldTheirDaysAndReplaceEarlierOnes)
{
    CMonthCalCtrlNoMouseWheel cal;
    cal.setFirstDayOfWeek(Qt::Monday);
    cal.setCurrentPage(2025, 3);
    QDate first;
    ASSERT_EQ(cal.m_F_n_GetMonthRange(first), 3);
    // Bit n - 1 stands for day n, so bits 9 and 30 are the 10th and the 31st. The masks run in
    // grid order: February, March, April.
    const uint32_t states[3] = {0, (1u << 9) | (1u << 30), 0};
    ASSERT_TRUE(cal.m_F_b_SetDayState(3, states));
    EXPECT_TRUE(Bold(cal, QDate(2025, 3, 10)));
    EXPECT_TRUE(Bold(cal, QDate(2025, 3, 31)));
    EXPECT_FALSE(Bold(cal, QDate(2025, 3, 11)));
    EXPECT_FALSE(Bold(cal, QDate(2025, 2, 10)));

    const uint32_t next[3] = {1u << 27, 1u << 0, 0};
    ASSERT_TRUE(cal.m_F_b_SetDayState(3, next));
    EXPECT_FALSE(Bold(cal, QDate(2025, 3, 10)));
    EXPECT_TRUE(Bold(cal, QDate(2025, 3, 1)));
    EXPECT_TRUE(Bold(cal, QDate(2025, 2, 28)));

    // A wrong count or a null pointer is refused and leaves the earlier bold days in place.
    EXPECT_FALSE(cal.m_F_b_SetDayState(2, next));
    EXPECT_FALSE(cal.m_F_b_SetDayState(3, nullptr));
    EXPECT_TRUE(Bold(cal, QDate(2025, 3, 1)));
}
}
