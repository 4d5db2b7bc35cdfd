/*
 * Encodes planar 4:2:0 pictures as JPEG through FFmpeg. Each call to m_F_n_Encode reuses the open
 * encoder or rebuilds it for a new size, points the frame at the caller's planes and copies the
 * resulting packet into the inherited buffer. Setup and teardown run under vs_csInit, while
 * encoding itself does not take that lock.
 */
#include "codec/CFFMEncJpg.h"

#include "base/CSFunc.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>

CFFMEncJpg::CFFMEncJpg() = default;

CFFMEncJpg::~CFFMEncJpg()
{
    m_S_Uninit();
}

int CFFMEncJpg::m_F_n_Encode(int width, int height, unsigned char *y, int yStride, unsigned char *u,
                             int uStride, unsigned char *v, int vStride, int)
{
    if (width == 0 || height == 0 || !y || !u || !v || yStride == 0 || uStride == 0 || vStride == 0)
    {
        m_S_Uninit();
        return 0;
    }
    // The packet is tested first because m_pCtx is null whenever m_pPacket is.
    if (!m_pPacket || width != m_pCtx->width || height != m_pCtx->height)
    {
        m_S_Init(width, height);
        if (!m_pPacket)
            return 0;
    }

    m_pFrame->data[0] = y;
    m_pFrame->data[1] = u;
    m_pFrame->data[2] = v;
    m_pFrame->linesize[0] = yStride;
    m_pFrame->linesize[1] = uStride;
    m_pFrame->linesize[2] = vStride;
    // The frame is not reference-counted, so the encoder takes its own copy of the planes.
    int ret = avcodec_send_frame(m_pCtx, m_pFrame);
    if (ret < 0 || avcodec_receive_packet(m_pCtx, m_pPacket) < 0)
        return 0;

    int size = m_pPacket->size;
    if (uint64_t(size) > m_F_n_GetMemSize())
    {
        CSFunc::s_S_Debug("JPEG of %d bytes exceeds the image buffer of %llu bytes", size,
                          static_cast<unsigned long long>(m_F_n_GetMemSize()));
        // Marks the failure without returning, so that the packet is still released below.
        size = 0;
    }
    else
    {
        std::memcpy(m_F_p_GetMemPoint(), m_pPacket->data, size);
    }
    av_packet_unref(m_pPacket);
    if (size == 0)
        return 0;
    m_nEncodedLen = size;
    return size;
}

void CFFMEncJpg::m_S_Init(int width, int height)
{
    // Must come before the lock: m_S_Uninit takes the same mutex, which is not recursive.
    m_S_Uninit();
    if (width <= 0 || height <= 0)
        return;

    std::lock_guard<std::mutex> lock(vs_csInit);
    m_pPacket = av_packet_alloc();
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    m_pCtx = avcodec_alloc_context3(codec);
    m_pFrame = av_frame_alloc();
    bool ok = m_pPacket && codec && m_pCtx && m_pFrame;
    if (ok)
    {
        m_pCtx->width = width;
        m_pCtx->height = height;
        m_pCtx->pix_fmt = AV_PIX_FMT_YUVJ420P;
        m_pCtx->color_range = AVCOL_RANGE_JPEG;
        m_pCtx->time_base = AVRational{1, 1};
        // Frame threading would delay output, but each sent frame must yield its packet at once.
        m_pCtx->thread_count = 1;
        ok = avcodec_open2(m_pCtx, codec, nullptr) == 0;
    }
    if (ok)
    {
        m_pFrame->format = m_pCtx->pix_fmt;
        m_pFrame->width = width;
        m_pFrame->height = height;
        m_pFrame->pict_type = AV_PICTURE_TYPE_I;
        // 1920x1080 gives 4147200 bytes, above the 1.5 bytes per pixel of the raw picture.
        ok = m_F_p_MemAlloc(uint64_t(width) * uint64_t(height) * 2) != nullptr;
    }
    m_nEncodedLen = 0;
    if (!ok)
        m_S_UninitLocked();
}

void CFFMEncJpg::m_S_Uninit()
{
    std::lock_guard<std::mutex> lock(vs_csInit);
    m_S_UninitLocked();
}

void CFFMEncJpg::m_S_UninitLocked()
{
    // The FFmpeg free calls accept null and reset the pointers, so a half-built encoder can be
    // cleaned up here too.
    avcodec_free_context(&m_pCtx);
    av_frame_free(&m_pFrame);
    av_packet_free(&m_pPacket);
    m_S_DelMem();
    m_nEncodedLen = 0;
}
