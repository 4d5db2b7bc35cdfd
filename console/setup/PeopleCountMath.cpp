/*
 * Computes chart layout and zone geometry as plain functions that keep no state between calls. For
 * charts, s_F_st_Scale yields the range and step that the bar and line functions map onto the plot
 * rectangle, and s_F_n_ClickIndex reverses the slot layout. For the zone, points are stored as
 * fractions of the view and turned into pixels by s_F_pt_Pixel for hit tests and marks, while
 * s_S_DragTo converts a pixel back into a fraction.
 */
#include "console/setup/PeopleCountMath.h"

#include <algorithm>
#include <cmath>

namespace PeopleCountChart
{
    namespace
    {
        // Integer division in C++ truncates towards zero, so negative values need their own
        // branch. With b = 5, -7 gives -2 here and -1 from CeilDiv. Both need b above 0.
        int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
        int CeilDiv(int a, int b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }
    }

    // Example for a maximum of 50 and minimum of 0: top0 is 1 + 57 = 58, k is 62 / 5 = 12, the
    // step is 69 / 12 = 5, and the top rounds up to 60 with 12 intervals.
    stDef_Scale s_F_st_Scale(int vl_nMax, int vl_nMin)
    {
        // Both clamps keep zero inside the range, even when all values lie on one side of it.
        vl_nMax = std::max(vl_nMax, 0);
        vl_nMin = std::min(vl_nMin, 0);
        const int top0 = 1 + int(1.15 * double(vl_nMax));
        const int bot0 = vl_nMin == 0 ? 0 : -int(1.15 * double(-vl_nMin)) - 1;
        int r = top0 - bot0;
        int k;
        if (r <= 0)
            r = k = 1;
        else if (r <= 20)
            k = r;
        else if (r <= 40)
            k = (r + 1) / 2;
        else if (r <= 100)
            k = (r + 4) / 5;
        else
            k = 20;
        stDef_Scale sc;
        // Rounds r / k up. Up to r = 20 the step is 1, and from 21 to 40 it is 2.
        sc.nStep = std::max(1, (r - 1 + k) / k);
        sc.nTop = CeilDiv(top0, sc.nStep) * sc.nStep;
        sc.nBottom = bot0 == 0 ? 0 : FloorDiv(bot0, sc.nStep) * sc.nStep;
        sc.nSpan = sc.nTop - sc.nBottom;
        if (sc.nSpan == 0)
            sc.nSpan = sc.nStep;
        // Divides exactly, because top and bottom are both multiples of the step.
        sc.nIntervals = sc.nSpan / sc.nStep;
        return sc;
    }

    CRect s_F_rc_Plot(const CRect &vl_rcFrame)
    {
        return CRect(vl_rcFrame.left + 35, vl_rcFrame.top + 22, vl_rcFrame.right - 10, vl_rcFrame.bottom - 20);
    }

    int s_F_n_GridY(const CRect &vl_rcPlot, int vl_nIndex, int vl_nIntervals)
    {
        // Multiplying before dividing keeps rounding from adding up: at height 100 with 12
        // intervals the last line lands on 100, where 12 steps of 8 would end at 96.
        return vl_rcPlot.top + (vl_nIndex * vl_rcPlot.Height()) / std::max(1, vl_nIntervals);
    }

    int s_F_n_SlotWidth(const CRect &vl_rcPlot, int vl_nPoints)
    {
        // The remainder stays unused at the right: 700 px for 24 points gives slots of 29 px and 4
        // px spare.
        return vl_nPoints > 0 ? vl_rcPlot.Width() / vl_nPoints : 0;
    }

    int s_F_n_SlotCentre(const CRect &vl_rcPlot, int vl_nSlotWidth, int vl_nIndex)
    {
        return vl_rcPlot.left + vl_nSlotWidth / 2 + vl_nIndex * vl_nSlotWidth;
    }

    int s_F_n_BarWidth(int vl_nSlotWidth) { return std::max(2, vl_nSlotWidth / 3); }

    int s_F_n_BarHeight(int vl_nValue, const stDef_Scale &vl_scale, const CRect &vl_rcPlot)
    {
        if (vl_nValue <= 0 || vl_scale.nTop <= 0)
            return 0;
        // Scales by nTop rather than nSpan; the two agree when the bottom is 0, as for the bar
        // chart.
        return int(double(vl_nValue) / double(vl_scale.nTop) * double(vl_rcPlot.Height()));
    }

    int s_F_n_ValueY(int vl_nValue, const stDef_Scale &vl_scale, const CRect &vl_rcPlot)
    {
        return vl_rcPlot.top + int(double(vl_scale.nTop - vl_nValue) / double(vl_scale.nSpan) * double(vl_rcPlot.Height()));
    }

    int s_F_n_ZeroY(const stDef_Scale &vl_scale, const CRect &vl_rcPlot) { return s_F_n_ValueY(0, vl_scale, vl_rcPlot); }

    int s_F_n_ClickIndex(const CRect &vl_rcFrame, int vl_nPoints, int vl_nX)
    {
        if (vl_nPoints <= 0)
            return -1;
        // The 45 is the 35 px left and 10 px right margin of s_F_rc_Plot; the two must change
        // together.
        const int width = vl_rcFrame.Width() - 45;
        const int offset = vl_nX - (vl_rcFrame.left + 35);
        if (width <= 0 || offset < 0 || offset >= width)
            return -1;
        const int slot = width / vl_nPoints;
        if (slot == 0)
            return -1;
        // A click in the spare pixels counts for the last point: offset 698 with 29 px slots gives
        // 24, limited to 23 for 24 points.
        return std::min(offset / slot, vl_nPoints - 1);
    }
}

namespace PeopleCountRoi
{
    QPoint s_F_pt_Pixel(const QPointF &vl_pt, int vl_nWidth, int vl_nHeight)
    {
        return QPoint(int(vl_nWidth * vl_pt.x()), int(vl_nHeight * vl_pt.y()));
    }

    int s_F_n_HitTest(const stDef_Geometry &vl_geo, int vl_nWidth, int vl_nHeight, QPoint vl_pt)
    {
        auto near = [&](const QPointF &p) {
            const QPoint q = s_F_pt_Pixel(p, vl_nWidth, vl_nHeight);
            const int dx = q.x() - vl_pt.x(), dy = q.y() - vl_pt.y();
            // Compares squares, with the edge included: 12 px straight across hits, while 9 by 8
            // (145 against 144) misses.
            return dx * dx + dy * dy <= vs_nHitRadius * vs_nHitRadius;
        };
        for (int i = 0; i < 4; ++i)
            if (near(vl_geo.ptZone[i]))
                return i;
        for (int i = 0; i < 3; ++i)
            if (near(vl_geo.ptLine[i]))
                return 4 + i;
        return -1;
    }

    void s_S_DragTo(stDef_Geometry &vl_geo, int vl_nIndex, int vl_nWidth, int vl_nHeight, QPoint vl_pt)
    {
        if (vl_nWidth <= 0 || vl_nHeight <= 0 || vl_nIndex < 0 || vl_nIndex > 6)
            return;
        double fx = std::clamp(double(vl_pt.x()) / vl_nWidth, 0.0, 1.0);
        double fy = std::clamp(double(vl_pt.y()) / vl_nHeight, 0.0, 1.0);
        QPointF *z = vl_geo.ptZone;
        // The zone must enclose the line, so corners that the moved point passes are pushed
        // outwards. They are not pulled back when the point returns.
        if (vl_nIndex >= 4)
        {
            vl_geo.ptLine[vl_nIndex - 4] = QPointF(fx, fy);
            z[0].rx() = std::min(z[0].x(), fx);
            z[1].rx() = std::min(z[1].x(), fx);
            z[2].rx() = std::max(z[2].x(), fx);
            z[3].rx() = std::max(z[3].x(), fx);
            z[0].ry() = std::min(z[0].y(), fy);
            z[3].ry() = std::min(z[3].y(), fy);
            z[1].ry() = std::max(z[1].y(), fy);
            z[2].ry() = std::max(z[2].y(), fy);
            return;
        }
        double minX = 1, maxX = 0, minY = 1, maxY = 0;
        for (const QPointF &p : vl_geo.ptLine)
        {
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
            minY = std::min(minY, p.y());
            maxY = std::max(maxY, p.y());
        }
        const bool left = vl_nIndex == 0 || vl_nIndex == 1;
        const bool top = vl_nIndex == 0 || vl_nIndex == 3;
        // Only the dragged corner moves, so the zone need not stay a rectangle. With the default
        // line at x = 0.5, dragging corner 0 to x = 0.7 stops at 0.5.
        fx = left ? std::min(fx, minX) : std::max(fx, maxX);
        fy = top ? std::min(fy, minY) : std::max(fy, maxY);
        z[vl_nIndex] = QPointF(fx, fy);
    }

    QPointF s_F_pt_Normal(const stDef_Geometry &vl_geo, int vl_nWidth, int vl_nHeight, bool vl_bSwap)
    {
        const QPoint p0 = s_F_pt_Pixel(vl_geo.ptLine[0], vl_nWidth, vl_nHeight);
        const QPoint p1 = s_F_pt_Pixel(vl_geo.ptLine[1], vl_nWidth, vl_nHeight);
        const QPoint p2 = s_F_pt_Pixel(vl_geo.ptLine[2], vl_nWidth, vl_nHeight);
        const QPointF d1 = p1 - p0, d2 = p2 - p1;
        // The lower bound of 1 avoids dividing by zero when two points share a pixel.
        const double l1 = std::max(1.0, std::hypot(d1.x(), d1.y()));
        const double l2 = std::max(1.0, std::hypot(d2.x(), d2.y()));
        const QPointF u = d1 / l1 + d2 / l2;
        const double lu = std::hypot(u.x(), u.y());
        // The sum of both directions vanishes when the line doubles back on itself, so the first
        // segment alone then gives the normal. The default line runs straight down, which gives
        // (-1, 0), pointing left.
        QPointF n = lu < 0.001 ? QPointF(-d1.y(), d1.x()) / l1 : QPointF(-u.y(), u.x()) / lu;
        return vl_bSwap ? -n : n;
    }

    QPoint s_F_pt_InMark(const stDef_Geometry &vl_geo, int vl_nWidth, int vl_nHeight, bool vl_bSwap)
    {
        const QPointF n = s_F_pt_Normal(vl_geo, vl_nWidth, vl_nHeight, vl_bSwap);
        return s_F_pt_Pixel(vl_geo.ptLine[1], vl_nWidth, vl_nHeight) + QPoint(int(80 * n.x()), int(80 * n.y()));
    }

    QPoint s_F_pt_OutMark(const stDef_Geometry &vl_geo, int vl_nWidth, int vl_nHeight, bool vl_bSwap)
    {
        const QPointF n = s_F_pt_Normal(vl_geo, vl_nWidth, vl_nHeight, vl_bSwap);
        // The same truncated offset as in s_F_pt_InMark is subtracted, so the two marks lie
        // exactly opposite each other around the middle point.
        return s_F_pt_Pixel(vl_geo.ptLine[1], vl_nWidth, vl_nHeight) - QPoint(int(80 * n.x()), int(80 * n.y()));
    }

    int s_F_n_CamX(double vl_fX) { return int(vl_fX * 320); }
    int s_F_n_CamY(double vl_fY) { return int(vl_fY * 240); }
}
