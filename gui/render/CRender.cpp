/*
 * Scales a raw picture, either a 24/32-bit DIB or planar 4:2:0, and copies it into a widget's
 * CDrawSurface. Both public draw calls pick a path and meet in m_F_b_Draw, which checks the input,
 * works out the source and target rectangles, scales into a private buffer, then takes the surface
 * lock just for the copy. The scaler and the last shown rectangle persist between draws without a
 * lock, so one CRender must not draw on two threads at once. The DirectDraw gate is static and
 * atomic, shared by all instances.
 */
#include "gui/render/CRender.h"

#include "base/CSFunc.h"

#include <QPainter>

extern "C" {
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

std::atomic<int> CRender::vs_nCanUseDD7{1};
std::atomic<int64_t> CRender::vs_nDXRetryTm{0};
std::atomic<bool> CRender::vs_bToldRenderer{false};

namespace
{
std::atomic<CRender::ClockFn> g_clock{nullptr};

int64_t NowSec()
{
    // Loaded once into a local, so a concurrent s_S_SetClock(nullptr) cannot turn the pointer null
    // between the test and the call.
    if (CRender::ClockFn fn = g_clock.load())
        return fn();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the header says of the picture, checked against the bytes given.
struct stDef_Source
{
    AVPixelFormat fmt = AV_PIX_FMT_NONE;
    int width = 0, height = 0;
    bool bottomUp = false; // DIB rows stored bottom row first
    int stride = 0;        // DIB row bytes
};

// Fills src only as far as the checks pass, so its contents count only on a true result. Sides are
// widened to 64 bits first, so negating a negative height cannot overflow.
bool CheckSource(const CRender::stDef_DrawInfo &info, stDef_Source &src)
{
    const BITMAPINFOHEADER &bmi = info.vm_bmi;
    const int64_t w = bmi.biWidth, h = bmi.biHeight;
    if (w <= 0 || w > CRender::vs_nMaxSide || h == 0 || h > CRender::vs_nMaxSide || h < -CRender::vs_nMaxSide)
        return false;
    uint64_t need = 0;
    // Any nonzero compression value is treated as planar 4:2:0; a negative height is accepted for
    // DIBs alone.
    if (bmi.biCompression != 0)
    {
        // Planar 4:2:0 needs even sides.
        if (h < 0 || w % 2 != 0 || h % 2 != 0)
            return false;
        src.fmt = AV_PIX_FMT_YUV420P;
        // One full-size luma plane plus two quarter-size chroma planes: 4x2 needs 8 + 2 + 2 = 12
        // bytes.
        need = uint64_t(w) * h * 3 / 2;
    }
    else
    {
        if (bmi.biBitCount != 24 && bmi.biBitCount != 32)
            return false;
        src.fmt = bmi.biBitCount == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0;
        // DIB rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 15 bytes, stored
        // as 16.
        src.stride = int((w * bmi.biBitCount / 8 + 3) & ~3);
        src.bottomUp = h > 0;
        need = uint64_t(src.stride) * uint64_t(h < 0 ? -h : h);
    }
    // A longer buffer is accepted; a shorter one is refused here because the scaler reads by these
    // sizes with no further check.
    if (need > info.vm_nPicLen)
        return false;
    src.width = int(w);
    src.height = int(h < 0 ? -h : h);
    return true;
}

// Disjoint inputs give an inverted rectangle, not a zeroed one: 0..10 against 20..30 yields left
// 20, right 10. Callers either test IsRectEmpty or run loops that then make no pass.
CRect Intersect(const CRect &a, const CRect &b)
{
    return CRect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom));
}

void FillBlack(QImage &img, const CRect &rc)
{
    const CRect r = Intersect(rc, CRect(0, 0, img.width(), img.height()));
    if (r.IsRectEmpty())
        return;
    for (LONG y = r.top; y < r.bottom; ++y)
        std::fill_n(reinterpret_cast<QRgb *>(img.scanLine(int(y))) + r.left, r.Width(), qRgb(0, 0, 0));
}
} // namespace

// The scaler and its output: remade only when a size or the format changes.
struct CRender::stDef_Scaler
{
    SwsContext *ctx = nullptr;
    // The crop's position and the row stride are not part of the key, since they only affect the
    // pointers and strides passed on each call.
    int ctxKey[5] = {}; // source size, format and output size the context was made for
    uint8_t *out = nullptr;
    int outStride = 0;
    int outW = 0, outH = 0;

    ~stDef_Scaler()
    {
        sws_freeContext(ctx);
        av_free(out);
    }

    // Converts the source rectangle of the picture into outW x outH BGRA.
    bool m_F_b_Scale(const unsigned char *pic, const stDef_Source &src, const CRect &rcSrc, int w, int h)
    {
        const int sw = rcSrc.Width(), sh = rcSrc.Height();
        const int key[5] = {sw, sh, int(src.fmt), w, h};
        // The null test also covers an earlier failed creation, which leaves an old key behind
        // that could otherwise match.
        if (!ctx || std::memcmp(key, ctxKey, sizeof key) != 0)
        {
            sws_freeContext(ctx);
            ctx = sws_getContext(sw, sh, src.fmt, w, h, AV_PIX_FMT_BGRA,
                                 SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!ctx)
                return false;
            std::memcpy(ctxKey, key, sizeof key);
            if (src.fmt == AV_PIX_FMT_YUV420P)
            {
                // BT.601, video range in, full range out.
                const int *coef = sws_getCoefficients(SWS_CS_ITU601);
                // These settings belong to the context, so they must be applied again each time it
                // is remade. The last three arguments are neutral: no brightness shift, and
                // contrast and saturation of 1.0 in 16.16 fixed point.
                sws_setColorspaceDetails(ctx, coef, 0, coef, 1, 0, 1 << 16, 1 << 16);
            }
        }
        if (w != outW || h != outH)
        {
            av_free(out);
            // Rows are rounded up to 32 bytes: a width of 30 takes 120 bytes and gets 128. Readers
            // of out must step by outStride, not by width * 4.
            outStride = (w * 4 + 31) & ~31;
            out = static_cast<uint8_t *>(av_malloc(size_t(outStride) * h));
            // A failed allocation records size 0x0, so the next call tries again instead of using
            // a null buffer.
            outW = out ? w : 0;
            outH = out ? h : 0;
            if (!out)
                return false;
        }

        const uint8_t *planes[4] = {};
        int strides[4] = {};
        if (src.fmt == AV_PIX_FMT_YUV420P)
        {
            const size_t luma = size_t(src.width) * src.height;
            const int cw = src.width / 2;
            // The V plane comes before U in the buffer: for 4x2, V starts at byte 8 and U at byte
            // 10. The planes array wants U first, hence the crossed order below.
            const unsigned char *pV = pic + luma, *pU = pV + luma / 4;
            planes[0] = pic + size_t(rcSrc.top) * src.width + rcSrc.left;
            planes[1] = pU + size_t(rcSrc.top / 2) * cw + rcSrc.left / 2;
            planes[2] = pV + size_t(rcSrc.top / 2) * cw + rcSrc.left / 2;
            strides[0] = src.width;
            strides[1] = strides[2] = cw;
        }
        else
        {
            const int bpp = src.fmt == AV_PIX_FMT_BGR24 ? 3 : 4;
            // For a bottom-up DIB the top visible row is stored last, so reading starts there and
            // walks back with a negative stride. With height 100 and crop top 10, it starts at
            // stored row 89.
            const int row = src.bottomUp ? src.height - 1 - rcSrc.top : rcSrc.top;
            planes[0] = pic + size_t(row) * src.stride + size_t(rcSrc.left) * bpp;
            strides[0] = src.bottomUp ? -src.stride : src.stride;
        }
        uint8_t *dst[4] = {out, nullptr, nullptr, nullptr};
        int dstStrides[4] = {outStride, 0, 0, 0};
        return sws_scale(ctx, planes, strides, 0, sh, dst, dstStrides) == h;
    }
};

// Null restores the steady clock. The function must return seconds, and a retry time already
// stored stays on the scale of the previous clock.
void CRender::s_S_SetClock(ClockFn vl_fn)
{
    g_clock.store(vl_fn);
}

// Defaulted here, after stDef_Scaler is complete, because code that destroys the owned scaler
// needs its full type.
CRender::CRender() = default;
CRender::~CRender() = default;
CRender::CRender(CRender &&) noexcept = default;
CRender &CRender::operator=(CRender &&) noexcept = default;

// Shrinks vl_rcShow around its centre to the source's aspect, using integer ratios times 100;
// returns 1 if it changed, else 0. A 1920x1080 source (177) in an 800x800 target would need width
// 1416, so height becomes 80000 / 177 = 451 and top moves down by 174.
int CRender::m_F_n_CalShowRect(CRect vl_rcSrc, CRect &vl_rcShow) const
{
    const int64_t sw = vl_rcSrc.Width(), sh = vl_rcSrc.Height();
    const int64_t tw = vl_rcShow.Width(), th = vl_rcShow.Height();
    if (sh == 0 || th == 0)
        return 0;
    const int64_t srcRatio = std::abs(sw * 100 / sh), showRatio = std::abs(tw * 100 / th);
    // Differences under 0.05 in aspect are left stretched. A source ratio of 0, from a very narrow
    // picture, must stop here because it is a divisor below.
    if (std::abs(srcRatio - showRatio) < 5 || srcRatio == 0)
        return 0;
    const int64_t w = srcRatio * th / 100;
    if (tw < w)
    {
        const int64_t h = tw * 100 / srcRatio;
        vl_rcShow.top += LONG((th - h) / 2);
        vl_rcShow.bottom = vl_rcShow.top + LONG(h);
    }
    else
    {
        vl_rcShow.left += LONG((tw - w) / 2);
        vl_rcShow.right = vl_rcShow.left + LONG(w);
    }
    return 1;
}

bool CRender::m_F_b_GateOpen()
{
    const int64_t now = NowSec();
    if (vs_nCanUseDD7.load() <= 0 && now >= vs_nDXRetryTm.load())
    {
        // The next retry time is set before the gate opens, so a thread that sees it open also
        // finds a fresh deadline.
        vs_nDXRetryTm.store(now + vs_nRetrySec);
        vs_nCanUseDD7.store(1);
    }
    return vs_nCanUseDD7.load() > 0;
}

int CRender::m_F_n_InitDD7()
{
    // No DirectDraw on this platform: the attempt fails as a missing driver would.
    return 0;
}

bool CRender::m_F_b_DrawPicture(const stDef_DrawInfo &vl_info)
{
    if (vl_info.vm_nRenderType == 2)
        return m_F_b_Draw(vl_info, emDef_Path::Direct3D);
    return m_F_b_Draw(vl_info, emDef_Path::Plain);
}

bool CRender::m_F_b_DrawBmp(const stDef_DrawInfo &vl_info)
{
    return m_F_b_Draw(vl_info, emDef_Path::Flipped);
}

bool CRender::m_F_b_Draw(const stDef_DrawInfo &vl_info, emDef_Path vl_path)
{
    CDrawSurface *pWnd = vl_info.vm_pWnd.get();
    stDef_Source src;
    if (!vl_info.vm_pPic || vl_info.vm_bmi.biWidth == 0 || vl_info.vm_bmi.biHeight == 0 || !pWnd ||
        !pWnd->m_F_b_IsAttached() || !CheckSource(vl_info, src))
    {
        // Rejected input or a detached surface also frees the scaler's memory; the failures
        // further down keep it for the next draw.
        vm_pScaler.reset();
        return false;
    }

    // This locks the surface's non-recursive mutex, so it must not be called while a CAccess is
    // alive. The size may change before the copy, which is why the copy clips again to the real
    // image.
    const CRect rcClient = pWnd->m_F_rc_GetClient();
    const LONG nBorder = std::clamp<LONG>(vl_info.vm_nBorder, 0, vs_nMaxSide);
    CRect rcShow = vl_info.vm_rcShow;
    bool bFit = false;
    // An empty show rectangle means the whole client area, and just that case can be fitted on the
    // plain path; an explicit rectangle there is stretched.
    if (rcShow.IsRectEmpty())
    {
        rcShow = rcClient;
        bFit = !vl_info.vm_bFill;
    }
    if (rcShow.IsRectEmpty() || rcShow.Width() > vs_nMaxSide || rcShow.Height() > vs_nMaxSide)
        return false;

    // Only the part inside the picture; 4:2:0 rows and columns start even.
    CRect rcSrc = Intersect(vl_info.vm_rcSrc, CRect(0, 0, src.width, src.height));
    if (src.fmt == AV_PIX_FMT_YUV420P)
    {
        // Rounding down keeps the luma and chroma pointers on the same picture position: left 5
        // becomes 4, chroma column 2.
        rcSrc.left &= ~1;
        rcSrc.top &= ~1;
    }
    if (rcSrc.IsRectEmpty())
        return false;

    if (!vm_pScaler)
        vm_pScaler = std::make_unique<stDef_Scaler>();

    if (vl_path == emDef_Path::Direct3D)
    {
        // Whole target, no border; fitted by the smaller scale, centred, black bars.
        CRect rcDst = rcShow;
        if (!vl_info.vm_bFill)
        {
            // A 640x480 source in an 800x800 target gets s = min(1.25, 1.67) = 1.25, so it covers
            // 800x600, rows 100 to 700.
            const double s = std::min(double(rcShow.Width()) / rcSrc.Width(), double(rcShow.Height()) / rcSrc.Height());
            const double cx = (rcShow.left + rcShow.right) / 2.0, cy = (rcShow.top + rcShow.bottom) / 2.0;
            const double hw = s * rcSrc.Width() / 2.0, hh = s * rcSrc.Height() / 2.0;
            rcDst = CRect(LONG(std::lround(cx - hw)), LONG(std::lround(cy - hh)), LONG(std::lround(cx + hw)),
                          LONG(std::lround(cy + hh)));
        }
        if (rcDst.IsRectEmpty() ||
            !vm_pScaler->m_F_b_Scale(vl_info.vm_pPic, src, rcSrc, rcDst.Width(), rcDst.Height()))
            return false;
        vm_rcLastShow = CRect(); // the plain path clears again after this one
        // Taken after scaling, so the GUI thread is not kept from painting during the slow part.
        // Its destructor requests the repaint.
        CDrawSurface::CAccess access(*pWnd);
        QImage *pImg = access.m_F_p_Image();
        if (!pImg)
            return false;
        FillBlack(*pImg, rcShow);
        const CRect rcCopy = Intersect(rcDst, CRect(0, 0, pImg->width(), pImg->height()));
        for (LONG y = rcCopy.top; y < rcCopy.bottom; ++y)
        {
            const uint32_t *in = reinterpret_cast<const uint32_t *>(vm_pScaler->out + size_t(y - rcDst.top) * vm_pScaler->outStride) +
                                 (rcCopy.left - rcDst.left);
            QRgb *out = reinterpret_cast<QRgb *>(pImg->scanLine(int(y))) + rcCopy.left;
            // The alpha byte is forced to 0xFF, as Format_RGB32 expects.
            for (LONG x = 0; x < rcCopy.Width(); ++x)
                out[x] = in[x] | 0xFF000000u;
        }
        return true;
    }

    // The DirectDraw gate, whatever the render type; only type 1 tries DirectDraw, which
    // cannot succeed here: the first to fail closes it for everybody. Each retry fails the
    // same way, so the process says once which renderer draws instead.
    if (m_F_b_GateOpen() && vl_path == emDef_Path::Plain && vl_info.vm_nRenderType == 1 && m_F_n_InitDD7() == 0)
    {
        int nOpen = 1;
        // Just the thread that turns 1 into 0 sets the retry time, so simultaneous failures count
        // once.
        if (vs_nCanUseDD7.compare_exchange_strong(nOpen, 0))
        {
            vs_nDXRetryTm.store(NowSec() + vs_nRetrySec);
            if (!vs_bToldRenderer.exchange(true))
                CSFunc::s_S_Debug("Render: DirectDraw unavailable (DirectDrawCreateEx err=%d), render type 1 draws with "
                                  "the plain renderer",
                                  int(0x80004001)); // E_NOTIMPL
        }
    }

    // Plain path.
    rcShow.DeflateRect(nBorder, nBorder);
    if (rcShow.IsRectEmpty())
        return false;
    if (bFit)
        m_F_n_CalShowRect(rcSrc, rcShow);
    if (rcShow.IsRectEmpty() ||
        !vm_pScaler->m_F_b_Scale(vl_info.vm_pPic, src, rcSrc, rcShow.Width(), rcShow.Height()))
        return false;

    CDrawSurface::CAccess access(*pWnd);
    QImage *pImg = access.m_F_p_Image();
    if (!pImg)
        return false;
    // Clearing only when the rectangle moves removes remains of the old position without blanking
    // every frame; the border strip is left untouched.
    if (!(rcShow == vm_rcLastShow))
    {
        vm_rcLastShow = rcShow;
        CRect rcClear(0, 0, pImg->width(), pImg->height());
        rcClear.DeflateRect(nBorder, nBorder);
        FillBlack(*pImg, rcClear);
    }
    const CRect rcCopy = Intersect(rcShow, CRect(0, 0, pImg->width(), pImg->height()));
    const bool bFlip = vl_path == emDef_Path::Flipped;
    for (LONG y = rcCopy.top; y < rcCopy.bottom; ++y)
    {
        // Flipping mirrors within the full target, not the clipped part: for rows 10 to 110, y =
        // 10 reads scaled row 99.
        const LONG row = bFlip ? rcShow.bottom - 1 - y : y - rcShow.top;
        const uint32_t *in = reinterpret_cast<const uint32_t *>(vm_pScaler->out + size_t(row) * vm_pScaler->outStride) +
                             (rcCopy.left - rcShow.left);
        QRgb *out = reinterpret_cast<QRgb *>(pImg->scanLine(int(y))) + rcCopy.left;
        for (LONG x = 0; x < rcCopy.Width(); ++x)
            out[x] = in[x] | 0xFF000000u;
    }
    return true;
}
