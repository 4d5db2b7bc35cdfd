#pragma once

#include "base/CRect.h"
#include "base/media/stDef_FishEye.h"

#include <cstdint>

class QWidget;

// Channel record of one division cell; (-1, -1, 1) is empty.
struct stDef_WndViewChInfo
{
    int32_t nDevice = -1;   // -1: none
    int32_t nChannel = -1;  // -1: none
    uint8_t bFitWindow = 1; // 1 fills the cell, 0 keeps the picture's aspect ratio

    bool operator==(const stDef_WndViewChInfo &) const = default;
};

// Window ids of the division windows.
inline constexpr int QX_WNDID_DIVMANAGER = 2100;
inline constexpr int QX_WNDID_DIVCONTAINER = 2200; // + screen number 1..10
inline constexpr int QX_WNDID_DIVCTRL = 2300;      // + screen number, 0 main
inline constexpr int QX_WNDID_DIVVIEW = 2400;      // + cell
inline constexpr int QX_WNDID_DIVDISPLAY = 2500;   // + cell
inline constexpr int QX_WNDID_DIVHEADER = 2600;    // + cell
// The property that carries a division window's id.
inline constexpr const char *QX_WNDID_PROPERTY = "qxWndId";

// Window id of a division window, -1 when it carries none.
int QX_GetWndId(const QWidget *pl_pWnd);

// Cell rectangles of layout 0..8 over the area: plain grids, merged cells for layouts 2 and
// 6. Writes as many rectangles as the layout has cells; nothing for another layout.
void QX_CalDivLayout(int vl_nLayout, CRect vl_rcArea, CRect *pl_arrRect);
