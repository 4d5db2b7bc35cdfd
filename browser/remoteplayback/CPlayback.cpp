/*
 * Plays a set of recorded channels against one shared clock. m_S_SetPlayInfo creates a child per
 * channel, waits for their indexes and narrows the time range to what was recorded; the commands
 * then work on that set until m_S_DelChild clears it. Play and reverse compute a list of frame
 * times, start the children and start a clock thread, which moves vm_nPlayTime along that list and
 * holds it back when a channel's buffer runs short. Commands that change direction or position
 * first stop the clock and the child threads. State, time and speed are atomics shared between the
 * threads, while the frame list has its own mutex.
 */
#include "browser/remoteplayback/CPlayback.h"

#include "browser/remoteplayback/CPlaybackChild.h"

#include "base/CSFunc.h"
#include "global/env/CEnvObj.h"
#include "platform/QxClock.h"
#include "platform/QxMessage.h"

#include <algorithm>
#include <chrono>
#include <cstring>

CPlayback::CPlayback() = default;

CPlayback::~CPlayback()
{
    // Joins the clock thread as well; destroying a std::thread that is still joinable would end
    // the program.
    m_S_DelChild();
}

void CPlayback::m_S_SetSysInfo(CEnvObj *pl_pEnv, nsRemotePlayback::CLoadDataByFile::st_PB_PathInfo *pl_pPath)
{
    // Both pointers are borrowed. The environment has to be set before m_S_SetPlayInfo, which
    // hands it to the children and takes their picture buffers from it.
    vm_pEnv = pl_pEnv;
    vm_pPath = pl_pPath;
}

void CPlayback::m_S_SetMaxSlider(int vl_nRange)
{
    // The range divides in the slider arithmetic.
    vm_nSliderRange = std::max(vl_nRange, 1);
}

void CPlayback::m_S_SetTickSource(TickSource vl_fn)
{
    // The clock thread calls this function without a lock, so it should be replaced only while no
    // clock runs.
    vm_fnTick = std::move(vl_fn);
}

uint64_t CPlayback::m_F_n_Tick() const
{
    if (vm_fnTick)
        return vm_fnTick();
    // The steady clock keeps playback from jumping when the system time is changed.
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

bool CPlayback::m_F_b_Loaded() const
{
    // m_S_DelChild sets both times to 0, so 0 serves as the mark for "nothing loaded" that the
    // commands test first.
    return vm_nStartTime.load() != 0 && vm_nEndTime.load() != 0 && !vm_vChildren.empty();
}

CPlaybackChild *CPlayback::m_F_p_GetChild(int vl_nIndex) const
{
    return vl_nIndex >= 0 && vl_nIndex < int(vm_vChildren.size()) ? vm_vChildren[size_t(vl_nIndex)].get() : nullptr;
}

uint64_t CPlayback::m_F_n_GetFramePos(int vl_nIndex) const
{
    // An index out of range reads as ended, which makes m_F_b_CheckBufForStop pass over it.
    return vl_nIndex >= 0 && vl_nIndex < vm_nChannels && vm_pFramePos ? vm_pFramePos[size_t(vl_nIndex)].load()
                                                                     : vs_nEnded;
}

void CPlayback::m_S_SetFramePos(int vl_nIndex, uint64_t vl_nTime)
{
    if (vl_nIndex >= 0 && vl_nIndex < vm_nChannels && vm_pFramePos)
        vm_pFramePos[size_t(vl_nIndex)] = vl_nTime;
}

uint64_t CPlayback::m_F_n_GetWaitCount(int vl_nIndex) const
{
    return vl_nIndex >= 0 && vl_nIndex < vm_nChannels && vm_pWaits ? vm_pWaits[size_t(vl_nIndex)].load() : 0;
}

void CPlayback::m_S_SetPlayInfo(stDef_SetPlayInfo vl_info, void *pl_pOwner, NotifyCallback pl_fnNotify)
{
    // The old set is gone even if the new data is refused below; the player is then left empty.
    m_S_DelChild();
    if (vl_info.nChannelCount < 1 || vl_info.nChannelCount > vs_nMaxChannels || vl_info.nStartTime >= vl_info.nEndTime)
        return;
    const int n = vl_info.nChannelCount;
    // All camera pointers are checked before anything is created, so a gap in the array can't
    // leave half a set behind.
    for (int i = 0; i < n; ++i)
        if (!vl_info.pCamInfo[i])
            return;

    vm_nStartTime = vl_info.nStartTime;
    vm_nEndTime = vl_info.nEndTime;
    vm_nChannels = n;
    vm_pFramePos = std::make_unique<std::atomic<uint64_t>[]>(size_t(n));
    vm_pWaits = std::make_unique<std::atomic<uint64_t>[]>(size_t(n));
    for (int i = 0; i < n; ++i)
    {
        vm_pFramePos[size_t(i)] = 0;
        vm_pWaits[size_t(i)] = 0;
    }

    for (int i = 0; i < n; ++i)
    {
        CPlaybackBufCamInfo::stDef_Info *cam = vl_info.pCamInfo[i];
        auto child = std::make_unique<CPlaybackChild>();
        CPlaybackDecVideo *pic = vm_pEnv ? vm_pEnv->m_F_p_GetPlaybackDecVideo(unsigned(i), false) : nullptr;
        child->m_S_Init(i, this, vm_pEnv, cam, pic, vl_info.pCamText[i], vl_info.pAudio);

        RPBDef::st_PB_SearchInfo q{};
        q.nStartTime = vl_info.nStartTime;
        q.nEndTime = vl_info.nEndTime;
        std::memcpy(q.szRecMode, vl_info.szRecMode, strnlen(vl_info.szRecMode, sizeof(vl_info.szRecMode)));
        // A sub stream is queried as its channel plus 1000: channel 5 becomes 1005. The connection
        // data below keeps the plain 5.
        q.nChannel = cam->nChannel + (cam->bySubStream ? 1000 : 0);

        CPlaybackSource::stDef_CamInfo where;
        where.sHost.assign(cam->szAddress, strnlen(cam->szAddress, sizeof(cam->szAddress)));
        where.nPort = cam->nPort;
        where.nChannel = cam->nChannel;
        where.sUser.assign(cam->szUser, strnlen(cam->szUser, sizeof(cam->szUser)));
        where.sPass.assign(cam->szPass, strnlen(cam->szPass, sizeof(cam->szPass)));
        CPlaybackSource *src = child->m_F_p_OpenSource(where, &vm_nState, pl_pOwner, pl_fnNotify);
        // Requests go out to all channels in this loop before the next one waits for any of them.
        src->m_S_RequestIndex(&q, false);
        vm_vChildren.push_back(std::move(child));
    }

    for (int i = 0; i < n; ++i)
    {
        CPlaybackSource *src = vm_vChildren[size_t(i)]->m_F_p_GetSource();
        // A channel whose wait fails is skipped without a message; it stays in the set, and its
        // index count decides below whether it affects the range.
        if (!src->m_F_b_Wait(0, vl_info.pContinue, vs_nLoadWaitSec))
            continue;
        if (src->m_F_b_NoRecording() || src->m_F_n_GetProfileCount(1) <= 0)
        {
            if (vm_pEnv && vm_pEnv->vm_hNotifyWnd)
                QxMsg::PostMessage(vm_pEnv->vm_hNotifyWnd, vs_nMsgNoRecord, vs_nNoRecordPlay, LPARAM(i));
        }
    }
    // The caller cleared its flag during loading, so the children made so far are dropped again.
    if (vl_info.pContinue && !vl_info.pContinue->load())
    {
        m_S_DelChild();
        return;
    }

    // Collects the earliest and latest recorded time over the channels that have an index. The
    // last entry gives only a start time, so vs_nLastEntrySpan is added: a last entry at 60000
    // puts the end at 70000. If first keeps its starting value, no channel has an entry and the
    // set is dropped.
    uint64_t first = ~0ULL, last = 0;
    for (const auto &c : vm_vChildren)
    {
        CPlaybackSource *src = c->m_F_p_GetSource();
        const int64_t count = src->m_F_n_GetIndexCount(1);
        if (count <= 0)
            continue;
        first = std::min(first, src->m_F_n_GetIndexTime(1, 0));
        last = std::max(last, src->m_F_n_GetIndexTime(1, count - 1) + vs_nLastEntrySpan);
    }
    if (first == ~0ULL)
    {
        m_S_DelChild();
        return;
    }
    // The range is only ever narrowed: a request for 10000 to 100000 with recordings from 20000 to
    // 70000 becomes 20000 to 70000.
    if (first > vm_nStartTime.load())
        vm_nStartTime = first;
    if (last < vm_nEndTime.load())
        vm_nEndTime = last;
    m_S_SetPlayTime(vm_nStartTime.load(), true);
}

// Takes the whole set down and may be called when nothing is loaded. The clock thread is joined
// first, because it reads the children, the wait counters and the frame list that are released
// here.
void CPlayback::m_S_DelChild()
{
    m_S_StopTimeThread();
    for (auto &c : vm_vChildren)
        c->m_S_Close();
    vm_vChildren.clear();
    vm_nStartTime = 0;
    vm_nEndTime = 0;
    vm_nPlayTime = 0;
    vm_nChannels = 0;
    vm_pFramePos.reset();
    vm_pWaits.reset();
    {
        std::lock_guard<std::mutex> lk(vm_mxFrames);
        vm_lstFrames.clear();
    }
    vm_nState = PLAYBACK_STOP;
}

void CPlayback::m_S_SetControl(PLAYBACK_CONTROL vl_nCode, void *pl_pArg)
{
    // The two bounds reject values outside the enum.
    if (!m_F_b_Loaded() || vl_nCode < PLAYBACK_BACK || vl_nCode > PLAYBACK_MOTION_SEARCH)
        return;
    // pl_pArg points to a double for play and reverse and to a stDef_MotionSearch for motion
    // search. Play or reverse without an argument starts nothing.
    const double speed = pl_pArg && (vl_nCode == PLAYBACK_PLAY || vl_nCode == PLAYBACK_BACK)
                             ? *static_cast<const double *>(pl_pArg)
                             : 0.0;
    if (vm_pEnv)
    {
        if (vl_nCode == PLAYBACK_PLAY)
            vm_pEnv->vm_dPlaybackSpeed = speed;
        else if (vl_nCode == PLAYBACK_BACK)
            vm_pEnv->vm_dPlaybackSpeed = -speed;
        else if (vl_nCode != PLAYBACK_MOTION_SEARCH)
            vm_pEnv->vm_dPlaybackSpeed = 0.0;
    }
    switch (vl_nCode)
    {
    case PLAYBACK_BACK:
        if (pl_pArg)
            m_S_Back(speed);
        break;
    case PLAYBACK_PLAY:
        if (pl_pArg)
            m_S_Play(speed);
        break;
    case PLAYBACK_PAUSE: m_S_Pause(); break;
    case PLAYBACK_STOP: m_S_Stop(); break;
    case PLAYBACK_PRE: m_S_Pre(); break;
    case PLAYBACK_NEXT: m_S_Next(); break;
    case PLAYBACK_MOTION_SEARCH: m_S_PlayMotionSearch(static_cast<stDef_MotionSearch *>(pl_pArg)); break;
    }
}

// Raises the stop flag, wakes the thread from its sleep and joins it. The clock thread must not
// call this, since a thread can't join itself.
void CPlayback::m_S_StopTimeThread()
{
    vm_bTimeStop = true;
    vm_cvSleep.notify_all();
    if (vm_thTime.joinable())
        vm_thTime.join();
    // Lowered after the join, or the next clock thread would leave its loop at once.
    vm_bTimeStop = false;
}

void CPlayback::m_S_StartTimeThread()
{
    m_S_StopTimeThread();
    // The clock counts from this moment, not from whenever the thread first runs.
    const uint64_t base = vm_nPlayTime.load(), baseTick = m_F_n_Tick();
    vm_thTime = std::thread([this, base, baseTick] { m_S_CalVideoTmThread(base, baseTick); });
}

void CPlayback::m_S_PauseChildren()
{
    for (auto &c : vm_vChildren)
        c->m_S_StopThreads();
}

void CPlayback::m_S_Pause()
{
    if (!m_F_b_Loaded())
        return;
    // The state changes before the join, so the clock loop also ends on the state alone. When this
    // returns, the clock thread has ended and the children have been told to stop their threads.
    vm_nState = PLAYBACK_PAUSE;
    m_S_StopTimeThread();
    m_S_PauseChildren();
}

void CPlayback::m_S_Play(double vl_dSpeed)
{
    // Written as a negated test so that NaN is refused along with zero and negative speeds.
    if (!m_F_b_Loaded() || !(vl_dSpeed > 0.0))
        return;
    // Old threads stop before buffers are dropped. Speed and state are set before
    // m_S_CalPlayFrame, which builds its list from them, and each child is repositioned before it
    // starts. The clock comes last, so its time counts from when the children have been started.
    m_S_Pause();
    for (auto &c : vm_vChildren)
    {
        if (CPlaybackSource *src = c->m_F_p_GetSource(); src && src->m_F_p_GetProc())
            src->m_F_p_GetProc()->m_S_RequestDropBuffer();
        c->m_S_DropVideo();
    }
    vm_dSpeed = vl_dSpeed;
    vm_nState = PLAYBACK_PLAY;
    m_S_CalPlayFrame();
    for (auto &c : vm_vChildren)
    {
        c->m_S_Reposition();
        c->m_S_Start();
    }
    m_S_StartTimeThread();
}

void CPlayback::m_S_Back(double vl_dSpeed)
{
    if (!m_F_b_Loaded() || !(vl_dSpeed > 0.0))
        return;
    // Same order as m_S_Play, but buffered data is neither dropped nor are the children
    // repositioned.
    m_S_Pause();
    vm_dSpeed = vl_dSpeed;
    vm_nState = PLAYBACK_BACK;
    m_S_CalPlayFrame();
    for (auto &c : vm_vChildren)
        c->m_S_Start();
    m_S_StartTimeThread();
}

void CPlayback::m_S_Stop()
{
    if (!m_F_b_Loaded())
        return;
    m_S_Pause();
    vm_nState = PLAYBACK_STOP;
    // Time 0 is clamped to the start of the range, so stopping rewinds.
    m_S_SetPlayTime(0, true);
}

void CPlayback::m_S_Pre()
{
    if (!m_F_b_Loaded())
        return;
    const uint64_t was = vm_nPlayTime.load();
    // Times are in milliseconds, and the clock first falls back to the whole second. With several
    // channels 12345 becomes 12000 and then 11000; a single channel steps by one frame instead.
    vm_nPlayTime = was / 1000 * 1000;
    m_S_Pause();
    if (vm_nChannels > 1)
    {
        const uint64_t t = vm_nPlayTime.load();
        // The test keeps the unsigned subtraction from wrapping below 0; m_S_SetPlayTime then
        // clamps to the start.
        m_S_SetPlayTime(t >= 1000 ? t - 1000 : 0, true);
    }
    else if (!vm_vChildren.front()->m_F_b_PreFrame())
        vm_nPlayTime = was; // no frame before: picture and clock stay
}

void CPlayback::m_S_Next()
{
    if (!m_F_b_Loaded())
        return;
    const uint64_t was = vm_nPlayTime.load();
    vm_nPlayTime = was / 1000 * 1000;
    m_S_Pause();
    // 12345 was cut to 12000, so several channels move on to 13000, or to the end of the range if
    // that is earlier.
    if (vm_nChannels > 1)
        m_S_SetPlayTime(vm_nPlayTime.load() + 1000, true);
    else if (!vm_vChildren.front()->m_F_b_NextFrame())
        vm_nPlayTime = was; // no frame after: picture and clock stay
}

// Searches one channel of the set, from the present position up to the end of the range. The play
// clock is stopped and not started again.
void CPlayback::m_S_PlayMotionSearch(stDef_MotionSearch *pl_pSearch)
{
    if (!m_F_b_Loaded() || !pl_pSearch)
        return;
    CPlaybackChild *c = m_F_p_GetChild(pl_pSearch->nChannel);
    if (!c)
        return;
    if (pl_pSearch->bStepFirst)
        c->m_F_b_NextFrame();
    // Any state other than play and reverse makes the clock loop return, so this already lets it
    // finish before the join.
    vm_nState = PLAYBACK_MOTION_SEARCH;
    m_S_StopTimeThread();
    m_S_PauseChildren();
    c->m_S_Reposition();
    c->m_S_StartMotion(vm_pSearch, pl_pSearch, vm_nEndTime.load());
}

// Moves clock and slider to a time clamped to the loaded range. Without vl_bReposition the
// children are not told, and a running clock goes on counting from its old base.
void CPlayback::m_S_SetPlayTime(uint64_t vl_nTime, bool vl_bReposition)
{
    if (!m_F_b_Loaded())
        return;
    const uint64_t start = vm_nStartTime.load(), end = vm_nEndTime.load();
    const uint64_t t = std::clamp(vl_nTime, start, end);
    vm_nPlayTime = t;
    vm_nSliderPos = int(nsPlaybackClock::s_F_n_SliderFromTime(start, end, t, vm_nSliderRange));
    if (vl_bReposition)
    {
        // Raised after the time is stored: the clock thread that sees a new number takes
        // vm_nPlayTime as its new base.
        ++vm_nTimeGen;
        for (auto &c : vm_vChildren)
            c->m_S_Reposition();
    }
}

void CPlayback::m_S_SetSliderPos(int vl_nPos)
{
    vm_nSliderPos = vl_nPos;
    if (!m_F_b_Loaded())
        return;
    // The position goes through a time and back, so the slider may end up at a slightly different
    // value than vl_nPos, or at a limit if the time was clamped.
    m_S_SetPlayTime(m_F_n_GetTmFormSliderPos(vl_nPos), true);
}

uint64_t CPlayback::m_F_n_GetTmFormSliderPos(int vl_nPos) const
{
    return nsPlaybackClock::s_F_n_TimeFromSlider(vm_nStartTime.load(), vm_nEndTime.load(), vl_nPos, vm_nSliderRange);
}

void CPlayback::m_S_Handle_Connect_Close(int vl_nCamID)
{
    for (int i = 0; i < int(vm_vChildren.size()); ++i)
        if (vm_vChildren[size_t(i)]->m_F_n_GetCamID() == vl_nCamID)
        {
            // Marked as ended so that the clock no longer waits for this channel's buffer. The
            // child is closed but stays in the list, which keeps the indexes of the others
            // unchanged.
            m_S_SetFramePos(i, vs_nEnded);
            vm_vChildren[size_t(i)]->m_S_Close();
            return;
        }
}

int CPlayback::m_F_n_GetCamID(int vl_nIndex) const
{
    const CPlaybackChild *c = m_F_p_GetChild(vl_nIndex);
    return c ? c->m_F_n_GetCamID() : -1;
}

bool CPlayback::m_F_b_NoData(int vl_nIndex) const
{
    const CPlaybackChild *c = m_F_p_GetChild(vl_nIndex);
    return !c || c->m_F_n_VideoIndexCount() == 0 || (c->m_F_p_GetSource() && c->m_F_p_GetSource()->m_F_b_NoRecording());
}

void CPlayback::m_S_GetSelFileTime(int vl_nIndex, int64_t *pl_pStart, int64_t *pl_pEnd) const
{
    const CPlaybackChild *c = m_F_p_GetChild(vl_nIndex);
    const CPlaybackSource *src = c ? c->m_F_p_GetSource() : nullptr;
    const int64_t count = src ? src->m_F_n_GetIndexCount(1) : -1;
    // With no index the caller's values are left untouched, so it should set them beforehand.
    if (count <= 0)
        return;
    if (pl_pStart)
        *pl_pStart = int64_t(src->m_F_n_GetIndexTime(1, 0));
    if (pl_pEnd)
        *pl_pEnd = int64_t(src->m_F_n_GetIndexTime(1, count - 1) + vs_nLastEntrySpan);
}

// Tells whether the clock should wait for a channel, that is, whether it has buffered less than
// one second of playing at the current speed. At speed 2.0 and time 10000, a buffer up to 11500 is
// 1500 ahead, under the 2000 needed, so the answer is true. Ended, empty and unbuffered channels
// give false and never hold up the others.
bool CPlayback::m_F_b_CheckBufForStop(int vl_nIndex)
{
    CPlaybackChild *c = m_F_p_GetChild(vl_nIndex);
    if (!m_F_b_Loaded() || !c || m_F_n_GetFramePos(vl_nIndex) == vs_nEnded || c->m_F_n_VideoIndexCount() == 0)
        return false;
    uint64_t first = 0, end = 0;
    if (!c->m_F_b_LastBuffered(first, end))
    {
        CSFunc::s_S_Debug("m_F_n_GetLastFrameTime, No any frame");
        return false;
    }
    const bool reverse = vm_nState.load() == PLAYBACK_BACK;
    // In reverse the clock runs towards the oldest buffered frame, so the distance is measured to
    // first.
    const uint64_t buffered = reverse ? first : end;
    if (buffered == vs_nEnded)
        return false;
    const double play = double(vm_nPlayTime.load());
    // Doubles let the distance go negative when the clock has passed the buffer, which also counts
    // as short.
    const double ahead = reverse ? play - double(buffered) : double(buffered) - play;
    return vm_dSpeed.load() * 1000.0 > ahead;
}

void CPlayback::m_S_CalPlayFrame()
{
    const auto v = nsPlaybackClock::s_F_v_FrameTimes(vm_nState.load(), vm_dSpeed.load(), vm_nPlayTime.load(),
                                                     vm_nStartTime.load(), vm_nEndTime.load());
    // The list is computed before locking, so the clock thread is held up only for the copy.
    std::lock_guard<std::mutex> lk(vm_mxFrames);
    vm_lstFrames.assign(v.begin(), v.end());
}

std::vector<int64_t> CPlayback::m_F_v_GetPlayFrames()
{
    std::lock_guard<std::mutex> lk(vm_mxFrames);
    return std::vector<int64_t>(vm_lstFrames.begin(), vm_lstFrames.end());
}

void CPlayback::m_S_SleepMs(int vl_nMs)
{
    std::unique_lock<std::mutex> lk(vm_mxSleep);
    // The predicate ends the sleep early on a stop, so a one-second buffer wait need not run its
    // full time.
    vm_cvSleep.wait_for(lk, std::chrono::milliseconds(vl_nMs), [this] { return vm_bTimeStop.load(); });
}

// The clock loop. Each pass checks the buffers, then turns the ticks since baseTick into an offset
// from base and moves the play time by it. It ends on a stop request, on a state other than play
// or reverse, or at the end of the range.
void CPlayback::m_S_CalVideoTmThread(uint64_t vl_nBase, uint64_t vl_nBaseTick)
{
    uint64_t base = vl_nBase, baseTick = vl_nBaseTick;
    uint64_t gen = vm_nTimeGen.load();
    for (;;)
    {
        const int state = vm_nState.load();
        if (vm_bTimeStop.load() || (state != PLAYBACK_PLAY && state != PLAYBACK_BACK))
            return;
        bool waited = false;
        // One short channel holds the clock for all; the search stops at the first one found, and
        // only its counter goes up.
        for (int i = 0; i < vm_nChannels && !waited; ++i)
            if (m_F_b_CheckBufForStop(i))
            {
                m_S_SleepMs(1000);
                CSFunc::s_S_Debug("wait_%d", i);
                ++vm_pWaits[size_t(i)];
                waited = true;
            }
        // A wait, or a clock moved by a reposition, starts the count again from the clock.
        if (waited || gen != vm_nTimeGen.load())
        {
            gen = vm_nTimeGen.load();
            // Without the new base, the time spent waiting would count as played and the clock
            // would jump ahead.
            base = vm_nPlayTime.load();
            baseTick = m_F_n_Tick();
            continue;
        }
        const uint64_t start = vm_nStartTime.load(), end = vm_nEndTime.load();
        vm_nSliderPos = int(nsPlaybackClock::s_F_n_SliderFromTime(start, end, vm_nPlayTime.load(), vm_nSliderRange));
        const uint64_t tick = m_F_n_Tick();
        // Elapsed ticks times speed: 250 ms at speed 2.0 give an offset of 500.
        const uint32_t offset = uint32_t(double(tick >= baseTick ? tick - baseTick : 0) * vm_dSpeed.load());
        bool ended = false;
        {
            std::lock_guard<std::mutex> lk(vm_mxFrames);
            if (state == PLAYBACK_PLAY)
            {
                if (!vm_lstFrames.empty())
                {
                    // Steps through the frame times that are due and stops at the last one. With
                    // base 10000, offset 500 and frames 10100, 10400 and 10600, the clock shows
                    // 10400 and 10600 stays queued.
                    while (!vm_lstFrames.empty() && vm_lstFrames.front() < int64_t(base + offset))
                    {
                        vm_nPlayTime = uint64_t(vm_lstFrames.front());
                        vm_lstFrames.pop_front();
                    }
                }
                else if (base + offset > end)
                {
                    vm_nPlayTime = end;
                    ended = true;
                }
                else
                    vm_nPlayTime = base + offset;
            }
            else
            {
                // Signed, because the offset may exceed the base and an unsigned difference would
                // wrap.
                const int64_t floor = int64_t(base) - int64_t(offset);
                while (!vm_lstFrames.empty() && vm_lstFrames.front() > floor)
                {
                    vm_nPlayTime = uint64_t(vm_lstFrames.front());
                    vm_lstFrames.pop_front();
                }
                // In reverse an empty list means the start is reached; there is no even run as in
                // forward play.
                if (vm_lstFrames.empty())
                {
                    vm_nPlayTime = start;
                    ended = true;
                }
            }
        }
        if (ended)
        {
            // Sleeps outside the frame lock, so m_F_v_GetPlayFrames isn't blocked meanwhile. The
            // ended thread stays joinable until m_S_StopTimeThread joins it.
            m_S_SleepMs(100);
            vm_nState = PLAYBACK_STOP;
            return;
        }
        m_S_SleepMs(1);
    }
}

void CPlayback::m_S_GetSequentialSeachGOP(void *pl_pDlg, const void *)
{
    if (!m_F_b_Loaded() || !vm_pSearch)
        return;
    // Pairs each camera number with its child's source. The sources are borrowed, so the set must
    // not be cleared while the search uses them.
    std::vector<CPlaybackSearch::stDef_Channel> channels;
    for (const auto &c : vm_vChildren)
        channels.push_back({c->m_F_n_GetCamID(), c->m_F_p_GetSource()});
    CPlaybackSearch::s_S_GetSequentialSeachGOP(*vm_pSearch, pl_pDlg, channels);
}
