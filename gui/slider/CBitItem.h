#pragma once

#include "platform/WinTypes.h"

#include <QImage>
#include <QPoint>

class QPainter;

// A bitmap cut into equal frames, side by side or (when taller than wide) stacked. A frame
// size of 0 or less means the whole bitmap. A missing bitmap, or one narrower than a frame,
// has no frames and draws nothing.
class CBitItem
{
public:
    CBitItem() = default;
    // A bitmap resource of CPicture::vs_sResModule.
    CBitItem(UINT vl_nResID, int vl_nFrameW, int vl_nFrameH);
    CBitItem(const QImage &vl_img, int vl_nFrameW, int vl_nFrameH);

    // Frame (0-based) at the item's position; nothing when it is not one of the frames.
    void m_S_DrawFrame(QPainter *pl_pDC, int vl_nFrame) const;
    // A part of the whole bitmap, as a plain copy (no stretching).
    void m_S_Copy(QPainter *pl_pDC, int vl_nDstX, int vl_nDstY, int vl_nW, int vl_nH, int vl_nSrcX, int vl_nSrcY) const;

    uint32_t vm_nFrameCount = 0;
    uint32_t vm_nFrameW = 0;
    uint32_t vm_nFrameH = 0;
    bool vm_bVertical = false;
    QPoint vm_ptPos;
    QImage vm_img; // null when the bitmap could not be loaded

private:
    void m_S_Build(int vl_nFrameW, int vl_nFrameH);
};
