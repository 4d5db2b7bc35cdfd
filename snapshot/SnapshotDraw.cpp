/*
 * Passes a converted picture's header and bits to the renderer, after refusing a null surface or a
 * buffer that holds no picture.
 */
#include "snapshot/SnapshotDraw.h"

#include "gui/render/CRender.h"
#include "snapshot/CSnapshotPic.h"

namespace SnapshotDraw
{
bool s_F_b_Draw(CRender &vl_render, const std::shared_ptr<CDrawSurface> &vl_pSurface, const CMemManage &vl_pic,
                const CRect &vl_rcShow)
{
    if (!vl_pSurface || !CSnapshotPic::s_F_b_HasPicture(vl_pic))
        return false;
    const BITMAPINFOHEADER bmi = CSnapshotPic::s_F_st_Header(vl_pic);
    CRender::stDef_DrawInfo info;
    info.vm_pWnd = vl_pSurface;
    info.vm_pPic = CSnapshotPic::s_F_p_Bits(vl_pic);
    // The check above has to come first: for a buffer shorter than 672 bytes the difference would
    // be negative and wrap to a huge size_t.
    info.vm_nPicLen = size_t(vl_pic.m_F_n_GetMemSize() - CSnapshotPic::vs_nPicOffset);
    info.vm_bmi = bmi;
    info.vm_rcSrc = CRect(0, 0, bmi.biWidth, bmi.biHeight);
    info.vm_nRenderType = 0;
    info.vm_rcShow = vl_rcShow;
    info.vm_bFill = true;
    return vl_render.m_F_b_DrawPicture(info);
}
}
