/*
 * Turns channel lists, times, speed indices and picture rectangles into values the player can use,
 * keeping no state between calls. Marks from s_F_a_ParseChannels go into s_F_n_TakeSlots, and a
 * count of cells picks a layout in s_F_n_LayoutFor. Channels count from 0 throughout; only the
 * camera text adds one. The zoom and pan functions take a rectangle in picture pixels and pass the
 * changed one through s_F_rc_KeepInside.
 */
#include "browser/player/PlayerFunc.h"

#include "base/CSFunc.h"
#include "global/env/CPreDef_Base.h"

#include <QStringList>

#include <algorithm>

namespace nsPlayerOcx::PlayerFunc
{
    std::array<bool, vs_nChannels> s_F_a_ParseChannels(const QString &vl_sList)
    {
        std::array<bool, vs_nChannels> marks{};
        for (const QString &field : vl_sList.split(QLatin1Char(',')))
        {
            const QString t = field.trimmed();
            // A field of blanks counts as empty too, since it is trimmed first: "1, 3, ,5" marks 1
            // and 3 and never reads the 5.
            if (t.isEmpty())
                break;
            bool ok = false;
            const int ch = t.toInt(&ok);
            if (ok && ch >= 0 && ch < vs_nChannels)
                marks[size_t(ch)] = true;
        }
        return marks;
    }

    int s_F_n_TakeSlots(const std::array<bool, vs_nChannels> &vl_marks, int pl_slots[vs_nSlots])
    {
        int k = 0;
        // All slots start at -1, so the ones the loop doesn't reach are already marked empty:
        // marks 1 and 3 give 1, 3, -1 and so on, with a count of 2.
        std::fill(pl_slots, pl_slots + vs_nSlots, -1);
        for (int ch = 0; ch < vs_nChannels && k < vs_nSlots; ++ch)
            if (vl_marks[size_t(ch)])
                pl_slots[k++] = ch;
        return k;
    }

    int s_F_n_LayoutFor(int vl_nCount)
    {
        int q = 0;
        // The search ends at index 8 even when that layout has fewer cells than asked for, so the
        // result stays a valid index.
        while (q < 8 && CPreDef_Base::s_nDivWndCountArray[q] < vl_nCount)
            ++q;
        return q;
    }

    QString s_F_s_CameraText(const int *pl_pChannels, int vl_nCells)
    {
        QString s;
        for (int i = 0; i < vl_nCells; ++i)
            s += QString::asprintf(" %02d,", pl_pChannels[i] + 1);
        // An empty cell holds -1, which prints as 00 and becomes xx here; channels 0 to 63 print
        // as 01 to 64 and stay as they are.
        return s.replace(QLatin1String("00"), QLatin1String("xx"));
    }

    QString s_F_s_FormatTime(uint64_t vl_nMs, const void *pl_pZone)
    {
        if (vl_nMs == 0)
            return QStringLiteral("----/--/-- --:--:--");
        SYSTEMTIME st{};
        CSFunc::s_S_ChangeTimeType(vl_nMs, st, static_cast<const TIME_ZONE_INFORMATION *>(pl_pZone));
        return QString::asprintf("%04d/%02d/%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                                 st.wSecond);
    }

    namespace
    {
        // Both tables share one index, so an entry added or moved in one must change in the other,
        // along with the bound 8 in the two functions below.
        constexpr double kFactor[8] = {1.0, 2.0, 4.0, 8.0, 16.0, 32.0, 0.5, 0.25};
        constexpr const char *kLabel[8] = {"1 X", "2 X", "4 X", "8 X", "16 X", "32 X", "1/2 X", "1/4 X"};
    }

    double s_F_d_SpeedFactor(int vl_nIndex)
    {
        // An index outside the table plays at normal speed, while its label reads "- X".
        return vl_nIndex >= 0 && vl_nIndex < 8 ? kFactor[vl_nIndex] : 1.0;
    }

    QString s_F_s_SpeedLabel(int vl_nIndex)
    {
        return vl_nIndex >= 0 && vl_nIndex < 8 ? QString::fromLatin1(kLabel[vl_nIndex]) : QStringLiteral("- X");
    }

    CRect s_F_rc_KeepInside(CRect r, int w, int h)
    {
        // The size is cut before the moves. With the width at most w, moving the right edge back
        // to w can't push the left edge below 0. At w = 400, -5..395 becomes 0..400.
        if (r.Width() > w)
            r.right = r.left + w;
        if (r.Height() > h)
            r.bottom = r.top + h;
        if (r.left < 0)
            r.OffsetRect(-r.left, 0);
        if (r.top < 0)
            r.OffsetRect(0, -r.top);
        if (r.right > w)
            r.OffsetRect(w - r.right, 0);
        if (r.bottom > h)
            r.OffsetRect(0, h - r.bottom);
        return r;
    }

    CRect s_F_rc_ZoomIn(CRect r, int w, int h, QPoint pt, int cw, int ch)
    {
        if (w <= 0 || h <= 0 || cw <= 0 || ch <= 0)
            return r;
        if (r.IsRectEmpty())
            r = CRect(0, 0, w, h);
        // A rectangle down to a twentieth of the picture in either direction is returned
        // unchanged, which ends the zooming in.
        if (!(r.Width() > w / 20 && r.Height() > h / 20))
            return r;
        // The picture point under the cursor becomes the centre, then the shrunk rectangle
        // moves back so that the point stays under the cursor.
        const int px = r.left + int(int64_t(pt.x()) * r.Width() / cw);
        // With a 400 x 400 picture in a 200 x 200 area and the cursor at x = 50, px is 100.
        // Centring gives -100..300, shrinking -90..290, and the last shift of 95 gives 5..385.
        // There x = 50 again shows 5 + 50 * 380 / 200 = 100.
        const int py = r.top + int(int64_t(pt.y()) * r.Height() / ch);
        r.OffsetRect(px - (r.left + r.Width() / 2), py - (r.top + r.Height() / 2));
        r.left += (w / 20) / 2;
        r.right -= (w / 20) / 2;
        r.top += (h / 20) / 2;
        r.bottom -= (h / 20) / 2;
        r.OffsetRect(-int(int64_t(pt.x() - cw / 2) * r.Width() / cw), -int(int64_t(pt.y() - ch / 2) * r.Height() / ch));
        return s_F_rc_KeepInside(r, w, h);
    }

    CRect s_F_rc_ZoomOut(CRect r, int w, int h)
    {
        if (r.IsRectEmpty())
            return r;
        if (r.Width() < w || r.Height() < h)
        {
            // Each side grows by a fortieth, against half a twentieth in zooming in. At w = 400,
            // 5..385 becomes -5..395, then 0..400; once the height is full too, the next step
            // returns the empty rectangle.
            r.left -= w / 40;
            r.right += w / 40;
            r.top -= h / 40;
            r.bottom += h / 40;
            return s_F_rc_KeepInside(r, w, h);
        }
        return CRect();
    }

    CRect s_F_rc_Pan(CRect r0, QPoint p0, QPoint p, int w, int h, int cw, int ch)
    {
        if (cw <= 0 || ch <= 0)
            return r0;
        CRect r = r0;
        // The picture follows the mouse, so the rectangle moves the other way: 40 to the right in
        // a 400 wide area moves a 200 wide rectangle 20 to the left. Working from the start
        // rectangle keeps rounding from adding up over a drag.
        r.OffsetRect((p0.x() - p.x()) * r0.Width() / cw, (p0.y() - p.y()) * r0.Height() / ch);
        return s_F_rc_KeepInside(r, w, h);
    }
}
