// States of the schedule time bars: a week being edited and a week in selection mode.
#include "gui/schedule/CSchTimeStateBar.h"
#include "gui/schedule/CSchTimeStateWnd.h"
#include "gui/screens/QxScreens.h"

#include <QLabel>
#include <QTest>

namespace
{
std::unique_ptr<QWidget> MakeWeek(bool selMode)
{
    // One hour in milliseconds, the unit of the times below.
    constexpr uint64_t H = 3600000;
    auto pHost = std::make_unique<QWidget>();
    // Seven rows of 32 plus a margin give 234; the last bar runs from 5 + 6 * 32 = 197 to 227.
    pHost->resize(1060, 7 * 32 + 10);
    const char *days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::vector<CSchTimeStateBar *> bars;
    for (int d = 0; d < 7; ++d)
    {
        auto *label = new QLabel(QString::fromLatin1(days[d]), pHost.get());
        label->setGeometry(8, 5 + d * 32, 80, 30);
        auto *bar = new CSchTimeStateBar(selMode);
        // The bar is 960 px wide, so a full day takes about 40 px an hour. The click points
        // further down depend on this width.
        bar->Create(CRect(90, 5 + d * 32, 1050, 35 + d * 32), pHost.get(), 0xFFFF);
        bar->m_S_SetItem(d);
        bar->m_F_n_AddTimeState({nullptr, 0, 7 * H, RGB(0, 150, 0)});
        // The start moves with the row, 8, 9 or 10 o'clock, so Monday (d = 1) gets 9:00 to 18:00.
        // This is the second state added, the one asked for as index 1 later.
        bar->m_F_n_AddTimeState({nullptr, (8 + d % 3) * H, 18 * H, RGB(230, 140, 0)});
        if (d % 2 == 0)
            bar->m_F_n_AddTimeState({nullptr, 20 * H, 20 * H + 5 * 60000, RGB(200, 0, 0)}); // a short one
        bars.push_back(bar);
    }
    pHost->show();
    CSchTimeStateBar::m_S_InitSTS(bars[0]);
    if (selMode)
    {
        // The range belongs to the class and not to one bar, so each week sets its own, here 6:00
        // to 9:30; the editing week passes 0, 0 so as not to show an earlier one.
        CSchTimeStateBar::m_S_SetSelRange(6 * H, 9 * H + 30 * 60000);
        return pHost;
    }
    CSchTimeStateBar::m_S_SetSelRange(0, 0);
    // Block of Monday selected; a new range drawn on Wednesday evening.
    QTest::mousePress(bars[3], Qt::LeftButton, {}, QPoint(780, 15));
    QTest::mouseRelease(bars[3], Qt::LeftButton, {}, QPoint(900, 15));
    CSchTimeStateBar::TIME_STATE st;
    // The states were added with a null window; the copy read back supplies the one to click.
    bars[1]->m_F_n_GetTimeState(1, st);
    QTest::mousePress(st.pWnd, Qt::LeftButton, {}, QPoint(20, 7));
    QTest::mouseRelease(st.pWnd, Qt::LeftButton, {}, QPoint(20, 7));
    return pHost;
}

[[maybe_unused]] const bool vs_bAdded = [] {
    QxScreens::Add("CSchTimeStateBar", "week-editing", [](const QString &) { return MakeWeek(false); });
    QxScreens::Add("CSchTimeStateBar", "week-selection", [](const QString &) { return MakeWeek(true); });
    return true;
}();
} // namespace
