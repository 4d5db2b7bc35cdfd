/*
 * Plays one camera's stream on a worker thread and publishes the decoded pictures and the
 * connection state in blocks that the caller owns. Run opens the address, Pump reads packets until
 * an error or a stop, and the thread then ends; a new attempt starts only when m_F_b_CheckConnect
 * is called. The stop flag and the deadline reach blocking FFmpeg calls through the Interrupt
 * callback. The worker reads info without a lock, so info is replaced only after Stop has joined
 * the thread.
 */
#include "outside/Kvl_RtspClient_OCX/CRtspClient.h"

#include "base/CSFunc.h"
#include "codec/video/CFfmpegDec_H264.h"
#include "codec/video/CFfmpegDec_H265.h"
#include "codec/video/CFfmpegDec_MJPG.h"
#include "codec/video/CFfmpegDec_MPG4.h"
#include "global/browser/CDecVideo_OCX.h"
#include "global/shm/stDef_DecVideo.h"
#include "outside/Kvl_NVR/stDef_Ocx_Info.h"
#include "outside/Kvl_RtspClient/CRtspInput.h"
#include "outside/Kvl_RtspClient/CRtspUrl.h"
#include "platform/QxSystem.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
    uint64_t NowMs()
    {
        using namespace std::chrono;
        return uint64_t(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    }

    int Hex(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // The address carries the credentials percent-encoded; the reader encodes them itself.
    std::string Decode(const std::string &vl_s)
    {
        std::string out;
        for (size_t i = 0; i < vl_s.size(); ++i)
        {
            if (vl_s[i] == '%' && i + 2 < vl_s.size() && Hex(vl_s[i + 1]) >= 0 && Hex(vl_s[i + 2]) >= 0)
            {
                out += char(Hex(vl_s[i + 1]) * 16 + Hex(vl_s[i + 2]));
                i += 2;
            }
            else
                out += vl_s[i];
        }
        return out;
    }

    // Returns null for a codec without a decoder here, which Pump reports as a failed connection.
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

struct CRtspClient::Impl
{
    stDef_RtspConnectInfo info;
    std::thread worker;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    // Tick count after which Interrupt aborts the blocking call; it is moved forward before each
    // new phase and each packet read.
    std::atomic<uint64_t> deadline{0};
    std::atomic<uint64_t> pictures{0};
    // Tick count at which the last attempt ended; the retry pause is measured from here.
    std::atomic<uint64_t> endedAt{0};
    bool connected = false;

    ~Impl() { Stop(); }

    // The flag is cleared only after the join. While it is set the worker's SetState calls write
    // nothing, so a cancelled attempt leaves the device's state alone; if it stayed set, the next
    // attempt would be cancelled at once.
    void Stop()
    {
        stop = true;
        if (worker.joinable())
            worker.join(); // the interrupt callback ends every blocking call at once
        stop = false;
        running = false;
    }

    static int Interrupt(void *opaque)
    {
        auto *self = static_cast<Impl *>(opaque);
        return self->stop.load() || QxSys::GetTickCount64() > self->deadline.load();
    }

    void SetState(int vl_nState) const
    {
        if (!stop)
            nsOcx::s_S_SetConnState(info.pDevice, vl_nState);
    }

    void Start()
    {
        Stop();
        // Set before the thread exists, so that m_F_b_CheckConnect does not take a starting
        // connection for an ended one.
        running = true;
        try
        {
            worker = std::thread([this] {
                Run();
                // Written before running is cleared, so whoever sees running as false also sees
                // the new end time.
                endedAt = QxSys::GetTickCount64();
                running = false;
            });
        }
        catch (...)
        {
            // The thread could not be created; this counts as an ended attempt, so the usual retry
            // pause applies.
            running = false;
            endedAt = QxSys::GetTickCount64();
            SetState(nsOcx::emVal_StateFailed);
        }
    }

    void Run();
    int Pump(AVFormatContext *fc);
};

void CRtspClient::Impl::Run()
{
    SetState(nsOcx::emVal_StateConnecting);
    CRtspUrl url;
    if (!url.m_F_b_Parse(info.sURL))
    {
        SetState(nsOcx::emVal_StateFailed);
        return;
    }
    if (url.m_F_b_HasUser())
        url.m_S_SetCredentials(Decode(url.m_F_s_User()), Decode(url.m_F_s_Pass()));
    CRtspInput::stDef_Open open;
    // Values outside the three stream types go to the nearest one: -1 becomes 0 and 7 becomes 2.
    open.nProtocol = std::clamp(info.nStreamType, 0, 2);
    open.nHttpPort = info.nHttpPort;
    open.nTimeOut2 = info.nTimeOut2 > 0 ? info.nTimeOut2 : 10000;
    open.pfnInterrupt = &Impl::Interrupt;
    open.pInterrupt = this;
    deadline = QxSys::GetTickCount64() + uint64_t(info.nTimeOut1 > 0 ? info.nTimeOut1 : 5000);
    AVFormatContext *fc = nullptr;
    const int r = CRtspInput::s_F_n_Open(url, open, &fc);
    if (r != CRtspInput::emVal_Ok)
    {
        SetState(r == CRtspInput::emVal_AuthFail ? nsOcx::emVal_StateAuthFailed : nsOcx::emVal_StateFailed);
        return;
    }
    // The input is closed here for every way out of Pump, and the state is published only after
    // that.
    const int state = Pump(fc);
    avformat_close_input(&fc);
    SetState(state);
}

int CRtspClient::Impl::Pump(AVFormatContext *fc)
{
    // Probing the streams gets a full set-up time of its own, whatever opening has already used.
    deadline = QxSys::GetTickCount64() + uint64_t(info.nTimeOut1 > 0 ? info.nTimeOut1 : 5000);
    if (avformat_find_stream_info(fc, nullptr) < 0 || stop)
        return nsOcx::emVal_StateFailed;
    int vIdx = -1;
    for (unsigned i = 0; i < fc->nb_streams; ++i)
    {
        AVStream *st = fc->streams[i];
        // The first video stream wins. With audio, video, video the index is 1, and streams 0 and
        // 2 are discarded by the demuxer.
        if (vIdx < 0 && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            vIdx = int(i);
        else
            st->discard = AVDISCARD_ALL;
    }
    if (vIdx < 0)
        return nsOcx::emVal_StateFailed;
    const AVCodecParameters *cp = fc->streams[vIdx]->codecpar;
    struct Deleter
    {
        void operator()(CVDecBase *p) const { p->m_S_DeleteSelf(nullptr); }
    };
    std::unique_ptr<CVDecBase, Deleter> dec(NewDecoder(cp->codec_id, cp->width, cp->height));
    if (!dec)
        return nsOcx::emVal_StateFailed;
    // Each key frame carries the parameter sets again, so a picture decodes from any key frame.
    const std::vector<uint8_t> config(cp->extradata, cp->extradata + (cp->extradata ? cp->extradata_size : 0));
    std::vector<uint8_t> unit;
    CDecVideo_OCX *out = info.pDecVideo;
    // Without an output buffer rec is null; packets are still read, but none is decoded and the
    // video state is never reported.
    auto *rec = out && out->m_F_p_GetData() ? reinterpret_cast<stDef_VideoDecInfo *>(out->m_F_p_GetData()) : nullptr;
    AVPacket *pkt = av_packet_alloc();
    if (!pkt)
        return nsOcx::emVal_StateFailed;
    bool video = false;
    uint64_t lastTm = 0;
    int state = nsOcx::emVal_StateFailed;
    const int silence = info.nTimeOut2 > 0 ? info.nTimeOut2 : 10000;
    while (!stop)
    {
        deadline = QxSys::GetTickCount64() + uint64_t(silence);
        // End of stream, a read error, an expired deadline and a stop all arrive here. It counts
        // as closed if a picture was decoded before, otherwise as failed.
        if (av_read_frame(fc, pkt) < 0)
        {
            state = video ? nsOcx::emVal_StateClosed : nsOcx::emVal_StateFailed;
            break;
        }
        if (pkt->stream_index != vIdx || pkt->size <= 0)
        {
            av_packet_unref(pkt);
            continue;
        }
        const bool key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        unit.clear();
        if (key)
            unit.insert(unit.end(), config.begin(), config.end());
        unit.insert(unit.end(), pkt->data, pkt->data + pkt->size);
        av_packet_unref(pkt);
        if (!rec)
            continue;
        CVDecBase::stDef_DecParam p;
        p.pInput = unit.data();
        p.nInputLen = int32_t(unit.size());
        // Tells the decoder how much of the input is the prefix: 40 bytes of config before a
        // 1000-byte key frame give lengths 1040 and 40.
        p.nParamSetLen = key ? int32_t(config.size()) : 0;
        BITMAPINFOHEADER bmi = rec->bmih;
        p.pOutput = rec->m_F_p_Picture();
        p.nOutputCap = out->m_F_n_GetPictureSize();
        p.pBmi = &bmi;
        // An odd number marks a picture being written, an even one a finished write. From 4 it
        // goes to 5 and then 6; a leftover 5 stays 5 and also ends at 6.
        const uint32_t seq = rec->nSeq.Load() | 1u;
        rec->nSeq.Store(seq);
        const int got = dec->m_F_n_Decoder(p);
        if (got > 0)
        {
            QX_SetYV12Header(bmi);
            rec->bmih = bmi;
            // Keeps picture times strictly rising, even for two pictures in one millisecond or a
            // clock set back: after 1000 comes at least 1001.
            lastTm = std::max(NowMs(), lastTm + 1);
            rec->nTm.Store(lastTm);
            pictures.fetch_add(1);
        }
        // Done after a failed decode too, otherwise the block would stay marked as being written.
        rec->nSeq.Store(seq + 1);
        if (got > 0 && !video)
        {
            video = true;
            SetState(nsOcx::emVal_StateVideo);
        }
    }
    av_packet_free(&pkt);
    return state;
}

CRtspClient::CRtspClient() : vm_pImpl(std::make_unique<Impl>()) {}

CRtspClient::~CRtspClient()
{
    vm_pImpl->Stop();
}

void CRtspClient::m_S_Connect(const stDef_RtspConnectInfo &vl_info)
{
    Impl &s = *vm_pImpl;
    s.Stop();
    s.info = vl_info;
    s.connected = true;
    s.pictures = 0;
    s.Start();
}

bool CRtspClient::m_F_b_CheckConnect()
{
    Impl &s = *vm_pImpl;
    if (s.running)
        return true;
    if (!s.connected || nsOcx::s_F_n_ConnState(s.info.pDevice) == nsOcx::emVal_StateAuthFailed)
        return false;
    // With a pause of 3000, an attempt that ended at tick 10000 is repeated from tick 13000 on.
    // The picture count carries on, as only m_S_Connect resets it.
    if (QxSys::GetTickCount64() - s.endedAt < uint64_t(vs_nRetryMs))
        return false;
    s.Start();
    return true;
}

void CRtspClient::m_S_Disconnect(bool vl_bKeepState)
{
    Impl &s = *vm_pImpl;
    // Remembered so that a repeated disconnect, or one before any connect, does not touch the
    // device block.
    const bool was = s.connected;
    s.connected = false;
    s.Stop();
    if (was && !vl_bKeepState)
        nsOcx::s_S_SetConnState(s.info.pDevice, nsOcx::emVal_StateClosed);
}

uint64_t CRtspClient::m_F_n_Pictures() const
{
    return vm_pImpl->pictures.load();
}
