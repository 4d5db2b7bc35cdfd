/*
 * Plays one recorder channel: a worker thread opens the RTSP stream, decodes its video into the
 * shared picture record and feeds its sound to the audio player. m_F_b_StartConnect stores the
 * settings and starts Impl::Run, which opens the address and stays in Pump until the stream ends
 * or a stop is asked for. Connection state, frame rate and bit rate go to the device's shared
 * block, where other code can read them. The worker reads pEnv and info without a lock, so they
 * may change only while no worker runs. Blocking FFmpeg calls are ended through Interrupt, by the
 * stop flag or a passed deadline.
 */
#include "outside/Kvl_NVR/CDevice.h"

#include "outside/Kvl_NVR/CNvrAudioPlay.h"
#include "outside/Kvl_NVR/CNvrAudioUpload.h"

#include "base/CSFunc.h"
#include "codec/video/CFfmpegDec_H264.h"
#include "codec/video/CFfmpegDec_H265.h"
#include "codec/video/CFfmpegDec_MJPG.h"
#include "codec/video/CFfmpegDec_MPG4.h"
#include "global/browser/CDecVideo_OCX.h"
#include "global/env/CEnvObj.h"
#include "global/shm/stDef_DecVideo.h"
#include "outside/Kvl_RtspClient/CRtspInput.h"
#include "outside/Kvl_RtspClient/CRtspUrl.h"
#include "platform/QxSystem.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace
{
    constexpr int kSetUpMs = 10000;  // to set a session up
    constexpr int kSilenceMs = 10000; // without a packet before the stream counts as lost

    uint64_t NowMs()
    {
        using namespace std::chrono;
        return uint64_t(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    }

    // A bounded copy of a fixed-size text field.
    std::string Field(const char *pl_p, size_t vl_nMax)
    {
        return std::string(pl_p, strnlen(pl_p, vl_nMax));
    }

    // The caller owns the decoder. A codec not listed gives null, which Pump turns into a failed
    // connection.
    CVDecBase *NewDecoder(AVCodecID vl_id, int vl_nWidth, int vl_nHeight)
    {
        switch (vl_id)
        {
        case AV_CODEC_ID_H264: return new CFfmpegDec_H264(vl_nWidth, vl_nHeight, false);
        case AV_CODEC_ID_HEVC: return new CFfmpegDec_H265(vl_nWidth, vl_nHeight, false);
        case AV_CODEC_ID_MJPEG: return new CFfmpegDec_MJPG(vl_nWidth, vl_nHeight, false);
        case AV_CODEC_ID_MPEG4: return new CFfmpegDec_MPG4(vl_nWidth, vl_nHeight, false);
        default: return nullptr;
        }
    }
}

struct CDevice::Impl
{
    CEnvObj *pEnv = nullptr;
    nsOcx::stDef_Ocx_Info info{};
    std::thread worker;
    std::atomic<bool> stop{false};
    // In ticks of QxSys::GetTickCount64. It starts at 0, which has already passed, so it must be
    // set ahead of a blocking call or Interrupt aborts that call at once.
    std::atomic<uint64_t> deadline{0};
    std::atomic<uint64_t> audioHeard{0}, audioPlayed{0};

    ~Impl() { Stop(); }

    void Stop()
    {
        // The flag makes both Interrupt and the read loop give up, then is cleared after the join
        // so that the next worker can run. Must not be called on the worker itself, which would be
        // joining its own thread.
        stop = true;
        if (worker.joinable())
            worker.join(); // the interrupt callback ends every blocking call at once
        stop = false;
    }

    static int Interrupt(void *opaque)
    {
        auto *self = static_cast<Impl *>(opaque);
        return self->stop.load() || QxSys::GetTickCount64() > self->deadline.load();
    }

    nsBase::stDef_DeviceInfo *Block() const { return pEnv->m_F_p_GetShmDevInfo(info.nDevice); }
    void SetState(int vl_nState) const { nsOcx::s_S_SetConnState(Block(), vl_nState); }
    void SetFigures(int vl_nFps, int vl_nKbps) const
    {
        if (nsOcx::stDef_OcxDevState *s = nsOcx::s_F_p_OcxState(Block()))
        {
            nsOcx::s_S_Store(s->nFps, int32_t(vl_nFps));
            nsOcx::s_S_Store(s->nBitrate, int32_t(vl_nKbps));
        }
    }

    CRtspInput::stDef_Open OpenOptions()
    {
        CRtspInput::stDef_Open open;
        open.nProtocol = info.nConnectType == 0 ? 0 : 1;
        open.nHttpPort = info.nHttpPort;
        open.nTimeOut2 = kSilenceMs;
        open.pfnInterrupt = &Impl::Interrupt;
        open.pInterrupt = this;
        return open;
    }

    // Opens an address of the recorder with the user's credentials; the open status.
    int Open(const std::string &vl_sUrl, AVFormatContext **ppl_pFc)
    {
        CRtspUrl url;
        if (!url.m_F_b_Parse(vl_sUrl))
            return CRtspInput::emVal_ConnectFail;
        url.m_S_SetCredentials(Field(info.szUser, sizeof info.szUser), Field(info.szPassword, sizeof info.szPassword));
        deadline = QxSys::GetTickCount64() + kSetUpMs;
        return CRtspInput::s_F_n_Open(url, OpenOptions(), ppl_pFc);
    }

    // After a refused stream: the recorder checks credentials alone on an address without
    // a channel. Accepted there, the stream was refused for the device's preview right.
    int RefusedState()
    {
        // A negative nDevice makes s_F_s_StreamUrl leave out the channel name, so the same user
        // and password are tried against the bare path. This is a second session set-up with a new
        // deadline of its own.
        nsOcx::stDef_Ocx_Info probe = info;
        probe.nDevice = -1;
        AVFormatContext *fc = nullptr;
        const int r = Open(CDevice::s_F_s_StreamUrl(probe, false), &fc);
        avformat_close_input(&fc);
        return r == CRtspInput::emVal_AuthFail ? nsOcx::emVal_StateAuthFailed : nsOcx::emVal_StateNoPreview;
    }

    void Run();
    // Reads and decodes until the stream ends or the connection is stopped; the state then.
    int Pump(AVFormatContext *fc);
};

void CDevice::Impl::Run()
{
    SetState(nsOcx::emVal_StateConnecting);
    SetFigures(-1, -1);
    AVFormatContext *fc = nullptr;
    const int r = Open(CDevice::s_F_s_StreamUrl(info, false), &fc);
    int state = nsOcx::emVal_StateFailed;
    // When a stop is already pending the second connection for the probe is spared; the state
    // chosen here is not published then.
    if (r == CRtspInput::emVal_AuthFail)
        state = stop ? nsOcx::emVal_StateClosed : RefusedState();
    else if (r == CRtspInput::emVal_Ok)
    {
        state = Pump(fc);
        avformat_close_input(&fc);
    }
    SetFigures(-1, -1);
    // After a stop the final state belongs to the thread that asked for it, which writes it once
    // the join is done.
    if (!stop)
        SetState(state);
}

int CDevice::Impl::Pump(AVFormatContext *fc)
{
    // Opening has used up part of the earlier deadline, so probing the streams gets a full period
    // of its own.
    deadline = QxSys::GetTickCount64() + kSetUpMs;
    if (avformat_find_stream_info(fc, nullptr) < 0 || stop)
        return nsOcx::emVal_StateFailed;
    int vIdx = -1, aIdx = -1;
    CNvrAudioPlay sound;
    for (unsigned i = 0; i < fc->nb_streams; ++i)
    {
        AVStream *st = fc->streams[i];
        // Keeps the first video stream and the first audio stream the player accepts. The rest are
        // discarded in the demuxer, so their packets never reach the read loop.
        if (vIdx < 0 && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            vIdx = int(i);
        else if (aIdx < 0 && st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
                 sound.m_F_b_Init(st->codecpar->codec_id, int(st->codecpar->bit_rate)))
            aIdx = int(i);
        else
            st->discard = AVDISCARD_ALL;
    }
    if (vIdx < 0)
        return nsOcx::emVal_StateFailed;
    const AVCodecParameters *cp = fc->streams[vIdx]->codecpar;
    struct Deleter
    {
        // Lets every return path below release the decoder through its own m_S_DeleteSelf rather
        // than a plain delete.
        void operator()(CVDecBase *p) const { p->m_S_DeleteSelf(nullptr); }
    };
    std::unique_ptr<CVDecBase, Deleter> dec(NewDecoder(cp->codec_id, cp->width, cp->height));
    if (!dec)
    {
        CSFunc::s_S_Debug("NVR: device %d has no decodable video", info.nDevice);
        return nsOcx::emVal_StateFailed;
    }
    // The reader hands the parameter sets apart; each key frame carries them again, so a
    // picture decodes from any key frame.
    const std::vector<uint8_t> config(cp->extradata, cp->extradata + (cp->extradata ? cp->extradata_size : 0));
    std::vector<uint8_t> unit;

    CDecVideo_OCX *out = pEnv->m_F_p_GetShmDecVideo(info.nDevice);
    // Without a shared record the loop still decodes, but with no output buffer, so state and
    // figures keep working.
    auto *rec = out ? reinterpret_cast<stDef_VideoDecInfo *>(out->m_F_p_GetData()) : nullptr;
    AVPacket *pkt = av_packet_alloc();
    if (!pkt)
        return nsOcx::emVal_StateFailed;
    bool video = false;
    uint64_t lastTm = 0;
    uint64_t secStart = QxSys::GetTickCount64();
    int frames = 0;
    int64_t bytes = 0;
    int state = nsOcx::emVal_StateFailed;
    while (!stop)
    {
        // Renewed before each read, so the limit applies to the gap between packets and not to the
        // whole session. Audio packets count too.
        deadline = QxSys::GetTickCount64() + kSilenceMs;
        if (av_read_frame(fc, pkt) < 0)
        {
            // A stream that ends after showing a picture is reported as closed; one that never
            // showed any is reported as failed.
            state = video ? nsOcx::emVal_StateClosed : nsOcx::emVal_StateFailed;
            break;
        }
        if (pkt->stream_index == aIdx && aIdx >= 0 && pkt->size > 0)
        {
            // The device's sound plays only while the control's switch is on and the
            // device's audio is wanted.
            const nsOcx::stDef_OcxDevState *st = nsOcx::s_F_p_OcxState(Block());
            const bool play = pEnv->vm_bySound.load() == 1 && st && nsOcx::s_F_Load(st->byAudioEnable) == 1;
            sound.m_S_Packet(pkt->data, pkt->size, play);
            // The player lives on this thread's stack, so its counters are copied to atomics that
            // m_F_n_AudioHeard and m_F_n_AudioPlayed can read from other threads.
            audioHeard = sound.m_F_n_Heard();
            audioPlayed = sound.m_F_n_Played();
        }
        if (pkt->stream_index != vIdx || pkt->size <= 0)
        {
            av_packet_unref(pkt);
            continue;
        }
        ++frames;
        bytes += pkt->size;
        const bool key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        unit.clear();
        // With 40 bytes of parameter sets and a key packet of 5000, the decoder gets 5040 bytes
        // and nParamSetLen 40; any other packet goes in alone with nParamSetLen 0.
        if (key)
            unit.insert(unit.end(), config.begin(), config.end());
        unit.insert(unit.end(), pkt->data, pkt->data + pkt->size);
        av_packet_unref(pkt);

        CVDecBase::stDef_DecParam p;
        p.pInput = unit.data();
        p.nInputLen = int32_t(unit.size());
        p.nParamSetLen = key ? int32_t(config.size()) : 0;
        int got = 0;
        if (rec)
        {
            // The size goes into the record only with a picture written at that size.
            BITMAPINFOHEADER bmi = rec->bmih;
            p.pOutput = rec->m_F_p_Picture();
            p.nOutputCap = out->m_F_n_GetPictureSize();
            p.pBmi = &bmi;
            // An odd number marks the record as being written, the next even one as complete: 6
            // becomes 7 during decoding and 8 afterwards. The "| 1u" also copes with a record left
            // odd: 7 stays 7, then becomes 8. The number moves on even when no picture came out.
            const uint32_t seq = rec->nSeq.Load() | 1u;
            rec->nSeq.Store(seq);
            got = dec->m_F_n_Decoder(p);
            if (got > 0)
            {
                QX_SetYV12Header(bmi);
                rec->bmih = bmi;
                // Keeps picture times strictly rising within a connection even if the wall clock
                // is set back: after 5000, a clock reading of 4200 gives 5001.
                lastTm = std::max(NowMs(), lastTm + 1);
                rec->nTm.Store(lastTm);
            }
            rec->nSeq.Store(seq + 1);
        }
        else
            got = dec->m_F_n_Decoder(p);
        // A reader that reset the state (a new layout shows "closed" until the connection
        // reports again) sees video again with the next picture.
        if (got > 0 && (!video || nsOcx::s_F_n_ConnState(Block()) != nsOcx::emVal_StateVideo))
        {
            video = true;
            SetState(nsOcx::emVal_StateVideo);
        }
        const uint64_t now = QxSys::GetTickCount64();
        if (now - secStart >= 1000)
        {
            const uint64_t span = now - secStart;
            // Bits per millisecond equal kbit/s: 25 frames and 250000 bytes in 1040 ms give 24 fps
            // and 1923 kbit/s, both rounded down. This point is reached after video packets only,
            // so the span can exceed a second.
            SetFigures(int(frames * 1000 / span), int(bytes * 8 / int64_t(span)));
            secStart = now;
            frames = 0;
            bytes = 0;
        }
    }
    av_packet_free(&pkt);
    return state;
}

CDevice::CDevice() : vm_pImpl(std::make_unique<Impl>()) {}

CDevice::~CDevice()
{
    m_F_n_StopAudioUpLoad();
    m_F_n_DisConnect();
}

void CDevice::m_S_DeleteSelf()
{
    // The object must come from new and must not be touched afterwards. The destructor joins the
    // worker, so this cannot run on that thread.
    delete this;
}

std::string CDevice::s_F_s_StreamUrl(const nsOcx::stDef_Ocx_Info &vl_info, bool vl_bWithCredentials)
{
    std::string host = Field(vl_info.szHost, sizeof vl_info.szHost);
    // A bare IPv6 host needs brackets, or its colons would run into the port separator.
    if (host.find(':') != std::string::npos && host.front() != '[')
        host = "[" + host + "]";
    const bool tunnel = vl_info.nConnectType == 0;
    const int port = tunnel ? vl_info.nHttpPort : vl_info.nRtspPort;
    std::string path = tunnel ? "/stream/" : "/";
    if (vl_info.nDevice >= 0)
    {
        char name[16];
        // Device 5 becomes "CH005", or "SCH005" for the second stream.
        std::snprintf(name, sizeof name, "%sCH%03d", vl_info.bySecondStream ? "S" : "", vl_info.nDevice);
        path += name;
        // The recorder adds the audio track only when asked (and the channel has audio).
        path += "?audio=1";
    }
    std::string creds;
    if (vl_bWithCredentials)
        creds = CRtspUrl::s_F_s_Encode(Field(vl_info.szUser, sizeof vl_info.szUser)) + ":" +
                CRtspUrl::s_F_s_Encode(Field(vl_info.szPassword, sizeof vl_info.szPassword)) + "@";
    return "rtsp://" + creds + host + ":" + std::to_string(port > 0 ? port : 554) + path;
}

bool CDevice::m_F_b_StartConnect(nsOcx::stDef_Ocx_Info vl_info)
{
    Impl &s = *vm_pImpl;
    // Checked before the old worker is stopped, so a refused call leaves a running connection as
    // it was.
    if (!vm_pEnv || vl_info.nDevice < 0 || vl_info.nDevice >= CEnvObj::vs_nDevices)
        return false;
    // Has to precede the assignments below, since the old worker may still be reading pEnv and
    // info.
    s.Stop();
    s.pEnv = vm_pEnv;
    s.info = vl_info;
    vm_stInfo = vl_info;
    vm_bHaveInfo = true;
    vm_nDevIndex = vl_info.nDevice;
    s.SetState(nsOcx::emVal_StateConnecting);
    try
    {
        s.worker = std::thread([&s] { s.Run(); });
    }
    catch (...)
    {
        s.SetState(nsOcx::emVal_StateFailed);
        return false;
    }
    return true;
}

uint64_t CDevice::m_F_n_AudioHeard() const
{
    return vm_pImpl->audioHeard.load();
}

uint64_t CDevice::m_F_n_AudioPlayed() const
{
    return vm_pImpl->audioPlayed.load();
}

int CDevice::m_F_n_DisConnect()
{
    Impl &s = *vm_pImpl;
    // A worker that ended by itself stays joinable until joined, so a lost connection is also
    // cleaned up here and returns 1.
    if (!s.worker.joinable())
        return 0;
    s.SetState(nsOcx::emVal_StateDisconnecting);
    s.Stop();
    s.SetFigures(-1, -1);
    // Written after the join, because until then the worker could still report video and overwrite
    // it.
    s.SetState(nsOcx::emVal_StateClosed);
    return 1;
}
