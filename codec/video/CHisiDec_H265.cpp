/*
 * Decodes H.265 units through FFmpeg and hands out pictures as YV12. m_F_n_DecodeOnce has m_S_Init
 * build a decoder when none exists, copies the unit into a padded buffer, sends it and passes a
 * received picture to m_F_n_Output, which copies it and updates the size record. A changed picture
 * size that comes with parameter sets rebuilds the decoder and decodes the same unit again.
 * m_F_n_Drain empties the decoder at the end of a stream and shares m_pFrame and m_bDraining with
 * normal decoding.
 */
#include "codec/video/CHisiDec_H265.h"

#include "codec/CFfmpegBase.h"
#include "base/CSFunc.h"
#include "codec/video/CSwsYV12.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>
#include <new>

namespace
{
    constexpr int kMinSide = 8;
    constexpr int kMaxSide = 8192;
}

// The allocations here may fail without an exception; m_S_Init tests all three pointers and
// creates no decoder if one is null.
CHisiDec_H265::CHisiDec_H265()
    : m_pInput(new (std::nothrow) unsigned char[kInputBufSize + AV_INPUT_BUFFER_PADDING_SIZE])
{
    m_pFrame = av_frame_alloc();
    m_pPacket = av_packet_alloc();
}

CHisiDec_H265::~CHisiDec_H265()
{
    m_S_Close();
    av_frame_free(&m_pFrame);
    av_packet_free(&m_pPacket);
}

void CHisiDec_H265::m_S_DeleteSelf(CVDecBase **holder)
{
    if (holder)
        *holder = nullptr;
    delete this;
}

void CHisiDec_H265::m_S_Close()
{
    if (m_pDec)
    {
        std::lock_guard<std::mutex> lock(CFfmpegBase::vs_csInit);
        avcodec_free_context(&m_pDec);
    }
    // Zero means that no picture has come out yet, so the next one sets the reference size.
    m_nWidth = 0;
    m_nHeight = 0;
    m_bDraining = false;
}

void CHisiDec_H265::m_S_Init(const stDef_DecParam &param)
{
    m_S_Close();
    const int n = std::min(param.nParamSetLen, param.nInputLen);
    if (!param.pInput || n <= 4)
        return;
    // Skip the start code at the head (the video parameter set's); the next one opens the
    // sequence parameter set.
    const unsigned char *in = param.pInput;
    // Starts behind the first four-byte start code. With a 24-byte first unit, start code
    // included, the loop stops at i = 24 and the parser gets the data from there on.
    int i = 4;
    while (i + 4 <= n && !(in[i] == 0 && in[i + 1] == 0 && in[i + 2] == 0 && in[i + 3] == 1))
        ++i;
    if (i + 4 > n)
        return;
    int w = 0, h = 0;
    CSFunc::s_S_GetH265WH(param.pInput + i, n - i, w, h);
    // Both sizes start at 0, so a header that yields no size fails this range test too.
    if (w < kMinSide || w > kMaxSide || h < kMinSide || h > kMaxSide)
        return;

    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    if (!codec || !m_pInput || !m_pFrame || !m_pPacket)
        return;
    // m_S_Close has taken and released this mutex by now. The failure path below frees the context
    // directly, because calling m_S_Close there would lock the same mutex twice.
    std::lock_guard<std::mutex> lock(CFfmpegBase::vs_csInit);
    m_pDec = avcodec_alloc_context3(codec);
    if (!m_pDec)
        return;
    m_pDec->width = w;
    m_pDec->height = h;
    m_pDec->thread_count = 1;
    if (avcodec_open2(m_pDec, codec, nullptr) != 0)
    {
        avcodec_free_context(&m_pDec);
        return;
    }
    CSFunc::s_S_Debug("CHisiDec_H265::m_S_Ini w=%d,h=%d", w, h);
}

int CHisiDec_H265::m_F_n_Decoder(stDef_DecParam param)
{
    return m_F_n_DecodeOnce(param, true);
}

int CHisiDec_H265::m_F_n_DecodeOnce(const stDef_DecParam &param, bool mayRetry)
{
    if (!m_pDec)
    {
        // Decoding starts only at a key frame that carries parameter sets.
        if (param.nParamSetLen == 0)
            return 0;
        m_S_Init(param);
        if (!m_pDec)
            return 0;
    }
    if (!param.pInput || param.nInputLen <= 0 || param.nInputLen > kInputBufSize)
        return 0;
    if (m_bDraining)
    {
        // A drain left unfinished: drop what it held and start the new stream clean.
        avcodec_flush_buffers(m_pDec);
        m_bDraining = false;
    }

    std::memcpy(m_pInput.get(), param.pInput, size_t(param.nInputLen));
    // FFmpeg's bitstream readers may read past the end of the data, so the padding behind it must
    // exist and be zeroed for each unit.
    std::memset(m_pInput.get() + param.nInputLen, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    m_pPacket->data = m_pInput.get();
    m_pPacket->size = param.nInputLen;
    bool got = false;
    int ret = avcodec_send_packet(m_pDec, m_pPacket);
    // EAGAIN means that a finished picture must be taken out before more input fits. That picture
    // comes from earlier input, and the unit is then sent a second time.
    if (ret == AVERROR(EAGAIN))
    {
        got = avcodec_receive_frame(m_pDec, m_pFrame) == 0;
        ret = avcodec_send_packet(m_pDec, m_pPacket);
    }
    // The packet only borrows m_pInput, so the pointer is cleared before anything can treat it as
    // packet data.
    m_pPacket->data = nullptr;
    m_pPacket->size = 0;
    if (ret < 0 && ret != AVERROR(EAGAIN))
        CSFunc::s_S_Debug("IHW265D_DecodeAU err=0x%X", unsigned(ret));
    if (!got)
        got = avcodec_receive_frame(m_pDec, m_pFrame) == 0;
    if (!got)
        return 0; // no picture ready: nothing to report yet

    // The size is read first because m_F_n_Output releases the frame.
    const int w = m_pFrame->width, h = m_pFrame->height;
    const int copied = m_F_n_Output(param);

    if (m_nWidth == 0 || m_nHeight == 0)
    {
        m_nWidth = w;
        m_nHeight = h;
    }
    if (w != m_nWidth || h != m_nHeight)
    {
        if (param.nParamSetLen > 4)
        {
            // The retry passes false, so one unit can rebuild the decoder at most once.
            if (!mayRetry)
                return 0;
            m_S_Init(param);
            return m_F_n_DecodeOnce(param, false);
        }
        // No parameter sets to build a new decoder from; the running one already follows
        // the new size, so keep it rather than drop every unit up to the next key frame.
        m_nWidth = w;
        m_nHeight = h;
    }
    if (!copied)
        return 0;
    m_bKey = true;
    return 1;
}

int CHisiDec_H265::m_F_n_Output(const stDef_DecParam &param)
{
    const int w = m_pFrame->width, h = m_pFrame->height;
    int copied = 1;
    if (param.pOutput)
    {
        // A 1920x1080 picture needs 2073600 + 2 * 518400 = 3110400 bytes; with less room nothing
        // is copied, but the size record is still updated so that the caller can learn the size.
        if (s_F_n_YV12Bytes(w, h) > param.nOutputCap)
        {
            CSFunc::s_S_Debug("picture %dx%d exceeds output capacity %d", w, h, param.nOutputCap);
            copied = 0;
        }
        else
        {
            copied = m_F_n_Copy(m_pFrame, param.pOutput);
        }
    }
    av_frame_unref(m_pFrame);
    s_S_UpdateBmi(param.pBmi, w, h);
    return copied;
}

int CHisiDec_H265::m_F_n_Drain(stDef_DecParam param)
{
    if (!m_pDec)
        return 0;
    if (!m_bDraining)
    {
        // A null packet tells FFmpeg that the stream has ended; the flag keeps later calls from
        // signalling it again.
        avcodec_send_packet(m_pDec, nullptr);
        m_bDraining = true;
    }
    // A picture that could not be copied is dropped and the next one is tried.
    while (avcodec_receive_frame(m_pDec, m_pFrame) == 0)
        if (m_F_n_Output(param))
            return 1;
    // Drained: the next stream starts at its key frame, as with a new decoder.
    avcodec_flush_buffers(m_pDec);
    m_bDraining = false;
    return 0;
}

int CHisiDec_H265::m_F_n_Copy(const AVFrame *frame, unsigned char *output)
{
    if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P)
    {
        if (!m_pSws)
            m_pSws.reset(new (std::nothrow) CSwsYV12);
        frame = m_pSws ? m_pSws->m_F_p_To420(frame) : nullptr;
        if (!frame)
            return 0;
    }
    const int w = frame->width, h = frame->height;
    const int cw = w / 2, ch = h / 2;
    // V comes before U in the output, while FFmpeg keeps U in data[1] and V in data[2]. For
    // 1920x1080, V starts at byte 2073600 and U at 2592000.
    unsigned char *v = output + size_t(w) * h;
    unsigned char *u = v + size_t(cw) * ch;
    for (int r = 0; r < h; ++r)
        std::memcpy(output + size_t(r) * w, frame->data[0] + size_t(r) * frame->linesize[0], w);
    for (int r = 0; r < ch; ++r)
    {
        std::memcpy(v + size_t(r) * cw, frame->data[2] + size_t(r) * frame->linesize[2], cw);
        std::memcpy(u + size_t(r) * cw, frame->data[1] + size_t(r) * frame->linesize[1], cw);
    }
    return 1;
}
