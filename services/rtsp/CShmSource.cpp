#include "services/rtsp/CShmSource.h"

// Before any Qt header: GLib's headers use the word that Qt defines as "signals".
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include "global/env/CEnvObj.h"
#include "services/rtsp/CFrameMarks.h"
#include "services/rtsp/JpegFrameParser.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/ShmSharedRing.h"
#include "platform/QxShmSignal.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "record/CGroup.h"
#include "record/CPrepareData.h"
#include "record/CReadData.h"

#include <QByteArray>
#include <QDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

namespace
{
    // A reader of a shared ring: the shared mapping and a cursor of its own over it.
    template <class Ring> struct stDef_RingReader
    {
        std::shared_ptr<Ring> pShared;
        std::optional<Ring> objRing;

        Ring *Get() { return objRing && objRing->m_F_p_GetData() ? &*objRing : nullptr; }
        Ring *Open(int vl_nChannel, int vl_nRingCh, int vl_nStream)
        {
            objRing.reset();
            pShared = ShmSharedRing::Get<Ring>(vl_nChannel, vl_nRingCh, vl_nStream);
            if (pShared)
                objRing.emplace(*pShared);
            return Get();
        }
    };
}

struct CShmSource::stDef_Impl
{
    int nChannel, nRingCh, nStream;
    bool bAudio = false;
    bool bPlayback = false;
    std::mutex objPlayLock;
    stDef_Playback stPlay;
    bool bRangeChanged = false;
    std::atomic<bool> bPlayed{false};
    bool bJpeg = false;
    GstAppSrc *pSrc = nullptr; // a reference held
    std::atomic<bool> bStop{false};
    std::thread objThread;

    ~stDef_Impl()
    {
        if (pSrc)
            gst_object_unref(pSrc);
    }

    void RunAudio()
    {
        stDef_RingReader<CShmEncAudio_QX> reader;
        while (!bStop.load())
        {
            CShmEncAudio_QX *ring = reader.Get();
            if (!ring)
                ring = reader.Open(nChannel, nRingCh, 0);
            // The count before the look: a frame stored after it ends the wait below at once.
            QxShm::Signal *sig = (ring && ring->m_F_p_GetData()) ? ring->m_F_p_Signal() : nullptr;
            const uint32_t seen = sig ? sig->Count() : 0;
            const nsRecord::stDef_FrameHeader *f = (ring && ring->m_F_p_GetData()) ? ring->m_F_p_GetFrameNext() : nullptr;
            if (f)
            {
                const nsRecord::stDef_FrameHeader head = *f;
                if (int32_t(head.nSize) < 0)
                {
                    gst_app_src_end_of_stream(pSrc);
                    break;
                }
                // A paused media gathers no audio either.
                if (head.nSize > 0 && head.nSize <= uint32_t(CShmEncAudio::vs_nMaxPayload) && Taking())
                {
                    GstBuffer *buf = gst_buffer_new_allocate(nullptr, head.nSize, nullptr);
                    gst_buffer_fill(buf, 0, f + 1, head.nSize);
                    CFrameMarks marks;
                    marks.byLive = 1;
                    marks.byAudio = 1;
                    marks.nTm = head.nTm;
                    CFrameMarks::s_S_Attach(buf, marks);
                    if (gst_app_src_push_buffer(pSrc, buf) != GST_FLOW_OK)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                continue;
            }
            // Nothing new: sleep until the writer stores the next frame.
            if (sig)
                sig->Wait(seen, vs_nWaitMs);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Pushes one buffer stamped with the running time now; false when not taken.
    bool PushNow(GstBuffer *buf)
    {
        GstClock *clock = gst_element_get_clock(GST_ELEMENT(pSrc));
        if (clock)
        {
            const GstClockTime now = gst_clock_get_time(clock), base = gst_element_get_base_time(GST_ELEMENT(pSrc));
            gst_object_unref(clock);
            GstClockTime pts = now > base ? now - base : 0;
            if (GST_CLOCK_TIME_IS_VALID(nLastPts) && pts <= nLastPts)
                pts = nLastPts + GST_MSECOND;
            nLastPts = pts;
            GST_BUFFER_PTS(buf) = pts;
        }
        return gst_app_src_push_buffer(pSrc, buf) == GST_FLOW_OK;
    }

    // Sleeps up to vl_nUs, waking early on stop or a new range.
    void Wait(int64_t vl_nUs)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(std::max<int64_t>(vl_nUs, 0));
        while (!bStop.load() && std::chrono::steady_clock::now() < until)
        {
            {
                std::lock_guard<std::mutex> lock(objPlayLock);
                if (bRangeChanged)
                    return;
            }
            std::this_thread::sleep_until(std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
        }
    }

    // Bytes that the media takes ahead of the recordings so it learns its caps: a video
    // track's parameter sets as one unit, an audio track's shortest silence.
    std::string Primer(const stDef_Playback &play) const
    {
        if (bAudio)
        {
            if (play.sAudioCodec == "PCMU")
                return std::string(1, '\xFF');
            if (play.sAudioCodec == "L16")
                return std::string(2, '\0');
            return std::string(1, '\0'); // G.726: two samples of zero difference
        }
        std::string units;
        for (const QByteArray &b64 : QByteArray::fromStdString(play.sParamSets).split(','))
            if (!b64.isEmpty())
                units += std::string("\x00\x00\x00\x01", 4) + QByteArray::fromBase64(b64).toStdString();
        return units;
    }

    void RunPlayback()
    {
        if (bAudio)
            RunPlaybackOf<CPrepareData_A>();
        else
            RunPlaybackOf<CPrepareData_V>();
    }

    // The recordings of the range, video or audio (every audio frame is a GOP of its own).
    template <class Query> void RunPlaybackOf()
    {
        CEnvObj env;
        const QStringList folders = CShmSource::s_F_lst_RecordFolders(env.m_F_p_GetSystemXML());
        stDef_Playback play;
        {
            std::lock_guard<std::mutex> lock(objPlayLock);
            play = stPlay;
        }
        const char *what = bAudio ? "audio playback" : "playback";
        const uint32_t room = bAudio ? uint32_t(CShmEncAudio::vs_nMaxPayload) : uint32_t(vs_nMaxFrame);
        const std::string units = Primer(play);
        bool primed = units.empty();

        Query query;
        CReadData reader;
        std::unique_ptr<CGroup> group;
        bool prepared = false, used = false, ended = false;
        int next = -1, last = -1;
        uint64_t prevTm = 0;
        int64_t lateness = 0, lastDelay = 0;
        auto ref = std::chrono::steady_clock::now();
        // The next GOP of the range with a frame; one whose bytes list no frame (cut short,
        // damaged) or whose file cannot be read is passed over. False when the range is used up.
        auto loadNext = [&]() -> bool {
            group.reset();
            while (next >= 0 && !bStop.load())
            {
                const nsRecord::stDef_ProfileData *rec = query.m_F_p_GetProfileData(uint32_t(next));
                CGroup *g = rec ? reader.m_F_p_GetGroup(rec, uint32_t(next)) : nullptr;
                // A GOP whose file cannot be read is passed over: later files may be sound.
                next = next + 1 > last ? -1 : next + 1;
                if (!g)
                    continue;
                group.reset(g);
                if (group->m_F_p_GetFirstFrame())
                    return true;
                group.reset();
            }
            return false;
        };
        while (!bStop.load())
        {
            if (!Taking())
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(vs_nPollMs));
                continue;
            }
            if (!primed)
            {
                GstBuffer *buf = gst_buffer_new_allocate(nullptr, units.size(), nullptr);
                gst_buffer_fill(buf, 0, units.data(), units.size());
                primed = PushNow(buf);
                if (!primed)
                    std::this_thread::sleep_for(std::chrono::milliseconds(vs_nPollMs));
                continue;
            }
            // Recorded frames only once the client plays: a PLAY may still move the range.
            if (!bPlayed.load())
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(vs_nPollMs));
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(objPlayLock);
                if (bRangeChanged)
                {
                    bRangeChanged = false;
                    play = stPlay;
                    CSFunc::s_S_Debug("RtspService: %s of channel %d from %lld to %lld", what, nChannel,
                                      (long long)play.nStart, (long long)play.nEnd);
                    prepared = used = ended = false;
                    group.reset();
                    prevTm = 0;
                    lateness = lastDelay = 0;
                }
                play.dScale = stPlay.dScale;
            }
            if (!prepared && !used)
            {
                CPrepareData::stDef_Init init{};
                init.nStartTime = uint64_t(play.nStart) * 1000;
                init.nEndTime = uint64_t(play.nEnd) * 1000 - 1;
                std::memset(init.bRecMode, 1, sizeof init.bRecMode);
                init.nChannel = uint32_t(nChannel);
                init.nStream = bAudio ? 0 : uint32_t(nStream);
                init.pRecordPath = &folders;
                query.m_S_RemoveBuf();
                if (play.nStart < play.nEnd)
                    query.m_F_n_Init(init);
                CPrepareData::stDef_IdxTable *idx = query.m_F_p_GetIndexTable();
                reader.m_S_SetIndextable(idx);
                if (play.nStart < play.nEnd && idx && idx->nCount > 0 && query.m_F_p_GetProfileTable())
                {
                    next = query.m_F_n_GetIdxByTm(init.nStartTime, 0);
                    if (next != -1)
                    {
                        last = query.m_F_n_GetIdxByTm(init.nEndTime, uint32_t(next));
                        if (last < next)
                            last = next;
                        prepared = true;
                    }
                }
                if (!prepared)
                {
                    // A range that lies in the past and holds nothing ends at once; else
                    // nothing is recorded yet and the query runs again.
                    if (play.nStart < play.nEnd && uint64_t(play.nEnd) * 1000 < CSFunc::s_F_n_GetCurTm())
                    {
                        used = true;
                        continue;
                    }
                    Wait(200000);
                    continue;
                }
                if (!loadNext())
                    used = true;
            }
            if (used || !group)
            {
                // The range is used up: the stream ends, once (the RTP session then says BYE).
                // A new range (a PLAY's seek) starts it again.
                if (!ended)
                {
                    CSFunc::s_S_Debug("RtspService: %s of channel %d reached the end of its range", what, nChannel);
                    ended = gst_app_src_end_of_stream(pSrc) == GST_FLOW_OK;
                }
                group.reset();
                used = true;
                prepared = false;
                Wait(100000);
                continue;
            }
            const char *frame = group->m_F_p_GetCurFrame();
            if (!frame)
            {
                used = true;
                continue;
            }
            nsRecord::stDef_FrameHeader head;
            std::memcpy(&head, frame, sizeof head);
            const auto now = std::chrono::steady_clock::now();
            if (head.nSize > 0 && head.nSize <= room)
            {
                GstBuffer *buf = gst_buffer_new_allocate(nullptr, head.nSize, nullptr);
                gst_buffer_fill(buf, 0, frame + sizeof head, head.nSize);
                if (!bAudio && !(head.byFlag & 0x80))
                    GST_BUFFER_FLAG_SET(buf, GST_BUFFER_FLAG_DELTA_UNIT);
                CFrameMarks marks;
                marks.byAudio = bAudio ? 1 : 0;
                marks.nTm = head.nTm;
                CFrameMarks::s_S_Attach(buf, marks);
                PushNow(buf);
            }
            if (prevTm != 0)
                lateness = std::chrono::duration_cast<std::chrono::microseconds>(now - ref).count() - lastDelay;
            prevTm = head.nTm;
            // The next frame to deliver.
            const int step = bAudio ? 1 : CShmSource::s_F_n_Step(play.dScale, play.dSpeed);
            bool have = step > 0;
            for (int i = 0; i < step && have; ++i)
                have = group->m_F_p_GetNextFrame() != nullptr;
            if (!have && !loadNext())
            {
                used = true;
                continue;
            }
            const uint64_t nextTm = CGroup::s_F_n_FrameTime(group->m_F_p_GetCurFrame());
            int64_t delay = 0;
            // A negative scale makes the delay negative: the frames go at once. A scale of 0
            // would divide by zero and is held to a crawl instead.
            const double scale = play.dScale < 0 ? play.dScale : std::max(play.dScale, 0.01);
            if (nextTm >= prevTm)
                delay = int64_t(double(nextTm - prevTm) * 1000.0 / scale) - lateness;
            else
                lateness = 0; // time went back: at once, and the lateness starts again
            ref = std::chrono::steady_clock::now();
            lastDelay = delay;
            Wait(delay);
        }
    }

    void Run()
    {
        if (bPlayback)
            RunPlayback();
        else
            RunAudio();
    }

    // The live video reader: it runs on the media's own streaming thread, each time the
    // appsrc has nothing queued, so a frame goes from the ring down the pipeline without a
    // hand-over between threads.
    stDef_RingReader<CShmEncVideo_QX> objReader;
    bool bFirst = true;
    GstClockTime nFeedBase = GST_CLOCK_TIME_NONE;
    gulong nNeedData = 0;

    static void s_S_OnNeedData(GstAppSrc *, guint, gpointer data)
    {
        (*static_cast<std::shared_ptr<stDef_Impl> *>(data))->Feed();
    }
    static void s_S_FreeFeeder(gpointer data, GClosure *) { delete static_cast<std::shared_ptr<stDef_Impl> *>(data); }

    // The media still streams: its pad is not flushing (a seek, a stop) and the source runs.
    // A pause is no reason to leave: the appsrc would wait for a buffer that no one pushes
    // (a live base source does not unlock its create for a pause), and the stream would not
    // start again on the next play.
    bool Streaming(GstPad *pl_pPad) const { return !bStop.load() && !GST_PAD_IS_FLUSHING(pl_pPad); }

    // Returns once a frame went out or the stream ended, or once the media stops streaming
    // (at the latest after one wait on the ring's signal). While the media pauses, frames are
    // passed over and the next play starts at the newest key frame.
    void Feed()
    {
        GstPad *pad = GST_BASE_SRC_PAD(GST_BASE_SRC(pSrc));
        while (Streaming(pad))
        {
            // A new base time: the media started, or plays again after a pause.
            const GstClockTime base = gst_element_get_base_time(GST_ELEMENT(pSrc));
            if (base != nFeedBase)
            {
                nFeedBase = base;
                bFirst = true;
            }
            CShmEncVideo_QX *ring = objReader.Get();
            if (!ring)
            {
                ring = objReader.Open(nChannel, nRingCh, nStream);
                bFirst = true;
                // Live: a short lag is caught up in order, a longer one goes on at the newest GOP.
                if (ring)
                    ring->m_S_SetLag(CShmEncVideo::emLag_Live);
                if (!ring)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(vs_nPollMs));
                    continue;
                }
            }
            const eStep step = Step(*ring, bFirst);
            if (step == eStep::Pushed || step == eStep::Ended)
                return;
        }
    }

    GstClockTime nLastPts = GST_CLOCK_TIME_NONE;
    GstClockTime nBasePts = GST_CLOCK_TIME_NONE;
    uint64_t nBaseTm = 0;

    // The running time of a frame: its recorded time against the first frame's, which was
    // placed at now less how far it lay behind the ring's newest frame. A jump of more than
    // a second against the clock (a new camera session, a lost position) places it anew.
    // Never earlier than the last frame.
    GstClockTime Timestamp(uint64_t vl_nTm, uint64_t vl_nDelayMs)
    {
        GstClock *clock = gst_element_get_clock(GST_ELEMENT(pSrc));
        if (!clock)
            return GST_CLOCK_TIME_NONE;
        const GstClockTime now = gst_clock_get_time(clock);
        const GstClockTime base = gst_element_get_base_time(GST_ELEMENT(pSrc));
        gst_object_unref(clock);
        const GstClockTime run = now > base ? now - base : 0;
        const GstClockTime behind = GstClockTime(std::min<uint64_t>(vl_nDelayMs, 10000)) * GST_MSECOND;
        const GstClockTime byClock = run > behind ? run - behind : 0;
        GstClockTime pts = GST_CLOCK_TIME_NONE;
        if (GST_CLOCK_TIME_IS_VALID(nBasePts) && vl_nTm >= nBaseTm)
            pts = nBasePts + (vl_nTm - nBaseTm) * GST_MSECOND;
        if (!GST_CLOCK_TIME_IS_VALID(pts) || (pts > byClock ? pts - byClock : byClock - pts) > GST_SECOND)
        {
            nBasePts = byClock;
            nBaseTm = vl_nTm;
            pts = byClock;
        }
        if (GST_CLOCK_TIME_IS_VALID(nLastPts) && pts <= nLastPts)
            pts = nLastPts + GST_MSECOND;
        nLastPts = pts;
        return pts;
    }

    // The media takes frames only while it plays. A paused client does not gather frames:
    // when it plays again, its stream goes on at the newest key frame.
    bool Taking()
    {
        GstState state = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
        gst_element_get_state(GST_ELEMENT(pSrc), &state, &pending, 0);
        return state == GST_STATE_PLAYING || pending == GST_STATE_PLAYING;
    }

    enum class eStep
    {
        Idle,   // nothing new: waited for the next frame
        Next,   // a frame passed over: look again at once
        Pushed, // a frame went out (or was refused: the media is not taking data)
        Ended,
    };

    // One read.
    eStep Step(CShmEncVideo_QX &ring, bool &first)
    {
        // The count before the look: a frame stored after it ends the wait at once.
        QxShm::Signal *sig = ring.m_F_p_Signal();
        const uint32_t seen = sig ? sig->Count() : 0;
        auto nap = [&] {
            if (sig)
                sig->Wait(seen, vs_nWaitMs);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(vs_nPollMs));
        };
        CShmEncVideo::stDef_FrameInfo info;
        const int r = first ? ring.m_F_n_GetFrameNewestFromI(info, true) : ring.m_F_n_GetFrameNext(info, false);
        if (r == 2 || (r == 1 && !info.pFrame))
            first = true;
        if (r != 1 || !info.pFrame)
        {
            nap();
            return eStep::Idle;
        }
        if (!Taking())
        {
            first = true;
            nap();
            return eStep::Idle;
        }
        first = false;
        const nsRecord::stDef_FrameHeader head = *info.pFrame;
        if (int32_t(head.nSize) < 0)
        {
            gst_app_src_end_of_stream(pSrc);
            return eStep::Ended;
        }
        if (head.nSize == 0 || head.nSize > uint32_t(vs_nMaxFrame))
            return eStep::Next;
        if (head.nSize != info.nSize)
        {
            // Overwritten since it was found: start again at a key frame.
            first = true;
            return eStep::Next;
        }
        GstBuffer *buf = gst_buffer_new_allocate(nullptr, head.nSize, nullptr);
        GstMapInfo map;
        gst_buffer_map(buf, &map, GST_MAP_WRITE);
        std::memcpy(map.data, reinterpret_cast<const uint8_t *>(info.pFrame + 1), head.nSize);
        if (!ring.m_F_b_FrameIntact(info))
        {
            // Overwritten while copied: start again at a key frame.
            gst_buffer_unmap(buf, &map);
            gst_buffer_unref(buf);
            first = true;
            return eStep::Next;
        }
        if (bJpeg)
        {
            JpegFrameParser parser;
            if (parser.m_F_n_Parse(map.data, int(head.nSize)) <= 0)
            {
                gst_buffer_unmap(buf, &map);
                gst_buffer_unref(buf);
                return eStep::Next; // not a usable image: the next one
            }
        }
        gst_buffer_unmap(buf, &map);
        if (!(head.byFlag & 0x80))
            GST_BUFFER_FLAG_SET(buf, GST_BUFFER_FLAG_DELTA_UNIT);
        CFrameMarks marks;
        marks.byLive = 1;
        marks.byKey = info.byType == CShmEncVideo::vs_nFrameTypeKey ? 1 : 0;
        marks.nTm = head.nTm;
        CFrameMarks::s_S_Attach(buf, marks);
        GST_BUFFER_PTS(buf) = Timestamp(head.nTm, info.nDelay);
        // Not taken (the media is flushing): begin again at the newest key frame once it
        // takes data again.
        if (gst_app_src_push_buffer(pSrc, buf) != GST_FLOW_OK)
            first = true;
        return eStep::Pushed;
    }
};

CShmSource::CShmSource(int vl_nChannel, int vl_nRingCh, int vl_nStream, GstAppSrc *pl_pSrc, bool vl_bJpeg)
    : vm_p(std::make_shared<stDef_Impl>())
{
    vm_p->bJpeg = vl_bJpeg;
    vm_p->nChannel = vl_nChannel;
    vm_p->nRingCh = vl_nRingCh;
    vm_p->nStream = vl_nStream;
    vm_p->pSrc = GST_APP_SRC(gst_object_ref(pl_pSrc));
    vm_p->nNeedData = g_signal_connect_data(pl_pSrc, "need-data", G_CALLBACK(stDef_Impl::s_S_OnNeedData),
                                            new std::shared_ptr<stDef_Impl>(vm_p), stDef_Impl::s_S_FreeFeeder,
                                            GConnectFlags(0));
}

CShmSource *CShmSource::s_F_p_NewAudio(int vl_nChannel, int vl_nRingCh, GstAppSrc *pl_pSrc)
{
    auto *s = new CShmSource();
    s->vm_p = std::make_shared<stDef_Impl>();
    s->vm_p->nChannel = vl_nChannel;
    s->vm_p->nRingCh = vl_nRingCh;
    s->vm_p->nStream = 0;
    s->vm_p->bAudio = true;
    s->vm_p->pSrc = GST_APP_SRC(gst_object_ref(pl_pSrc));
    std::shared_ptr<stDef_Impl> p = s->vm_p;
    s->vm_p->objThread = std::thread([p] { p->Run(); });
    return s;
}

CShmSource::~CShmSource()
{
    m_S_Stop();
    // A call running on the streaming thread keeps its own reference until it returns.
    if (vm_p->nNeedData)
        g_signal_handler_disconnect(vm_p->pSrc, vm_p->nNeedData);
    if (vm_p->objThread.joinable())
    {
        if (vm_p->objThread.get_id() == std::this_thread::get_id())
            vm_p->objThread.detach();
        else
            vm_p->objThread.join();
    }
}

void CShmSource::m_S_Stop() { vm_p->bStop.store(true); }

CShmSource::CShmSource(int vl_nChannel, int vl_nStream, const stDef_Playback &vl_stPlay, GstAppSrc *pl_pSrc)
    : vm_p(std::make_shared<stDef_Impl>())
{
    vm_p->nChannel = vl_nChannel;
    vm_p->nRingCh = 0;
    vm_p->nStream = vl_nStream;
    vm_p->bPlayback = true;
    vm_p->stPlay = vl_stPlay;
    vm_p->pSrc = GST_APP_SRC(gst_object_ref(pl_pSrc));
    std::shared_ptr<stDef_Impl> p = vm_p;
    vm_p->objThread = std::thread([p] { p->Run(); });
}

CShmSource *CShmSource::s_F_p_NewAudioPlayback(int vl_nChannel, const stDef_Playback &vl_stPlay, GstAppSrc *pl_pSrc)
{
    auto *s = new CShmSource();
    s->vm_p = std::make_shared<stDef_Impl>();
    s->vm_p->nChannel = vl_nChannel;
    s->vm_p->nRingCh = 0;
    s->vm_p->nStream = 0;
    s->vm_p->bAudio = true;
    s->vm_p->bPlayback = true;
    s->vm_p->stPlay = vl_stPlay;
    s->vm_p->stPlay.dScale = s_F_d_AudioScale(vl_stPlay.sAudioCodec, vl_stPlay.dScale);
    s->vm_p->pSrc = GST_APP_SRC(gst_object_ref(pl_pSrc));
    std::shared_ptr<stDef_Impl> p = s->vm_p;
    s->vm_p->objThread = std::thread([p] { p->Run(); });
    return s;
}

double CShmSource::s_F_d_AudioScale(const std::string &vl_sCodec, double vl_dScale)
{
    if (vl_sCodec != "G726-32" || !std::isfinite(vl_dScale))
        return 1.0;
    const double whole = std::round(vl_dScale); // halves away from zero
    return whole == 0.0 ? 1.0 : whole;
}

void CShmSource::m_S_SetRange(int64_t vl_nStart, int64_t vl_nEnd)
{
    if (vl_nStart == 0 || vl_nEnd == 0)
        return;
    std::lock_guard<std::mutex> lock(vm_p->objPlayLock);
    vm_p->stPlay.nStart = vl_nStart;
    vm_p->stPlay.nEnd = vl_nEnd;
    vm_p->bRangeChanged = true;
}

void CShmSource::m_S_Play() { vm_p->bPlayed.store(true); }

void CShmSource::m_S_SetScale(double vl_dScale)
{
    if (vm_p->bAudio && vm_p->bPlayback)
        vl_dScale = s_F_d_AudioScale(vm_p->stPlay.sAudioCodec, vl_dScale);
    if (!(vl_dScale >= 0.25 && vl_dScale <= 32.0))
        return;
    std::lock_guard<std::mutex> lock(vm_p->objPlayLock);
    vm_p->stPlay.dScale = vl_dScale;
}

double CShmSource::m_F_d_Scale() const
{
    std::lock_guard<std::mutex> lock(vm_p->objPlayLock);
    return vm_p->stPlay.dScale;
}

int CShmSource::s_F_n_Step(double vl_dScale, double vl_dSpeed)
{
    if (vl_dScale >= 1.0 && vl_dSpeed >= 1.0)
        return int(vl_dScale) / int(vl_dSpeed);
    return 1;
}

QStringList CShmSource::s_F_lst_RecordFolders(CXmlObj *pl_pSystem)
{
    QStringList out;
    if (!pl_pSystem)
        return out;
    const long count = pl_pSystem->m_F_n_GetValueInt(QStringLiteral("RecordPath"), QStringLiteral("Count"), 0);
    for (long i = 0; i < count && i < 256; ++i)
        out << pl_pSystem->m_F_s_GetValue(QStringLiteral("RecordPath"), QStringLiteral("Path%1").arg(i));
    if (!out.isEmpty() &&
        pl_pSystem->m_F_s_GetValue(QStringLiteral("/root/BackupSetting"), QStringLiteral("Enable"), QStringLiteral("0")) ==
            QStringLiteral("1"))
    {
        const QString first = out.front();
        for (int n = 0; n <= 25; ++n)
        {
            const QString dir = QDir(first).filePath(QStringLiteral("BackupData%1").arg(n, 3, 10, QLatin1Char('0')));
            if (QDir(dir).exists())
                out << dir;
        }
    }
    return out;
}

namespace
{
    // The record query of a range (all record kinds) and its first GOP with a readable
    // frame; null when the range holds none.
    template <class Query> std::unique_ptr<CGroup> FirstGroup(Query &query, CReadData &reader, const QStringList &folders,
                                                              int channel, int stream, int64_t start, int64_t end,
                                                              const nsRecord::stDef_ProfileData **record)
    {
        if (start >= end)
            return nullptr;
        CPrepareData::stDef_Init init{};
        init.nStartTime = uint64_t(start) * 1000;
        init.nEndTime = uint64_t(end) * 1000 - 1;
        std::memset(init.bRecMode, 1, sizeof init.bRecMode);
        init.nChannel = uint32_t(channel);
        init.nStream = uint32_t(stream);
        init.pRecordPath = &folders;
        query.m_F_n_Init(init);
        CPrepareData::stDef_IdxTable *idx = query.m_F_p_GetIndexTable();
        if (!idx || idx->nCount == 0 || !query.m_F_p_GetProfileTable())
            return nullptr;
        const int gop = query.m_F_n_GetIdxByTm(init.nStartTime, 0);
        const nsRecord::stDef_ProfileData *rec = gop >= 0 ? query.m_F_p_GetProfileData(uint32_t(gop)) : nullptr;
        if (!rec)
            return nullptr;
        reader.m_S_SetIndextable(idx);
        std::unique_ptr<CGroup> group(reader.m_F_p_GetGroup(rec, uint32_t(gop)));
        if (!group || !group->m_F_p_GetFirstFrame())
            return nullptr;
        if (record)
            *record = rec;
        return group;
    }

    // A record file's codec in the ring's words; empty when unknown.
    std::string RingCodec(const char (&fourcc)[4])
    {
        static const std::pair<const char *, const char *> names[] = {
            {"H264", "H264"}, {"H265", "H265"}, {"MJPG", "JPEG"},   {"XVID", "MP4V-ES"},
            {"PCMU", "PCMU"}, {"G726", "G726-32"}, {"L16 ", "L16"},
        };
        for (const auto &n : names)
            if (std::memcmp(fourcc, n.first, 4) == 0)
                return n.second;
        return {};
    }
}

int64_t CShmSource::s_F_n_FirstFrameTime(const QStringList &vl_lstFolders, int vl_nChannel, int vl_nStream,
                                         int64_t vl_nStart, int64_t vl_nEnd)
{
    CPrepareData_V query;
    CReadData reader;
    const std::unique_ptr<CGroup> group =
        FirstGroup(query, reader, vl_lstFolders, vl_nChannel, vl_nStream, vl_nStart, vl_nEnd, nullptr);
    return group ? int64_t(CGroup::s_F_n_FrameTime(group->m_F_p_GetFirstFrame())) : -1;
}

bool CShmSource::s_F_b_Recorded(const QStringList &vl_lstFolders, int vl_nChannel, int vl_nStream, int64_t vl_nStart,
                                int64_t vl_nEnd, bool vl_bAudio, stDef_Recorded &vl_stOut)
{
    vl_stOut = {};
    {
        CPrepareData_V query;
        CReadData reader;
        const nsRecord::stDef_ProfileData *rec = nullptr;
        const std::unique_ptr<CGroup> group =
            FirstGroup(query, reader, vl_lstFolders, vl_nChannel, vl_nStream, vl_nStart, vl_nEnd, &rec);
        if (!group)
            return false;
        vl_stOut.sCodec = RingCodec(rec->szCodec);
        if (vl_stOut.sCodec.empty())
            return false;
        nsRecord::stDef_FrameHeader head;
        const char *frame = group->m_F_p_GetFirstFrame();
        std::memcpy(&head, frame, sizeof head);
        vl_stOut.sParamSets =
            s_F_s_ParamSets(vl_stOut.sCodec, reinterpret_cast<const uint8_t *>(frame + sizeof head), head.nSize);
    }
    if (vl_bAudio)
    {
        CPrepareData_A query;
        CReadData reader;
        const nsRecord::stDef_ProfileData *rec = nullptr;
        if (FirstGroup(query, reader, vl_lstFolders, vl_nChannel, 0, vl_nStart, vl_nEnd, &rec))
            vl_stOut.sAudioCodec = RingCodec(rec->szCodec);
    }
    return true;
}

std::string CShmSource::s_F_s_ParamSets(const std::string &vl_sCodec, const uint8_t *pl_pData, size_t vl_nLen)
{
    const bool h265 = vl_sCodec == "H265";
    if (!pl_pData || (!h265 && vl_sCodec != "H264"))
        return {};
    // Units by their start codes; a parameter set's bytes end where the next start code begins.
    std::vector<std::pair<size_t, size_t>> units;
    for (size_t i = 0; i + 3 <= vl_nLen; ++i)
        if (pl_pData[i] == 0 && pl_pData[i + 1] == 0 && pl_pData[i + 2] == 1)
        {
            if (!units.empty())
                units.back().second = (i > 0 && pl_pData[i - 1] == 0) ? i - 1 : i;
            units.push_back({i + 3, vl_nLen});
            i += 2;
        }
    std::string out;
    std::set<int> seen;
    for (const auto &[from, to] : units)
    {
        if (from >= to)
            continue;
        const int type = h265 ? (pl_pData[from] >> 1) & 0x3F : pl_pData[from] & 0x1F;
        const bool param = h265 ? (type >= 32 && type <= 34) : (type == 7 || type == 8);
        if (!param || !seen.insert(type).second)
            continue;
        if (!out.empty())
            out += ',';
        out += QByteArray(reinterpret_cast<const char *>(pl_pData + from), qsizetype(to - from)).toBase64().toStdString();
    }
    return out;
}
