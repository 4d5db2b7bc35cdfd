// States of the record timeline list: days of 23, 24 and 25 hours with periods and a selection.
#include "gui/screens/QxScreens.h"
#include "gui/timeline/CRecordTimeListCtrl.h"
#include "gui/timeline/CRecordTimeStateBar.h"

#include <QCoreApplication>

namespace
{
std::unique_ptr<QWidget> MakeTimeline(int hours, int zoomSteps)
{
    auto pList = std::make_unique<CRecordTimeListCtrl>();
    pList->setColumnCount(2);
    pList->setHeaderLabels({QStringLiteral("Camera"), QString()});
    pList->setColumnWidth(0, 110);
    // Each hour gets 4 * 6 = 24 px, and 130 covers the 110 px camera column with 20 to spare: 682
    // for 23 hours, 706 for 24 and 730 for 25.
    pList->resize(hours * 4 * 6 + 130 + zoomSteps * 0, 170);
    std::vector<unsigned> labels;
    // These are the clock hours of a day on which the clock changes. With 23 hours the labels run
    // 0, 1, 3, and with 25 they run 0, 1, 1, 2, so their number equals hours in each case.
    for (unsigned h = 0; h < 24; ++h)
    {
        if (hours == 23 && h == 2)
            continue;
        labels.push_back(h);
        if (hours == 25 && h == 1)
            labels.push_back(1); // the repeated hour
    }
    pList->m_S_SetHours(&labels);
    for (int r = 0; r < 4; ++r)
    {
        auto *item = new QTreeWidgetItem({QStringLiteral("CH%1 Lobby").arg(r + 1), QString()});
        item->setCheckState(0, r % 2 == 0 ? Qt::Checked : Qt::Unchecked);
        pList->addTopLevelItem(item);
    }
    for (int i = 0; i < zoomSteps; ++i)
        pList->m_S_IncreaseWidth();
    pList->show();
    // The rows are added and the list is shown and given its events before the bars are asked for
    // below.
    QCoreApplication::processEvents();
    const int64_t h = 3600000;
    const COLORREF continuous = RGB(0, 160, 0), motion = RGB(230, 120, 0), event = RGB(200, 0, 0);
    for (int r = 0; r < 4; ++r)
    {
        CRecordTimeStateBar *bar = pList->m_F_p_Bar(r);
        // The first period starts five seconds before the day and the third ends an hour after it,
        // so both edges have to be clipped. Each row shifts the limits by an hour: the first
        // period ends at 6 h in row 0 and 9 h in row 3.
        bar->m_S_AddTimeState(CRecordTimeStateBar::IDX_LAYER0, {{}, -5000, (6 + r) * h, continuous});
        bar->m_S_AddTimeState(CRecordTimeStateBar::IDX_LAYER0, {{}, (8 + r) * h, (11 + r) * h + 1800000, motion});
        bar->m_S_AddTimeState(CRecordTimeStateBar::IDX_LAYER0, {{}, (13 + r) * h, (hours + 1) * h, event});
        // The second layer lies within the first period of each row, so the picture shows how the
        // two layers share the bar.
        bar->m_S_AddTimeState(CRecordTimeStateBar::IDX_LAYER1, {{}, 2 * h, 4 * h, RGB(190, 190, 240)});
    }
    // The end is the last millisecond of its minute: 9:05:00.000 to 10:20:59.999.
    pList->m_S_SetSelRange(9 * h + 5 * 60000, 10 * h + 20 * 60000 + 59999);
    return pList;
}

[[maybe_unused]] const bool vs_bAdded = [] {
    QxScreens::Add("CRecordTimeListCtrl", "day-23", [](const QString &) { return MakeTimeline(23, 0); });
    QxScreens::Add("CRecordTimeListCtrl", "day-24", [](const QString &) { return MakeTimeline(24, 0); });
    QxScreens::Add("CRecordTimeListCtrl", "day-25", [](const QString &) { return MakeTimeline(25, 0); });
    QxScreens::Add("CRecordTimeListCtrl", "day-24-wider", [](const QString &) { return MakeTimeline(24, 1); });
    return true;
}();
} // namespace
