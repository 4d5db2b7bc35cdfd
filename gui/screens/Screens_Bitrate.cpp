// States of the bitrate log chart.
#include "gui/chart/CBitrateLogView.h"
#include "gui/screens/QxScreens.h"

#include <QPushButton>

#include <cmath>

namespace
{
std::unique_ptr<QWidget> MakeChart(int zoom)
{
    auto pHost = std::make_unique<QWidget>();
    pHost->resize(640, 300);
    auto *pView = new CBitrateLogView;
    pView->m_S_Create(pHost.get(), 1);
    pView->setGeometry(0, 0, 640, 300);
    pView->m_S_SetCellBaseWidth(5);
    pView->m_S_SetMaxBitrate(800);
    pView->m_S_SetDayInfo(24, nullptr, 1791331200000ULL); // a UTC day
    for (UINT m = 0; m < 1440; ++m)
    {
        // Recording by day with a gap at night and a peak at noon.
        if (m >= 60 && m < 300)
            continue;
        const UINT v = UINT(250 + 200 * std::sin(m / 90.0) + (m >= 700 && m < 760 ? 400 : 0));
        pView->m_S_SetBitrate(m, v, RGB(0, 0, 255));
    }
    pHost->show();
    for (int i = 1; i < zoom; ++i)
        pView->OnBnClickedPlus();
    return pHost;
}

[[maybe_unused]] const bool vs_bAdded = [] {
    QxScreens::Add("CBitrateLogView", "zoom-1", [](const QString &) { return MakeChart(1); });
    QxScreens::Add("CBitrateLogView", "zoom-10", [](const QString &) { return MakeChart(10); });
    return true;
}();
} // namespace
