/*
 * Turns a decoder record, a head followed by YV12 planes, into a memory block with the same head
 * followed by 24-bit bottom-up rows, and reads such blocks back. s_F_b_Convert checks the sizes,
 * rewrites the bitmap header and lets ToBgr fill the rows. Display, printing and saving then work
 * from that block alone: s_F_b_HasPicture decides whether it holds a picture, and the header, time
 * and bits are read at fixed offsets. The file name helpers add the channel, a cleaned title and
 * the local time.
 */
#include "snapshot/CSnapshotPic.h"

#include "base/CSFunc.h"

#include <QFileInfo>
#include <QImage>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <vector>

namespace
{
    // Copies the header out instead of casting the pointer, so the bytes need no alignment. The
    // caller must provide vs_nHeadSize bytes.
    BITMAPINFOHEADER HeaderAt(const unsigned char *pl_pHead)
    {
        BITMAPINFOHEADER bmi;
        std::memcpy(&bmi, pl_pHead + CSnapshotPic::vs_nBmiOffset, sizeof bmi);
        return bmi;
    }

    // True when the head copy describes a picture the conversion takes from a record of
    // vl_nRecSize readable bytes.
    bool Acceptable(const BITMAPINFOHEADER &bmi, size_t vl_nRecSize)
    {
        // The 64-bit values keep the products below from overflowing.
        const int64_t w = bmi.biWidth, h = bmi.biHeight;
        if (w <= 0 || h <= 0 || w > CSnapshotPic::vs_nMaxSide || h > CSnapshotPic::vs_nMaxSide)
            return false;
        if (w % 2 != 0 || h % 2 != 0) // the record's chroma planes cover even sizes only
            return false;
        // One full plane and two quarter planes: 640 x 480 needs 460800 bytes. Both the size
        // stated in the header and the bytes really readable after vs_nPicOffset must cover it.
        const int64_t yv12 = w * h * 3 / 2;
        return int64_t(bmi.biSizeImage) >= yv12 && uint64_t(CSnapshotPic::vs_nPicOffset + yv12) <= vl_nRecSize;
    }

    // The scaler's vector code works in blocks of 16 pixels: it reads and writes rows
    // rounded up to that, so it gets padded copies and never touches the caller's memory.
    constexpr int kAlign = 16;
    constexpr size_t kSlack = 64;

    // YV12 at pl_pSrc (Y, then V, then U) into bottom-up B, G, R rows at pl_pDst, the byte
    // order of a 24-bit DIB: the scaler's planes are Y, U, V. The record is read once, by
    // the copy into the padded planes.
    bool ToBgr(const unsigned char *pl_pSrc, int w, int h, unsigned char *pl_pDst, int vl_nStride)
    {
        const int cw = w / 2, ch = h / 2;
        // Rounds the row length up to the block size: a width of 360 gives 368 for Y and 184 for
        // each chroma row, of which 360 and 180 bytes are picture.
        const int aw = (w + kAlign - 1) / kAlign * kAlign, acw = aw / 2;
        std::vector<unsigned char> in(size_t(aw) * h + 2 * size_t(acw) * ch + kSlack);
        std::vector<unsigned char> out(size_t(aw) * 3 * h + kSlack);
        unsigned char *y = in.data();
        unsigned char *u = y + size_t(aw) * h;
        unsigned char *v = u + size_t(acw) * ch;
        const unsigned char *sy = pl_pSrc;
        // In the record V comes before U, while the padded buffer holds U before V; swapping the
        // two would exchange blue and red tints.
        const unsigned char *sv = sy + size_t(w) * h;
        const unsigned char *su = sv + size_t(cw) * ch;
        for (int r = 0; r < h; ++r)
            std::memcpy(y + size_t(r) * aw, sy + size_t(r) * w, size_t(w));
        for (int r = 0; r < ch; ++r)
        {
            std::memcpy(u + size_t(r) * acw, su + size_t(r) * cw, size_t(cw));
            std::memcpy(v + size_t(r) * acw, sv + size_t(r) * cw, size_t(cw));
        }

        SwsContext *ctx = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGR24, SWS_POINT,
                                         nullptr, nullptr, nullptr);
        if (!ctx)
            return false;
        // Each plane from its last row upwards: the result comes out bottom-up.
        const uint8_t *src[3] = {y + size_t(h - 1) * aw, u + size_t(ch - 1) * acw, v + size_t(ch - 1) * acw};
        // Negative strides make the scaler step back from the last row to the first.
        const int srcStride[3] = {-aw, -acw, -acw};
        uint8_t *dst[1] = {out.data()};
        const int dstStride[1] = {aw * 3};
        const int rows = sws_scale(ctx, src, srcStride, 0, h, dst, dstStride);
        sws_freeContext(ctx);
        if (rows != h)
            return false;
        // Drops the padding: for a width of 360, 1080 of the 1104 bytes in each row are copied.
        // The destination is written only after the whole conversion has succeeded.
        for (int r = 0; r < h; ++r)
            std::memcpy(pl_pDst + size_t(r) * vl_nStride, out.data() + size_t(r) * aw * 3, size_t(w) * 3);
        return true;
    }
}

// Returns true only when vl_pic holds a complete picture. After a refused or failed conversion
// vl_pic is empty, or, with vl_bKeepHead, holds the head with width and height zero. A record
// shorter than the head leaves it empty in both cases.
bool CSnapshotPic::s_F_b_Convert(const stDef_SnapshotChInfo &vl_ch, CMemManage &vl_pic, bool vl_bKeepHead)
{
    vl_pic.m_S_DelMem();
    if (!vl_ch.vm_pDecInfo || vl_ch.vm_nDecSize < size_t(vs_nHeadSize))
        return false;
    const unsigned char *rec = reinterpret_cast<const unsigned char *>(vl_ch.vm_pDecInfo);
    // Width and height come from this one copy of the head, whatever the writer does next.
    unsigned char head[vs_nHeadSize];
    std::memcpy(head, rec, sizeof head);
    BITMAPINFOHEADER bmi = HeaderAt(head);
    const bool ok = Acceptable(bmi, vl_ch.vm_nDecSize);
    if (!ok && !vl_bKeepHead)
        return false;

    // A refused picture counts as 0 x 0, so only the head is allocated and the refused sizes are
    // not used.
    const int w = ok ? int(bmi.biWidth) : 0, h = ok ? int(bmi.biHeight) : 0;
    const uint64_t bytes = uint64_t(s_F_n_Stride(w)) * uint64_t(h);
    unsigned char *buf = vl_pic.m_F_p_MemAlloc(vs_nHeadSize + bytes);
    if (!buf)
        return false;
    // The whole head is copied, so the time read by s_F_n_Time comes along; only the bitmap header
    // is then replaced.
    std::memcpy(buf, head, sizeof head);
    bmi.biBitCount = 24;
    bmi.biCompression = 0;
    bmi.biSizeImage = DWORD(bytes);
    if (!ok)
        bmi.biWidth = bmi.biHeight = 0; // nothing to show
    std::memcpy(buf + vs_nBmiOffset, &bmi, sizeof bmi);
    if (!ok)
        return false;
    if (!ToBgr(rec + vs_nPicOffset, w, h, buf + vs_nPicOffset, s_F_n_Stride(w)))
    {
        CSFunc::s_S_Debug("snapshot: cannot convert a %dx%d picture of channel %d", w, h, vl_ch.vm_nCh + 1);
        if (!vl_bKeepHead)
            vl_pic.m_S_DelMem();
        else
        {
            // Zero sizes make s_F_b_HasPicture false, so the unfilled rows are not shown or saved.
            bmi.biWidth = bmi.biHeight = 0;
            std::memcpy(buf + vs_nBmiOffset, &bmi, sizeof bmi);
        }
        return false;
    }
    return true;
}

// Gives an all-zero header for a block shorter than the head, which s_F_b_HasPicture then refuses
// by its width.
BITMAPINFOHEADER CSnapshotPic::s_F_st_Header(const CMemManage &vl_pic)
{
    if (vl_pic.m_F_n_GetMemSize() < uint64_t(vs_nHeadSize))
        return BITMAPINFOHEADER{};
    return HeaderAt(vl_pic.m_F_p_GetMemPoint());
}

uint64_t CSnapshotPic::s_F_n_Time(const CMemManage &vl_pic)
{
    uint64_t tm = 0;
    if (vl_pic.m_F_n_GetMemSize() >= uint64_t(vs_nHeadSize))
        std::memcpy(&tm, vl_pic.m_F_p_GetMemPoint() + vs_nTimeOffset, sizeof tm);
    return tm;
}

// The pointer leads into vl_pic's own memory and is valid only while that block is kept.
unsigned char *CSnapshotPic::s_F_p_Bits(const CMemManage &vl_pic)
{
    return vl_pic.m_F_n_GetMemSize() >= uint64_t(vs_nHeadSize) ? vl_pic.m_F_p_GetMemPoint() + vs_nPicOffset : nullptr;
}

bool CSnapshotPic::s_F_b_HasPicture(const CMemManage &vl_pic)
{
    const BITMAPINFOHEADER bmi = s_F_st_Header(vl_pic);
    if (bmi.biWidth <= 0 || bmi.biHeight <= 0 || bmi.biBitCount != 24 || bmi.biCompression != 0)
        return false;
    // The header alone is not enough: the block must also be long enough for all the rows it
    // describes.
    const uint64_t bytes = uint64_t(s_F_n_Stride(bmi.biWidth)) * uint64_t(bmi.biHeight);
    return vl_pic.m_F_n_GetMemSize() >= vs_nHeadSize + bytes;
}

QImage CSnapshotPic::s_F_img_ToImage(const CMemManage &vl_pic)
{
    if (!s_F_b_HasPicture(vl_pic))
        return QImage();
    const BITMAPINFOHEADER bmi = s_F_st_Header(vl_pic);
    // This image only wraps the block. mirrored() flips the bottom-up rows into a new top-down
    // image, which no longer depends on vl_pic.
    const QImage img(s_F_p_Bits(vl_pic), bmi.biWidth, bmi.biHeight, s_F_n_Stride(bmi.biWidth), QImage::Format_BGR888);
    return img.mirrored();
}

SYSTEMTIME CSnapshotPic::s_F_st_LocalTime(uint64_t vl_nTm, const TIME_ZONE_INFORMATION *pl_pZone)
{
    SYSTEMTIME st{};
    CSFunc::s_S_ChangeTimeType(vl_nTm, st, pl_pZone);
    return st;
}

// Channel 2 with the title "Gate/1" gives "Cam003_Gate_1_" and 17 digits of local time, down to
// milliseconds. The extension is left to the caller.
QString CSnapshotPic::s_F_s_FileName(int vl_nCh, const QString &vl_sTitle, uint64_t vl_nTm,
                                     const TIME_ZONE_INFORMATION *pl_pZone)
{
    const SYSTEMTIME st = s_F_st_LocalTime(vl_nTm, pl_pZone);
    return QString::asprintf("Cam%03d_", vl_nCh + 1) + s_F_s_SafeTitle(vl_sTitle) +
           QString::asprintf("_%04d%02d%02d%02d%02d%02d%03d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                             st.wSecond, st.wMilliseconds);
}

// Keeps the title from adding folders to the path: separators and control characters become
// underscores, and so does a leading dot. "../a" first becomes ".._a" and then "_._a". An empty
// title stays empty.
QString CSnapshotPic::s_F_s_SafeTitle(const QString &vl_sTitle)
{
    QString s = vl_sTitle;
    for (qsizetype i = 0; i < s.size(); ++i)
    {
        const QChar c = s.at(i);
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            s[i] = QLatin1Char('_');
    }
    if (s.startsWith(QLatin1Char('.')))
        s[0] = QLatin1Char('_');
    return s;
}

// The numbers follow the order of the entries in the type box of CSnapshotAll.
QString CSnapshotPic::s_F_s_Extension(int vl_nType)
{
    switch (vl_nType)
    {
    case 0:
        return QStringLiteral(".jpg");
    case 1:
        return QStringLiteral(".png");
    default:
        return QStringLiteral(".bmp");
    }
}

bool CSnapshotPic::s_F_b_Save(const QString &vl_sPath, const CMemManage &vl_pic)
{
    if (!s_F_b_HasPicture(vl_pic))
        return false;
    CSFunc::s_S_SaveImg(vl_sPath, s_F_st_Header(vl_pic), s_F_p_Bits(vl_pic));
    QString sPath = vl_sPath;
    // m_S_OnOK joins folder and name with a backslash; QFileInfo understands forward slashes on
    // every platform. The return value rests on a file being found at this path after the write.
    sPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!QFileInfo(sPath).isFile())
    {
        CSFunc::s_S_Debug("snapshot: cannot write %s", qPrintable(sPath));
        return false;
    }
    return true;
}
