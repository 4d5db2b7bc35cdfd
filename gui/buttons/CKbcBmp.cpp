/*
 * Cuts one slice out of a four-slice picture, turns it and clears its transparent colour. Loading
 * fills in the sizes; m_F_img_Slice then builds the finished slice afresh on each call, and Draw
 * paints it. Because nothing is cached, a change to the public m_fAngle shows at the next Draw.
 */
#include "gui/buttons/CKbcBmp.h"

#include <QPainter>
#include <QTransform>

#include <cmath>

namespace
{
constexpr double vs_fPi = 3.1415925;
// Degrees per radian: multiply to get degrees, divide to get radians.
constexpr double vs_fDeg = 180 / vs_fPi;
} // namespace

void CKbcBmp::m_S_SetSizes()
{
    m_nWidth = m_picture.m_nWidth;
    m_nHeight = m_picture.m_nHeight;
    // Whole-number division drops leftover columns: a width of 103 gives slices of 25, and the
    // last 3 columns belong to none. The turned sizes equal the plain ones, so turning never
    // changes the space a slice takes.
    m_nSliceW = m_nTurnedSliceW = m_nWidth / 4;
    m_nTurnedH = m_nHeight;
}

BOOL CKbcBmp::LoadBitmapW(const QString &vl_sPath)
{
    const BOOL bOk = m_picture.Load(vl_sPath, true);
    m_S_SetSizes();
    return bOk;
}

BOOL CKbcBmp::LoadBitmapW(int vl_nResID)
{
    const BOOL bOk = m_picture.Load(UINT(vl_nResID), QStringLiteral("BITMAP"));
    m_S_SetSizes();
    return bOk;
}

QImage CKbcBmp::m_F_img_Slice(int vl_nSlice, UINT vl_clrTrans) const
{
    const int s = GetSliceWidth(), h = GetHeight();
    if (!m_picture.m_pPicture || s <= 0 || h <= 0 || m_nWidth <= 0 || m_nHeight <= 0)
        return QImage();
    // The whole picture upright at its size, then slice i of it.
    QImage whole(m_nWidth, m_nHeight, QImage::Format_RGB32);
    // Transparent parts of the loaded picture turn black here, so a black key colour clears them
    // again below.
    whole.fill(Qt::black);
    {
        QPainter dc(&whole);
        dc.drawImage(QRect(0, 0, m_nWidth, m_nHeight), m_picture.m_pPicture->vm_img);
    }
    QImage slice(s, h, QImage::Format_RGB32);
    slice.fill(Qt::black);
    {
        QPainter dc(&slice);
        dc.drawImage(QPoint(0, 0), whole, QRect(s * vl_nSlice, 0, s, h));
    }
    // Turning comes before the key is cleared, because the corners it uncovers are filled with the
    // key colour and must vanish too. A 20 x 30 slice comes back on a 30 x 30 square and is cut to
    // 20 x 30 again.
    if (m_fAngle > 0)
        slice = m_F_h_GetRotatedBitmap(slice, float(m_fAngle / vs_fDeg), vl_clrTrans).copy(0, 0, s, h);
    // The transparent colour becomes see-through.
    QImage out = slice.convertToFormat(QImage::Format_ARGB32);
    // The alpha byte is masked off so that only the colour is compared.
    const QRgb key = QxColor(vl_clrTrans).rgb() & 0xFFFFFF;
    for (int y = 0; y < out.height(); ++y)
    {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] & 0xFFFFFF) == key)
                line[x] = 0;
    }
    return out;
}

void CKbcBmp::Draw(QPainter *pl_pDC, int vl_nSlice, int vl_nX, int vl_nY, UINT vl_clrTrans)
{
    if (pl_pDC == nullptr)
        return;
    const QImage img = m_F_img_Slice(vl_nSlice, vl_clrTrans);
    if (!img.isNull())
        pl_pDC->drawImage(vl_nX, vl_nY, img);
}

// Screen y grows downwards, so dy < 0 is above the centre. Offsets (10, -10), (10, 10), (-10, 10)
// and (-10, -10) give 45, 135, 225 and 315. The cases with dy == 0 are separate, which keeps zero
// out of the divisions.
float CKbcBmp::m_F_n_GetAngle(QPoint vl_ptCentre, QPoint vl_pt)
{
    const double dx = vl_pt.x() - vl_ptCentre.x();
    const double dy = vl_pt.y() - vl_ptCentre.y();
    double a = 0;
    if (dx >= 0 && dy < 0)
        a = std::atan(dx / -dy) * vs_fDeg;
    else if (dx > 0 && dy == 0)
        a = 90;
    else if (dx >= 0 && dy > 0)
        a = 180 - std::atan(dx / dy) * vs_fDeg;
    else if (dx < 0 && dy > 0)
        a = 180 + std::atan(-dx / dy) * vs_fDeg;
    else if (dx < 0 && dy == 0)
        a = 270;
    else if (dx < 0 && dy < 0)
        a = 360 - std::atan(dx / dy) * vs_fDeg;
    return float(a);
}

QImage CKbcBmp::m_F_h_GetRotatedBitmap(const QImage &vl_img, float vl_fRadians, COLORREF vl_clrBack)
{
    const int w = vl_img.width(), h = vl_img.height();
    const int nSide = std::max(w, h);
    if (nSide <= 0)
        return QImage();
    QImage out(nSide, nSide, QImage::Format_RGB32);
    out.fill(QxColor(vl_clrBack));
    const double c = std::cos(vl_fRadians), s = std::sin(vl_fRadians);
    // The turn is about the picture's own centre, not the square's, so the result still lines up
    // with the top-left w x h area that m_F_img_Slice cuts out. The shifts in the transform map
    // (cx, cy) onto itself.
    const int cx = w / 2, cy = h / 2;
    QPainter dc(&out);
    // No smoothing: every pixel keeps its exact colour, so the key still matches.
    dc.setTransform(QTransform(c, s, -s, c, cx - cx * c + cy * s, cy - cy * c - cx * s));
    dc.drawImage(QPoint(0, 0), vl_img);
    return out;
}
