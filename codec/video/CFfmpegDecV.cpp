#include "codec/video/CFfmpegDecV.h"

#include "codec/video/CHwAccelCtx.h"
#include "base/CSFunc.h"
#include "codec/video/CSwsYV12.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>

int CFfmpegDecV::vs_nSupportSSE41 = -1;

CFfmpegDecV::CFfmpegDecV(int codecId, int width, int height, bool useDxva)
{
    std::lock_guard<std::mutex> lock(vs_csInit);
    if (vs_nSupportSSE41 == -1)
        vs_nSupportSSE41 = __builtin_cpu_supports("sse4.1") ? 0x80000 : 0;

    m_nCodecId = codecId;
    m_pPacket = av_packet_alloc();
    const AVCodec *codec = codecId >= 0 ? avcodec_find_decoder(AVCodecID(codecId)) : nullptr;
    m_pCtx = avcodec_alloc_context3(codec);
    m_pFrame = av_frame_alloc();
    if (!m_pCtx || !m_pFrame || !m_pPacket || !codec)
        return; // such a decoder yields no pictures

    m_pCtx->width = width;
    m_pCtx->height = height;
    m_pCtx->pix_fmt = AV_PIX_FMT_YUV420P;
    m_pCtx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    m_pCtx->thread_count = 1; // one decoding thread per object

    if (useDxva && vs_nSupportSSE41)
    {
        m_pHw = CHwAccelCtx::s_F_p_Create(m_pCtx);
        if (!m_pHw)
            CSFunc::s_S_Debug("DXVA init fail");
    }
    m_bOpen = avcodec_open2(m_pCtx, codec, nullptr) == 0;
}

CFfmpegDecV::~CFfmpegDecV()
{
    std::lock_guard<std::mutex> lock(vs_csInit);
    avcodec_free_context(&m_pCtx);
    av_frame_free(&m_pFrame);
    av_packet_free(&m_pPacket);
    m_pHw.reset();
    m_pSws.reset();
}

int CFfmpegDecV::m_F_n_Decoder(stDef_DecParam param)
{
    // An empty packet would put the decoder into draining mode for good.
    if (!m_bOpen || !param.pInput || param.nInputLen <= 0)
        return 0;
    if (m_bDraining)
    {
        // A drain left unfinished: drop what it held and start the new stream clean.
        avcodec_flush_buffers(m_pCtx);
        m_bDraining = false;
    }

    // Not reference-counted: FFmpeg copies the unit into a padded buffer of its own, so
    // the decoder never reads past the caller's bytes.
    m_pPacket->data = param.pInput;
    m_pPacket->size = param.nInputLen;
    bool got = false;
    int ret = avcodec_send_packet(m_pCtx, m_pPacket);
    if (ret == AVERROR(EAGAIN))
    {
        // A picture is still waiting: hand it out now and queue this unit behind it.
        got = avcodec_receive_frame(m_pCtx, m_pFrame) == 0;
        avcodec_send_packet(m_pCtx, m_pPacket);
    }
    m_pPacket->data = nullptr;
    m_pPacket->size = 0;
    if (!got)
        got = avcodec_receive_frame(m_pCtx, m_pFrame) == 0;
    if (!got)
        return 0;

    int result = m_F_n_Output(param) ? param.nInputLen : 0;
    av_frame_unref(m_pFrame);
    return result;
}

int CFfmpegDecV::m_F_n_Drain(stDef_DecParam param)
{
    if (!m_bOpen)
        return 0;
    if (!m_bDraining)
    {
        avcodec_send_packet(m_pCtx, nullptr);
        m_bDraining = true;
    }
    while (avcodec_receive_frame(m_pCtx, m_pFrame) == 0)
    {
        const int ok = m_F_n_Output(param);
        av_frame_unref(m_pFrame);
        if (ok)
            return 1;
        // A picture that could not be handed out is skipped, as in m_F_n_Decoder.
    }
    // Drained: back to the state of a new decoder, parameters kept.
    avcodec_flush_buffers(m_pCtx);
    m_bDraining = false;
    return 0;
}

int CFfmpegDecV::m_F_n_Output(const stDef_DecParam &param)
{
    const int w = m_pFrame->width, h = m_pFrame->height;
    if (w <= 0 || h <= 0)
        return 0;
    if (param.pOutput)
    {
        if (s_F_n_YV12Bytes(w, h) > param.nOutputCap)
        {
            // Refused rather than cut; the record tells the caller the size it needs.
            CSFunc::s_S_Debug("picture %dx%d exceeds output capacity %d", w, h, param.nOutputCap);
            s_S_UpdateBmi(param.pBmi, w, h);
            return 0;
        }
        unsigned char *planes[3] = {m_pFrame->data[0], m_pFrame->data[1], m_pFrame->data[2]};
        int strides[3] = {m_pFrame->linesize[0], m_pFrame->linesize[1], m_pFrame->linesize[2]};
        switch (m_pFrame->format)
        {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUVJ420P:
            s_S_BufCopyYUV420(w, h, param.pOutput, planes, strides);
            break;
        case AV_PIX_FMT_YUV422P:
        case AV_PIX_FMT_YUVJ422P:
            s_S_BufCopyYUV422(w, h, param.pOutput, planes, strides);
            break;
        default:
            if (CHwAccelCtx::s_F_b_IsHwFrame(m_pFrame))
            {
                if (!m_pHw || m_pHw->m_F_n_Extract(m_pFrame, param.pOutput) != 0)
                    return 0;
                break;
            }
            if (!m_pSws)
                m_pSws.reset(new (std::nothrow) CSwsYV12);
            const AVFrame *conv = m_pSws ? m_pSws->m_F_p_To420(m_pFrame) : nullptr;
            if (!conv)
                return 0;
            unsigned char *cp[3] = {conv->data[0], conv->data[1], conv->data[2]};
            int cs[3] = {conv->linesize[0], conv->linesize[1], conv->linesize[2]};
            s_S_BufCopyYUV420(w, h, param.pOutput, cp, cs);
            break;
        }
    }
    s_S_UpdateBmi(param.pBmi, w, h);
    m_bKey = m_pFrame->key_frame != 0;
    return 1;
}

namespace
{
    // The Y rows, packed; the planes advance past them. Returns where the chroma goes.
    unsigned char *CopyLumaRows(int width, int height, unsigned char *destination, unsigned char *planes[3],
                                const int strides[3])
    {
        for (int r = 0; r < height; ++r)
        {
            std::memcpy(destination, planes[0], width);
            planes[0] += strides[0];
            destination += width;
        }
        return destination;
    }

    // Half-size V then U rows (YV12 order), taking every rowStep-th source row.
    void CopyChromaRows(int width, int height, unsigned char *destination, unsigned char *planes[3],
                        const int strides[3], int rowStep)
    {
        const unsigned cw = unsigned(width) / 2, ch = unsigned(height) / 2;
        for (unsigned r = 0; r < ch; ++r)
        {
            std::memcpy(destination, planes[2], cw);
            std::memcpy(destination + size_t(ch) * cw, planes[1], cw);
            planes[1] += rowStep * strides[1];
            planes[2] += rowStep * strides[2];
            destination += cw;
        }
    }
}

void CFfmpegDecV::s_S_BufCopyYUV420(int width, int height, unsigned char *destination,
                                    unsigned char *planes[3], int strides[3])
{
    if (!destination || width <= 0 || height <= 0)
        return;
    destination = CopyLumaRows(width, height, destination, planes, strides);
    CopyChromaRows(width, height, destination, planes, strides, 1);
}

void CFfmpegDecV::s_S_BufCopyYUV422(int width, int height, unsigned char *destination,
                                    unsigned char *planes[3], int strides[3])
{
    if (!destination || width <= 0 || height <= 0)
        return;
    destination = CopyLumaRows(width, height, destination, planes, strides);
    if (strides[0] <= strides[1])
    {
        CSFunc::s_S_Debug("vl_nStepYUV[0] == vl_nStepYUV[1]");
        return;
    }
    CopyChromaRows(width, height, destination, planes, strides, 2);
}
