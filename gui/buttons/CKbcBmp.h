#pragma once

#include "gui/core/QxColor.h"
#include "gui/picture/CPicture.h"

#include <QImage>
#include <QPoint>

class QPainter;

// A picture of four equally wide slices side by side (normal, hover, pressed, disabled)
// that draws one slice with one colour transparent, turned by its angle when that is above
// 0, plus the angle and turning helpers of the knob.
class CKbcBmp
{
public:
    CKbcBmp() = default;
    virtual ~CKbcBmp() = default;

    BOOL LoadBitmapW(const QString &vl_sPath);
    BOOL LoadBitmapW(int vl_nResID);
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_fAngle != 0 ? m_nTurnedH : m_nHeight; }
    int GetSliceWidth() const { return m_fAngle != 0 ? m_nTurnedSliceW : m_nSliceW; }
    // Slice (0 to 3) at (x, y); only the slice's own width and height are drawn.
    void Draw(QPainter *pl_pDC, int vl_nSlice, int vl_nX, int vl_nY, UINT vl_clrTrans);
    // The slice as drawn (turned, transparent colour see-through), null without a picture.
    QImage m_F_img_Slice(int vl_nSlice, UINT vl_clrTrans) const;

    // Degrees clockwise from straight up of the point around the centre; 0 at the centre.
    static float m_F_n_GetAngle(QPoint vl_ptCentre, QPoint vl_pt);
    // The picture turned by the angle (radians) about its centre, on a square of the longer
    // side filled with the background colour.
    static QImage m_F_h_GetRotatedBitmap(const QImage &vl_img, float vl_fRadians, COLORREF vl_clrBack);

    float m_fAngle = 0; // degrees; 0: not turned

private:
    void m_S_SetSizes();

    CPicture m_picture;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nSliceW = 0;
    int m_nTurnedSliceW = 0;
    int m_nTurnedH = 0;
};
