/*
 * Works out tile places and scroll steps as plain arithmetic; callers keep the position and add
 * the returned step themselves.
 */
#include "gui/core/TileScrollMath.h"

#include <algorithm>

namespace TileScrollMath
{
stDef_Layout s_F_st_Layout(int vl_nTiles)
{
    const int n = std::max(0, vl_nTiles);
    stDef_Layout lay;
    // Seven tiles fill 4 rows: the maximum is 3 * 270 = 810 and the highest position 540.
    lay.vm_nMax = std::max(1, (n + 1) / 2 - 1) * vs_nPage;
    lay.vm_bBarEnabled = n >= vs_nMinScrollTiles;
    return lay;
}

CRect s_F_rc_Tile(int vl_nIndex)
{
    const int i = std::max(0, vl_nIndex);
    const LONG x = (i % 2) * vs_nColumnStep;
    const LONG y = LONG(i / 2) * vs_nPage;
    return CRect(x, y, x + vs_nTileWidth, y + vs_nTileHeight);
}

int s_F_n_Step(const stDef_Layout &vl_layout, int vl_nPos, int vl_nWanted)
{
    const int target = std::clamp(vl_nWanted, 0, vl_layout.m_F_n_Top());
    return target - vl_nPos;
}

int s_F_n_WheelTarget(int vl_nPos, int vl_nDelta)
{
    return vl_nDelta <= 0 ? vl_nPos + vs_nPage : vl_nPos - vs_nPage;
}
}
