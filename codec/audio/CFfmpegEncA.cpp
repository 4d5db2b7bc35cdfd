#include "codec/audio/CFfmpegEncA.h"

#include "base/CSFunc.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <cstring>

namespace
{
    constexpr int kSampleRate = 8000;
    constexpr int kPcmBytes = 2; // interleaved signed 16-bit
}

CFfmpegEncA::CFfmpegEncA(int codecId, int bitRate, int channels)
{
    std::lock_guard<std::mutex> lock(vs_csInit);
    m_nCodecId = codecId;
    m_pPacket = av_packet_alloc();
    const AVCodec *codec = avcodec_find_encoder(AVCodecID(codecId));
    m_pCtx = avcodec_alloc_context3(codec);
    m_pFrame = av_frame_alloc();
    if (!m_pCtx || !m_pFrame || !m_pPacket || !codec || channels < 1 || bitRate <= 0)
        return; // such an encoder encodes nothing

    // G.726 carries bitRate / 8000 bits per sample; FFmpeg would quietly clip any other
    // rate into its range and send a stream the peer does not expect.
    if (codecId == AV_CODEC_ID_ADPCM_G726)
    {
        const int bits = (bitRate + kSampleRate / 2) / kSampleRate;
        if (bits < 2 || bits > 5)
            return;
    }
    m_pCtx->bit_rate = bitRate;
    m_pCtx->bits_per_coded_sample = 128000 / bitRate;
    m_pCtx->sample_fmt = AV_SAMPLE_FMT_S16;
    m_pCtx->sample_rate = kSampleRate;
    av_channel_layout_default(&m_pCtx->ch_layout, channels);
    m_bOpen = avcodec_open2(m_pCtx, codec, nullptr) == 0;
    m_nCodedBits = m_bOpen ? m_pCtx->bits_per_coded_sample : 0;
    if (m_nCodedBits <= 0)
        m_bOpen = false;
}

CFfmpegEncA::~CFfmpegEncA()
{
    std::lock_guard<std::mutex> lock(vs_csInit);
    avcodec_free_context(&m_pCtx);
    av_frame_free(&m_pFrame);
    av_packet_free(&m_pPacket);
}

int CFfmpegEncA::m_F_n_Encoder(unsigned char *input, int length, unsigned char *output, int outputCap)
{
    if (!m_bOpen || !input || !output || length <= 0)
    {
        CSFunc::s_S_Debug("%d m_F_n_Encoder got_frame == 0, vl_nRet=%d", m_nCodecId, -1);
        return 0;
    }
    const int channels = m_pCtx->ch_layout.nb_channels;
    const int samples = length / (channels * kPcmBytes);
    if (samples <= 0)
    {
        CSFunc::s_S_Debug("%d m_F_n_Encoder got_frame == 0, vl_nRet=%d", m_nCodecId, 0);
        return 0;
    }
    const int64_t need = (int64_t(samples) * channels * m_nCodedBits + 7) / 8;
    const int cap = outputCap < 0 ? int(need) : outputCap;

    av_frame_unref(m_pFrame);
    m_pFrame->nb_samples = samples;
    m_pFrame->format = m_pCtx->sample_fmt;
    av_channel_layout_copy(&m_pFrame->ch_layout, &m_pCtx->ch_layout);
    if (avcodec_fill_audio_frame(m_pFrame, channels, m_pCtx->sample_fmt, input,
                                 samples * channels * kPcmBytes, 1) < 0)
    {
        CSFunc::s_S_Debug("avcodec_fill_audio_frame error");
        return 0;
    }
    // The coders here take any number of samples per frame; a frame shorter than a fixed
    // nominal size would otherwise be taken for the stream's last one.
    if (!(m_pCtx->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
        m_pCtx->frame_size = samples;

    int ret = avcodec_send_frame(m_pCtx, m_pFrame);
    av_frame_unref(m_pFrame); // the frame only borrowed the caller's samples
    int written = ret < 0 ? 0 : m_F_n_Receive(output, cap);
    if (written > 0)
    {
        m_bKey = true;
        return written;
    }
    CSFunc::s_S_Debug("%d m_F_n_Encoder got_frame == 0, vl_nRet=%d", m_nCodecId, ret);
    return 0;
}

// Copies the coded packets that are ready while they fit into cap bytes.
int CFfmpegEncA::m_F_n_Receive(unsigned char *output, int cap)
{
    int written = 0;
    while (avcodec_receive_packet(m_pCtx, m_pPacket) == 0)
    {
        if (m_pPacket->size <= cap - written)
        {
            std::memcpy(output + written, m_pPacket->data, m_pPacket->size);
            written += m_pPacket->size;
        }
        else
        {
            CSFunc::s_S_Debug("%d m_F_n_Encoder packet of %d bytes exceeds the output capacity %d",
                              m_nCodecId, m_pPacket->size, cap - written);
        }
        av_packet_unref(m_pPacket);
    }
    return written;
}
