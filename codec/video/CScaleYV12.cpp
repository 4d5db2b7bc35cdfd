/*
 * Shrinks YV12 pictures with swscale. A caller gets a target size from s_F_b_FitSize and passes it
 * to m_F_b_Scale, which keeps its scaling context between calls.
 */
#include "codec/video/CScaleYV12.h"

#include "codec/video/CVDecBase.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libswscale/swscale.h>
}

CScaleYV12::~CScaleYV12()
{
    sws_freeContext(m_pSws);
}

bool CScaleYV12::s_F_b_FitSize(int vl_nWidth, int vl_nHeight, int64_t vl_nCap, int &pl_nOutW, int &pl_nOutH)
{
    pl_nOutW = pl_nOutH = 0;
    // The smallest picture, 2 x 2, takes 4 + 1 + 1 = 6 bytes.
    if (vl_nWidth < 2 || vl_nHeight < 2 || (vl_nWidth | vl_nHeight) & 1 || vl_nCap < 6)
        return false;
    const double full = double(CVDecBase::s_F_n_YV12Bytes(vl_nWidth, vl_nHeight));
    // Bytes grow with the square of the side, hence the root. For 1920x1080 and a capacity of
    // 1000000, f is about 0.567, giving 1088x612 and 998784 bytes. The cap of 1.0 prevents
    // enlargement.
    double f = std::min(1.0, std::sqrt(double(vl_nCap) / full));
    for (; f > 0; f -= 0.002)
    {
        const int w = int(vl_nWidth * f) & ~1;
        const int h = int(vl_nHeight * f) & ~1;
        if (w < 2 || h < 2)
            return false;
        if (CVDecBase::s_F_n_YV12Bytes(w, h) <= vl_nCap)
        {
            pl_nOutW = w;
            pl_nOutH = h;
            return true;
        }
    }
    return false;
}

bool CScaleYV12::m_F_b_Scale(const uint8_t *pl_pSrc, int vl_nW, int vl_nH, uint8_t *pl_pDst, int vl_nOutW, int vl_nOutH)
{
    if (!pl_pSrc || !pl_pDst || vl_nW < 2 || vl_nH < 2 || vl_nOutW < 2 || vl_nOutH < 2 || ((vl_nW | vl_nH | vl_nOutW | vl_nOutH) & 1))
        return false;
    // Reuses the context while sizes stay the same and replaces it otherwise, so the old pointer
    // must not be kept elsewhere.
    m_pSws = sws_getCachedContext(m_pSws, vl_nW, vl_nH, AV_PIX_FMT_YUV420P, vl_nOutW, vl_nOutH, AV_PIX_FMT_YUV420P,
                                  SWS_AREA, nullptr, nullptr, nullptr);
    if (!m_pSws)
        return false;
    // YV12 holds V before U; the library's planar 4:2:0 takes U first.
    const int64_t srcY = int64_t(vl_nW) * vl_nH, srcC = int64_t(vl_nW / 2) * (vl_nH / 2);
    const int64_t dstY = int64_t(vl_nOutW) * vl_nOutH, dstC = int64_t(vl_nOutW / 2) * (vl_nOutH / 2);
    const uint8_t *src[4] = {pl_pSrc, pl_pSrc + srcY + srcC, pl_pSrc + srcY, nullptr};
    const int srcStride[4] = {vl_nW, vl_nW / 2, vl_nW / 2, 0};
    uint8_t *dst[4] = {pl_pDst, pl_pDst + dstY + dstC, pl_pDst + dstY, nullptr};
    const int dstStride[4] = {vl_nOutW, vl_nOutW / 2, vl_nOutW / 2, 0};
    return sws_scale(m_pSws, src, srcStride, 0, vl_nH, dst, dstStride) == vl_nOutH;
}
