#pragma once

// The arithmetic of the people-count sheet, kept apart from the widgets so it can be checked
// case by case: the charts' value scale, plot, slots, bars and the week-view click; the
// counting page's zone and line geometry (hit test, drag limits, In/Out marks).

#include "base/CRect.h"

#include <QPoint>
#include <QPointF>

namespace PeopleCountChart
{
    // An automatic scale with about 15 % headroom and at most 20 grid intervals.
    struct stDef_Scale
    {
        int nTop = 1;
        int nBottom = 0;
        int nStep = 1;
        int nIntervals = 1;
        int nSpan = 1; // top - bottom, the step when that is 0
    };
    // vl_nMax at least 0, vl_nMin at most 0 (0 for the bar chart).
    stDef_Scale s_F_st_Scale(int vl_nMax, int vl_nMin = 0);

    // The plot inside a chart frame: 35 px left, 10 right, 22 top, 20 bottom.
    CRect s_F_rc_Plot(const CRect &vl_rcFrame);
    // Grid line i of n.
    int s_F_n_GridY(const CRect &vl_rcPlot, int vl_nIndex, int vl_nIntervals);
    int s_F_n_SlotWidth(const CRect &vl_rcPlot, int vl_nPoints);
    int s_F_n_SlotCentre(const CRect &vl_rcPlot, int vl_nSlotWidth, int vl_nIndex);
    int s_F_n_BarWidth(int vl_nSlotWidth);
    // Height of a bar of value v (none for 0 or less): trunc(v / top x plot height).
    int s_F_n_BarHeight(int vl_nValue, const stDef_Scale &vl_scale, const CRect &vl_rcPlot);
    // The line chart's y of a value, and of zero.
    int s_F_n_ValueY(int vl_nValue, const stDef_Scale &vl_scale, const CRect &vl_rcPlot);
    int s_F_n_ZeroY(const stDef_Scale &vl_scale, const CRect &vl_rcPlot);
    // The point a click at x (client pixels) on the bar chart's frame picks; -1 for none.
    int s_F_n_ClickIndex(const CRect &vl_rcFrame, int vl_nPoints, int vl_nX);
}

namespace PeopleCountRoi
{
    // Zone corners 0-3 (top-left, bottom-left, bottom-right, top-right) and line points 0-2,
    // as fractions of the view.
    struct stDef_Geometry
    {
        QPointF ptZone[4] = {{0.2, 0.2}, {0.2, 0.8}, {0.8, 0.8}, {0.8, 0.2}};
        QPointF ptLine[3] = {{0.5, 0.2}, {0.5, 0.5}, {0.5, 0.8}};
    };
    static constexpr int vs_nHitRadius = 12;

    // trunc(size x fraction).
    QPoint s_F_pt_Pixel(const QPointF &vl_pt, int vl_nWidth, int vl_nHeight);
    // 0-3 a zone corner, 4-6 a line point, -1 none; corners are tried first.
    int s_F_n_HitTest(const stDef_Geometry &vl_geo, int vl_nWidth, int vl_nHeight, QPoint vl_pt);
    // Moves point vl_nIndex to the pixel (clamped to the view): a line point widens the zone,
    // a zone corner stops at the line's extreme coordinates.
    void s_S_DragTo(stDef_Geometry &vl_geo, int vl_nIndex, int vl_nWidth, int vl_nHeight, QPoint vl_pt);
    // The unit normal of the line (pixels) that points to the In side; SWAP negates it.
    QPointF s_F_pt_Normal(const stDef_Geometry &vl_geo, int vl_nWidth, int vl_nHeight, bool vl_bSwap);
    // Centres of the In and Out marks: line point 1 +/- trunc(80 n).
    QPoint s_F_pt_InMark(const stDef_Geometry &vl_geo, int vl_nWidth, int vl_nHeight, bool vl_bSwap);
    QPoint s_F_pt_OutMark(const stDef_Geometry &vl_geo, int vl_nWidth, int vl_nHeight, bool vl_bSwap);
    // Camera coordinates (320 x 240) of a fraction, truncated.
    int s_F_n_CamX(double vl_fX);
    int s_F_n_CamY(double vl_fY);
}
