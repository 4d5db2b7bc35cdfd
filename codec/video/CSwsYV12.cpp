/*
 * Converts software frames to YUV420P with swscale, reusing one destination frame and one scaling
 * context. Hardware surfaces are refused because their pixels are not in system memory.
 */
#include "codec/video/CSwsYV12.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

CSwsYV12::~CSwsYV12()
{
    sws_freeContext(m_pSws);
    av_frame_free(&m_pDst);
}

const AVFrame *CSwsYV12::m_F_p_To420(const AVFrame *src)
{
    if (!src || src->width <= 0 || src->height <= 0 || src->format < 0)
        return nullptr;
    const AVPixelFormat srcFmt = AVPixelFormat(src->format);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(srcFmt);
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL))
        return nullptr;

    if (!m_pDst)
        m_pDst = av_frame_alloc();
    if (!m_pDst)
        return nullptr;
    // A new frame has size 0, so the first call allocates too; later calls overwrite the same
    // buffer until the size changes.
    if (m_pDst->width != src->width || m_pDst->height != src->height)
    {
        av_frame_unref(m_pDst);
        m_pDst->format = AV_PIX_FMT_YUV420P;
        m_pDst->width = src->width;
        m_pDst->height = src->height;
        if (av_frame_get_buffer(m_pDst, 0) < 0)
        {
            // Unref also resets the size, so the next call tries the allocation again.
            av_frame_unref(m_pDst);
            return nullptr;
        }
    }
    m_pSws = sws_getCachedContext(m_pSws, src->width, src->height, srcFmt, src->width, src->height,
                                  AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_pSws)
        return nullptr;
    int rows = sws_scale(m_pSws, src->data, src->linesize, 0, src->height, m_pDst->data, m_pDst->linesize);
    return rows > 0 ? m_pDst : nullptr;
}
