#pragma once

#include "base/CRect.h"

// The two-column tile view of the picture dialogs: tiles of 320 x 260 pixels, two per row
// 338 pixels apart, rows 270 pixels apart, scrolled one row (a page of 270) at a time.
namespace TileScrollMath
{
    inline constexpr int vs_nPage = 270;
    inline constexpr int vs_nColumnStep = 338;
    inline constexpr int vs_nTileWidth = 320;
    inline constexpr int vs_nTileHeight = 260;
    // Below this many tiles the scroll bar is disabled.
    inline constexpr int vs_nMinScrollTiles = 5;

    struct stDef_Layout
    {
        int vm_nMin = 0;
        int vm_nMax = vs_nPage;  // max(1, ceil(n / 2) - 1) x page
        int vm_nPage = vs_nPage;
        bool vm_bBarEnabled = false;
        // Highest position a step may reach: max - page, never below 0.
        int m_F_n_Top() const { return vm_nMax - vm_nPage > 0 ? vm_nMax - vm_nPage : 0; }
    };

    // Scroll information for n tiles (n below 0 counts as 0).
    stDef_Layout s_F_st_Layout(int vl_nTiles);
    // Tile i's rectangle in the unscrolled view.
    CRect s_F_rc_Tile(int vl_nIndex);
    // The step that moves the position towards vl_nWanted, clamped to 0 .. max - page;
    // 0 means nothing moves.
    int s_F_n_Step(const stDef_Layout &vl_layout, int vl_nPos, int vl_nWanted);
    // One wheel notch: a delta of 0 or less scrolls down a page, a positive one up a page.
    int s_F_n_WheelTarget(int vl_nPos, int vl_nDelta);
}
