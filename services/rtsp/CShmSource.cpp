#include "services/rtsp/CShmSource.h"

// Before any Qt header: GLib's headers use the word that Qt defines as "signals".
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include "global/env/CEnvObj.h"
#include "services/rtsp/CFrameMarks.h"
#include "services/rtsp/JpegFrameParser.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmEncVideo_QX.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

struct CShmSource::stDef_Impl
{
    int nChannel, nRingCh, nStream;
    bool bAudio = false;
    bool bJpeg = false;
    GstAppSrc *pSrc;
    std::atomic<bool> bStop{false};
    std::thread objThread;

    void RunAudio()
    {
        CEnvObj env;
        CShmEncAudio_QX *ring = nullptr;
        while (!bStop.load())
        {
            if (!ring || !ring->m_F_p_GetData())
            {
                if (ring)
                    ring->m_S_DeleteSelf(&ring);
                ring = env.m_F_p_NewShmEncAudio(nChannel, nRingCh, 0, false);
            }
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
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (ring)
            ring->m_S_DeleteSelf(&ring);
    }

    void Run()
    {
        if (bAudio)
        {
            RunAudio();
            return;
        }
        CEnvObj env;
        CShmEncVideo_QX *ring = nullptr;
        bool first = true;
        while (!bStop.load())
        {
            if (!ring || !ring->m_F_p_GetData())
            {
                if (ring)
                    ring->m_S_DeleteSelf(&ring);
                ring = env.m_F_p_NewShmEncVideo(nChannel, nRingCh, nStream, false);
                first = true;
                if (!ring || !ring->m_F_p_GetData())
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(vs_nPollMs));
                    continue;
                }
            }
            if (!Step(*ring, first))
                break;
        }
        if (ring)
            ring->m_S_DeleteSelf(&ring);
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

    // One read; false when the stream has ended.
    bool Step(CShmEncVideo_QX &ring, bool &first)
    {
        if (!Taking())
        {
            first = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(vs_nPollMs));
            return true;
        }
        CShmEncVideo::stDef_FrameInfo info;
        const int r = first ? ring.m_F_n_GetFrameNewestFromI(info, true) : ring.m_F_n_GetFrameNext(info, false);
        if (r == 2 || (r == 1 && !info.pFrame))
            first = true;
        if (r != 1 || !info.pFrame)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(vs_nPollMs));
            return true;
        }
        first = false;
        const nsRecord::stDef_FrameHeader head = *info.pFrame;
        if (int32_t(head.nSize) < 0)
        {
            gst_app_src_end_of_stream(pSrc);
            return false;
        }
        if (head.nSize == 0 || head.nSize > uint32_t(vs_nMaxFrame))
            return true;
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
            return true;
        }
        if (bJpeg)
        {
            JpegFrameParser parser;
            if (parser.m_F_n_Parse(map.data, int(head.nSize)) <= 0)
            {
                gst_buffer_unmap(buf, &map);
                gst_buffer_unref(buf);
                return true; // not a usable image: the next one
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
        // Not taken (the pipeline is not started yet, or is flushing): begin again at the
        // next key frame once it takes data; the media's end stops this reader.
        if (gst_app_src_push_buffer(pSrc, buf) != GST_FLOW_OK)
        {
            first = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(vs_nPollMs));
        }
        return true;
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
    std::shared_ptr<stDef_Impl> p = vm_p;
    vm_p->objThread = std::thread([p] { p->Run(); });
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
    if (vm_p->objThread.joinable())
    {
        if (vm_p->objThread.get_id() == std::this_thread::get_id())
            vm_p->objThread.detach();
        else
            vm_p->objThread.join();
    }
    gst_object_unref(vm_p->pSrc);
}

void CShmSource::m_S_Stop() { vm_p->bStop.store(true); }
