/*
 * Cuts one image into frames and paints them unscaled. Both constructors store the image and let
 * m_S_Build derive direction, frame size and count; m_S_DrawFrame turns an index into a source
 * offset and leaves the clipped drawing to m_S_Copy.
 */
#include "gui/slider/CBitItem.h"

#include "gui/picture/CPicture.h"

#include <QPainter>

CBitItem::CBitItem(UINT vl_nResID, int vl_nFrameW, int vl_nFrameH)
{
    CPicture pic;
    // On failure vm_img stays null and m_S_Build sets a count of 0.
    if (pic.Load(vl_nResID, QStringLiteral("BITMAP")) && pic.m_pPicture)
        vm_img = pic.m_pPicture->vm_img;
    m_S_Build(vl_nFrameW, vl_nFrameH);
}

CBitItem::CBitItem(const QImage &vl_img, int vl_nFrameW, int vl_nFrameH) : vm_img(vl_img)
{
    m_S_Build(vl_nFrameW, vl_nFrameH);
}

void CBitItem::m_S_Build(int vl_nFrameW, int vl_nFrameH)
{
    const int nW = vm_img.width(), nH = vm_img.height();
    // A square bitmap counts as horizontal.
    vm_bVertical = nW < nH;
    vm_nFrameW = uint32_t(vl_nFrameW > 0 ? vl_nFrameW : nW);
    vm_nFrameH = uint32_t(vl_nFrameH > 0 ? vl_nFrameH : nH);
    // The division below drops an incomplete last frame: 100 pixels at 30 per frame give 3 frames,
    // the last starting at 60.
    if (vm_img.isNull() || vm_nFrameW == 0 || vm_nFrameH == 0)
        vm_nFrameCount = 0;
    else
        vm_nFrameCount = vm_bVertical ? uint32_t(nH) / vm_nFrameH : uint32_t(nW) / vm_nFrameW;
}

void CBitItem::m_S_DrawFrame(QPainter *pl_pDC, int vl_nFrame) const
{
    if (pl_pDC == nullptr || vl_nFrame < 0 || uint32_t(vl_nFrame) >= vm_nFrameCount)
        return;
    const int nSrcX = vm_bVertical ? 0 : vl_nFrame * int(vm_nFrameW);
    const int nSrcY = vm_bVertical ? vl_nFrame * int(vm_nFrameH) : 0;
    m_S_Copy(pl_pDC, vm_ptPos.x(), vm_ptPos.y(), int(vm_nFrameW), int(vm_nFrameH), nSrcX, nSrcY);
}

void CBitItem::m_S_Copy(QPainter *pl_pDC, int vl_nDstX, int vl_nDstY, int vl_nW, int vl_nH, int vl_nSrcX,
                        int vl_nSrcY) const
{
    if (pl_pDC == nullptr || vm_img.isNull() || vl_nW <= 0 || vl_nH <= 0)
        return;
    // Only the part of the source that exists is copied.
    const QRect src = QRect(vl_nSrcX, vl_nSrcY, vl_nW, vl_nH).intersected(vm_img.rect());
    if (src.isEmpty())
        return;
    // The target shifts by whatever was clipped at the left or top: a source x of -5 draws from 0,
    // 5 pixels further right.
    pl_pDC->drawImage(QPoint(vl_nDstX + src.x() - vl_nSrcX, vl_nDstY + src.y() - vl_nSrcY), vm_img, src);
}
