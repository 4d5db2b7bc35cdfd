/*
 * Calculates where the map window and its icons go: a picture fitted into a rectangle, the box and
 * direction of a turned camera picture, and icon positions from fractions of the map's size. The
 * functions keep no state and work on their arguments and the constants of the header.
 */
#include "emap/EMapGeometry.h"

#include <algorithm>
#include <cmath>

namespace EMapGeometry
{
    QRect s_F_rc_Layout(const QRect &vl_rc, int vl_nMode, int vl_nPicW, int vl_nPicH)
    {
        const int L = vl_rc.x(), T = vl_rc.y(), Lw = vl_rc.width(), Lh = vl_rc.height();
        if (vl_nMode == 0)
            return vl_rc;
        if (vl_nMode != 1 || vl_nPicW <= 0 || vl_nPicH <= 0)
            return QRect();
        const double pw = vl_nPicW, ph = vl_nPicH;
        // Takes the full height and rounds the matching width: a 400 x 300 picture in a layout 200
        // high gives 266.67, so 267.
        auto byHeight = [&](int &w) {
            w = int(Lh / ph * pw + 0.5);
            return w <= Lw;
        };
        auto byWidth = [&](int &h) {
            h = int(Lw / pw * ph + 0.5);
            return h <= Lh;
        };
        int w = 0, h = 0;
        if (pw < ph)
        {
            if (byHeight(w))
                return QRect(int((Lw - w) * 0.5 + 0.5 + L), T, w, Lh);
            // Full height was too wide, so the width decides; the height then fits and the result
            // needs no test.
            byWidth(h);
            return QRect(L, int((Lh - h) * 0.5 + 0.5 + T), Lw, h);
        }
        if (byWidth(h))
            return QRect(L, int((Lh - h) * 0.5 + 0.5 + T), Lw, h);
        byHeight(w);
        return QRect(int((Lw - w) * 0.5 + 0.5 + L), T, w, Lh);
    }

    nsWndPosition::stDef_RotateSize s_F_st_RotateSize(int vl_nAngle)
    {
        nsWndPosition::stDef_RotateSize r;
        const double a = vl_nAngle / 180.0 * vs_fPi;
        r.fSin = std::sin(a);
        r.fCos = std::cos(a);
        // The four corners turned about (0, 0), itself the first corner. At 90 degrees the box
        // spans x from about -25 to 0 and y from 0 to 32.
        const double xs[4] = {0, vs_nCamW * r.fCos, -vs_nCamH * r.fSin, vs_nCamW * r.fCos - vs_nCamH * r.fSin};
        const double ys[4] = {0, vs_nCamW * r.fSin, vs_nCamH * r.fCos, vs_nCamW * r.fSin + vs_nCamH * r.fCos};
        r.fMinX = std::min({0.0, xs[1], xs[2], xs[3]});
        r.fMinY = std::min({0.0, ys[1], ys[2], ys[3]});
        r.fMaxX = std::max({0.0, xs[1], xs[2], xs[3]});
        r.fMaxY = std::max({0.0, ys[1], ys[2], ys[3]});
        r.nWidth = int(r.fMaxX - r.fMinX);
        r.nHeight = int(r.fMaxY - r.fMinY);
        return r;
    }

    double s_F_f_TurnAngle(int vl_nDx, int vl_nDy)
    {
        const double k = 180.0 / vs_fPi, dx = vl_nDx, dy = vl_nDy;
        // Screen y grows downwards, so a negative dy points up: (10, -10) gives 45. The branches
        // are needed because atan covers only half a turn.
        if (vl_nDx >= 0 && vl_nDy < 0)
            return std::atan(dx / -dy) * k;
        if (vl_nDy == 0 && vl_nDx > 0)
            return 90.0;
        if (vl_nDx < 0 && vl_nDy > 0)
            return std::atan(-dx / dy) * k + 180.0;
        if (vl_nDx >= 0 && vl_nDy > 0)
            return 180.0 - std::atan(dx / dy) * k;
        if (vl_nDy == 0 && vl_nDx < 0)
            return 270.0;
        if (vl_nDx < 0 && vl_nDy < 0)
            return 360.0 - std::atan(-dx / -dy) * k;
        return 0.0;
    }

    int s_F_n_TurnStep(int vl_nRotation, double vl_fAngle)
    {
        if (!std::isfinite(vl_fAngle))
            return vl_nRotation;
        // The cast drops the fraction: from 10, an angle of 15.9 keeps 10, while 16 turns to 16.
        const int nDiff = int(vl_fAngle - vl_nRotation);
        return std::abs(nDiff) > 5 ? int(vl_fAngle) : vl_nRotation;
    }

    namespace
    {
        int Axis(int vl_nMap, double vl_fFrac, int vl_nIcon)
        {
            if (!std::isfinite(vl_fFrac))
                vl_fFrac = 0.0;
            // Computed wide: a far-off fraction lands at an edge, never wraps.
            double f = vl_nMap * vl_fFrac - vl_nIcon * 0.5 + 0.5;
            // Converting a double outside the range of int is undefined, hence the limit before
            // the cast.
            f = std::clamp(f, -1e9, 1e9);
            int x = int(f);
            if (x + vl_nIcon > vl_nMap)
                x = vl_nMap - vl_nIcon;
            else if (x < 0)
                x = 0;
            // An icon larger than the map got a negative x above; it starts at 0.
            return std::max(x, 0);
        }
    }

    QPoint s_F_pt_PlaceIcon(QSize vl_szMap, double vl_fX, double vl_fY, QSize vl_szIcon)
    {
        return QPoint(Axis(vl_szMap.width(), vl_fX, vl_szIcon.width()),
                      Axis(vl_szMap.height(), vl_fY, vl_szIcon.height()));
    }

    bool s_F_b_DragInside(QPoint vl_pt, QSize vl_szMap, QSize vl_szIcon)
    {
        // Half sizes lose their fraction: an icon 25 wide on a map 500 wide may centre on x from
        // 12 to 487.
        const int hw = int(vl_szIcon.width() * 0.5), hh = int(vl_szIcon.height() * 0.5);
        return vl_pt.x() >= hw && vl_pt.x() < vl_szMap.width() - hw && vl_pt.y() >= hh &&
               vl_pt.y() < vl_szMap.height() - hh;
    }
}
