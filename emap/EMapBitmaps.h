#pragma once

#include <QImage>

// The e-map library's bitmap resources, drawn once per process. White (0xFFFFFF) is the
// transparent colour of every one.
namespace EMapBitmaps
{
    inline constexpr int vs_nAlarmOn = 6006, vs_nAlarmOff = 6007;  // 16 x 16
    inline constexpr int vs_nCamera = 6008, vs_nCameraFocus = 6009; // 32 x 25
    inline constexpr int vs_nPlace1 = 6010, vs_nPlace2 = 6011, vs_nPlace3 = 6012; // 25 x 30

    // The bitmap of a resource number (Format_RGB32); null for an unknown number.
    const QImage &s_F_img_Get(int vl_nID);

    // One of the tree's pictures (6014: six of 16 x 16, magenta transparent); null out of range.
    inline constexpr int vs_nTreeStrip = 6014, vs_nTreeImages = 6;
    QImage s_F_img_TreeImage(int vl_nIndex);
}

class QPainter;
namespace EMapBitmaps
{
    // Draws a picture with its white pixels left out.
    void s_S_DrawTransparent(QPainter &vl_dc, int vl_nX, int vl_nY, const QImage &vl_img);
}
