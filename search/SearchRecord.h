#pragma once

#include "base/CMemManage.h"
#include "base/CRect.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <memory>

class CDrawSurface;
class QPainter;
class QPoint;
class QString;
class CRender;

// One picture record in its own buffer: u64 time, the 40-byte header, the picture bytes.
// A header whose biSizeImage is 0 means no picture.
namespace SearchRecord
{
    uint64_t s_F_n_Time(const CMemManage &vl_rec);
    BITMAPINFOHEADER s_F_st_Header(const CMemManage &vl_rec);
    const unsigned char *s_F_p_Bits(const CMemManage &vl_rec);
    bool s_F_b_HasPicture(const CMemManage &vl_rec);
    // An empty record of 56 zero bytes.
    void s_S_MakeEmpty(CMemManage &vl_rec);
    // Fills the record: with a usable header and bytes the picture is stored (the buffer
    // kept when the picture has the record's size, else replaced), otherwise the record is
    // zeroed and keeps only the time. Only the bytes a YV12 picture of the header's size
    // holds are read, whatever the header claims beyond that.
    void s_S_Set(CMemManage &vl_rec, uint64_t vl_nTime, const BITMAPINFOHEADER *pl_pBmi, const unsigned char *pl_pPic);
    // A new record of the picture, or null when header or bytes are missing or unusable.
    std::unique_ptr<CMemManage> s_F_p_New(uint64_t vl_nTime, const BITMAPINFOHEADER *pl_pBmi,
                                          const unsigned char *pl_pPic);
    // Draws the record's picture stretched into the target (empty: the whole client area),
    // render type 0; a record without a picture, or none, fills the target black.
    void s_S_Draw(CRender &vl_render, const std::shared_ptr<CDrawSurface> &vl_pSurface, const CMemManage *pl_pRec,
                  const CRect &vl_rcShow);
    // A picture's time in green with a dark outline, readable on any picture content.
    void s_S_DrawTime(QPainter &vl_p, const QPoint &vl_ptBaseline, const QString &vl_sText);
}
