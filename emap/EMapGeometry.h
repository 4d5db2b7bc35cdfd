#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace nsWndPosition
{
    // The box of the 32 x 25 camera picture turned by an angle: its extent around the turning
    // point (0, 0) and the angle's sine and cosine.
    struct stDef_RotateSize
    {
        double fMinX = 0, fMinY = 0, fMaxX = 0, fMaxY = 0;
        double fSin = 0, fCos = 1;
        int nWidth = 0, nHeight = 0;
    };
}

// Layout, turn and angle rules of the map window and its icons.
namespace EMapGeometry
{
    inline constexpr int vs_nCamW = 32, vs_nCamH = 25;   // camera picture
    inline constexpr int vs_nPlaceW = 25, vs_nPlaceH = 30; // top map and place picture
    inline constexpr double vs_fPi = 3.1415926;

    // The map window inside the layout rectangle: mode 0 takes the rectangle, mode 1 keeps
    // the picture's aspect ratio, centred. Any other mode (or a picture without size in mode
    // 1) gives an invalid rectangle: the window stays where it is.
    QRect s_F_rc_Layout(const QRect &vl_rcLayout, int vl_nMode, int vl_nPicW, int vl_nPicH);
    // The turned box of the camera picture for an angle in degrees.
    nsWndPosition::stDef_RotateSize s_F_st_RotateSize(int vl_nAngle);
    // Direction in degrees (clockwise from straight up, 0 to below 360) of the point (dx, dy)
    // seen from the icon's centre; 0 for the centre itself.
    double s_F_f_TurnAngle(int vl_nDx, int vl_nDy);
    // The rotation after a turn towards an angle: it follows only when the turn, truncated,
    // exceeds 5 degrees either way.
    int s_F_n_TurnStep(int vl_nRotation, double vl_fAngle);
    // Top-left of an icon of the given size whose centre lies at the fractions (X, Y) of the
    // map window's size, kept inside the window. Fractions that are no number count as 0.
    QPoint s_F_pt_PlaceIcon(QSize vl_szMap, double vl_fX, double vl_fY, QSize vl_szIcon);
    // Whether a dragged icon may centre on the point (map window coordinates): inside the
    // map window shrunk by half the icon's size on every side.
    bool s_F_b_DragInside(QPoint vl_pt, QSize vl_szMap, QSize vl_szIcon);
}
