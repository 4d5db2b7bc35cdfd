#pragma once

#include "platform/WinTypes.h"

#include <QRect>

// The Windows rectangle: right and bottom are exclusive (one past the last pixel), so
// Width() is right - left. QRect::right() is one less; convert only through the members
// below.
class CRect : public RECT
{
public:
    constexpr CRect() : RECT{0, 0, 0, 0} {}
    constexpr CRect(LONG vl_nLeft, LONG vl_nTop, LONG vl_nRight, LONG vl_nBottom)
        : RECT{vl_nLeft, vl_nTop, vl_nRight, vl_nBottom}
    {
    }
    explicit CRect(const QRect &vl_rc)
        : RECT{vl_rc.x(), vl_rc.y(), vl_rc.x() + vl_rc.width(), vl_rc.y() + vl_rc.height()}
    {
    }

    constexpr LONG Width() const { return right - left; }
    constexpr LONG Height() const { return bottom - top; }
    constexpr bool IsRectEmpty() const { return right <= left || bottom <= top; }
    // Left and top edges inside, right and bottom outside.
    constexpr bool PtInRect(LONG vl_nX, LONG vl_nY) const
    {
        return vl_nX >= left && vl_nX < right && vl_nY >= top && vl_nY < bottom;
    }
    constexpr void DeflateRect(LONG vl_nX, LONG vl_nY)
    {
        left += vl_nX;
        right -= vl_nX;
        top += vl_nY;
        bottom -= vl_nY;
    }
    constexpr void OffsetRect(LONG vl_nX, LONG vl_nY)
    {
        left += vl_nX;
        right += vl_nX;
        top += vl_nY;
        bottom += vl_nY;
    }
    QRect ToQRect() const { return QRect(left, top, Width(), Height()); }

    constexpr bool operator==(const CRect &o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};
