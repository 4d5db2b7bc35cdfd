#include "outside/Kvl_RtspClient/CRtspClient.h"

#include "outside/Kvl_RtspClient/CRtspFramer.h"
#include "outside/Kvl_RtspClient/CRtspLiveClock.h"
#include "outside/Kvl_RtspClient/CRtspReplay.h"
#include "outside/Kvl_RtspClient/CRtspUrl.h"
#include "base/CSFunc.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "platform/QxSystem.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace
{
    uint64_t NowMs()
    {
        using namespace std::chrono;
        return uint64_t(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    }

    void NetworkInit()
    {
        static std::once_flag once;
        std::call_once(once, [] { avformat_network_init(); });
    }

    // Maps a stream's presentation times onto ms since 1970: a live stream's onto the
    // wall clock of their arrival (CRtspLiveClock); a replay's through the replay session's
    // own time of its media. Times never run backwards.
    class FrameClock
    {
    public:
        FrameClock(const CRtspReplay *replay = nullptr, size_t track = 0) : m_replay(replay), m_track(track) {}
        uint64_t Time(int64_t pts, AVRational tb)
        {
            const uint64_t now = NowMs();
            uint64_t t;
            if (m_replay)
            {
                // The reader may leave the very first packet untimed: it is the media's start.
                const int clock = m_replay->m_F_v_Tracks()[m_track].nClock;
                t = pts != AV_NOPTS_VALUE ? m_replay->m_F_n_FrameTime(m_track, av_rescale_q(pts, tb, AVRational{1, clock}))
                    : m_last      ? m_last
                                  : m_replay->m_F_n_FrameTime(m_track, 0);
            }
            else if (pts == AV_NOPTS_VALUE)
                t = now;
            else
                t = m_live.m_F_n_Time(av_rescale_q(pts, tb, AVRational{1, 1000}), now);
            t = std::max(t, m_last);
            m_last = t;
            return t;
        }

    private:
        const CRtspReplay *m_replay;
        size_t m_track;
        CRtspLiveClock m_live;
        uint64_t m_last = 0;
    };

    bool AudioName(const AVCodecParameters *cp, std::string &name, int &bytesPerMs)
    {
        const int rate = cp->sample_rate > 0 ? cp->sample_rate : 8000;
        const int channels = cp->ch_layout.nb_channels > 0 ? cp->ch_layout.nb_channels : 1;
        switch (cp->codec_id)
        {
        case AV_CODEC_ID_PCM_MULAW:
            name = "PCMU";
            bytesPerMs = rate * channels / 1000;
            return true;
        case AV_CODEC_ID_PCM_ALAW:
            name = "PCMA";
            bytesPerMs = rate * channels / 1000;
            return true;
        case AV_CODEC_ID_ADPCM_G726:
        case AV_CODEC_ID_ADPCM_G726LE:
        {
            int bits = cp->bits_per_coded_sample > 0 ? cp->bits_per_coded_sample : 4;
            name = "G726-" + std::to_string(bits * 8);
            bytesPerMs = bits * rate / 8000;
            return true;
        }
        case AV_CODEC_ID_PCM_S16BE:
            name = "L16";
            bytesPerMs = rate * channels * 2 / 1000;
            return true;
        default:
            return false;
        }
    }

    bool VideoCodec(AVCodecID id, CRtspFramer::emDef_Codec &codec, const char16_t *&name)
    {
        switch (id)
        {
        case AV_CODEC_ID_H264: codec = CRtspFramer::emDef_Codec::H264; name = u"H264"; return true;
        case AV_CODEC_ID_HEVC: codec = CRtspFramer::emDef_Codec::H265; name = u"H265"; return true;
        case AV_CODEC_ID_MJPEG: codec = CRtspFramer::emDef_Codec::Jpeg; name = u"JPEG"; return true;
        case AV_CODEC_ID_MPEG4: codec = CRtspFramer::emDef_Codec::Mpeg4; name = u"MP4V-ES"; return true;
        default: return false;
        }
    }

    std::string AvError(int err)
    {
        char buf[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(err, buf, sizeof(buf));
        return buf;
    }
}

struct CRtspClient::Impl
{
    std::atomic<int> status{emVal_Idle};
    std::atomic<uint64_t> tick{std::max<uint64_t>(QxSys::GetTickCount64(), 1)};
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> deadline{0}; // tick after which blocking calls give up

    bool haveInfo = false;
    stDef_RtspConnectInfo info;
    std::thread worker;

    ~Impl() { Stop(); }

    void Touch()
    {
        uint64_t t = QxSys::GetTickCount64();
        tick.store(t ? t : 1, std::memory_order_relaxed);
    }

    void Stop()
    {
        stop = true;
        if (worker.joinable())
            worker.join(); // the interrupt callback ends every blocking call within ~100 ms
        stop = false;
    }

    // The replay session while one runs; its end lets the reader drain what is queued.
    std::atomic<const CRtspReplay *> replay{nullptr};

    static int Interrupt(void *opaque)
    {
        auto *self = static_cast<Impl *>(opaque);
        self->Touch();
        const uint64_t now = QxSys::GetTickCount64();
        const CRtspReplay *r = self->replay.load();
        const uint64_t ended = r ? r->m_F_n_EndedTick() : 0;
        return self->stop.load() || now > self->deadline.load() || (ended && now > ended + 500);
    }

    void SetStatus(int s)
    {
        status = s;
        if (info.pShmVideo && info.pShmVideo->m_F_p_GetData())
            info.pShmVideo->m_F_p_GetData()->nStatus.Store(s);
        if (info.pShmAudio && info.pShmAudio->m_F_p_GetData())
            info.pShmAudio->m_F_p_GetData()->nStatus.Store(s);
    }

    void Run();
    int Session(const CRtspUrl &url);
    int ReplaySession(const CRtspUrl &url);
    // Moves the frames of an opened input into the rings until it ends; the status it
    // ended with.
    int Pump(AVFormatContext *fc, const std::string &shown, const CRtspReplay *rp);
};

void CRtspClient::Impl::Run()
{
    Touch();
    SetStatus(emVal_Connecting);
    CRtspUrl url;
    const std::string text = info.sUrl.toStdString();
    const bool parsed = url.m_F_b_Parse(text);
    if (parsed && !(info.sUser.isEmpty() && info.sPass.isEmpty()))
        url.m_S_SetCredentials(info.sUser.toStdString(), info.sPass.toStdString());
    if (!info.pShmVideo || !info.pShmVideo->m_F_p_GetData() || !parsed)
    {
        // Text that is no address may still hold the password: it is never shown.
        const std::string shown = parsed                                   ? url.m_F_s_Redacted()
                                  : text.find("://") != std::string::npos ? CRtspUrl::s_F_s_Redact(text)
                                                                            : std::string("(no RTSP address)");
        CSFunc::s_S_Debug("RtspClient: no video ring or bad address %s", shown.c_str());
        SetStatus(emVal_ConnectFail);
        return;
    }
    const int result = info.nReplay == 1 ? ReplaySession(url) : Session(url);
    if (!stop)
        SetStatus(result);
}

// One session from set-up to its end; the status it ended with.
int CRtspClient::Impl::Session(const CRtspUrl &url)
{
    NetworkInit();
    const std::string shown = url.m_F_s_Redacted();
    const int timeOut1 = info.nTimeOut1 > 0 ? info.nTimeOut1 : 10000;
    const int timeOut2 = info.nTimeOut2 > 0 ? info.nTimeOut2 : 10000;

    AVFormatContext *fc = avformat_alloc_context();
    if (!fc)
        return emVal_ConnectFail;
    fc->interrupt_callback.callback = &Impl::Interrupt;
    fc->interrupt_callback.opaque = this;
    fc->max_analyze_duration = 2 * AV_TIME_BASE;

    const bool tunnel = info.nProtocol == 0;
    const std::string netUrl = url.m_F_s_Network(tunnel && info.nHttpPort > 0 ? info.nHttpPort : 0);
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "rtsp_transport", tunnel ? "http" : info.nProtocol == 2 ? "udp" : "tcp", 0);
    av_dict_set_int(&opts, "timeout", int64_t(timeOut2) * 1000, 0);
    if (info.nProtocol == 2 && info.nBufSize > 0)
        av_dict_set_int(&opts, "buffer_size", int64_t(info.nBufSize) * 1024, 0);

    deadline = QxSys::GetTickCount64() + uint64_t(timeOut1);
    int err = avformat_open_input(&fc, netUrl.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (err < 0)
    {
        CSFunc::s_S_Debug("RtspClient: %s open failed: %s", shown.c_str(), AvError(err).c_str());
        return err == AVERROR_HTTP_UNAUTHORIZED || err == AVERROR_HTTP_FORBIDDEN ? emVal_AuthFail : emVal_ConnectFail;
    }
    struct Closer
    {
        AVFormatContext **p;
        ~Closer() { avformat_close_input(p); }
    } closer{&fc};
    return Pump(fc, shown, nullptr);
}

namespace
{
    // The local session description, read from memory.
    struct SdpSource
    {
        std::string text;
        size_t pos = 0;
        static int Read(void *opaque, uint8_t *buf, int size)
        {
            auto *self = static_cast<SdpSource *>(opaque);
            const size_t n = std::min(size_t(size), self->text.size() - self->pos);
            if (n == 0)
                return AVERROR_EOF;
            std::memcpy(buf, self->text.data() + self->pos, n);
            self->pos += n;
            return int(n);
        }
    };
}

// A replay: the session runs on our own RTSP connection, and its RTP reaches the reader
// through loopback ports named in a local session description.
int CRtspClient::Impl::ReplaySession(const CRtspUrl &url)
{
    NetworkInit();
    const std::string shown = url.m_F_s_Redacted();
    const int timeOut1 = info.nTimeOut1 > 0 ? info.nTimeOut1 : 10000;
    const bool audio = info.pShmAudio && info.pShmAudio->m_F_p_GetData();

    CRtspReplay session(url, stop);
    // A stopping owner waits only briefly for the server's answer.
    auto teardown = [&] { session.m_S_Teardown(stop ? 500 : timeOut1); };
    int r = session.m_F_n_Setup(audio, timeOut1);
    if (r != CRtspReplay::emVal_Ok)
    {
        teardown();
        return r == CRtspReplay::emVal_AuthFail ? emVal_AuthFail : emVal_ConnectFail;
    }

    SdpSource sdp{session.m_F_s_LocalSdp()};
    AVFormatContext *fc = avformat_alloc_context();
    const int ioSize = 4096;
    auto *ioBuf = static_cast<uint8_t *>(av_malloc(ioSize));
    AVIOContext *io = ioBuf ? avio_alloc_context(ioBuf, ioSize, 0, &sdp, &SdpSource::Read, nullptr, nullptr) : nullptr;
    if (!fc || !io)
    {
        if (io)
            av_freep(&io->buffer);
        else
            av_free(ioBuf);
        avio_context_free(&io);
        avformat_free_context(fc);
        teardown();
        return emVal_ConnectFail;
    }
    struct IoCloser
    {
        AVIOContext **p;
        ~IoCloser()
        {
            av_freep(&(*p)->buffer);
            avio_context_free(p);
        }
    } ioCloser{&io};
    fc->pb = io;
    fc->flags |= AVFMT_FLAG_CUSTOM_IO;
    fc->interrupt_callback.callback = &Impl::Interrupt;
    fc->interrupt_callback.opaque = this;
    fc->max_analyze_duration = 2 * AV_TIME_BASE;
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "rtp,udp", 0);
    // Loopback packets are lost only when the socket buffer overflows.
    av_dict_set_int(&opts, "buffer_size", 4 * 1024 * 1024, 0);
    deadline = QxSys::GetTickCount64() + uint64_t(timeOut1);
    int err = avformat_open_input(&fc, nullptr, av_find_input_format("sdp"), &opts);
    av_dict_free(&opts);
    if (err < 0)
    {
        CSFunc::s_S_Debug("RtspClient: %s replay reader failed: %s", shown.c_str(), AvError(err).c_str());
        teardown();
        return emVal_ConnectFail;
    }
    struct Closer
    {
        AVFormatContext **p;
        ~Closer() { avformat_close_input(p); }
    } closer{&fc};

    r = session.m_F_n_Play(info.nReplayStartTm, info.nReplayEndTm, timeOut1);
    if (r != CRtspReplay::emVal_Ok || !session.m_F_b_StartRelay())
    {
        teardown();
        return r == CRtspReplay::emVal_AuthFail ? emVal_AuthFail : emVal_ConnectFail;
    }
    replay = &session;
    deadline = QxSys::GetTickCount64() + uint64_t(timeOut1);
    int result = Pump(fc, shown, &session);
    replay = nullptr;
    if (result != emVal_ReplayEnd && session.m_F_b_ServerEnded() && !stop)
        result = emVal_ReplayEnd;
    teardown();
    return result;
}

int CRtspClient::Impl::Pump(AVFormatContext *fc, const std::string &shown, const CRtspReplay *rp)
{
    const int timeOut1 = info.nTimeOut1 > 0 ? info.nTimeOut1 : 10000;
    const int timeOut2 = info.nTimeOut2 > 0 ? info.nTimeOut2 : 10000;
    int err = avformat_find_stream_info(fc, nullptr);
    if (err < 0 || stop)
    {
        CSFunc::s_S_Debug("RtspClient: %s no stream info: %s", shown.c_str(), AvError(err).c_str());
        return emVal_ConnectFail;
    }

    int vIdx = -1, aIdx = -1;
    CRtspFramer::emDef_Codec vCodec = CRtspFramer::emDef_Codec::None;
    const char16_t *vName = nullptr;
    std::string aName;
    int aBytesPerMs = 8;
    for (unsigned i = 0; i < fc->nb_streams; ++i)
    {
        const AVCodecParameters *cp = fc->streams[i]->codecpar;
        if (vIdx < 0 && cp->codec_type == AVMEDIA_TYPE_VIDEO && VideoCodec(cp->codec_id, vCodec, vName))
            vIdx = int(i);
        else if (aIdx < 0 && cp->codec_type == AVMEDIA_TYPE_AUDIO && info.pShmAudio && info.pShmAudio->m_F_p_GetData() &&
                 AudioName(cp, aName, aBytesPerMs))
            aIdx = int(i);
    }
    if (vIdx < 0)
    {
        CSFunc::s_S_Debug("RtspClient: %s has no supported video stream", shown.c_str());
        return emVal_ConnectFail;
    }
    for (unsigned i = 0; i < fc->nb_streams; ++i)
        if (int(i) != vIdx && int(i) != aIdx)
            fc->streams[i]->discard = AVDISCARD_ALL;

    // Describe the stream in the rings' headers.
    const AVCodecParameters *vcp = fc->streams[vIdx]->codecpar;
    CShmEncVideo::st_VideoInfo *vh = info.pShmVideo->m_F_p_GetData();
    std::memset(vh->szCodec, 0, sizeof(vh->szCodec));
    std::memcpy(vh->szCodec, vName, std::char_traits<char16_t>::length(vName) * sizeof(char16_t));
    {
        char sdp[4096] = {};
        AVFormatContext *one[1] = {fc};
        if (av_sdp_create(one, 1, sdp, sizeof(sdp)) == 0)
            info.pShmVideo->m_S_SetSdp(sdp);
    }
    if (aIdx >= 0)
    {
        auto *ah = info.pShmAudio->m_F_p_GetData();
        std::memset(ah->szCodec, 0, sizeof(ah->szCodec));
        std::memcpy(ah->szCodec, aName.data(), std::min(aName.size(), sizeof(ah->szCodec) - 1));
    }

    CRtspFramer framer;
    framer.m_S_Reset(vCodec, vcp->extradata, vcp->extradata_size);
    int width = vcp->width, height = vcp->height;
    FrameClock vClock(rp, size_t(vIdx)), aClock(rp, size_t(std::max(aIdx, 0)));
    const uint64_t endTm = rp ? info.nReplayEndTm : 0;
    const AVRational vTb = fc->streams[vIdx]->time_base;
    const AVRational aTb = aIdx >= 0 ? fc->streams[aIdx]->time_base : AVRational{1, 1000};

    AVPacket *pkt = av_packet_alloc();
    if (!pkt)
        return emVal_ConnectFail;
    bool streaming = false, audioOn = false;
    int result = emVal_ConnectFail;
    while (!stop)
    {
        deadline = QxSys::GetTickCount64() + uint64_t(streaming ? timeOut2 : std::max(timeOut1, timeOut2));
        err = av_read_frame(fc, pkt);
        Touch();
        if (err < 0)
        {
            if (!stop)
                CSFunc::s_S_Debug("RtspClient: %s ended: %s", shown.c_str(), AvError(err).c_str());
            result = rp && rp->m_F_b_ServerEnded() ? emVal_ReplayEnd : streaming ? emVal_Lost : emVal_ConnectFail;
            break;
        }
        if (pkt->stream_index == vIdx)
        {
            CRtspFramer::stDef_Frame f;
            if (framer.m_F_b_Frame(pkt->data, pkt->size, f))
            {
                if (f.nWidth > 0 && f.nHeight > 0)
                {
                    width = f.nWidth;
                    height = f.nHeight;
                }
                CShmEncVideo::stDef_AddFrame add;
                add.bNewGop = f.bKey;
                add.nFrameType = f.bKey ? CShmEncVideo::vs_nFrameTypeKey : 1;
                add.nWidth = width;
                add.nHeight = height;
                add.pData = f.pData;
                add.nLen = f.nLen;
                add.nKeyExtra = f.bKey ? f.nParamLen : 0;
                add.nTm = vClock.Time(pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts, vTb);
                if (endTm && add.nTm > endTm)
                {
                    result = emVal_ReplayEnd;
                    av_packet_unref(pkt);
                    break;
                }
                if (info.pShmVideo->m_F_n_AddFrame(add) && !streaming)
                {
                    streaming = true;
                    SetStatus(emVal_Streaming);
                }
            }
        }
        else if (pkt->stream_index == aIdx && pkt->size > 0)
        {
            // A slot holds at most vs_nMaxPayload bytes: longer packets go in pieces.
            const uint64_t t0 = aClock.Time(pkt->pts, aTb);
            if (endTm && t0 > endTm)
            {
                av_packet_unref(pkt);
                continue;
            }
            int chunk = CShmEncAudio::vs_nMaxPayload & ~1;
            for (int off = 0; off < pkt->size; off += chunk)
            {
                const int len = std::min(chunk, pkt->size - off);
                const uint64_t t = t0 + (aBytesPerMs > 0 ? uint64_t(off / aBytesPerMs) : 0);
                info.pShmAudio->m_F_n_Add(t, pkt->data + off, len);
            }
            if (!audioOn)
            {
                audioOn = true;
                info.pShmAudio->m_F_p_GetData()->nStatus.Store(emVal_Streaming);
            }
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    return result;
}

CRtspClient::CRtspClient() : vm_pImpl(std::make_unique<Impl>()) {}

CRtspClient::~CRtspClient() = default;

void CRtspClient::m_S_Connect(const stDef_RtspConnectInfo *pl_pInfo)
{
    Impl &s = *vm_pImpl;
    if (!pl_pInfo && !s.haveInfo)
        return;
    s.Stop();
    if (pl_pInfo)
    {
        s.info = *pl_pInfo;
        s.haveInfo = true;
    }
    s.status = emVal_Connecting;
    try
    {
        s.worker = std::thread([&s] { s.Run(); });
    }
    catch (...)
    {
        CSFunc::s_S_Debug("RtspClient: cannot start the receive thread");
        s.status = emVal_ConnectFail;
    }
}

int CRtspClient::m_F_n_GetConnectStatus() const
{
    return vm_pImpl->status.load();
}

uint64_t CRtspClient::m_F_n_GetThreadRunTick() const
{
    return vm_pImpl->tick.load(std::memory_order_relaxed);
}
