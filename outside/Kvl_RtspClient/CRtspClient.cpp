/*
 * Receives one RTSP stream on a worker thread and writes its video and audio frames into
 * shared-memory rings. Connecting stops the previous worker, stores the settings and starts a new
 * one, which runs one live or replay session to its end and publishes the resulting status. A live
 * stream is first tried with the RTP reader built on CRtspReplay and CRtpDepacketizer, and goes to
 * FFmpeg when that reader does not support it; a replay is relayed to FFmpeg over loopback. These
 * paths meet in Feed, which frames, times and stores the data. Atomics carry the stop request,
 * deadline, status and sign of life between the threads.
 */
#include "outside/Kvl_RtspClient/CRtspClient.h"

#include "outside/Kvl_RtspClient/CRtpDepacketizer.h"
#include "outside/Kvl_RtspClient/CRtspInput.h"
#include "outside/Kvl_RtspClient/CRtpReorder.h"
#include "outside/Kvl_RtspClient/CRtspFramer.h"
#include "outside/Kvl_RtspClient/CRtspLiveClock.h"
#include "outside/Kvl_RtspClient/CRtspReplay.h"
#include "outside/Kvl_RtspClient/CRtspUrl.h"
#include "base/CBase64.h"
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
#include <functional>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace
{
    // Wall-clock time, used for stamping frames. Deadlines use QxSys::GetTickCount64 instead, so a
    // change of the system clock does not move them; the two must not be mixed.
    uint64_t NowMs()
    {
        using namespace std::chrono;
        return uint64_t(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    }

    void NetworkInit() { CRtspInput::s_S_NetworkInit(); }

    // Maps a stream's presentation times onto ms since 1970: a live stream's onto the
    // wall clock of their arrival (CRtspLiveClock); a replay's through the replay session's
    // own time of its media. Times never run backwards.
    class FrameClock
    {
    public:
        // The track is an index into the replay's track list. Pump passes FFmpeg's stream index
        // here, so the local session description has to list the tracks in that same order.
        FrameClock(const CRtspReplay *replay = nullptr, size_t track = 0) : m_replay(replay), m_track(track) {}
        uint64_t Time(int64_t pts, AVRational tb)
        {
            const uint64_t now = NowMs();
            uint64_t t;
            if (m_replay)
            {
                // The reader may leave the very first packet untimed: it is the media's start.
                const int clock = m_replay->m_F_v_Tracks()[m_track].nClock;
                // The replay counts in the track's RTP clock, hence the rescaling. An untimed
                // packet later in the stream repeats the last time given out.
                t = pts != AV_NOPTS_VALUE ? m_replay->m_F_n_FrameTime(m_track, av_rescale_q(pts, tb, AVRational{1, clock}))
                    : m_last      ? m_last
                                  : m_replay->m_F_n_FrameTime(m_track, 0);
            }
            else if (pts == AV_NOPTS_VALUE)
                t = now;
            else
                t = m_live.m_F_n_Time(av_rescale_q(pts, tb, AVRational{1, 1000}), now);
            // After a last time of 5000, a computed 4960 is given out as 5000. m_last starts at 0,
            // so the first time passes unchanged.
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

    // Gives the ring's codec name and the byte rate that Feed::Audio uses to time the pieces of a
    // long packet. PCMU at 8000 Hz mono gives 8 bytes per ms, L16 gives 16, and four-bit G.726
    // gives "G726-32" with 4. Unset rates and channel counts are taken as 8000 and 1.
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

    // On false the outputs are left untouched. MPEG-4 video gets here through FFmpeg's reader
    // alone, since AcceptTrack refuses it.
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

    std::string AvError(int err) { return CRtspInput::s_F_s_AvError(err); }

    // The value of one parameter of an a=fmtp line ("" when absent).
    std::string FmtpValue(const std::string &fmtp, const std::string &key)
    {
        // Walks the parts between semicolons; the first part with the wanted key wins, and the key
        // is compared without regard to case.
        size_t i = 0;
        while (i < fmtp.size())
        {
            size_t end = fmtp.find(';', i);
            if (end == std::string::npos)
                end = fmtp.size();
            std::string part = fmtp.substr(i, end - i);
            const size_t b = part.find_first_not_of(" \t");
            part = b == std::string::npos ? std::string() : part.substr(b);
            // Splits at the first equals sign only, so the padding signs at the end of a Base64
            // value stay part of the value.
            const size_t eq = part.find('=');
            if (eq != std::string::npos && strcasecmp(part.substr(0, eq).c_str(), key.c_str()) == 0)
            {
                std::string v = part.substr(eq + 1);
                while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
                    v.pop_back();
                return v;
            }
            i = end + 1;
        }
        return {};
    }

    // Comma-separated Base64 parameter sets as Annex B units (four-byte start codes).
    void AppendParamSets(const std::string &list, std::vector<uint8_t> &out)
    {
        size_t i = 0;
        // An empty list makes one pass with an empty item and adds nothing; after the last item i
        // is size + 1, which ends the loop.
        while (i <= list.size())
        {
            size_t end = list.find(',', i);
            if (end == std::string::npos)
                end = list.size();
            const std::string one = list.substr(i, end - i);
            // Decoded Base64 is shorter than its text, so the text's length plus a few bytes is
            // enough room.
            std::vector<uint8_t> bin(one.size() + 4);
            const int n = one.empty() ? 0 : CBase64::s_F_n_Decode(one.c_str(), bin.data(), int(bin.size()));
            if (n > 0)
            {
                static const uint8_t start[4] = {0, 0, 0, 1};
                out.insert(out.end(), start, start + 4);
                out.insert(out.end(), bin.begin(), bin.begin() + n);
            }
            i = end + 1;
        }
    }

    // The session description's parameter sets of a video track, Annex B.
    std::vector<uint8_t> TrackConfig(const CRtspReplay::stDef_Track &t)
    {
        std::vector<uint8_t> out;
        if (t.sEncoding == "H264")
            AppendParamSets(FmtpValue(t.sFmtp, "sprop-parameter-sets"), out);
        else
            for (const char *k : {"sprop-vps", "sprop-sps", "sprop-pps"})
                AppendParamSets(FmtpValue(t.sFmtp, k), out);
        return out;
    }

    // An audio track's ring name and bytes per ms, as the FFmpeg path names them.
    bool TrackAudio(const CRtspReplay::stDef_Track &t, std::string &name, int &bytesPerMs)
    {
        const int rate = t.nClock > 0 ? t.nClock : 8000;
        const int channels = t.nChannels > 0 ? t.nChannels : 1;
        const std::string &e = t.sEncoding;
        if (e == "PCMU" || e == "PCMA")
        {
            name = e;
            bytesPerMs = rate * channels / 1000;
            return true;
        }
        if (e == "L16")
        {
            name = e;
            bytesPerMs = rate * channels * 2 / 1000;
            return true;
        }
        for (int kbit : {16, 24, 32, 40})
            if (e == "G726-" + std::to_string(kbit))
            {
                name = e;
                // The division by 8 is exact for the four rates listed, giving 2 to 5 bits per
                // sample; at 8000 Hz that is also the number of bytes per ms.
                bytesPerMs = kbit / 8 * rate / 8000;
                return true;
            }
        return false;
    }

    // The tracks the RTP reader speaks; anything else goes to FFmpeg's reader.
    bool AcceptTrack(const CRtspReplay::stDef_Track &t)
    {
        if (t.sMedia == "video")
        {
            if (t.sEncoding == "H264")
                return std::atoi(FmtpValue(t.sFmtp, "packetization-mode").c_str()) < 2;
            if (t.sEncoding == "H265")
                return std::atoi(FmtpValue(t.sFmtp, "sprop-max-don-diff").c_str()) == 0 &&
                       std::atoi(FmtpValue(t.sFmtp, "sprop-depack-buf-nalus").c_str()) == 0;
            return t.sEncoding == "JPEG";
        }
        std::string name;
        int bytesPerMs = 0;
        return TrackAudio(t, name, bytesPerMs);
    }

    // A session description for the ring header, made as the FFmpeg path makes it.
    std::string SdpOf(AVCodecID id, const std::vector<uint8_t> &config)
    {
        std::string out;
        AVFormatContext *fc = avformat_alloc_context();
        AVStream *st = fc ? avformat_new_stream(fc, nullptr) : nullptr;
        if (st)
        {
            st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
            st->codecpar->codec_id = id;
            // FFmpeg requires zeroed padding behind extradata. The block belongs to the codec
            // parameters from here on and is freed with the context.
            if (!config.empty() && (st->codecpar->extradata = static_cast<uint8_t *>(
                                        av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE))))
            {
                std::memcpy(st->codecpar->extradata, config.data(), config.size());
                st->codecpar->extradata_size = int(config.size());
            }
            char sdp[4096] = {};
            AVFormatContext *one[1] = {fc};
            if (av_sdp_create(one, 1, sdp, sizeof(sdp)) == 0)
                out = sdp;
        }
        avformat_free_context(fc);
        return out;
    }
}

// The worker reads info without a lock. That holds because m_S_Connect writes it only after Stop
// has joined the worker; what both threads use at the same time is atomic.
struct CRtspClient::Impl
{
    std::atomic<int> status{emVal_Idle};
    std::atomic<uint64_t> tick{std::max<uint64_t>(QxSys::GetTickCount64(), 1)};
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> deadline{0}; // tick after which blocking calls give up
    // Set when a blocking call of the reader gave up at the deadline. FFmpeg's reader then
    // hands out what its parsers held as whole frames (parameter sets without their
    // picture, half a picture) and would read on: the session ends there instead.
    std::atomic<bool> timedOut{false};

    bool haveInfo = false;
    stDef_RtspConnectInfo info;
    std::thread worker;

    // A std::thread that is still joinable when destroyed ends the process, so the worker is
    // joined before the members go.
    ~Impl() { Stop(); }

    // Shows that the worker is alive, including during long waits, since the interrupt callback
    // calls it too. A tick of 0 is stored as 1.
    void Touch()
    {
        uint64_t t = QxSys::GetTickCount64();
        tick.store(t ? t : 1, std::memory_order_relaxed);
    }

    // Blocks until the worker has ended and must not be called from the worker itself. The flag is
    // cleared only after the join: cleared earlier, the worker could miss it, and left set, the
    // next worker would quit at once.
    void Stop()
    {
        stop = true;
        if (worker.joinable())
            worker.join(); // the interrupt callback ends every blocking call within ~100 ms
        stop = false;
    }

    // The replay session while one runs, and the sockets its reader reads (on the reader's
    // thread only).
    std::atomic<const CRtspReplay *> replay{nullptr};
    std::vector<int> replaySockets;

    // FFmpeg polls this during blocking calls, and a non-zero result aborts the call. The deadline
    // is checked before the stop flag, and only the deadline sets timedOut, so the caller can tell
    // a silent source from a requested stop.
    static int Interrupt(void *opaque)
    {
        auto *self = static_cast<Impl *>(opaque);
        self->Touch();
        const uint64_t now = QxSys::GetTickCount64();
        const CRtspReplay *r = self->replay.load();
        uint64_t limit = self->deadline.load();
        // A replay's packets come through the relay: its silence counts from the last one,
        // also while the reader still studies the stream.
        if (const uint64_t last = r ? r->m_F_n_LastPacketTick() : 0)
            limit = std::max(limit, last + uint64_t(self->SilenceMs()));
        if (now > limit)
        {
            self->timedOut = true;
            return 1;
        }
        if (self->stop.load())
            return 1;
        // After a replay's end the reader goes on until it has read what the relay passed on.
        const uint64_t ended = r ? r->m_F_n_EndedTick() : 0;
        if (!ended)
            return 0;
        if (self->replaySockets.empty())
            return now > ended + 500; // its sockets could not be found: a short grace
        return CRtspReplay::s_F_b_Drained(self->replaySockets);
    }

    int SilenceMs() const { return info.nTimeOut2 > 0 ? info.nTimeOut2 : 10000; }

    // Also copies the status into the ring headers, where the rings' readers can see it. Either
    // ring may be missing, and Run relies on the checks here to report exactly that failure.
    void SetStatus(int s)
    {
        status = s;
        if (info.pShmVideo && info.pShmVideo->m_F_p_GetData())
            info.pShmVideo->m_F_p_GetData()->nStatus.Store(s);
        if (info.pShmAudio && info.pShmAudio->m_F_p_GetData())
            info.pShmAudio->m_F_p_GetData()->nStatus.Store(s);
    }

    // Writes frames into the rings with the marks and times that both readers give.
    struct Feed
    {
        Impl &s;
        CRtspFramer framer;
        FrameClock vClock, aClock;
        int width = 0, height = 0;
        uint64_t endTm = 0;
        int aBytesPerMs = 8;
        bool streaming = false, audioOn = false;
        // Called with the first key frame before it goes into the ring, so the ring header
        // describes the stream before anyone sees it streaming.
        std::function<void(const CRtspFramer::stDef_Frame &)> fnFirstKey;
        Feed(Impl &impl, const CRtspReplay *rp, size_t vTrack, size_t aTrack)
            : s(impl), vClock(rp, vTrack), aClock(rp, aTrack) {}
        // False once a replay passed its end time.
        bool Video(const uint8_t *d, int n, int64_t pts, AVRational tb);
        void Audio(const uint8_t *d, int n, int64_t pts, AVRational tb);
    };
    class LiveSink;

    void Run();
    int LiveSession(const CRtspUrl &url);
    // The client's own RTP reader; vs_nFallback when the stream is one it does not speak.
    static constexpr int vs_nFallback = -1;
    int RtpSession(const CRtspUrl &url);
    int Session(const CRtspUrl &url);
    int ReplaySession(const CRtspUrl &url);
    // Moves the frames of an opened input into the rings until it ends; the status it
    // ended with.
    int Pump(AVFormatContext *fc, const std::string &shown, const CRtspReplay *rp);
};

// The worker's whole life: one session and its final status, with no retry. Another attempt takes
// another m_S_Connect.
void CRtspClient::Impl::Run()
{
    Touch();
    SetStatus(emVal_Connecting);
    CRtspUrl url;
    const std::string text = info.sUrl.toStdString();
    const bool parsed = url.m_F_b_Parse(text);
    // User and password given separately are applied over the address as soon as one of them is
    // filled in.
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
    const int result = info.nReplay == 1 ? ReplaySession(url) : LiveSession(url);
    // After a requested stop the session's result means nothing; the status stays as it is until
    // m_S_Connect sets the next one.
    if (!stop)
        SetStatus(result);
}

// One session from set-up to its end; the status it ended with.
int CRtspClient::Impl::Session(const CRtspUrl &url)
{
    const std::string shown = url.m_F_s_Redacted();
    const int timeOut1 = info.nTimeOut1 > 0 ? info.nTimeOut1 : 10000;
    CRtspInput::stDef_Open open;
    open.nProtocol = info.nProtocol;
    open.nHttpPort = info.nHttpPort;
    open.nTimeOut2 = info.nTimeOut2;
    open.nBufSize = info.nBufSize;
    open.pfnInterrupt = &Impl::Interrupt;
    open.pInterrupt = this;
    timedOut = false;
    // Must be set before the open call: the callback compares against it at once, and the initial
    // 0 or an old value would abort the connection immediately.
    deadline = QxSys::GetTickCount64() + uint64_t(timeOut1);
    AVFormatContext *fc = nullptr;
    const int r = CRtspInput::s_F_n_Open(url, open, &fc);
    if (r != CRtspInput::emVal_Ok)
        return r == CRtspInput::emVal_AuthFail ? emVal_AuthFail : emVal_ConnectFail;
    // Closes the input on each way out of this function, including the early returns inside Pump.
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
        // FFmpeg's read callback. It must report the end as AVERROR_EOF rather than 0, and the
        // source has to outlive the I/O context that points to it.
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
        // Once the context exists, the buffer is freed through it, because FFmpeg may have
        // replaced the one passed in. Without a context ioBuf is still ours.
        if (io)
            av_freep(&io->buffer);
        else
            av_free(ioBuf);
        avio_context_free(&io);
        avformat_free_context(fc);
        teardown();
        return emVal_ConnectFail;
    }
    // Declared before the input's closer and therefore run after it: the input must be closed
    // while its I/O context still exists. With the custom I/O flag, closing the input does not
    // free that context.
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
    timedOut = false;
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
    // On failure avformat_open_input has already freed the context it was given, so only the I/O
    // context and the session are left to clean up.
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
    // The sockets are stored before the session pointer is published, as the interrupt callback
    // looks at them once it sees a session that has ended.
    replaySockets = session.m_F_v_ReaderSockets();
    replay = &session;
    int result = Pump(fc, shown, &session);
    // Cleared before the session object goes out of scope, because the callback would otherwise
    // follow a dangling pointer while the input is being closed.
    replay = nullptr;
    replaySockets.clear();
    // A replay that the server ended counts as finished even when Pump reported a failure, for
    // instance because it was too short for the stream study.
    if (result != emVal_ReplayEnd && session.m_F_b_ServerEnded() && !stop)
        result = emVal_ReplayEnd;
    teardown();
    return result;
}

int CRtspClient::Impl::Pump(AVFormatContext *fc, const std::string &shown, const CRtspReplay *rp)
{
    const int timeOut1 = info.nTimeOut1 > 0 ? info.nTimeOut1 : 10000;
    const int timeOut2 = info.nTimeOut2 > 0 ? info.nTimeOut2 : 10000;
    // The reader studies the stream's first frames: it waits as long as for a first frame.
    deadline = QxSys::GetTickCount64() + uint64_t(std::max(timeOut1, timeOut2));
    int err = avformat_find_stream_info(fc, nullptr);
    // The study can return success after its wait was aborted, so timedOut is tested as well as
    // the error code.
    if (err < 0 || stop || timedOut)
    {
        CSFunc::s_S_Debug("RtspClient: %s no stream info: %s", shown.c_str(),
                          AvError(timedOut ? AVERROR(ETIMEDOUT) : err).c_str());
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
        // The index is tested first, so once a stream is chosen a later one cannot overwrite the
        // codec and name found for it. The audio branch works the same way and also needs an audio
        // ring.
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
    // Packets of the streams not chosen are discarded inside FFmpeg and do not come out of
    // av_read_frame.
    for (unsigned i = 0; i < fc->nb_streams; ++i)
        if (int(i) != vIdx && int(i) != aIdx)
            fc->streams[i]->discard = AVDISCARD_ALL;

    // Describe the stream in the rings' headers.
    const AVCodecParameters *vcp = fc->streams[vIdx]->codecpar;
    CShmEncVideo::st_VideoInfo *vh = info.pShmVideo->m_F_p_GetData();
    // Clearing the whole field first supplies the terminator, since the copy below takes only the
    // name's characters.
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

    // Without audio the index is -1; it is raised to 0 so that it does not become a huge size_t.
    // The audio clock is not used in that case.
    Feed feed(*this, rp, size_t(vIdx), size_t(std::max(aIdx, 0)));
    feed.framer.m_S_Reset(vCodec, vcp->extradata, vcp->extradata_size);
    feed.width = vcp->width;
    feed.height = vcp->height;
    feed.endTm = rp ? info.nReplayEndTm : 0;
    feed.aBytesPerMs = aBytesPerMs;
    const AVRational vTb = fc->streams[vIdx]->time_base;
    const AVRational aTb = aIdx >= 0 ? fc->streams[aIdx]->time_base : AVRational{1, 1000};

    AVPacket *pkt = av_packet_alloc();
    if (!pkt)
        return emVal_ConnectFail;
    int result = emVal_ConnectFail;
    while (!stop)
    {
        // Renewed for each read, so it limits the silence between packets and not the length of
        // the session. With time-outs of 5000 and 8000 the first frame may take 8000 ms; once
        // streaming, the second time-out alone applies.
        deadline = QxSys::GetTickCount64() + uint64_t(feed.streaming ? timeOut2 : std::max(timeOut1, timeOut2));
        err = av_read_frame(fc, pkt);
        Touch();
        if (timedOut && err >= 0)
        {
            // What the parsers held when the wait gave up: no frame to keep.
            av_packet_unref(pkt);
            err = AVERROR(ETIMEDOUT);
        }
        if (err < 0)
        {
            if (!stop)
                CSFunc::s_S_Debug("RtspClient: %s ended: %s", shown.c_str(), AvError(err).c_str());
            // A server that ended the replay wins over the error code. Otherwise the status tells
            // a stream that was running and broke off from one that never delivered a frame.
            result = rp && rp->m_F_b_ServerEnded() ? emVal_ReplayEnd : feed.streaming ? emVal_Lost : emVal_ConnectFail;
            break;
        }
        if (pkt->stream_index == vIdx)
        {
            // Packets without a presentation time fall back on their decoding time; if that is
            // missing too, FrameClock deals with the untimed value.
            if (!feed.Video(pkt->data, pkt->size, pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts, vTb))
            {
                result = emVal_ReplayEnd;
                av_packet_unref(pkt);
                break;
            }
        }
        else if (pkt->stream_index == aIdx)
            feed.Audio(pkt->data, pkt->size, pkt->pts, aTb);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    return result;
}

bool CRtspClient::Impl::Feed::Video(const uint8_t *d, int n, int64_t pts, AVRational tb)
{
    CRtspFramer::stDef_Frame f;
    // No frame from the framer is not an end: true keeps the caller reading.
    if (!framer.m_F_b_Frame(d, n, f))
        return true;
    // Frames that tell no size keep the last known one, which Pump first sets from the stream's
    // parameters.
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
    // Length of the parameter sets that stand at the front of a key frame's data.
    add.nKeyExtra = f.bKey ? f.nParamLen : 0;
    add.nTm = vClock.Time(pts, tb);
    // Checked before the ring is touched, so the first frame beyond the end time is not stored.
    if (endTm && add.nTm > endTm)
        return false;
    if (!streaming && f.bKey && fnFirstKey)
        fnFirstKey(f);
    // The status turns to streaming with the first frame the ring accepts, not with the first one
    // received. Until then fnFirstKey runs again for each further key frame.
    if (s.info.pShmVideo->m_F_n_AddFrame(add) && !streaming)
    {
        streaming = true;
        s.SetStatus(emVal_Streaming);
    }
    return true;
}

void CRtspClient::Impl::Feed::Audio(const uint8_t *d, int n, int64_t pts, AVRational tb)
{
    if (n <= 0)
        return;
    // A slot holds at most vs_nMaxPayload bytes: longer packets go in pieces.
    const uint64_t t0 = aClock.Time(pts, tb);
    // Audio past the end is merely skipped; the replay is ended by the video, since Video is the
    // one that reports it.
    if (endTm && t0 > endTm)
        return;
    // Rounded down to an even number so that a 16-bit sample is not split between two pieces.
    const int chunk = CShmEncAudio::vs_nMaxPayload & ~1;
    for (int off = 0; off < n; off += chunk)
    {
        const int len = std::min(chunk, n - off);
        // Later pieces are timed by the bytes before them: at 8 bytes per ms a piece starting at
        // byte 1600 is 200 ms later. A byte rate of 0 gives all pieces the packet's time.
        const uint64_t t = t0 + (aBytesPerMs > 0 ? uint64_t(off / aBytesPerMs) : 0);
        s.info.pShmAudio->m_F_n_Add(t, d + off, len);
    }
    if (!audioOn)
    {
        audioOn = true;
        // Set here directly, because the first audio may arrive before any video frame has set the
        // overall status.
        s.info.pShmAudio->m_F_p_GetData()->nStatus.Store(emVal_Streaming);
    }
}

// Only vs_nFallback leads to a second attempt; any other result, a failure included, is final.
// RtpSession has torn its own session down by then, so the two readers do not hold the camera at
// the same time.
int CRtspClient::Impl::LiveSession(const CRtspUrl &url)
{
    // RTSP over TLS and HTTP tunnelling are FFmpeg's reader's alone.
    if (info.nReader != 1 && info.nProtocol != 0 && !url.m_F_b_Secure())
    {
        const int r = RtpSession(url);
        if (r != vs_nFallback)
            return r;
        CSFunc::s_S_Debug("RtspClient: %s goes through FFmpeg's reader", url.m_F_s_Redacted().c_str());
    }
    return Session(url);
}

// Takes a live session's packets apart into the rings: in sequence order (UDP packets
// through a reorder buffer), each track's units timed by their RTP timestamps counted
// from the track's first packet, as FFmpeg's reader times them.
class CRtspClient::Impl::LiveSink : public CRtspReplay::IPacketSink
{
public:
    struct Track
    {
        bool bVideo = false;
        int nClock = 90000;
        CRtpDepacketizer objDepack;
        std::unique_ptr<CRtpReorder> pReorder;
        bool bFirst = true;
        uint32_t nLastTs = 0;
        int64_t nRel = 0;
    };

    // Keeps references only: the feed, the tracks and the configuration must outlive the sink, and
    // the track vector must not be resized while it is in use.
    LiveSink(Impl &impl, Feed &feed, std::vector<Track> &tracks, const std::vector<uint8_t> &config,
             AVCodecID codec)
        : m_impl(impl), m_feed(feed), m_tracks(tracks), m_config(config), m_codec(codec)
    {
    }

    void m_S_OnRtp(size_t vl_nTrack, const uint8_t *pl_pPacket, size_t vl_nLen, uint64_t vl_nNowMs) override
    {
        Track &t = m_tracks[vl_nTrack];
        // The reorder buffer calls Deliver during the push: not at all while a packet is held
        // back, or several times when a gap closes. Without the buffer, arrival order is taken as
        // sequence order.
        if (t.pReorder)
            t.pReorder->m_S_Push(pl_pPacket, vl_nLen, vl_nNowMs,
                                 [&](const uint8_t *p, size_t n) { Deliver(vl_nTrack, p, n); });
        else
            Deliver(vl_nTrack, pl_pPacket, vl_nLen);
    }

    // Pushing a packet releases held ones by order or by number, not by age. The waiting limit of
    // a gap is enforced here alone, so a quiet track still gets its held packets out.
    void m_S_OnIdle(uint64_t vl_nNowMs) override
    {
        m_impl.Touch();
        for (size_t i = 0; i < m_tracks.size(); ++i)
            if (m_tracks[i].pReorder)
                m_tracks[i].pReorder->m_S_Expire(vl_nNowMs, [&](const uint8_t *p, size_t n) { Deliver(i, p, n); });
    }

private:
    void Deliver(size_t i, const uint8_t *p, size_t n)
    {
        Track &t = m_tracks[i];
        CRtpDepacketizer::stDef_Unit units[2];
        // The units point into the depacketiser's buffers and are valid until its next push, so
        // they are consumed within this loop.
        const int k = t.objDepack.m_F_n_Push(p, n, units);
        for (int u = 0; u < k; ++u)
        {
            if (t.bFirst)
            {
                t.bFirst = false;
                t.nLastTs = units[u].nTimestamp;
            }
            // The signed 32-bit step carries the count over the timestamp's wrap: from 4294967000
            // to 2704 is +3000. A timestamp that goes back makes nRel smaller, and FrameClock then
            // holds the time.
            t.nRel += int32_t(units[u].nTimestamp - t.nLastTs);
            t.nLastTs = units[u].nTimestamp;
            const AVRational tb{1, t.nClock};
            if (!t.bVideo)
            {
                m_feed.Audio(units[u].pData, units[u].nLen, t.nRel, tb);
                continue;
            }
            if (!m_feed.fnFirstKey)
                m_feed.fnFirstKey = [this](const CRtspFramer::stDef_Frame &key) {
                    // The ring header's description; the first key frame tells the parameter
                    // sets where the session description had none.
                    std::vector<uint8_t> config = m_config;
                    if (config.empty() && key.nParamLen > 0)
                        config.assign(key.pData, key.pData + key.nParamLen);
                    const std::string sdp = SdpOf(m_codec, config);
                    // An empty result means the description could not be made; the ring then keeps
                    // what it has.
                    if (!sdp.empty())
                        m_impl.info.pShmVideo->m_S_SetSdp(sdp.c_str());
                };
            m_feed.Video(units[u].pData, units[u].nLen, t.nRel, tb);
        }
    }

    Impl &m_impl;
    Feed &m_feed;
    std::vector<Track> &m_tracks;
    const std::vector<uint8_t> &m_config;
    AVCodecID m_codec;
};

// Everything the sink needs is built between set-up and play, because packets may arrive as soon
// as the camera is told to play. Each failure path tears the session down before it returns.
int CRtspClient::Impl::RtpSession(const CRtspUrl &url)
{
    const std::string shown = url.m_F_s_Redacted();
    const int timeOut1 = info.nTimeOut1 > 0 ? info.nTimeOut1 : 10000;
    const int timeOut2 = info.nTimeOut2 > 0 ? info.nTimeOut2 : 10000;
    const bool audio = info.pShmAudio && info.pShmAudio->m_F_p_GetData();
    const bool udp = info.nProtocol == 2;

    CRtspReplay session(url, stop, false);
    auto teardown = [&] { session.m_S_Teardown(stop ? 500 : timeOut1); };
    // The setting is in KB, the session takes bytes; 0 or less leaves the session's own size in
    // place.
    if (info.nBufSize > 0)
        session.m_S_SetUdpBuffer(info.nBufSize * 1024);
    int r = session.m_F_n_Setup(audio, timeOut1, udp ? 2 : 1, &AcceptTrack);
    Touch();
    if (r != CRtspReplay::emVal_Ok)
    {
        teardown();
        // Unsupported is the one failure that sends the caller to the other reader. A refused
        // login or a failed connection is returned as such.
        return r == CRtspReplay::emVal_Unsupported ? vs_nFallback
               : r == CRtspReplay::emVal_AuthFail  ? emVal_AuthFail
                                                   : emVal_ConnectFail;
    }
    const std::vector<CRtspReplay::stDef_Track> &tracks = session.m_F_v_Tracks();
    // Track 0 is taken as the video from here on, which the set-up has to guarantee.
    const CRtspReplay::stDef_Track &video = tracks.front();
    const bool hevc = video.sEncoding == "H265", jpeg = video.sEncoding == "JPEG";
    const std::vector<uint8_t> config = jpeg ? std::vector<uint8_t>() : TrackConfig(video);

    // Describe the stream in the rings' headers.
    CShmEncVideo::st_VideoInfo *vh = info.pShmVideo->m_F_p_GetData();
    const char16_t *vName = jpeg ? u"JPEG" : hevc ? u"H265" : u"H264";
    std::memset(vh->szCodec, 0, sizeof(vh->szCodec));
    std::memcpy(vh->szCodec, vName, std::char_traits<char16_t>::length(vName) * sizeof(char16_t));
    // 0 stands for no audio, which works because track 0 is the video; the search below therefore
    // starts at 1.
    size_t aTrack = 0;
    std::string aName;
    int aBytesPerMs = 8;
    for (size_t i = 1; i < tracks.size(); ++i)
        if (!aTrack && tracks[i].sMedia == "audio" && TrackAudio(tracks[i], aName, aBytesPerMs))
            aTrack = i;
    if (aTrack)
    {
        auto *ah = info.pShmAudio->m_F_p_GetData();
        std::memset(ah->szCodec, 0, sizeof(ah->szCodec));
        std::memcpy(ah->szCodec, aName.data(), std::min(aName.size(), sizeof(ah->szCodec) - 1));
    }

    Feed feed(*this, nullptr, 0, aTrack);
    feed.framer.m_S_Reset(jpeg   ? CRtspFramer::emDef_Codec::Jpeg
                          : hevc ? CRtspFramer::emDef_Codec::H265
                                 : CRtspFramer::emDef_Codec::H264,
                          config.empty() ? nullptr : config.data(), int(config.size()));
    feed.aBytesPerMs = aBytesPerMs;

    std::vector<LiveSink::Track> sinkTracks(tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        LiveSink::Track &t = sinkTracks[i];
        t.bVideo = i == 0;
        t.nClock = tracks[i].nClock > 0 ? tracks[i].nClock : 90000;
        const bool used = i == 0 || i == aTrack;
        using Format = CRtpDepacketizer::emDef_Format;
        const Format vFormat = jpeg ? Format::Jpeg : hevc ? Format::H265 : Format::H264;
        // A track that is not used gets payload type -1, which no packet can match, so its packets
        // are counted as foreign and produce nothing.
        t.objDepack.m_S_Reset(!used ? Format::None : i == 0 ? vFormat : Format::Raw, used ? tracks[i].nPayload : -1);
        // Created for UDP alone; the sink takes the missing buffer on other transports as the sign
        // to deliver directly.
        if (udp)
            t.pReorder = std::make_unique<CRtpReorder>();
    }
    LiveSink sink(*this, feed, sinkTracks, config, jpeg ? AV_CODEC_ID_MJPEG : hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);

    r = session.m_F_n_Play(0, 0, timeOut1);
    Touch();
    if (r != CRtspReplay::emVal_Ok)
    {
        teardown();
        return r == CRtspReplay::emVal_AuthFail ? emVal_AuthFail : emVal_ConnectFail;
    }
    r = session.m_F_n_Receive(sink, timeOut2);
    if (!stop)
    {
        const auto &c = sinkTracks[0].objDepack.m_F_st_Counts();
        CSFunc::s_S_Debug("RtspClient: %s ended%s (%llu packets, %llu lost, %llu units dropped, %llu foreign)",
                          shown.c_str(), session.m_F_b_ServerEnded() ? " by the server" : "",
                          (unsigned long long)c.nPackets, (unsigned long long)c.nLost,
                          (unsigned long long)c.nDropped, (unsigned long long)c.nWrongPayload);
    }
    teardown();
    // Judged by whether a frame reached the ring, not by the value the receive call returned.
    return feed.streaming ? emVal_Lost : emVal_ConnectFail;
}

CRtspClient::CRtspClient() : vm_pImpl(std::make_unique<Impl>()) {}

// Defined here, where Impl is a complete type, as std::unique_ptr needs it to delete the object.
// Deleting it stops and joins the worker, so this may block briefly.
CRtspClient::~CRtspClient() = default;

// A null pointer repeats the connection with the stored settings and does nothing if there are
// none yet. The call waits for the old worker to end before it replaces the settings that worker
// reads.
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
    // Set before the thread starts, so a caller that polls right after this call does not see the
    // outcome of the previous session.
    s.status = emVal_Connecting;
    try
    {
        s.worker = std::thread([&s] {
            // Named for the process's thread list (top -H, a debugger).
            pthread_setname_np(pthread_self(), "rtsp-client");
            s.Run();
        });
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
    // Relaxed order is enough: the tick stands alone and no other data is read on the strength of
    // it.
    return vm_pImpl->tick.load(std::memory_order_relaxed);
}
