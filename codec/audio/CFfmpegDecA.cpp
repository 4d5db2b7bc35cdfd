#include "codec/audio/CFfmpegDecA.h"

#include "base/CSFunc.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <cstring>

namespace
{
    constexpr int kSampleRate = 8000;

    // Bits of one coded sample. G.726 carries rate / 8000 bits per sample (2 to 5); the
    // PCM codecs have a fixed sample size.
    int CodedBits(int codecId, int rate)
    {
        if (codecId == AV_CODEC_ID_ADPCM_G726)
            return rate > 0 ? (rate + kSampleRate / 2) / kSampleRate : 0;
        return av_get_bits_per_sample(AVCodecID(codecId));
    }
}

CFfmpegDecA::CFfmpegDecA(int codecId, int rate, int channels)
{
    std::lock_guard<std::mutex> lock(vs_csInit);
    m_nCodecId = codecId;
    m_nCodedBits = CodedBits(codecId, rate);
    m_pPacket = av_packet_alloc();
    const AVCodec *codec = avcodec_find_decoder(AVCodecID(codecId));
    m_pCtx = avcodec_alloc_context3(codec);
    m_pFrame = av_frame_alloc();
    if (!m_pCtx || !m_pFrame || !m_pPacket || !codec || channels < 1 || m_nCodedBits <= 0)
        return; // such a decoder decodes nothing

    m_pCtx->bits_per_coded_sample = m_nCodedBits;
    m_pCtx->sample_rate = kSampleRate;
    av_channel_layout_default(&m_pCtx->ch_layout, channels);
    m_bOpen = avcodec_open2(m_pCtx, codec, nullptr) == 0;
}

CFfmpegDecA::~CFfmpegDecA()
{
    std::lock_guard<std::mutex> lock(vs_csInit);
    avcodec_free_context(&m_pCtx);
    av_frame_free(&m_pFrame);
    av_packet_free(&m_pPacket);
}

int CFfmpegDecA::m_F_n_PcmBytesFor(int length) const
{
    if (length <= 0 || m_nCodedBits <= 0)
        return 0;
    const int64_t bytes = int64_t(length) * 8 / m_nCodedBits * 2;
    return bytes > INT32_MAX ? INT32_MAX : int(bytes);
}

int CFfmpegDecA::m_F_n_Decoder(unsigned char *input, int length, unsigned char *output, int outputCap)
{
    int result = -1;
    int written = 0;
    if (m_bOpen && input && length > 0 && output)
    {
        const int cap = outputCap < 0 ? m_F_n_PcmBytesFor(length) : outputCap;
        // Not reference-counted: FFmpeg copies the packet into a padded buffer of its own.
        m_pPacket->data = input;
        m_pPacket->size = length;
        result = avcodec_send_packet(m_pCtx, m_pPacket);
        if (result == AVERROR(EAGAIN))
        {
            // Frames of an earlier packet are still queued: hand them out first.
            written = m_F_n_TakeFrames(output, cap, result);
            result = avcodec_send_packet(m_pCtx, m_pPacket);
        }
        m_pPacket->data = nullptr;
        m_pPacket->size = 0;
        if (result >= 0)
            written += m_F_n_TakeFrames(output + written, cap - written, result);
    }
    if (written > 0)
        return written;
    CSFunc::s_S_Debug("%d m_F_n_Decoder got_frame == 0, len=%d", m_nCodecId, result);
    return 0;
}

// Copies every frame the decoder has ready while it fits into cap bytes; a frame that does
// not fit is dropped whole.
int CFfmpegDecA::m_F_n_TakeFrames(unsigned char *output, int cap, int &lastResult)
{
    int written = 0;
    for (;;)
    {
        int ret = avcodec_receive_frame(m_pCtx, m_pFrame);
        if (ret < 0)
        {
            if (written == 0 && ret != AVERROR(EAGAIN))
                lastResult = ret;
            break;
        }
        const int channels = m_pCtx->ch_layout.nb_channels;
        const AVSampleFormat fmt = AVSampleFormat(m_pFrame->format);
        int size = av_samples_get_buffer_size(nullptr, channels, m_pFrame->nb_samples, fmt, 1);
        if (size > 0 && av_sample_fmt_is_planar(fmt) && channels > 1)
            size = -1; // the first plane holds one channel only
        if (size > 0 && size <= cap - written)
        {
            std::memcpy(output + written, m_pFrame->data[0], size);
            written += size;
            m_bKey = m_pFrame->key_frame != 0;
        }
        else if (size > 0)
        {
            CSFunc::s_S_Debug("%d m_F_n_Decoder frame of %d bytes exceeds the output capacity %d",
                              m_nCodecId, size, cap - written);
        }
        av_frame_unref(m_pFrame);
    }
    return written;
}
