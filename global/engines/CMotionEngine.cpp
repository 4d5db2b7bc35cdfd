/*
 * Detects motion by comparing a picture, block by block, with a stored base picture, and paints
 * the result. m_S_SetParameter comes first: it fixes the size, stores the base, has m_S_CalBlocks
 * lay out the blocks and marks those inside the wanted region. m_S_MotionDetect then leaves its
 * hits in vm_hit and vm_nChanged, which m_S_ShowImage reads to draw frames over the picture.
 * Detection reads the first width times height bytes as one brightness byte per pixel, so chroma
 * planes behind them play no part.
 */
#include "global/engines/CMotionEngine.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr DWORD kRgnRectangles = 1;

// Splits [0, vl_nTotal) into vl_nParts spans, the first vl_nTotal % vl_nParts one larger.
void SplitSpan(int vl_nTotal, int vl_nParts, int vl_nIndex, int &vl_nStart, int &vl_nEnd)
{
    // Ten in four parts gives base 2, remainder 2 and the spans 0-3, 3-6, 6-8 and 8-10, with no
    // gap or overlap.
    const int nBase = vl_nTotal / vl_nParts, nRem = vl_nTotal % vl_nParts;
    vl_nStart = vl_nIndex * nBase + std::min(vl_nIndex, nRem);
    vl_nEnd = vl_nStart + nBase + (vl_nIndex < nRem ? 1 : 0);
}

QImage ToImage(const BYTE *pl_pPicture, const BITMAPINFOHEADER &vl_hdr)
{
    const int w = vl_hdr.biWidth, h = std::abs(vl_hdr.biHeight);
    if (w <= 0 || h <= 0)
        return {};
    if (vl_hdr.biCompression == QX_FOURCC('Y', 'V', '1', '2'))
    {
        // Y plane, then V, then U, each chroma plane a quarter of the luma size.
        QImage img(w, h, QImage::Format_RGB32);
        // At 320 x 240 the V plane starts at byte 76800 and the U plane at 76800 + 19200 = 96000.
        const BYTE *pY = pl_pPicture, *pV = pY + w * h, *pU = pV + (w / 2) * (h / 2);
        for (int y = 0; y < h; ++y)
        {
            QRgb *pOut = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < w; ++x)
            {
                // With an odd width or height the last pixels have no chroma sample of their own
                // and take the nearest one: at width 5, x = 4 gives 2, limited to 1.
                const int c = std::min(y / 2, h / 2 - 1) * (w / 2) + std::min(x / 2, w / 2 - 1);
                const int Y = pY[y * w + x] - 16;
                // A picture less than two pixels wide or high has no chroma planes and is drawn in
                // grey.
                const int U = (w >= 2 && h >= 2) ? pU[c] - 128 : 0;
                const int V = (w >= 2 && h >= 2) ? pV[c] - 128 : 0;
                // The factors are scaled by 256, so the shift by 8 undoes this and the added 128
                // rounds. Y byte 235 without colour gives (298 * 219 + 128) >> 8 = 255, and byte
                // 16 gives 0.
                auto clamp = [](int v) { return std::clamp(v >> 8, 0, 255); };
                pOut[x] = qRgb(clamp(298 * Y + 409 * V + 128), clamp(298 * Y - 100 * U - 208 * V + 128),
                               clamp(298 * Y + 516 * U + 128));
            }
        }
        return img;
    }
    if (vl_hdr.biCompression == 0 && (vl_hdr.biBitCount == 24 || vl_hdr.biBitCount == 32))
    {
        // Rows are padded to a multiple of four bytes: five 24-bit pixels take 15 bytes and occupy
        // 16.
        const int nBpp = vl_hdr.biBitCount / 8, nStride = (w * nBpp + 3) & ~3;
        QImage img(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
        {
            // Positive heights are stored bottom-up.
            const BYTE *pRow = pl_pPicture + (vl_hdr.biHeight > 0 ? h - 1 - y : y) * nStride;
            QRgb *pOut = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < w; ++x)
                pOut[x] = qRgb(pRow[x * nBpp + 2], pRow[x * nBpp + 1], pRow[x * nBpp]);
        }
        return img;
    }
    if (vl_hdr.biBitCount == 8)
    {
        QImage img(w, h, QImage::Format_Grayscale8);
        for (int y = 0; y < h; ++y)
            std::memcpy(img.scanLine(y), pl_pPicture + y * w, size_t(w));
        return img;
    }
    return {};
}
}

bool CMotionEngine::CRgn::m_F_b_CreateFromData(const RGNDATA *pl_pData, DWORD vl_nSize)
{
    if (!pl_pData || vl_nSize < sizeof(RGNDATAHEADER))
        return false;
    RGNDATAHEADER hdr;
    std::memcpy(&hdr, pl_pData, sizeof hdr);
    // Dividing the room left by the rectangle size checks nCount without a product that could
    // overflow. Refused data leaves the former rectangles in place.
    if (hdr.dwSize != sizeof(RGNDATAHEADER) || hdr.iType != kRgnRectangles ||
        hdr.nCount > (vl_nSize - sizeof(RGNDATAHEADER)) / sizeof(RECT))
        return false;
    std::vector<RECT> rects(hdr.nCount);
    if (hdr.nCount)
        std::memcpy(rects.data(), reinterpret_cast<const char *>(pl_pData) + sizeof hdr,
                    hdr.nCount * sizeof(RECT));
    vm_rects = std::move(rects);
    return true;
}

void CMotionEngine::CRgn::m_S_SetRect(const RECT &vl_rect)
{
    vm_rects.assign(1, vl_rect);
}

bool CMotionEngine::CRgn::m_F_b_RectInRegion(const RECT &vl_rect) const
{
    // Both overlaps are strict, so rectangles that just touch do not count: 10-20 against 20-30
    // compares 20 < 20.
    for (const RECT &r : vm_rects)
        if (std::max(r.left, vl_rect.left) < std::min(r.right, vl_rect.right) &&
            std::max(r.top, vl_rect.top) < std::min(r.bottom, vl_rect.bottom))
            return true;
    return false;
}

CMotionEngine::CMotionEngine()
    : vm_blockRect(vs_nBlocks), vm_hit(vs_nBlocks, 0), vm_blockThreshold(vs_nBlocks, 0),
      vm_colStep(vs_nBlocks, 1), vm_rowStep(vs_nBlocks, 1), vm_selected(vs_nBlocks, 0)
{
}

CMotionEngine::~CMotionEngine() = default;

void CMotionEngine::m_S_SetParameter(const BITMAPINFOHEADER *pl_pHeader, const BYTE *pl_pPicture,
                                     int vl_nLevel, int vl_nPixelThreshold, int vl_nPercent,
                                     int vl_nBlockThreshold, const RGNDATA *pl_pRgnData,
                                     DWORD vl_nRgnSize, bool vl_bUpdateBase)
{
    m_S_SetImageInfo(pl_pHeader);
    vm_nWidth = pl_pHeader ? std::max<LONG>(pl_pHeader->biWidth, 0) : 0;
    vm_nHeight = pl_pHeader ? std::abs(pl_pHeader->biHeight) : 0;
    vm_nLevel = vl_nLevel;
    vm_nPixelThreshold = vl_nPixelThreshold;
    vm_nPercent = vl_nPercent;
    vm_nBlockThreshold = vl_nBlockThreshold;
    vm_bUpdateBase = vl_bUpdateBase;

    const uint64_t nSize = uint64_t(vm_nWidth) * uint64_t(vm_nHeight);
    if (!vm_base.m_F_p_MemAlloc(nSize) && nSize)
        vm_nWidth = vm_nHeight = 0; // no memory: the engine has no size
    else if (nSize)
    {
        if (pl_pPicture)
            std::memcpy(vm_base.m_F_p_GetMemPoint(), pl_pPicture, nSize);
        else
            vm_base.m_S_ZeroMem();
    }

    // The block layout depends on the size, level and percentage, so it follows them all,
    // including the reset after a failed allocation.
    m_S_CalBlocks();

    // Missing or refused region data selects the whole picture.
    const bool bRgn = pl_pRgnData && vm_rgn.m_F_b_CreateFromData(pl_pRgnData, vl_nRgnSize);
    if (!bRgn)
        vm_rgn.m_S_SetRect(RECT{0, 0, vs_nRefWidth, vs_nRefHeight});
    for (int i = 0; i < vs_nBlocks; ++i)
    {
        // The region is given in reference units of 10 x 10 per block, whatever the picture size:
        // the second block of the second row covers 10,10 to 20,20.
        const LONG x = (i % vs_nCols) * 10, y = (i / vs_nCols) * 10;
        vm_selected[i] = (!bRgn || vm_rgn.m_F_b_RectInRegion(RECT{x, y, x + 10, y + 10})) ? 1 : 0;
    }
}

void CMotionEngine::m_S_CalBlocks()
{
    for (int i = 0; i < vs_nBlocks; ++i)
    {
        RECT &rc = vm_blockRect[i];
        int l, r, t, b;
        SplitSpan(vm_nWidth, vs_nCols, i % vs_nCols, l, r);
        SplitSpan(vm_nHeight, vs_nRows, i / vs_nCols, t, b);
        rc = RECT{l, t, r, b};
        const int w = r - l, h = b - t;
        // Below level 3 a block is sampled in steps of about a tenth of its width and height. The
        // minimum of 1 keeps the loops in m_F_b_BlockChanged moving for small blocks.
        vm_colStep[i] = vm_nLevel < 3 ? std::max(w / 10, 1) : 1;
        vm_rowStep[i] = vm_nLevel < 3 ? std::max(h / 10, 1) : 1;
        // The steps scale the count down to the sampled pixels: a 32 x 25 block at 20 percent
        // gives 160, and divided by steps 3 and 2 it gives 26.
        const int64_t nThreshold = int64_t(w) * h * vm_nPercent / 100 / vm_colStep[i] / vm_rowStep[i];
        // A block is never marked without at least one differing pixel.
        vm_blockThreshold[i] = int32_t(std::clamp<int64_t>(nThreshold, 1, INT32_MAX));
    }
}

void CMotionEngine::m_S_SetSensitivityLevel(int vl_nLevel, int vl_nPixelThreshold, int vl_nPercent,
                                            int vl_nBlockThreshold)
{
    vm_nLevel = vl_nLevel;
    vm_nPixelThreshold = vl_nPixelThreshold;
    vm_nPercent = vl_nPercent;
    vm_nBlockThreshold = vl_nBlockThreshold;
}

void CMotionEngine::m_S_SetImageInfo(const BITMAPINFOHEADER *pl_pHeader)
{
    vm_bShowHeader = pl_pHeader != nullptr;
    if (pl_pHeader)
        vm_showHeader = *pl_pHeader;
}

void CMotionEngine::m_S_UpdateBaseImg(const BYTE *pl_pPicture)
{
    if (pl_pPicture && vm_base.m_F_n_GetMemSize())
        std::memcpy(vm_base.m_F_p_GetMemPoint(), pl_pPicture, vm_base.m_F_n_GetMemSize());
}

bool CMotionEngine::m_S_IsSelectRgn() const
{
    return std::any_of(vm_selected.begin(), vm_selected.end(), [](BYTE b) { return b != 0; });
}

bool CMotionEngine::m_F_b_BlockChanged(int vl_nBlock, const BYTE *pl_pPicture) const
{
    const RECT &rc = vm_blockRect[vl_nBlock];
    const BYTE *pBase = vm_base.m_F_p_GetMemPoint();
    const int nThreshold = vm_blockThreshold[vl_nBlock];
    int nCount = 0;
    for (int y = rc.top; y < rc.bottom && y < vm_nHeight; y += vm_rowStep[vl_nBlock])
    {
        const int64_t nRow = int64_t(y) * vm_nWidth;
        for (int x = rc.left; x < rc.right; x += vm_colStep[vl_nBlock])
        {
            // The difference must exceed the threshold: at 20, 100 against 120 does not count, 100
            // against 121 does. Reaching the block's count ends the scan early.
            if (std::abs(int(pl_pPicture[nRow + x]) - int(pBase[nRow + x])) > vm_nPixelThreshold &&
                ++nCount >= nThreshold)
                return true;
        }
    }
    return false;
}

int CMotionEngine::m_S_MotionDetect(const BYTE *pl_pPicture)
{
    // -1 means no comparison was possible; 0 and 1 are real results.
    if (!pl_pPicture || vm_nWidth <= 0 || vm_nHeight <= 0 || !vm_base.m_F_p_GetMemPoint())
        return -1;
    std::fill(vm_hit.begin(), vm_hit.end(), 0);
    vm_nChanged = 0;
    for (int i = 0; i < vm_nBlockCount; ++i)
    {
        if (!vm_selected[i])
            continue;
        if (m_F_b_BlockChanged(i, pl_pPicture))
        {
            vm_hit[i] = 1;
            ++vm_nChanged;
        }
        // Unless vm_bCheckAll is set, the scan ends once the verdict is certain, so later blocks
        // stay unmarked in vm_hit.
        if (!vm_bCheckAll && vm_nChanged >= vm_nBlockThreshold)
            break;
    }
    // Replacing the base after the comparison makes the next picture compare with this one;
    // otherwise the base stays as set.
    if (vm_bUpdateBase)
        m_S_UpdateBaseImg(pl_pPicture);
    return vm_nChanged >= vm_nBlockThreshold ? 1 : 0;
}

void CMotionEngine::m_S_ShowImage(QPaintDevice *pl_pWnd, const BYTE *pl_pPicture,
                                  const BITMAPINFOHEADER *pl_pHeader, bool vl_bShowBlocks)
{
    if (!pl_pWnd || !vm_bShowHeader || !pl_pPicture || !pl_pHeader)
        return;
    const int nW = pl_pWnd->width(), nH = pl_pWnd->height();
    QPainter painter(pl_pWnd);
    if (!painter.isActive())
        return;
    const QImage img = ToImage(pl_pPicture, *pl_pHeader);
    if (!img.isNull())
        painter.drawImage(QRect(0, 0, nW, nH), img);
    else
        painter.fillRect(QRect(0, 0, nW, nH), Qt::black);
    if (!vl_bShowBlocks)
        return;

    painter.setPen(QColor(255, 255, 0));
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < vs_nBlocks; ++i)
    {
        if (!vm_hit[i])
            continue;
        int l, r, t, b;
        // The same split as in m_S_CalBlocks, applied to the window, keeps the frames on their
        // blocks in the stretched picture.
        SplitSpan(nW, vs_nCols, i % vs_nCols, l, r);
        SplitSpan(nH, vs_nRows, i / vs_nCols, t, b);
        if (r > l && b > t)
            painter.drawRect(l, t, r - l - 1, b - t - 1); // a one-pixel frame inside the cell
    }
    if (vm_nChanged >= vm_nBlockThreshold)
    {
        painter.setPen(QColor(0, 255, 0));
        painter.drawText(QRect(0, 0, nW, nH), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("M"));
    }
}
