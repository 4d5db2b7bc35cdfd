#pragma once

#include "base/CRect.h"

#include <QPoint>
#include <QString>

#include <array>
#include <cstdint>

namespace nsPlayerOcx
{
    // The player's arithmetic, apart from its windows.
    namespace PlayerFunc
    {
        inline constexpr int vs_nSlots = 16;
        inline constexpr int vs_nChannels = 64;

        // Marks of the channel list "1,3,...": reading stops at the first empty field; a
        // number outside 0..63 is skipped.
        std::array<bool, vs_nChannels> s_F_a_ParseChannels(const QString &vl_sList);
        // The first 16 marked channels in ascending order, -1 after them; the count.
        int s_F_n_TakeSlots(const std::array<bool, vs_nChannels> &vl_marks, int pl_slots[vs_nSlots]);
        // The smallest layout (0..8) with at least vl_nCount cells.
        int s_F_n_LayoutFor(int vl_nCount);
        // " %02d," per cell with channel + 1, empty cells as "xx".
        QString s_F_s_CameraText(const int *pl_pChannels, int vl_nCells);
        // "%04d/%02d/%02d %02d:%02d:%02d" in the zone; "----/--/-- --:--:--" for 0.
        QString s_F_s_FormatTime(uint64_t vl_nMs, const void *pl_pZone);

        // The speed table.
        double s_F_d_SpeedFactor(int vl_nIndex);
        QString s_F_s_SpeedLabel(int vl_nIndex);

        // Digital zoom of a cell over a w x h picture shown in a cw x ch area.
        CRect s_F_rc_KeepInside(CRect vl_rc, int vl_nW, int vl_nH);
        // One forward wheel step at the cell point; an empty rectangle starts as the whole picture.
        CRect s_F_rc_ZoomIn(CRect vl_rc, int vl_nW, int vl_nH, QPoint vl_pt, int vl_nCW, int vl_nCH);
        // One backward step; empty when the rectangle already covered the picture.
        CRect s_F_rc_ZoomOut(CRect vl_rc, int vl_nW, int vl_nH);
        // The rectangle at a pan's start moved by the mouse's way from the start point.
        CRect s_F_rc_Pan(CRect vl_rcStart, QPoint vl_ptStart, QPoint vl_ptCur, int vl_nW, int vl_nH, int vl_nCW,
                         int vl_nCH);
    }
}
