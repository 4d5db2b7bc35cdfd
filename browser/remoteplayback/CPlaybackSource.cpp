/*
 * Fetches recorded video and audio from a recorder over one connection and turns the answers into
 * decodable GOPs. After m_S_Open, m_S_RequestIndex brings the profile and index tables; GOPs are
 * then requested by index number into a caller's list, and m_F_b_Wait sleeps until the last one
 * arrives. A range too long for the recorder is split into windows whose tables are merged under
 * one numbering, so requests translate numbers to the window's own and m_S_OnData translates them
 * back. vm_mxRequest orders requests, vm_mxTables guards the tables, and vm_mxTarget guards the
 * handover into the caller's list.
 */
#include "browser/remoteplayback/CPlaybackSource.h"

#include "base/CSFunc.h"
#include "codec/video/CFfmpegDec_H264.h"
#include "codec/video/CFfmpegDec_H265.h"
#include "codec/video/CFfmpegDec_MJPG.h"
#include "codec/video/CFfmpegDec_MPG4.h"
#include "codec/video/CVDecBase.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace
{
    // Table fields can sit at any byte offset, so they are copied out; reading them through a cast
    // pointer would need alignment that the data does not promise.
    template <typename T> T Rd(const BYTE *p)
    {
        T v;
        std::memcpy(&v, p, sizeof(v));
        return v;
    }

    constexpr uint32_t kIndexEntry = sizeof(RPBDef::struct_GOP_IDX);
    // Stands for "no value" in the getters, and for an open end when a GOP has no successor in the
    // index.
    constexpr uint64_t kAllOnes = ~0ULL;
}

// ---------------------------------------------------------------- decode state

void stDef_DecodeState::m_S_Release()
{
    if (pDecoder)
        pDecoder->m_S_DeleteSelf(&pDecoder);
    pDecoder = nullptr;
    // The codec is reset together with the decoder, so the next GOP with a known codec builds a
    // new decoder and does not take the missing one for a match.
    nCodec = ~0u;
}

// ---------------------------------------------------------------- buffered GOP

bool stDef_GopBuf::m_F_b_SetData(const BYTE *pl_pData, uint32_t vl_nLen)
{
    // The positions point into the data block, so they are dropped before that block is replaced.
    // Empty input is accepted and leaves a GOP without frames.
    vm_aryFramePos.clear();
    nLastDecoded = -1;
    if (!pl_pData || vl_nLen == 0)
    {
        data.m_S_DelMem();
        return true;
    }
    if (!data.m_F_p_MemAlloc(vl_nLen))
        return false;
    data.m_F_n_MemCopy(pl_pData, vl_nLen, 0);
    const BYTE *base = data.m_F_p_GetMemPoint();
    uint64_t off = 0;
    vm_aryFramePos.reserve(180);
    while (off + sizeof(nsRecord::stDef_FrameHeader) <= vl_nLen)
    {
        const auto *h = reinterpret_cast<const nsRecord::stDef_FrameHeader *>(base + off);
        // The header's first four bytes give the payload length. The sum is formed in 64 bits so a
        // huge length cannot wrap, and a frame that runs past the buffer ends the scan with the
        // whole frames before it kept.
        const uint64_t end = off + sizeof(*h) + uint64_t(Rd<uint32_t>(base + off));
        if (end > vl_nLen)
            break;
        if (vm_aryFramePos.size() == vm_aryFramePos.capacity())
            vm_aryFramePos.reserve(vm_aryFramePos.size() + 180);
        vm_aryFramePos.push_back(h);
        off = end;
    }
    return true;
}

const nsRecord::stDef_FrameHeader *stDef_GopBuf::m_F_p_DecodeToTime(uint64_t vl_nTime, stDef_DecodeState &vl_st)
{
    const int count = m_F_n_FrameCount();
    // A GOP covers its first time up to, but not including, its end time.
    if (count == 0 || vl_nTime < nFirstTime || vl_nTime >= nEndTime)
        return nullptr;
    // Picks the last frame at or before the time: with frames at 1000, 1040 and 1080, time 1075
    // gives frame 1.
    int i = 0;
    for (int k = 1; k < count; ++k)
    {
        if (vm_aryFramePos[k]->nTm > vl_nTime)
            break;
        i = k;
    }
    // The picture was decoded by an earlier call and nothing is written again, so the caller must
    // still have it in its output buffer.
    if (i == nLastDecoded)
        return vm_aryFramePos[i];
    // Going forward, decoding resumes after the last decoded frame; going back, it restarts at
    // frame 0. From frame 5, a move to 8 decodes 6 to 8, while a move to 3 decodes 0 to 3.
    // Resuming needs the same decode state that handled the earlier frames.
    const int from = (nLastDecoded < 0 || nLastDecoded > i) ? 0 : nLastDecoded + 1;
    for (int k = from; k <= i; ++k)
        m_F_b_DecodeFrame(vl_st, k);
    nLastDecoded = i;
    return vm_aryFramePos[i];
}

const nsRecord::stDef_FrameHeader *stDef_GopBuf::m_F_p_StepBack(stDef_DecodeState &vl_st)
{
    const int count = m_F_n_FrameCount();
    // A GOP not yet decoded counts as standing past its end, so stepping back into it shows its
    // last frame: frame 9 of 10. At frame 0 the result is null and the caller has to turn to the
    // previous GOP.
    const int last = nLastDecoded < 0 ? count : std::min(nLastDecoded, count);
    if (last <= 0)
        return nullptr;
    const int target = last - 1;
    // Decoders run forward, so one step back repeats the GOP from its start up to the target
    // frame.
    for (int k = 0; k <= target; ++k)
        m_F_b_DecodeFrame(vl_st, k);
    nLastDecoded = target;
    return vm_aryFramePos[target];
}

const nsRecord::stDef_FrameHeader *stDef_GopBuf::m_F_p_StepForward(stDef_DecodeState &vl_st)
{
    // An undecoded GOP has -1 here and so starts with frame 0. Past the last frame the position is
    // left unchanged.
    const int next = nLastDecoded + 1;
    if (next < 0 || next >= m_F_n_FrameCount())
        return nullptr;
    m_F_b_DecodeFrame(vl_st, next);
    nLastDecoded = next;
    return vm_aryFramePos[next];
}

bool stDef_GopBuf::m_F_b_DecodeFrame(stDef_DecodeState &vl_st, int vl_nFrame)
{
    if (vl_nFrame < 0 || vl_nFrame >= m_F_n_FrameCount())
        return false;
    // The decoder is shared by successive GOPs and replaced when the codec changes. An unknown
    // codec is remembered with no decoder, so its frames return false without a new attempt for
    // each.
    if (vl_st.nCodec != nCodec)
    {
        vl_st.m_S_Release();
        vl_st.nCodec = nCodec;
        switch (nCodec)
        {
        case vs_nCodecXVID: vl_st.pDecoder = new CFfmpegDec_MPG4(0, 0, false); break;
        case vs_nCodecMJPG: vl_st.pDecoder = new CFfmpegDec_MJPG(0, 0, false); break;
        case vs_nCodecH264: vl_st.pDecoder = new CFfmpegDec_H264(0, 0, false); break;
        case vs_nCodecH265: vl_st.pDecoder = new CFfmpegDec_H265(0, 0, false); break;
        default: break;
        }
    }
    if (!vl_st.pDecoder)
        return false;
    const nsRecord::stDef_FrameHeader *h = vm_aryFramePos[vl_nFrame];
    CVDecBase::stDef_DecParam p;
    // The payload begins directly after the header. Its length is capped at the largest int32_t,
    // the type the decoder takes.
    p.pInput = const_cast<unsigned char *>(reinterpret_cast<const unsigned char *>(h + 1));
    p.nInputLen = int32_t(std::min<uint32_t>(uint32_t{h->nSize}, 0x7FFFFFFFu)); // a copy: the header is packed
    p.nParamSetLen = int32_t(h->wExtra);
    p.pOutput = vl_st.pOutput;
    p.nOutputCap = vl_st.pOutput ? vl_st.nOutputCap : 0;
    p.pBmi = vl_st.pBmi;
    int r = vl_st.pDecoder->m_F_n_Decoder(p);
    // A result of 0 has the same frame handed in once more. Callers see true for a positive result
    // alone.
    if (r == 0)
        r = vl_st.pDecoder->m_F_n_Decoder(p);
    return r > 0;
}

// ---------------------------------------------------------------- source

CPlaybackSource::CPlaybackSource() = default;

CPlaybackSource::~CPlaybackSource()
{
    m_S_Close();
}

void CPlaybackSource::m_S_Open(CEnvObj *pl_pEnv, const stDef_CamInfo &vl_cam, const std::atomic<int> *pl_pPlayState,
                               int vl_nKind, void *pl_pOwner, CRPBProc::StateCallback pl_fnNotify)
{
    // Closing first ends an earlier connection and also sets vm_bClosing, which is why the flag is
    // cleared again below. The windows are cleared here because m_S_Close leaves them in place.
    m_S_Close();
    vm_pEnv = pl_pEnv;
    vm_pPlayState = pl_pPlayState;
    vm_cam = vl_cam;
    vm_nKind = vl_nKind;
    vm_pOwner = pl_pOwner;
    vm_fnNotify = pl_fnNotify;
    vm_nLastState = 0;
    vm_bLost = false;
    vm_bClosing = false;
    vm_nLastReconnect = 0;
    vm_nServed = -1;
    vm_bStaging = false;
    vm_vWindows.clear();
    vm_pProc = new CRPBProc();
    // The sink and the state callback are installed before m_F_n_ConnectTo, so no answer or state
    // change can come without a receiver.
    vm_pProc->m_S_SetAnswerSink(this, &CPlaybackSource::s_S_OnData);
    vm_pProc->vm_nConnectionKind = vl_nKind;
    vm_pProc->vm_pStateCtx = this;
    vm_pProc->vm_pStateCallback = &CPlaybackSource::s_S_OnState;
    vm_pProc->m_S_SetLogin(vl_cam.sUser, vl_cam.sPass);
    // The connection is made by the first request.
    vm_pProc->m_F_n_ConnectTo(HWND(0), vl_cam.nChannel, vl_cam.sHost.c_str(), vl_cam.nPort, vs_nConnectTimeOutMs, 6);
}

void CPlaybackSource::s_S_OnState(void *pl_pCtx, int vl_nKind, int vl_nState)
{
    auto *self = static_cast<CPlaybackSource *>(pl_pCtx);
    // The exchange yields the previous state, so a loss is reported on the step from connected or
    // receiving to none or timed out. A first connection that fails does not count as lost, and a
    // deliberate close is left out through vm_bClosing.
    const int was = self->vm_nLastState.exchange(vl_nState);
    if (!self->vm_bClosing.load())
    {
        const bool wasUp = was == CRPBProc::emDef_StateConnected || was == CRPBProc::emDef_StateReceiving;
        if (wasUp && (vl_nState == CRPBProc::emDef_StateNone || vl_nState == CRPBProc::emDef_StateTimedOut))
        {
            self->vm_bLost = true;
            if (self->vm_fnLost)
                self->vm_fnLost(true);
        }
        else if (vl_nState == CRPBProc::emDef_StateReceiving && self->vm_fnLost)
            self->vm_fnLost(false);
    }
    // The owner is told of every state, also while closing.
    if (self->vm_fnNotify)
        self->vm_fnNotify(self->vm_pOwner, vl_nKind, vl_nState);
}

void CPlaybackSource::m_S_RequestIndex(const RPBDef::st_PB_SearchInfo *pl_pSearch, bool vl_bExport)
{
    m_S_ClearTables();
    if (!vm_pProc)
        return;
    SYSTEMTIME probe{};
    probe.wYear = 2000;
    probe.wMonth = 1;
    probe.wDay = 1;
    for (int i = 0; i < vs_nProbeTries; ++i)
    {
        // This date query serves to bring the connection up, and its answer is not used. The loop
        // ends on the first answer, or early when the socket is invalid or the processor has
        // stopped.
        vm_pProc->m_S_RequestRecDates(probe, probe);
        if (vm_pProc->m_F_b_GetDirectData(nullptr, nullptr, vs_nProbeWaitMs))
            break;
        if (!vm_pProc->m_F_b_CheckSocketValid() || vm_pProc->m_F_b_IsStopped())
            break;
    }
    std::lock_guard<std::recursive_mutex> lr(vm_mxRequest);
    vm_nServed = -1;
    vm_bStaging = false;
    {
        std::lock_guard<std::mutex> lk(vm_mxTables);
        vm_vWindows.clear();
    }
    // An export keeps its range: the recorder's refusal of a long one is reported as it is.
    const std::vector<RPBDef::st_PB_SearchInfo> windows =
        vl_bExport ? std::vector<RPBDef::st_PB_SearchInfo>{*pl_pSearch} : m_F_v_SplitToRecordings(*pl_pSearch);
    if (windows.empty())
    {
        // Nothing recorded in the range: answered as the recorder answers an empty one.
        std::lock_guard<std::mutex> lk(vm_mxTables);
        // The marker with a count of 0 makes m_F_b_Complete(0) true although no index table
        // exists, and m_F_b_NoRecording reports the empty range.
        vm_profile[1].nRawCount = vs_nNoRecording;
        vm_profile[1].nCount = 0;
        std::lock_guard<std::mutex> lw(vm_mxWait);
        vm_cvWait.notify_all();
        return;
    }
    if (windows.size() > 1)
    {
        m_S_LoadWindows(windows);
        return;
    }
    stDef_Window w;
    w.q = windows.front();
    {
        // The window is stored before the request, since later GOP requests look up their window
        // here and can ask for its index again after a reconnect.
        std::lock_guard<std::mutex> lk(vm_mxTables);
        vm_vWindows.push_back(w);
    }
    vm_nServed = 0; // the tables that come are this window's
    vm_pProc->m_S_RequestIndex(&w.q, vl_bExport);
}

std::vector<RPBDef::st_PB_SearchInfo> CPlaybackSource::m_F_v_SplitToRecordings(const RPBDef::st_PB_SearchInfo &vl_q)
{
    const uint64_t maxSpan = uint64_t(CRPBProc::vs_nMaxPlaySec) * 1000;
    // An empty or reversed range is passed through as it is; testing that first keeps the unsigned
    // subtraction from wrapping.
    if (vl_q.nEndTime <= vl_q.nStartTime || vl_q.nEndTime - vl_q.nStartTime <= maxSpan)
        return {vl_q};
    // The recorder refuses an index over a longer range: ask for the recorded periods first
    // and ask for the parts of the range that hold them.
    vm_pProc->m_S_RequestRecPeriodsList(&vl_q);
    const BYTE *data = nullptr;
    uint32_t size = 0;
    if (!vm_pProc->m_F_b_GetDirectData(&data, &size, vs_nPeriodsWaitMs))
        return {vl_q}; // no answer: the index request reports what the recorder says
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (uint32_t off = 0; data && off + sizeof(RPBDef::struct_PERIOD_ENTRY) <= size;
         off += uint32_t(sizeof(RPBDef::struct_PERIOD_ENTRY)))
    {
        RPBDef::struct_PERIOD_ENTRY e;
        std::memcpy(&e, data + off, sizeof(e));
        const uint64_t a = e.nFirstTime, b = e.nLastTime;
        // Periods outside the range or with reversed ends are skipped, and the others are cut to
        // the range.
        if (b < vl_q.nStartTime || a > vl_q.nEndTime || b < a)
            continue;
        spans.emplace_back(std::max<uint64_t>(a, vl_q.nStartTime), std::min<uint64_t>(b, vl_q.nEndTime));
    }
    std::sort(spans.begin(), spans.end());
    // Windows of at most the span the recorder serves, each from a recording's start; a
    // period longer than that goes on in the next window.
    std::vector<RPBDef::st_PB_SearchInfo> out;
    auto close = [&](uint64_t a, uint64_t b) {
        RPBDef::st_PB_SearchInfo w = vl_q;
        w.nStartTime = a;
        w.nEndTime = b;
        out.push_back(w);
    };
    bool open = false;
    uint64_t ws = 0, we = 0;
    // With a span limit of 100, periods 0-30 and 50-260 give windows 0-100, 101-201 and 202-260.
    // The second period first extends the open window to its limit and then continues in new ones.
    for (auto [a, b] : spans)
    {
        for (;;)
        {
            // The recording starts beyond what the open window can cover, so the window ends at
            // its last recorded time and the gap is not requested.
            if (open && a > ws + maxSpan)
            {
                close(ws, we);
                open = false;
            }
            if (!open)
            {
                ws = a;
                we = a;
                open = true;
            }
            we = std::max(we, std::min(b, ws + maxSpan));
            if (b <= ws + maxSpan)
                break;
            close(ws, we);
            open = false;
            a = ws + maxSpan + 1;
        }
    }
    if (open)
        close(ws, we);
    return out;
}

bool CPlaybackSource::m_F_b_RequestStaged(const RPBDef::st_PB_SearchInfo &vl_q)
{
    {
        std::lock_guard<std::mutex> lk(vm_mxTables);
        for (auto &kind : vm_stage)
            for (stDef_Table &t : kind)
                t = stDef_Table();
        vm_nStaged = 0;
    }
    // Set after the stage is emptied and before the request goes out, so the answers land in the
    // stage and the merged tables stay untouched.
    vm_bStaging = true;
    vm_pProc->m_S_RequestIndex(&vl_q, false);
    if (!vm_pProc->m_F_b_CheckSocketValid())
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(vs_nWindowWaitSec);
    std::unique_lock<std::mutex> lk(vm_mxWait);
    for (;;)
    {
        // Bits 1 and 2 mark the video and audio profile tables, 4 and 8 their index tables, and 16
        // a window without recordings. The wait ends at 15, all four, or as soon as 16 is set.
        const unsigned got = vm_nStaged.load();
        if ((got & 0xF) == 0xF || (got & 16))
            return true;
        if (vm_pProc->m_F_b_IsStopped() || !vm_pProc->m_F_b_CheckSocketValid() ||
            std::chrono::steady_clock::now() >= deadline)
            return false;
        vm_cvWait.wait_for(lk, std::chrono::milliseconds(20));
    }
}

void CPlaybackSource::m_S_LoadWindows(const std::vector<RPBDef::st_PB_SearchInfo> &vl_vWindows)
{
    // Merged tables: the windows' entries one after the other, profile numbers moved on by
    // the profiles of the windows before.
    std::string prof[vs_nKinds], idx[vs_nKinds];
    uint32_t nProf[vs_nKinds] = {}, nIdx[vs_nKinds] = {};
    for (const RPBDef::st_PB_SearchInfo &q : vl_vWindows)
    {
        stDef_Window w;
        w.q = q;
        // The number this window gets when it is appended below. It lets m_S_OnData mark the
        // window as served once its tables are complete.
        vm_nStagedFor = int(vm_vWindows.size());
        const bool ok = m_F_b_RequestStaged(q);
        vm_nStagedFor = -1;
        std::lock_guard<std::mutex> lk(vm_mxTables);
        const bool recorded = ok && !(vm_nStaged.load() & 16);
        for (int k = 1; k <= 2; ++k)
        {
            // Merged numbers of this window start after the entries of the windows before it.
            w.nGopBase[k] = nIdx[k];
            const stDef_Table &p = vm_stage[0][k], &x = vm_stage[1][k];
            if (!recorded || p.nCount < 0 || x.nCount < 0)
                continue;
            const BYTE *pp = p.mem.m_F_p_GetMemPoint(), *xp = x.mem.m_F_p_GetMemPoint();
            // The first four bytes of a table are its entry count; the entries follow.
            prof[k].append(reinterpret_cast<const char *>(pp + 4), size_t(p.nCount) * size_t(s_F_n_ProfileSize(k)));
            // The recorder lists whole files: a file that reaches into this window from the one
            // before is in both indexes, and its GOPs stay the earlier window's.
            auto timeAt = [&](int64_t e) { return Rd<uint64_t>(xp + 4 + uint64_t(e) * kIndexEntry); };
            int64_t skip = 0;
            if (!idx[k].empty())
            {
                const uint64_t last = Rd<uint64_t>(reinterpret_cast<const BYTE *>(idx[k].data()) + idx[k].size() - kIndexEntry);
                // Entries up to the last time already merged are passed over. If that time is 5000
                // and this window lists 4000, 5000 and 6000, skip becomes 2 and one entry is
                // added.
                while (skip < x.nCount && timeAt(skip) <= last)
                    ++skip;
            }
            for (int64_t e = skip; e < x.nCount; ++e)
            {
                RPBDef::struct_GOP_IDX g;
                std::memcpy(&g, xp + 4 + uint64_t(e) * kIndexEntry, sizeof(g));
                // Profile numbers restart in each window: after 3 earlier profiles, number 1
                // becomes 4.
                g.nFileNo = uint16_t(g.nFileNo + nProf[k]);
                idx[k].append(reinterpret_cast<const char *>(&g), sizeof(g));
            }
            w.nGopSkip[k] = uint32_t(skip);
            w.nGopCount[k] = uint32_t(x.nCount - skip);
            nProf[k] += uint32_t(p.nCount);
            nIdx[k] += uint32_t(x.nCount - skip);
        }
        // Windows that failed or hold nothing are stored too, because vm_nServed and vm_nStagedFor
        // refer to positions in this list.
        vm_vWindows.push_back(w);
    }
    {
        std::lock_guard<std::mutex> lk(vm_mxTables);
        // Writes the layout a table from the recorder has, a count and then the entries, so the
        // lookup functions work on merged and single tables alike.
        auto fill = [](stDef_Table &t, uint32_t count, const std::string &body) {
            t.mem.m_F_p_MemAlloc(4 + body.size());
            t.mem.m_F_n_MemCopy(&count, 4, 0);
            if (!body.empty())
                t.mem.m_F_n_MemCopy(body.data(), body.size(), 4);
            t.nCount = count;
            t.nRawCount = count;
        };
        // Tables were merged for kinds 1 and 2; a kind above them gets an empty table, which reads
        // as arrived with no entries.
        for (int k = 1; k < vs_nKinds; ++k)
        {
            fill(vm_profile[k], nProf[k], prof[k]);
            fill(vm_index[k], nIdx[k], idx[k]);
        }
        if (nIdx[1] == 0 && nIdx[2] == 0)
        {
            vm_profile[1].nRawCount = vs_nNoRecording;
            vm_profile[1].nCount = 0;
        }
    }
    std::lock_guard<std::mutex> lw(vm_mxWait);
    vm_cvWait.notify_all();
}

int CPlaybackSource::m_F_n_WindowOf(int vl_nKind, uint32_t vl_nGop) const
{
    // A single window has no merged counts to compare with, and its numbers are used unchanged.
    if (vm_vWindows.size() == 1)
        return 0;
    for (size_t w = 0; w < vm_vWindows.size(); ++w)
    {
        const stDef_Window &x = vm_vWindows[w];
        // The window holds numbers from its base up to base plus count: base 120 and count 50
        // cover 120 to 169. The first comparison keeps the subtraction from wrapping.
        if (vl_nGop >= x.nGopBase[vl_nKind] && vl_nGop - x.nGopBase[vl_nKind] < x.nGopCount[vl_nKind])
            return int(w);
    }
    return -1;
}

bool CPlaybackSource::m_F_b_ServeWindow(int vl_nWindow)
{
    if (vm_nServed.load() == vl_nWindow)
        return true;
    if (vl_nWindow < 0 || vl_nWindow >= int(vm_vWindows.size()))
        return false;
    vm_nStagedFor = vl_nWindow;
    // The recorder numbers GOPs by the index it was last asked for, so switching windows means
    // requesting that window's index again. The merged tables do not change.
    const bool ok = m_F_b_RequestStaged(vm_vWindows[size_t(vl_nWindow)].q);
    vm_nStagedFor = -1;
    // vm_nServed is set by m_S_OnData when the tables arrive; this confirms that the switch took
    // place.
    if (!ok || vm_nServed.load() != vl_nWindow)
        return false;
    vm_bLost = false;
    return true;
}

void CPlaybackSource::m_S_AllowReconnect()
{
    std::lock_guard<std::recursive_mutex> lr(vm_mxRequest);
    // Zero means no recent attempt, so the next m_F_b_Reconnect is not held back by the gap.
    vm_nLastReconnect = 0;
}

bool CPlaybackSource::m_F_b_Reconnect()
{
    // True tells the caller it may send. It is returned at once when the connection was not lost
    // or this source is not of connection kind 1.
    if (vm_nKind != 1 || !vm_pProc || (!vm_bLost.load() && !vm_pProc->m_F_b_StoppedOnDrop()))
        return true;
    // A recorder that is still away is not asked again at every fetch pass.
    const uint64_t now = uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    if (vm_nLastReconnect && now - vm_nLastReconnect < vs_nReconnectGapMs)
        return false;
    vm_nLastReconnect = now;
    vm_bLost = true;
    // The new connection has not been given an index yet, so the next GOP request must have its
    // window served again first.
    vm_nServed = -1;
    // A fresh endpoint: nothing queued for the old connection goes out on the new one.
    vm_pProc->m_S_Uninit();
    vm_pProc->m_F_n_ConnectTo(HWND(0), vm_cam.nChannel, vm_cam.sHost.c_str(), vm_cam.nPort, vs_nConnectTimeOutMs, 6);
    return true;
}

bool CPlaybackSource::m_F_b_RequestGOP(int vl_nKind, const std::vector<uint32_t> &vl_vGops, CPtrListCS *pl_pTarget)
{
    if (vl_nKind < 1 || vl_nKind > 2 || vl_vGops.empty() || !pl_pTarget)
        return false;
    std::lock_guard<std::recursive_mutex> lr(vm_mxRequest);
    // Set before the target: m_S_OnData compares arrivals with this number to decide that the
    // request is finished, and an old number could end the wait too early.
    vm_nLastGop[vl_nKind] = vl_vGops.back();
    vm_pTarget[vl_nKind] = pl_pTarget;
    // Nothing sent (a recorder still away): the caller's wait ends on its time-out.
    if (!vm_pProc || !m_F_b_Reconnect())
        return true;
    if (vm_vWindows.empty())
    {
        vm_pProc->m_S_RequestGOP(vl_nKind, uint32_t(vl_vGops.size()), vl_vGops.data());
        return true;
    }
    // One request per run of numbers in one window, in the window's own numbers.
    for (size_t i = 0; i < vl_vGops.size();)
    {
        const int w = m_F_n_WindowOf(vl_nKind, vl_vGops[i]);
        std::vector<uint32_t> local;
        size_t j = i;
        // Collects neighbours in the same window. With window 0 holding 0 to 99 and window 1
        // starting at 100 with skip 2, GOPs 98 to 101 become 98, 99 for the first and 2, 3 for the
        // second. Numbers in no window are passed over.
        for (; j < vl_vGops.size() && m_F_n_WindowOf(vl_nKind, vl_vGops[j]) == w; ++j)
            if (w >= 0)
                local.push_back(vl_vGops[j] - vm_vWindows[size_t(w)].nGopBase[vl_nKind] +
                                vm_vWindows[size_t(w)].nGopSkip[vl_nKind]);
        i = j;
        if (w >= 0 && m_F_b_ServeWindow(w))
            vm_pProc->m_S_RequestGOP(vl_nKind, uint32_t(local.size()), local.data());
    }
    return true;
}

bool CPlaybackSource::m_F_b_Complete(int vl_nKind) const
{
    if (vl_nKind == 0)
    {
        std::lock_guard<std::mutex> lk(vm_mxTables);
        // No index tables need to come for a range without recordings, so the marker alone
        // completes the wait.
        if (vm_profile[1].nCount >= 0 && vm_profile[1].nRawCount == vs_nNoRecording)
            return true;
        return vm_profile[1].nCount >= 0 && vm_profile[2].nCount >= 0 && vm_index[1].nCount >= 0 &&
               vm_index[2].nCount >= 0;
    }
    if (vl_nKind >= 1 && vl_nKind < vs_nKinds)
        return vm_pTarget[vl_nKind].load() == nullptr;
    return true;
}

bool CPlaybackSource::m_F_b_Wait(int vl_nKind, const std::atomic<bool> *pl_pContinue, int vl_nSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(vl_nSeconds, 0));
    std::unique_lock<std::mutex> lk(vm_mxWait);
    for (;;)
    {
        // Completion is tested before the connection, so data that has fully arrived counts even
        // if the recorder has gone since. Zero or negative seconds make this a single check.
        if (m_F_b_Complete(vl_nKind))
            return true;
        if (vm_pProc && (vm_pProc->m_F_b_IsStopped() || !vm_pProc->m_F_b_CheckSocketValid()))
            return false;
        if (pl_pContinue && !pl_pContinue->load())
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Woken by every answer; the short slice notices the flag and a dropped connection.
        vm_cvWait.wait_for(lk, std::chrono::milliseconds(20));
    }
}

void CPlaybackSource::m_S_Close()
{
    // Set before the shutdown so that s_S_OnState does not report the disconnect as a lost
    // connection.
    vm_bClosing = true;
    if (vm_pProc)
    {
        vm_pProc->m_S_Uninit();
        delete vm_pProc;
        vm_pProc = nullptr;
    }
    m_S_ClearTables();
    for (auto &t : vm_pTarget)
        t = nullptr;
}

void CPlaybackSource::m_S_ReleaseTarget(CPtrListCS *pl_pTarget)
{
    std::lock_guard<std::mutex> lt(vm_mxTarget);
    for (auto &t : vm_pTarget)
    {
        // Reset for each slot because a failed exchange overwrites it. A slot that has since been
        // given another list is left alone.
        CPtrListCS *expected = pl_pTarget;
        t.compare_exchange_strong(expected, nullptr);
    }
}

void CPlaybackSource::m_S_ClearTables()
{
    std::lock_guard<std::mutex> lk(vm_mxTables);
    for (stDef_Table *tables : {vm_profile, vm_index})
        for (int k = 0; k < vs_nKinds; ++k)
        {
            tables[k].mem.m_S_DelMem();
            // -1 means the table has not arrived, while 0 means it arrived empty; m_F_b_Complete
            // depends on the difference.
            tables[k].nCount = -1;
            tables[k].nRawCount = 0;
        }
}

int CPlaybackSource::s_F_n_ProfileSize(int vl_nKind)
{
    // m_S_OnData divides by this size, so a kind that it accepts needs a case here.
    switch (vl_nKind)
    {
    case 1: return int(sizeof(RPBDef::struct_PROFILE_V));
    case 2: return int(sizeof(RPBDef::struct_PROFILE_A));
    case 3: return vs_nTextProfileSize;
    default: return 0;
    }
}

void CPlaybackSource::s_S_OnData(void *pl_pCtx, const BYTE *pl_pData, uint32_t vl_nLen, int vl_nNumber, int vl_nKind)
{
    static_cast<CPlaybackSource *>(pl_pCtx)->m_S_OnData(pl_pData, vl_nLen, vl_nNumber, vl_nKind);
}

void CPlaybackSource::m_S_OnData(const BYTE *pl_pData, uint32_t vl_nLen, int vl_nNumber, int vl_nKind)
{
    if (vl_nKind < 1 || vl_nKind >= vs_nKinds || (!pl_pData && vl_nLen))
        return;
    // Number -1 carries a profile table and -2 an index table; numbers from 0 up are GOPs.
    if (vl_nNumber == -1 || vl_nNumber == -2)
    {
        // A table keeps only the entries its bytes hold in full.
        const uint32_t entry = vl_nNumber == -1 ? uint32_t(s_F_n_ProfileSize(vl_nKind)) : kIndexEntry;
        stDef_Table t;
        t.nRawCount = vl_nLen >= 4 ? Rd<uint32_t>(pl_pData) : 0;
        // With 20-byte entries, 104 bytes hold 5, so a stated count of 8 is reduced to 5. The
        // lookups can then trust nCount as a bound on the memory.
        const uint64_t fit = vl_nLen >= 4 ? (vl_nLen - 4) / entry : 0;
        t.nCount = (vl_nNumber == -1 && t.nRawCount == vs_nNoRecording) ? 0 : int64_t(std::min<uint64_t>(t.nRawCount, fit));
        if (vl_nLen && t.mem.m_F_p_MemAlloc(vl_nLen))
            t.mem.m_F_n_MemCopy(pl_pData, vl_nLen, 0);
        else if (vl_nLen)
            t.nCount = 0;
        {
            std::lock_guard<std::mutex> lk(vm_mxTables);
            if (vm_bStaging.load())
            {
                // A window's tables: kept aside; once its video and audio tables are in, the
                // GOPs that follow on the connection are that window's.
                const bool none = vl_nNumber == -1 && vl_nKind == 1 && t.nRawCount == vs_nNoRecording;
                vm_stage[vl_nNumber == -1 ? 0 : 1][vl_nKind] = std::move(t);
                if (vl_nKind <= 2)
                    vm_nStaged |= (vl_nNumber == -1 ? 1u : 4u) << (vl_nKind - 1);
                if (none)
                    vm_nStaged |= 16u;
                const unsigned got = vm_nStaged.load();
                if (vm_nStagedFor.load() >= 0 && ((got & 0xF) == 0xF || (got & 16)))
                    vm_nServed = vm_nStagedFor.load();
            }
            else
                (vl_nNumber == -1 ? vm_profile : vm_index)[vl_nKind] = std::move(t);
        }
        // The table lock is already released here, because m_F_b_Wait takes vm_mxTables through
        // m_F_b_Complete while it holds vm_mxWait.
        std::lock_guard<std::mutex> lw(vm_mxWait);
        vm_cvWait.notify_all();
        return;
    }
    if (vl_nNumber < 0)
        return;
    // Held until the function returns, so m_S_ReleaseTarget waits for an append in progress.
    // Without a target nobody is asking for this GOP and it is dropped.
    std::lock_guard<std::mutex> lt(vm_mxTarget);
    CPtrListCS *target = vm_pTarget[vl_nKind].load();
    if (!target)
        return;
    // The recorder numbers GOPs within the window it serves.
    uint32_t base = 0, skip = 0;
    {
        std::lock_guard<std::mutex> lk(vm_mxTables);
        const int served = vm_nServed.load();
        if (vm_vWindows.size() > 1)
        {
            if (served < 0 || served >= int(vm_vWindows.size()))
                return;
            base = vm_vWindows[size_t(served)].nGopBase[vl_nKind];
            skip = vm_vWindows[size_t(served)].nGopSkip[vl_nKind];
        }
    }
    // Entries below skip belong to the window before. The others are renumbered: with skip 2 and
    // base 100, the recorder's 5 becomes 103.
    if (uint32_t(vl_nNumber) < skip)
        return;
    const uint32_t gop = uint32_t(vl_nNumber) - skip + base;
    if (auto *last = static_cast<stDef_GopBuf *>(target->m_F_p_GetTail()); last && last->nGop == gop)
    {
        CSFunc::s_S_Debug("No Add");
        return;
    }

    auto *buf = new stDef_GopBuf();
    buf->nGop = gop;
    uint64_t nextTime = kAllOnes;
    {
        std::lock_guard<std::mutex> lk(vm_mxTables);
        if (const BYTE *e = m_F_p_IndexEntry(vl_nKind, gop))
        {
            // The index entry holds the profile number at offset 8, and that profile holds the
            // codec at offset 16. The tables must therefore be in place before GOPs arrive for the
            // codec to be known.
            const uint16_t prof = Rd<uint16_t>(e + 8);
            if (const BYTE *p = m_F_p_ProfileEntry(vl_nKind, prof))
                buf->nCodec = Rd<uint32_t>(p + 16);
        }
        if (const BYTE *n = m_F_p_IndexEntry(vl_nKind, int64_t(gop) + 1))
            nextTime = Rd<uint64_t>(n);
    }
    if (!buf->m_F_b_SetData(pl_pData, vl_nLen))
    {
        delete buf;
        return;
    }
    if (buf->vm_aryFramePos.empty())
    {
        CSFunc::s_S_Debug("vm_aryFramePos.GetCount() == 0");
        buf->nFirstTime = 0;
        buf->nEndTime = nextTime;
    }
    else
    {
        buf->nFirstTime = buf->vm_aryFramePos.front()->nTm;
        const uint64_t lastTm = buf->vm_aryFramePos.back()->nTm;
        // The end is the next GOP's start or the last frame's time plus the tail, whichever is
        // earlier, so a GOP does not claim a gap in the recording. With a tail of 1000 and a last
        // frame at 9000, a next start of 9040 gives 9040 and one of 20000 gives 10000. The
        // comparison avoids wrapping near the largest time.
        buf->nEndTime = std::min(nextTime, lastTm > kAllOnes - vs_nFrameTail ? kAllOnes : lastTm + vs_nFrameTail);
    }

    bool add = true;
    if (vm_pPlayState)
    {
        const int state = vm_pPlayState->load();
        auto *last = static_cast<stDef_GopBuf *>(target->m_F_p_GetTail());
        // Answers to a request made before the direction changed may still come in. With a tail
        // ending at 5000, a GOP ending at 4000 is dropped in forward play and kept in reverse.
        // Other states take any order.
        if (last && state == emDef_Forward)
            add = buf->nEndTime >= last->nEndTime;
        else if (last && state == emDef_Reverse)
            add = buf->nEndTime <= last->nEndTime;
        if (!add)
            CSFunc::s_S_Debug("old(%d)=%lld,new(%d)=%lld", int(last->nGop), (long long)last->nEndTime, int(buf->nGop),
                              (long long)buf->nEndTime);
    }
    // The list owns the GOP once it is added; if it was refused or out of order it is deleted
    // here.
    if (add && !target->m_F_n_AddTail(buf))
        add = false;
    if (!add)
        delete buf;

    // Done even when the GOP itself was dropped, so that the waiting caller is released.
    if (gop == vm_nLastGop[vl_nKind].load())
    {
        vm_pTarget[vl_nKind] = nullptr;
        std::lock_guard<std::mutex> lw(vm_mxWait);
        vm_cvWait.notify_all();
    }
}

const BYTE *CPlaybackSource::m_F_p_IndexEntry(int vl_nKind, int64_t vl_nNumber) const
{
    if (vl_nKind < 1 || vl_nKind >= vs_nKinds)
        return nullptr;
    const stDef_Table &t = vm_index[vl_nKind];
    if (vl_nNumber < 0 || vl_nNumber >= t.nCount)
        return nullptr;
    // Points into the table's memory, past the four-byte count, so the caller must hold
    // vm_mxTables for as long as it reads the entry.
    return t.mem.m_F_p_GetMemPoint() + 4 + uint64_t(vl_nNumber) * kIndexEntry;
}

const BYTE *CPlaybackSource::m_F_p_ProfileEntry(int vl_nKind, int64_t vl_nNumber) const
{
    if (vl_nKind < 1 || vl_nKind >= vs_nKinds)
        return nullptr;
    const stDef_Table &t = vm_profile[vl_nKind];
    if (vl_nNumber < 0 || vl_nNumber >= t.nCount)
        return nullptr;
    return t.mem.m_F_p_GetMemPoint() + 4 + uint64_t(vl_nNumber) * uint64_t(s_F_n_ProfileSize(vl_nKind));
}

int64_t CPlaybackSource::m_F_n_FindGOP(uint64_t vl_nTime, int vl_nKind, int64_t vl_nFrom) const
{
    std::lock_guard<std::mutex> lk(vm_mxTables);
    if (vl_nKind < 1 || vl_nKind >= vs_nKinds)
        return -1;
    const int64_t count = vm_index[vl_nKind].nCount;
    if (count <= 0)
        return -1;
    // Finds the last entry starting at or before the time and does not go back behind vl_nFrom.
    // With starts 1000, 2000 and 3000, time 2500 from -1 gives 1, and time 500 gives 0 because of
    // the clamp. From 2, time 500 still gives 2. The scan stops at the first later start, so it
    // relies on ascending times.
    int64_t r = std::clamp<int64_t>(vl_nFrom, 0, count - 1);
    for (int64_t k = std::max<int64_t>(vl_nFrom + 1, 0); k < count; ++k)
    {
        if (Rd<uint64_t>(m_F_p_IndexEntry(vl_nKind, k)) > vl_nTime)
            break;
        r = std::max(r, k);
    }
    return r;
}

int64_t CPlaybackSource::m_F_n_GetIndexCount(int vl_nKind) const
{
    std::lock_guard<std::mutex> lk(vm_mxTables);
    return (vl_nKind < 1 || vl_nKind >= vs_nKinds) ? -1 : vm_index[vl_nKind].nCount;
}

uint64_t CPlaybackSource::m_F_n_GetIndexTime(int vl_nKind, int64_t vl_nNumber) const
{
    std::lock_guard<std::mutex> lk(vm_mxTables);
    const BYTE *e = m_F_p_IndexEntry(vl_nKind, vl_nNumber);
    // A missing entry yields the largest value, which sorts after every real time.
    return e ? Rd<uint64_t>(e) : kAllOnes;
}

uint64_t CPlaybackSource::m_F_n_GetIndexProfile(int vl_nKind, int64_t vl_nNumber) const
{
    std::lock_guard<std::mutex> lk(vm_mxTables);
    const BYTE *e = m_F_p_IndexEntry(vl_nKind, vl_nNumber);
    return e ? Rd<uint16_t>(e + 8) : kAllOnes;
}

int64_t CPlaybackSource::m_F_n_GetProfileCount(int vl_nKind) const
{
    std::lock_guard<std::mutex> lk(vm_mxTables);
    return (vl_nKind < 1 || vl_nKind >= vs_nKinds) ? -1 : vm_profile[vl_nKind].nCount;
}

bool CPlaybackSource::m_F_b_NoRecording() const
{
    std::lock_guard<std::mutex> lk(vm_mxTables);
    return vm_profile[1].nCount >= 0 && vm_profile[1].nRawCount == vs_nNoRecording;
}

uint64_t CPlaybackSource::m_F_n_GetProfileValue(int vl_nSelector, int64_t vl_nNumber) const
{
    using namespace RPBDef;
    std::lock_guard<std::mutex> lk(vm_mxTables);
    // The kind follows from the order of the selectors: video ones first, then audio, then text. A
    // new selector must be placed within its group.
    const int kind = vl_nSelector <= emDef_VHeight ? 1 : vl_nSelector <= emDef_ARate ? 2 : 3;
    const BYTE *p = m_F_p_ProfileEntry(kind, vl_nNumber);
    if (!p || vl_nSelector < 0 || vl_nSelector > emDef_TLastTime)
        return kAllOnes;
    switch (vl_nSelector)
    {
    case emDef_VFirstTime:
    case emDef_AFirstTime:
    // Video, audio and text profiles share first and last time at offsets 0 and 8; video and audio
    // also share the fields at 16 and 20.
    case emDef_TFirstTime: return Rd<uint64_t>(p);
    case emDef_VLastTime:
    case emDef_ALastTime:
    case emDef_TLastTime: return Rd<uint64_t>(p + 8);
    case emDef_VCodec:
    case emDef_ACodec: return Rd<uint32_t>(p + 16);
    case emDef_VSecond:
    case emDef_ASecond: return Rd<uint32_t>(p + 20);
    case emDef_VWidth: return Rd<uint16_t>(p + offsetof(struct_PROFILE_V, nWidth));
    case emDef_VHeight: return Rd<uint16_t>(p + offsetof(struct_PROFILE_V, nHeight));
    case emDef_AFormat: return p[offsetof(struct_PROFILE_A, nChannels)];
    case emDef_ARate:
        // Channels times bits per sample times sample rate: 1 x 16 x 8000 gives 128000.
        return uint64_t(p[offsetof(struct_PROFILE_A, nChannels)]) * p[offsetof(struct_PROFILE_A, nBitsPerSample)] *
               Rd<uint16_t>(p + offsetof(struct_PROFILE_A, nSampleRate));
    default: return kAllOnes;
    }
}

QString CPlaybackSource::m_F_p_GetCamNameByProfile(int64_t vl_nNumber) const
{
    using namespace RPBDef;
    std::lock_guard<std::mutex> lk(vm_mxTables);
    const BYTE *p = m_F_p_ProfileEntry(1, vl_nNumber);
    if (!p)
        return QString();
    const int64_t enc = Rd<int64_t>(p + offsetof(struct_PROFILE_V, nDepth));
    const char *name = reinterpret_cast<const char *>(p + offsetof(struct_PROFILE_V, szDevName));
    // The name may fill its field without a terminator, so the length is bounded by the field's
    // size.
    const size_t len = strnlen(name, sizeof(struct_PROFILE_V::szDevName));
    // The depth field also tells the name's encoding: 24 means UTF-8 and 0 means Latin-1. Any
    // other value gives an empty name.
    if (enc == 24)
        return QString::fromUtf8(name, qsizetype(len));
    if (enc == 0)
        return QString::fromLatin1(name, qsizetype(len));
    CSFunc::s_S_Debug("m_F_p_GetCamNameByProfile codec error");
    return QString();
}
