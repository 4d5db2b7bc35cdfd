// The statistics page's two charts: grouped in/out bars and the occupancy line.
#include "console/setup/CAISetup_PeopleCount.h"

#include "console/setup/PeopleCountMath.h"

#include <QPainter>

#include <algorithm>

namespace AISetupPeopleCountChart
{
    // The two bar colours also draw the legend squares and the number above each bar, so a reader
    // can match a count to its series without the legend.
    const QColor kIn(54, 162, 235);
    const QColor kOut(255, 99, 132);
    const QColor kOcc(75, 192, 192);
    const QColor kTitle(50, 50, 50);
    const QColor kLegend(80, 80, 80);
    const QColor kGridText(120, 120, 120);
    const QColor kGrid(220, 220, 220);
    const QColor kAxis(100, 100, 100);
    const QColor kValue(60, 60, 60);

    // Point sizes such as 8.5 are fractional and QFont's constructor takes only whole points, so
    // the size goes in through setPointSizeF.
    QFont Font(const char *pl_szFace, double vl_fPoints)
    {
        QFont f(QString::fromLatin1(pl_szFace));
        f.setPointSizeF(vl_fPoints);
        return f;
    }

    // Windows-style rectangle to Qt's.
    QRect R(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }

    // The right and bottom of the rectangle lie one past the last pixel, hence the - 1 on those
    // edges. Grey on the top and left with white on the other two gives a sunken look. The white
    // pair is drawn last and so owns the two corners it shares with the grey pair.
    void Frame(QPainter &dc, const CRect &rc)
    {
        dc.fillRect(rc.ToQRect(), Qt::white);
        dc.setPen(QColor(160, 160, 160));
        dc.drawLine(rc.left, rc.top, rc.right - 1, rc.top);
        dc.drawLine(rc.left, rc.top, rc.left, rc.bottom - 1);
        dc.setPen(Qt::white);
        dc.drawLine(rc.left, rc.bottom - 1, rc.right - 1, rc.bottom - 1);
        dc.drawLine(rc.right - 1, rc.top, rc.right - 1, rc.bottom - 1);
    }

    // Dotted grid lines with their values; labels right-aligned before vl_nLabelRight.
    void Grid(QPainter &dc, const CRect &frame, const CRect &plot, const PeopleCountChart::stDef_Scale &sc,
              int vl_nLabelRight)
    {
        dc.setFont(Font("Arial", 8.5));
        // One line more than there are intervals, counted down from the top. With a top of 20, a
        // step of 5 and four intervals, the labels read 20, 15, 10, 5 and 0.
        for (int i = 0; i <= sc.nIntervals; ++i)
        {
            const int y = PeopleCountChart::s_F_n_GridY(plot, i, sc.nIntervals);
            dc.setPen(QPen(kGrid, 1, Qt::DotLine));
            dc.drawLine(plot.left, y, plot.right, y);
            dc.setPen(kGridText);
            dc.drawText(R(frame.left, y - 9, vl_nLabelRight, y + 9), Qt::AlignRight | Qt::AlignVCenter,
                        QString::number(sc.nTop - i * sc.nStep));
        }
    }

    // The width w has to be the slot width used for the bars or points, or the labels drift away
    // from them. The labels array needs at least n entries.
    void SlotLabels(QPainter &dc, const CRect &frame, const CRect &plot, int w, int n, const QString *labels)
    {
        dc.setFont(Font("Arial", 8.5));
        dc.setPen(kLegend);
        for (int i = 0; i < n; ++i)
            dc.drawText(R(plot.left + i * w, plot.bottom + 2, plot.left + (i + 1) * w, frame.bottom - 2),
                        Qt::AlignHCenter | Qt::AlignTop, labels[i]);
    }
}

using namespace AISetupPeopleCountChart;

void CAISetup_PeopleCount::m_S_DrawInOutChart(QPainter &vl_dc, const CRect &vl_rcFrame, const int *pl_nIn,
                                             const int *pl_nOut, int vl_nCount, const QString *pl_sLabels) const
{
    // With no points nothing is painted at all, not even the frame, and the painter is left before
    // save() so that no restore() is owed.
    if (vl_nCount <= 0)
        return;
    vl_dc.save();
    vl_dc.setBackgroundMode(Qt::TransparentMode);
    const CRect &f = vl_rcFrame;
    Frame(vl_dc, f);
    const CRect plot = PeopleCountChart::s_F_rc_Plot(f);
    vl_dc.setFont(Font("Microsoft JhengHei", 9));
    vl_dc.setPen(kTitle);
    // The title's box ends 100 pixels before the right edge, where the legend starts, so the two
    // can't overlap.
    vl_dc.drawText(R(f.left, f.top + 2, f.right - 100, f.top + 22), Qt::AlignCenter,
                   QStringLiteral("%1 / %2").arg(QStringLiteral("In"), QStringLiteral("Out")));
    vl_dc.setFont(Font("Arial", 7));
    vl_dc.fillRect(QRect(f.right - 100, f.top + 6, 10, 10), kIn);
    vl_dc.setPen(kLegend);
    vl_dc.drawText(R(f.right - 87, f.top + 4, f.right - 50, f.top + 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("In"));
    vl_dc.fillRect(QRect(f.right - 55, f.top + 6, 10, 10), kOut);
    vl_dc.drawText(R(f.right - 42, f.top + 4, f.right - 5, f.top + 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Out"));
    // One maximum over both series puts the in and out bars on the same scale, so their heights
    // can be compared. Starting at 0 gives a period without counts a maximum of 0.
    int mx = 0;
    for (int i = 0; i < vl_nCount; ++i)
        mx = std::max({mx, pl_nIn[i], pl_nOut[i]});
    const PeopleCountChart::stDef_Scale sc = PeopleCountChart::s_F_st_Scale(mx, 0);
    Grid(vl_dc, f, plot, sc, plot.left - 3);
    vl_dc.setPen(QPen(kAxis, 1));
    vl_dc.drawLine(plot.left, plot.top, plot.left, plot.bottom);
    vl_dc.drawLine(plot.left, plot.bottom, plot.right, plot.bottom);
    const int w = PeopleCountChart::s_F_n_SlotWidth(plot, vl_nCount);
    const int b = PeopleCountChart::s_F_n_BarWidth(w);
    vl_dc.setFont(Font("Arial", 8.5));
    for (int i = 0; i < vl_nCount; ++i)
    {
        // The two bars of a slot meet at its centre. With a centre of 100 and a bar width of 10,
        // in covers 90 to 100 and out covers 100 to 110.
        const int x = PeopleCountChart::s_F_n_SlotCentre(plot, w, i);
        const int hIn = PeopleCountChart::s_F_n_BarHeight(pl_nIn[i], sc, plot);
        // A zero count gets neither a bar nor a number, which keeps empty hours or days free of a
        // row of zeros.
        if (pl_nIn[i] > 0)
        {
            vl_dc.fillRect(R(x - b, plot.bottom - hIn, x, plot.bottom), kIn);
            vl_dc.setPen(kIn);
            // The number's box reaches 8 pixels past the bar on both sides, so that a count wider
            // than a narrow bar still fits, and it ends just above the bar's top.
            vl_dc.drawText(R(x - b - 8, plot.bottom - hIn - 18, x + 8, plot.bottom - hIn - 1), Qt::AlignCenter,
                           QString::number(pl_nIn[i]));
        }
        const int hOut = PeopleCountChart::s_F_n_BarHeight(pl_nOut[i], sc, plot);
        if (pl_nOut[i] > 0)
        {
            vl_dc.fillRect(R(x, plot.bottom - hOut, x + b, plot.bottom), kOut);
            vl_dc.setPen(kOut);
            vl_dc.drawText(R(x - 8, plot.bottom - hOut - 18, x + b + 8, plot.bottom - hOut - 1), Qt::AlignCenter,
                           QString::number(pl_nOut[i]));
        }
    }
    SlotLabels(vl_dc, f, plot, w, vl_nCount, pl_sLabels);
    vl_dc.restore();
}

void CAISetup_PeopleCount::m_S_DrawOccupancyChart(QPainter &vl_dc, const CRect &vl_rcFrame, const int *pl_nOcc,
                                                 const int *pl_nIn, const int *pl_nOut, int vl_nCount,
                                                 const QString *pl_sLabels) const
{
    if (vl_nCount <= 0)
        return;
    vl_dc.save();
    vl_dc.setBackgroundMode(Qt::TransparentMode);
    const CRect &f = vl_rcFrame;
    Frame(vl_dc, f);
    const CRect plot = PeopleCountChart::s_F_rc_Plot(f);
    vl_dc.setFont(Font("Microsoft JhengHei", 9));
    vl_dc.setPen(kTitle);
    vl_dc.drawText(R(f.left, f.top + 2, f.right - 220, f.top + 22), Qt::AlignCenter, QStringLiteral("Occupancy"));
    vl_dc.setPen(QPen(kOcc, 2));
    vl_dc.drawLine(f.right - 140, f.top + 11, f.right - 125, f.top + 11);
    vl_dc.setPen(Qt::NoPen);
    vl_dc.setBrush(kOcc);
    vl_dc.drawEllipse(R(f.right - 136, f.top + 8, f.right - 130, f.top + 14));
    vl_dc.setBrush(Qt::NoBrush);
    vl_dc.setFont(Font("Arial", 7));
    vl_dc.setPen(kLegend);
    vl_dc.drawText(R(f.right - 122, f.top + 4, f.right - 40, f.top + 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Occupancy"));
    // Both limits start at 0, so the range handed to the scale contains zero. Values from -5 to -2
    // give a maximum of 0 and a minimum of -5, and purely positive values keep the minimum at 0.
    int mx = 0, mn = 0;
    for (int i = 0; i < vl_nCount; ++i)
    {
        mx = std::max(mx, pl_nOcc[i]);
        mn = std::min(mn, pl_nOcc[i]);
    }
    const PeopleCountChart::stDef_Scale sc = PeopleCountChart::s_F_st_Scale(mx, mn);
    Grid(vl_dc, f, plot, sc, f.left + 32);
    vl_dc.setPen(QPen(kAxis, 1));
    vl_dc.drawLine(plot.left, plot.top, plot.left, plot.bottom);
    // Occupancy can fall below zero, so the horizontal axis is drawn at the height of value 0 and
    // not at the plot's bottom as in the bar chart.
    const int y0 = PeopleCountChart::s_F_n_ZeroY(sc, plot);
    vl_dc.drawLine(plot.left, y0, plot.right, y0);
    const int w = PeopleCountChart::s_F_n_SlotWidth(plot, vl_nCount);
    // Each slot adds a point, quiet ones too, so the line has no gaps and line[i] below is the
    // point of slot i.
    QPolygon line;
    for (int i = 0; i < vl_nCount; ++i)
        line << QPoint(PeopleCountChart::s_F_n_SlotCentre(plot, w, i),
                       PeopleCountChart::s_F_n_ValueY(pl_nOcc[i], sc, plot));
    const QPen pen(kOcc, 2, Qt::SolidLine);
    vl_dc.setPen(pen);
    // The line goes down before the markers, because their white discs have to cover it.
    vl_dc.drawPolyline(line);
    vl_dc.setFont(Font("Arial", 8.5));
    for (int i = 0; i < vl_nCount; ++i)
    {
        // A slot where nobody came or went gets no marker and no number. The line still passes
        // through it.
        if (pl_nIn[i] == 0 && pl_nOut[i] == 0)
            continue;
        const QPoint p = line[i];
        vl_dc.setPen(pen);
        vl_dc.setBrush(Qt::white);
        vl_dc.drawEllipse(p, 4, 4);
        vl_dc.setPen(Qt::NoPen);
        vl_dc.setBrush(kOcc);
        vl_dc.drawEllipse(p, 2, 2);
        vl_dc.setBrush(Qt::NoBrush);
        // The number sits below a negative point and above any other. At y = 100 its box runs from
        // 104 to 120 for -3, and from 82 to 98 for 3.
        const int d = pl_nOcc[i] < 0 ? 4 : -18;
        vl_dc.setPen(kValue);
        vl_dc.drawText(R(p.x() - w / 2, p.y() + d, p.x() + w / 2, p.y() + d + 16), Qt::AlignCenter,
                       QString::number(pl_nOcc[i]));
    }
    SlotLabels(vl_dc, f, plot, w, vl_nCount, pl_sLabels);
    // Undoes the pens, brushes, font and background mode set since save(), so the caller's painter
    // comes back as it was.
    vl_dc.restore();
}
