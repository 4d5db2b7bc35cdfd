/*
 * Packs a time, a bitmap header and YV12 bytes into one memory block, reads them back and draws
 * them. s_S_Set refills an existing record and s_F_p_New builds a fresh one; both size the picture
 * with SearchMath and write it through s_S_Fill. The readers check the block's size first, so a
 * short or empty block yields zeros or null. s_S_Draw relies on s_F_b_HasPicture to choose between
 * the picture and plain black.
 */
#include "search/SearchRecord.h"

#include "gui/render/CDrawSurface.h"
#include "gui/render/CRender.h"
#include "search/SearchMath.h"

#include <QPainter>

#include <cstring>

namespace SearchRecord
{
static constexpr uint64_t vs_nHead = SearchMath::vs_nRecHead;

uint64_t s_F_n_Time(const CMemManage &vl_rec)
{
    uint64_t t = 0;
    if (vl_rec.m_F_n_GetMemSize() >= 8)
        std::memcpy(&t, vl_rec.m_F_p_GetMemPoint(), 8);
    return t;
}

BITMAPINFOHEADER s_F_st_Header(const CMemManage &vl_rec)
{
    BITMAPINFOHEADER bmi{};
    // A block too short for a header gives an all-zero one, whose zero image size makes
    // s_F_b_HasPicture false.
    if (vl_rec.m_F_n_GetMemSize() >= vs_nHead)
        std::memcpy(&bmi, vl_rec.m_F_p_GetMemPoint() + 8, sizeof(bmi));
    return bmi;
}

const unsigned char *s_F_p_Bits(const CMemManage &vl_rec)
{
    // Strictly greater, so a record with a time and header but no picture bytes gives null.
    return vl_rec.m_F_n_GetMemSize() > vs_nHead ? vl_rec.m_F_p_GetMemPoint() + vs_nHead : nullptr;
}

bool s_F_b_HasPicture(const CMemManage &vl_rec)
{
    const BITMAPINFOHEADER bmi = s_F_st_Header(vl_rec);
    // The stored size must lie within the block and also suffice for the stated width and height;
    // the first test alone would accept a header whose picture needs more bytes.
    return bmi.biSizeImage != 0 && vl_rec.m_F_n_GetMemSize() >= vs_nHead + bmi.biSizeImage &&
           SearchMath::s_F_n_PictureBytes(bmi) != 0;
}

void s_S_MakeEmpty(CMemManage &vl_rec)
{
    // A block that is already large enough is kept, so emptying a record does not shrink it.
    if (vl_rec.m_F_n_GetMemSize() < vs_nHead)
        vl_rec.m_F_p_MemAlloc(vs_nHead);
    vl_rec.m_S_ZeroMem();
}

static void s_S_Fill(CMemManage &vl_rec, uint64_t vl_nTime, BITMAPINFOHEADER vl_bmi, const unsigned char *pl_pPic,
                     uint64_t vl_nBytes)
{
    // Replaces the caller's claimed size with the number of bytes really copied, as
    // s_F_b_HasPicture later measures the block against this field. The header is passed by value,
    // so the caller's own copy is untouched. The block must already hold vl_nBytes plus the record
    // head.
    vl_bmi.biSizeImage = DWORD(vl_nBytes);
    unsigned char *p = vl_rec.m_F_p_GetMemPoint();
    std::memcpy(p, &vl_nTime, 8);
    std::memcpy(p + 8, &vl_bmi, sizeof(vl_bmi));
    std::memcpy(p + vs_nHead, pl_pPic, size_t(vl_nBytes));
}

void s_S_Set(CMemManage &vl_rec, uint64_t vl_nTime, const BITMAPINFOHEADER *pl_pBmi, const unsigned char *pl_pPic)
{
    const uint64_t n = pl_pBmi && pl_pPic ? SearchMath::s_F_n_PictureBytes(*pl_pBmi) : 0;
    if (n == 0)
    {
        s_S_MakeEmpty(vl_rec);
        // The time is written after the zeroing, which would otherwise erase it; the slot then
        // still knows its time without a picture.
        std::memcpy(vl_rec.m_F_p_GetMemPoint(), &vl_nTime, 8);
        return;
    }
    // A picture of the same size overwrites the old one in place, without a new allocation. A 64 x
    // 48 picture needs a block of exactly 4608 + 48 = 4656 bytes.
    const bool reuse = s_F_b_HasPicture(vl_rec) && s_F_st_Header(vl_rec).biSizeImage == n &&
                       vl_rec.m_F_n_GetMemSize() == n + vs_nHead;
    if (!reuse && !vl_rec.m_F_p_MemAlloc(n + vs_nHead))
    {
        s_S_MakeEmpty(vl_rec);
        std::memcpy(vl_rec.m_F_p_GetMemPoint(), &vl_nTime, 8);
        return;
    }
    s_S_Fill(vl_rec, vl_nTime, *pl_pBmi, pl_pPic, n);
}

std::unique_ptr<CMemManage> s_F_p_New(uint64_t vl_nTime, const BITMAPINFOHEADER *pl_pBmi,
                                      const unsigned char *pl_pPic)
{
    const uint64_t n = pl_pBmi && pl_pPic ? SearchMath::s_F_n_PictureBytes(*pl_pBmi) : 0;
    // Unlike s_S_Set, which keeps a record with just the time, this returns null when there is no
    // usable picture or no memory.
    if (n == 0)
        return nullptr;
    auto rec = std::make_unique<CMemManage>();
    if (!rec->m_F_p_MemAlloc(n + vs_nHead))
        return nullptr;
    s_S_Fill(*rec, vl_nTime, *pl_pBmi, pl_pPic, n);
    return rec;
}

void s_S_Draw(CRender &vl_render, const std::shared_ptr<CDrawSurface> &vl_pSurface, const CMemManage *pl_pRec,
              const CRect &vl_rcShow)
{
    if (!vl_pSurface)
        return;
    if (pl_pRec && s_F_b_HasPicture(*pl_pRec))
    {
        const BITMAPINFOHEADER bmi = s_F_st_Header(*pl_pRec);
        CRender::stDef_DrawInfo info;
        info.vm_pWnd = vl_pSurface;
        info.vm_pPic = s_F_p_Bits(*pl_pRec);
        info.vm_nPicLen = bmi.biSizeImage;
        info.vm_bmi = bmi;
        // A negative height marks a bitmap's row order, not its extent, so the source rectangle
        // takes the absolute value.
        info.vm_rcSrc = CRect(0, 0, bmi.biWidth, bmi.biHeight < 0 ? -bmi.biHeight : bmi.biHeight);
        info.vm_nRenderType = 0;
        info.vm_rcShow = vl_rcShow;
        info.vm_bFill = true;
        // When the renderer reports failure, control falls through to the black fill, so the
        // previous picture does not stay on show.
        if (vl_render.m_F_b_DrawPicture(info))
            return;
    }
    CDrawSurface::CAccess access(*vl_pSurface);
    if (QImage *pImg = access.m_F_p_Image())
    {
        QPainter p(pImg);
        // An empty target rectangle stands for the whole surface.
        p.fillRect(vl_rcShow.IsRectEmpty() ? pImg->rect() : vl_rcShow.ToQRect(), Qt::black);
    }
}

    void s_S_DrawTime(QPainter &vl_p, const QPoint &vl_ptBaseline, const QString &vl_sText)
    {
        vl_p.save();
        vl_p.setPen(QColor(0, 0, 0));
        // Draws the text in black at the eight neighbouring pixels to form an outline that keeps
        // it readable on bright pictures. The green text must come last, or the black copies would
        // cover it.
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (dx || dy)
                    vl_p.drawText(vl_ptBaseline + QPoint(dx, dy), vl_sText);
        vl_p.setPen(QColor(0, 255, 0));
        vl_p.drawText(vl_ptBaseline, vl_sText);
        vl_p.restore();
    }
}
