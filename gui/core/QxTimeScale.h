#pragma once

#include <QFontMetrics>
#include <QPainter>
#include <QRect>
#include <QString>

#include <algorithm>
#include <vector>

// The hour scale of a time column's header: a tick every quarter hour, a longer one with the
// hour's label at every full hour. Labels are the clock hours of the day (23, 24 or 25).
namespace QxTimeScale
{
inline void s_S_Draw(QPainter *pl_pDC, const QRect &vl_rc, const std::vector<unsigned> &vl_vLabels)
{
    const int nCells = int(vl_vLabels.size()) * 4;
    const int nStep = nCells > 0 ? vl_rc.width() / nCells : 0;
    const int h = vl_rc.height();
    // Labels start just right of their hour's tick and below the quarter ticks, which are
    // shortened where the header is too low for both.
    const int nDigits = pl_pDC->fontMetrics().tightBoundingRect(QStringLiteral("0123456789")).height();
    int nQuarter = h / 4;
    int nBase = nQuarter + 1 + nDigits;
    if (nBase > h - 1)
    {
        nQuarter = std::max(1, nQuarter - (nBase - (h - 1)));
        nBase = std::min(h - 1, nQuarter + 1 + nDigits);
    }
    for (int i = 0; i < nCells && nStep > 0; ++i)
    {
        const int x = vl_rc.left() + i * nStep;
        if (i % 4 == 0)
        {
            pl_pDC->drawLine(x, 0, x, h / 2);
            pl_pDC->drawText(QPoint(x + 2, nBase), QString::number(vl_vLabels[size_t(i / 4)]));
        }
        else
            pl_pDC->drawLine(x, 0, x, nQuarter);
    }
}
} // namespace QxTimeScale
