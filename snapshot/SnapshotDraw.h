#pragma once

#include "base/CMemManage.h"
#include "base/CRect.h"

#include <memory>

class CDrawSurface;
class CRender;

namespace SnapshotDraw
{
    // Draws a snapshot picture stretched into the target (empty: the whole client area),
    // render type 0; true when drawn.
    bool s_F_b_Draw(CRender &vl_render, const std::shared_ptr<CDrawSurface> &vl_pSurface, const CMemManage &vl_pic,
                    const CRect &vl_rcShow);
}
