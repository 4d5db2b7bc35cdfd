/*
 * Plays one channel of a recording: fetches groups of frames from the source, queues them, and
 * decodes the frame that matches the controller's clock into the picture buffer. m_S_Init and then
 * m_F_p_OpenSource come before m_S_Start, which positions the queue and starts a fetch thread that
 * fills it ahead of the clock and a display thread that consumes it. Slots 1, 2 and 3 of vm_lstGop
 * hold video, audio and text; code here that walks or empties them holds vm_mxPlay. Single
 * stepping and motion search use the same source and decode target.
 */
#include "browser/remoteplayback/CPlaybackChild.h"

#include "browser/remoteplayback/CPlayback.h"

#include "base/CSFunc.h"
#include "base/media/CWaveOut.h"
#include "codec/audio/CFfmpegDec_G711.h"
#include "codec/audio/CFfmpegDec_G726.h"
#include "global/env/CEnvObj.h"

#include <algorithm>
#include <chrono>
#include <cstring>

using nsRecord::stDef_FrameHeader;

namespace
{
void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void DeleteGop(void *p)
{
    delete static_cast<stDef_GopBuf *>(p);
}
}

CPlaybackChild::CPlaybackChild()
{
    vm_pWaveOut = new CWaveOut();
}

CPlaybackChild::~CPlaybackChild()
{
    // The threads must have ended before the decoder and the sound device go, since the display
    // step uses both.
    m_S_Close();
    vm_stDecode.m_S_Release();
    delete vm_pWaveOut;
}

void CPlaybackChild::s_S_FreeList(CPtrListCS &vl_list)
{
    while (void *p = vl_list.m_F_p_RemoveHead())
        DeleteGop(p);
}

void CPlaybackChild::m_S_Init(int vl_nIndex, CPlayback *pl_pCtrl, CEnvObj *pl_pEnv,
                              CPlaybackBufCamInfo::stDef_Info *pl_pCamInfo, CPlaybackDecVideo *pl_pPicture,
                              CPlaybackBufCamText::stDef_Text *pl_pText, CPlaybackBufAudio::stDef_Audio *pl_pAudio)
{
    vm_nIndex = vl_nIndex;
    vm_pCtrl = pl_pCtrl;
    vm_pEnv = pl_pEnv;
    vm_pCamInfo = pl_pCamInfo;
    vm_pPicture = pl_pPicture;
    vm_pText = pl_pText;
    vm_pAudio = pl_pAudio;
    vm_nCamID = pl_pCamInfo ? pl_pCamInfo->nChannel : -1;
    if (vm_pPicture && vm_pPicture->m_F_p_GetWriteData())
    {
        // The decoder writes straight into the picture's own buffer, so no copy is made per frame.
        // Without a picture pOutput is not set here, and the display steps return before decoding
        // video.
        CPlaybackDecVideo::stDef_Info *info = vm_pPicture->m_F_p_GetWriteData();
        vm_stDecode.pBmi = &info->bmih;
        vm_stDecode.pOutput = info->byPicture;
        vm_stDecode.nOutputCap = int(sizeof(info->byPicture));
    }
}

CPlaybackSource *CPlaybackChild::m_F_p_OpenSource(const CPlaybackSource::stDef_CamInfo &vl_cam,
                                                  const std::atomic<int> *pl_pState, void *pl_pOwner,
                                                  CRPBProc::StateCallback pl_fnNotify)
{
    if (!vm_pSource)
        vm_pSource = new CPlaybackSource();
    vm_pSource->m_S_Open(vm_pEnv, vl_cam, pl_pState, 1, pl_pOwner, pl_fnNotify);
    vm_pSource->m_S_SetLostHook([this](bool vl_bLost) { m_S_ShowLost(vl_bLost); });
    return vm_pSource;
}

// Call this neither from one of the three threads nor with vm_mxPlay held: a display step waiting
// for that mutex could not finish, and the join would never return.
void CPlaybackChild::m_S_JoinThreads()
{
    vm_bRunning = false;
    vm_bShow = false;
    vm_bDetect = false;
    // Every loop looks at these flags at least every few ms, and every wait of the source
    // takes the running flag: the threads end on their own.
    for (std::thread *t : {&vm_thFetch, &vm_thDisplay, &vm_thDetect})
        if (t->joinable())
            t->join();
}

void CPlaybackChild::m_S_StopThreads()
{
    m_S_JoinThreads();
    // The device closes after the join, because a display step may still be playing into it.
    vm_pWaveOut->m_S_WaveClose();
}

void CPlaybackChild::m_S_Close()
{
    m_S_StopThreads();
    std::lock_guard<std::recursive_mutex> lk(vm_mxPlay);
    // The source first: its threads may still tell the picture of a drop.
    if (vm_pSource)
    {
        vm_pSource->m_S_Close();
        delete vm_pSource;
        vm_pSource = nullptr;
    }
    // The hook may have raised the lost mark while the source was closing, so it is cleared
    // afterwards.
    if (vm_pPicture)
        vm_pPicture->m_S_SetPreviewError(false);
    vm_nCamID = -1;
    vm_nIndex = -1;
    vm_pCtrl = nullptr;
    vm_pCamInfo = nullptr;
    vm_pPicture = nullptr;
    vm_pText = nullptr;
    vm_pAudio = nullptr;
    // The requests gave the source pointers to these lists, so they are emptied once it is gone.
    for (CPtrListCS &l : vm_lstGop)
        s_S_FreeList(l);
    if (vm_pAudioDec)
        vm_pAudioDec->m_S_DeleteSelf(&vm_pAudioDec);
    vm_nAudioCodec = ~0u;
    vm_stDecode.pBmi = nullptr;
    vm_stDecode.pOutput = nullptr;
}

void CPlaybackChild::m_S_DropVideo()
{
    std::lock_guard<std::recursive_mutex> lk(vm_mxPlay);
    s_S_FreeList(vm_lstGop[1]);
}

// Reports the tail, the group queued last. In reverse play that is the earliest in time, so
// callers look at its first time instead of its end. On false the arguments stay as they were.
bool CPlaybackChild::m_F_b_LastBuffered(uint64_t &vl_nFirst, uint64_t &vl_nEnd)
{
    std::lock_guard<std::recursive_mutex> lk(vm_mxPlay);
    const stDef_GopBuf *g = m_F_p_Tail(1);
    if (!g)
        return false;
    vl_nFirst = g->nFirstTime;
    vl_nEnd = g->nEndTime;
    return true;
}

int64_t CPlaybackChild::m_F_n_VideoIndexCount() const
{
    return vm_pSource ? vm_pSource->m_F_n_GetIndexCount(1) : -1;
}

void CPlaybackChild::m_S_SetFramePos(uint64_t vl_nTime)
{
    if (vm_pCtrl)
        vm_pCtrl->m_S_SetFramePos(vm_nIndex, vl_nTime);
}

// Stops the fetch loop but leaves vm_bShow alone, so the display thread can play out what is
// queued. The ended mark also makes m_F_b_NeedMoreVideo answer false until m_S_Start posts a new
// position.
void CPlaybackChild::m_S_MarkEnded()
{
    vm_bRunning = false;
    m_S_SetFramePos(CPlayback::vs_nEnded);
}

void CPlaybackChild::m_S_ShowLost(bool vl_bLost)
{
    // The cell shows the lost connection until data arrives again; the picture it had stays
    // in the buffer.
    if (vm_pPicture)
        vm_pPicture->m_S_SetPreviewError(vl_bLost);
}

void CPlaybackChild::m_S_WriteNoPicture(uint64_t vl_nTime)
{
    if (!vm_pPicture || !vm_pPicture->m_F_p_GetWriteData())
        return;
    CPlaybackDecVideo::stDef_Info *info = vm_pPicture->m_F_p_GetWriteData();
    if (info->bmih.biWidth <= 0 || info->bmih.biHeight <= 0)
    {
        info->bmih.biWidth = vs_nNoIndexSize;
        info->bmih.biHeight = vs_nNoIndexSize;
    }
    info->nTm.Store(vl_nTime);
    info->byNotCurrent = 1;
}

// A null frame leaves the time and flags of the last picture and just marks it as not current.
void CPlaybackChild::m_S_WriteFrame(const stDef_FrameHeader *pl_pFrame, bool vl_bExact, const stDef_GopBuf *pl_pGop)
{
    if (!vm_pPicture || !vm_pPicture->m_F_p_GetWriteData())
        return;
    CPlaybackDecVideo::stDef_Info *info = vm_pPicture->m_F_p_GetWriteData();
    if (pl_pFrame)
    {
        info->byReserved = BYTE(pl_pFrame->byFlag & 0x7F);
        info->nTm.Store(pl_pFrame->nTm);
    }
    info->byNotCurrent = pl_pFrame && vl_bExact ? 0 : 1;
    // The name changes with the GOP only.
    if (pl_pGop && vm_pCamInfo && vm_pSource && pl_pGop->nGop != vm_nNamedGop)
    {
        vm_nNamedGop = pl_pGop->nGop;
        const QString name =
            vm_pSource->m_F_p_GetCamNameByProfile(int64_t(vm_pSource->m_F_n_GetIndexProfile(1, pl_pGop->nGop)));
        // The array has 65 units and the last is for the terminator: a name of 70 units is cut to
        // 64 and the zero goes to index 64.
        const int n = std::min<int>(int(name.size()), 64);
        std::memcpy(vm_pCamInfo->szCamName, name.utf16(), size_t(n) * sizeof(char16_t));
        vm_pCamInfo->szCamName[n] = 0;
    }
}

void CPlaybackChild::m_S_Reposition()
{
    std::lock_guard<std::recursive_mutex> lk(vm_mxPlay);
    if (!vm_pCtrl || !vm_pSource)
        return;
    vm_pSource->m_S_AllowReconnect();
    vm_bPositioned = true;
    // Forces the camera name to be written again with the next frame, even when the group is the
    // same.
    vm_nNamedGop = ~0u;
    const uint64_t t = vm_pCtrl->m_F_n_GetPlayTime();
    const int64_t gop = vm_pSource->m_F_n_FindGOP(t, 1, 0);
    // A channel without recordings shows the empty picture as well.
    if (gop < 0 || vm_pSource->m_F_n_GetProfileCount(1) == 0)
    {
        m_S_WriteNoPicture(t);
        return;
    }
    // Keep the one GOP that holds the time, when it is buffered.
    stDef_GopBuf *kept = nullptr;
    while (void *p = vm_lstGop[1].m_F_p_RemoveHead())
    {
        auto *g = static_cast<stDef_GopBuf *>(p);
        if (!kept && g->nGop == uint32_t(gop))
            kept = g;
        else
            delete g;
    }
    if (kept)
        vm_lstGop[1].m_F_n_AddTail(kept);
    else
    {
        // A late answer of an earlier request may come in beside it, or in front of it and
        // make the order check drop it: such answers go, and the GOP is asked for once more.
        for (int attempt = 0; attempt < 2 && vm_lstGop[1].m_F_n_GetCount() == 0; ++attempt)
        {
            // No running flag is passed, because m_S_Start calls this after the join, when
            // vm_bRunning is false.
            if (!m_F_b_FetchVideo({uint32_t(gop)}, nullptr))
                return;
            for (POSITION pos = vm_lstGop[1].m_F_n_GetHeadPosition(); pos;)
            {
                POSITION at = pos;
                auto *g = static_cast<stDef_GopBuf *>(vm_lstGop[1].m_F_p_GetNext(pos));
                if (g->nGop != uint32_t(gop))
                {
                    vm_lstGop[1].m_S_RemoveAt(at);
                    delete g;
                }
            }
        }
        if (vm_lstGop[1].m_F_n_GetCount() == 0)
        {
            if (vm_pPicture && vm_pPicture->m_F_p_GetWriteData())
                vm_pPicture->m_F_p_GetWriteData()->byNotCurrent = 1;
            return;
        }
    }
    stDef_GopBuf *g = m_F_p_Head(1);
    if (!vm_stDecode.pOutput)
        return;
    const stDef_FrameHeader *f = g->m_F_p_DecodeToTime(t, vm_stDecode);
    bool exact = f != nullptr;
    if (!f && g->m_F_n_FrameCount() > 0)
    {
        // No frame matched the time, so the nearer end of the group stands in. With frames from
        // 1000 to 1960, time 2500 shows the one at 1960 and time 900 the one at 1000, both marked
        // as not current.
        const uint64_t edge = t < g->nFirstTime ? g->vm_aryFramePos.front()->nTm : g->vm_aryFramePos.back()->nTm;
        f = g->m_F_p_DecodeToTime(edge, vm_stDecode);
    }
    m_S_WriteFrame(f, exact, g);
}

// True means that the request was taken and the wait succeeded, not that the tail is one of the
// groups asked for, as late answers can arrive too.
bool CPlaybackChild::m_F_b_FetchVideo(const std::vector<uint32_t> &vl_vGops, const std::atomic<bool> *pl_pContinue)
{
    if (!vm_pSource || !vm_pSource->m_F_b_RequestGOP(1, vl_vGops, &vm_lstGop[1]))
        return false;
    return vm_pSource->m_F_b_Wait(1, pl_pContinue, vs_nWaitSec);
}

void CPlaybackChild::m_S_Start()
{
    if (!vm_pCtrl || !vm_pSource)
        return;
    // Loops that ended on their own leave joinable threads, and assigning over a joinable
    // std::thread terminates the process.
    m_S_JoinThreads();
    const int state = vm_pCtrl->m_F_n_GetCurState();
    const double speed = vm_pCtrl->m_F_n_GetSpeed();
    if (state == CPlayback::PLAYBACK_PLAY)
    {
        if (speed <= 2.0)
        {
            vm_dSpeed = speed;
            vm_nDirection = 1;
            if (!vm_bPositioned)
                m_S_Reposition();
            if (speed == 1.0)
                m_S_FetchAudio(true);
        }
        else if (speed != vm_dSpeed || vm_nDirection != 1 || vm_bPositioned)
        {
            vm_dSpeed = speed;
            vm_nDirection = 1;
            m_S_Reposition();
            // The fast queue skips groups, so it no longer counts as positioned: the fetch thread
            // then takes m_S_FetchFast, and a later start at 2.0 or less positions again.
            vm_bPositioned = false;
        }
    }
    else if (state == CPlayback::PLAYBACK_BACK)
    {
        if (vm_nDirection != 0 || speed != vm_dSpeed)
        {
            vm_dSpeed = speed;
            vm_nDirection = 0;
            m_S_Reposition();
        }
        // The queue now runs backwards: a later forward start repositions.
        vm_bPositioned = false;
    }
    else
        return;
    {
        std::lock_guard<std::recursive_mutex> lk(vm_mxPlay);
        const stDef_GopBuf *head = m_F_p_Head(1);
        const stDef_GopBuf *tail = m_F_p_Tail(1);
        if (!head)
            return;
        // Also overwrites an earlier ended mark, which would keep the fetch thread from asking for
        // more.
        m_S_SetFramePos(state == CPlayback::PLAYBACK_PLAY ? head->nEndTime : tail->nFirstTime);
    }
    // Both flags go up before the threads exist; a loop that saw false would end at once.
    vm_bRunning = true;
    vm_bShow = true;
    vm_thFetch = std::thread([this] { m_S_FetchThread(); });
    vm_thDisplay = std::thread([this] { m_S_DisplayThread(); });
}

void CPlaybackChild::m_S_DisplayThread()
{
    while (vm_bShow.load())
    {
        const int state = vm_pCtrl->m_F_n_GetCurState();
        if (state == CPlayback::PLAYBACK_PLAY)
            m_S_ForwardStep();
        else if (state == CPlayback::PLAYBACK_BACK)
            m_S_ReverseStep();
        else
            return;
        SleepMs(1);
    }
}

// Takes at most one text and one audio record per step, each once the clock has reached its first
// time, then decodes the video frame for the clock.
void CPlaybackChild::m_S_ForwardStep()
{
    std::lock_guard<std::recursive_mutex> lk(vm_mxPlay);
    const uint64_t t = vm_pCtrl->m_F_n_GetPlayTime();
    if (stDef_GopBuf *txt = m_F_p_Head(3); txt && txt->nFirstTime <= t)
    {
        vm_lstGop[3].m_F_p_RemoveHead();
        if (vm_pText)
            vm_pText->nTime = txt->nFirstTime;
        delete txt;
    }
    if (stDef_GopBuf *a = m_F_p_Head(2); a && a->nFirstTime <= t)
    {
        vm_lstGop[2].m_F_p_RemoveHead();
        m_S_PlayAudio(a);
        delete a;
    }
    stDef_GopBuf *g = m_F_p_Head(1);
    if (!g || !vm_stDecode.pOutput)
        return;
    const stDef_FrameHeader *f = g->m_F_p_DecodeToTime(t, vm_stDecode);
    if (!f && t >= g->nEndTime)
    {
        // One group stays in the queue even when it is over, because the fetch methods continue
        // from the tail. With ends 1000, 2000 and 3000 and the clock at 2000, the loop drops the
        // first, the next test drops the second, and the third is decoded.
        while (vm_lstGop[1].m_F_n_GetCount() > 1 && m_F_p_Head(1)->nEndTime < t)
            delete static_cast<stDef_GopBuf *>(vm_lstGop[1].m_F_p_RemoveHead());
        // The head may end exactly at the time: that time belongs to the next GOP.
        if (vm_lstGop[1].m_F_n_GetCount() > 1 && m_F_p_Head(1)->nEndTime == t)
            delete static_cast<stDef_GopBuf *>(vm_lstGop[1].m_F_p_RemoveHead());
        g = m_F_p_Head(1);
        f = g->m_F_p_DecodeToTime(t, vm_stDecode);
    }
    m_S_WriteFrame(f, true, g);
}

// The queue runs from late to early here, so groups that begin after the clock are dropped from
// the head.
void CPlaybackChild::m_S_ReverseStep()
{
    std::lock_guard<std::recursive_mutex> lk(vm_mxPlay);
    const uint64_t t = vm_pCtrl->m_F_n_GetPlayTime();
    stDef_GopBuf *g = m_F_p_Head(1);
    if (!g || !vm_stDecode.pOutput)
        return;
    if (t < g->nFirstTime && vm_lstGop[1].m_F_n_GetCount() > 1)
    {
        delete static_cast<stDef_GopBuf *>(vm_lstGop[1].m_F_p_RemoveHead());
        g = m_F_p_Head(1);
    }
    if (vm_pText)
        vm_pText->nTime = g->nFirstTime;
    const stDef_FrameHeader *f = g->m_F_p_DecodeToTime(t, vm_stDecode);
    if (!f && t < g->nFirstTime)
    {
        // A fast clock may jump past several groups. With first times 3000, 2000 and 1000 and the
        // clock at 1500, the step above drops 3000 and this loop 2000; a group that begins exactly
        // at the clock stays.
        while (vm_lstGop[1].m_F_n_GetCount() > 1 && m_F_p_Head(1)->nFirstTime > t)
            delete static_cast<stDef_GopBuf *>(vm_lstGop[1].m_F_p_RemoveHead());
        g = m_F_p_Head(1);
        f = g->m_F_p_DecodeToTime(t, vm_stDecode);
    }
    m_S_WriteFrame(f, true, g);
}

void CPlaybackChild::m_S_PlayAudio(stDef_GopBuf *pl_pRec)
{
    int division = 0, focus = -1;
    if (vm_pEnv)
        vm_pEnv->m_S_GettFocus(division, focus);
    // Sound comes from the focused cell alone. A record reaching another cell closes its device,
    // and the open test below brings it back after the focus returns.
    if (!vm_pEnv || !vm_pAudio || focus != vm_nIndex || vm_pEnv->vm_bySound.load() != 2)
    {
        vm_pWaveOut->m_S_WaveClose();
        return;
    }
    if (pl_pRec->nCodec != vm_nAudioCodec)
    {
        if (vm_pAudioDec)
            vm_pAudioDec->m_S_DeleteSelf(&vm_pAudioDec);
        vm_nAudioCodec = pl_pRec->nCodec;
        switch (pl_pRec->nCodec)
        {
        case vs_nCodecG726:
        {
            int rate = 0;
            if (vm_pSource)
            {
                const int64_t prof = int64_t(vm_pSource->m_F_n_GetIndexProfile(2, pl_pRec->nGop));
                const uint64_t r = vm_pSource->m_F_n_GetProfileValue(CPlaybackSource::emDef_ARate, prof);
                rate = r < 1000000 ? int(r) : 0;
            }
            vm_pAudioDec = new CFfmpegDec_G726(rate);
            break;
        }
        case vs_nCodecG711:
        case vs_nCodecPCMU: vm_pAudioDec = new CFfmpegDec_G711(true); break;
        case vs_nCodecPCMA: vm_pAudioDec = new CFfmpegDec_G711(false); break;
        default: break;
        }
    }
    // Every frame's payload in turn; the block holds one second of PCM and the rest is cut.
    int len = 0;
    const int cap = CPlaybackBufAudio::vs_nPcmBytes;
    for (const stDef_FrameHeader *h : pl_pRec->vm_aryFramePos)
    {
        if (len >= cap)
            break;
        auto *payload = reinterpret_cast<unsigned char *>(const_cast<stDef_FrameHeader *>(h) + 1);
        const int n = int(h->nSize);
        // A negative decoder result counts as 0, so a bad frame cannot move the write position
        // back.
        if (vm_pAudioDec)
            len += std::max(0, vm_pAudioDec->m_F_n_Decoder(payload, n, vm_pAudio->byPcm + len, cap - len));
        else
        {
            // With 15800 bytes in the block and a payload of 320, 200 are copied and the next pass
            // stops at the cap of 16000.
            const int take = std::min(n, cap - len);
            std::memcpy(vm_pAudio->byPcm + len, payload, size_t(take));
            len += take;
        }
    }
    vm_pAudio->nLen = len;
    vm_pAudio->nTime = pl_pRec->nFirstTime;
    if (!vm_pWaveOut->m_F_n_IsOpen())
    {
        WAVEFORMATEX wf{};
        wf.wFormatTag = 1;
        wf.nChannels = 1;
        wf.nSamplesPerSec = 8000;
        wf.nAvgBytesPerSec = 16000;
        wf.nBlockAlign = 2;
        wf.wBitsPerSample = 16;
        vm_pWaveOut->m_F_n_WaveOpen(&wf, 0);
    }
    if (len > 0)
        vm_pWaveOut->m_S_WavePlay(vm_pAudio->byPcm, len);
}

// Measures how far the queue reaches past the clock in the play direction. The margin grows with
// the speed: at 4.0 it is four times vs_nAheadMs, since the clock uses up media time that much
// faster.
bool CPlaybackChild::m_F_b_NeedMoreVideo()
{
    if (!vm_pCtrl || !vm_pSource || vm_pCtrl->m_F_n_GetFramePos(vm_nIndex) == CPlayback::vs_nEnded ||
        vm_pSource->m_F_n_GetIndexCount(1) <= 0)
        return false;
    uint64_t first = 0, end = 0;
    if (!m_F_b_LastBuffered(first, end))
    {
        CSFunc::s_S_Debug("m_F_n_GetLastFrameTime, No any frame");
        return false;
    }
    const double t = double(vm_pCtrl->m_F_n_GetPlayTime());
    // In double the span can go negative when the clock has passed the queue; unsigned, it would
    // wrap to a huge value and stop the fetching.
    const double span = vm_pCtrl->m_F_n_GetCurState() == CPlayback::PLAYBACK_BACK ? t - double(first) : double(end) - t;
    return span < vm_pCtrl->m_F_n_GetSpeed() * double(vs_nAheadMs);
}

void CPlaybackChild::m_S_FetchThread()
{
    while (vm_bRunning.load())
    {
        const int state = vm_pCtrl->m_F_n_GetCurState();
        if (state == CPlayback::PLAYBACK_PLAY)
        {
            if (vm_pCtrl->m_F_n_GetSpeed() == 1.0)
                m_S_FetchAudio(false);
            if (m_F_b_NeedMoreVideo())
            {
                if (vm_bPositioned)
                    m_S_FetchSequential();
                else
                    m_S_FetchFast(false);
            }
        }
        else if (state == CPlayback::PLAYBACK_BACK)
        {
            if (m_F_b_NeedMoreVideo())
                m_S_FetchFast(true);
        }
        else
            vm_bRunning = false;
        SleepMs(1);
    }
}

void CPlaybackChild::m_S_FetchSequential()
{
    uint64_t first = 0, end = 0;
    uint32_t last = 0;
    {
        // The tail is copied under the lock and the lock released, so the display thread keeps
        // running during the wait and may delete that group.
        std::lock_guard<std::recursive_mutex> lk(vm_mxPlay);
        const stDef_GopBuf *g = m_F_p_Tail(1);
        if (!g)
            return;
        first = g->nFirstTime;
        end = g->nEndTime;
        last = g->nGop;
    }
    const int64_t count = vm_pSource->m_F_n_GetIndexCount(1);
    std::vector<uint32_t> gops;
    for (int64_t k = int64_t(last) + 1; k < count; ++k)
    {
        // Added before the time test, so the list gets at least the next group when there is one,
        // and ends with the first that starts beyond the margin.
        gops.push_back(uint32_t(k));
        if (vm_pSource->m_F_n_GetIndexTime(1, k) > end + vs_nAheadMs)
            break;
    }
    if (gops.empty())
    {
        m_S_MarkEnded();
        return;
    }
    if (m_F_b_FetchVideo(gops, &vm_bRunning) && m_F_b_LastBuffered(first, end))
        m_S_SetFramePos(end);
}

void CPlaybackChild::m_S_FetchFast(bool vl_bReverse)
{
    uint64_t first = 0, end = 0;
    uint32_t last = 0;
    {
        std::lock_guard<std::recursive_mutex> lk(vm_mxPlay);
        const stDef_GopBuf *g = m_F_p_Tail(1);
        if (!g)
            return;
        first = g->nFirstTime;
        end = g->nEndTime;
        last = g->nGop;
    }
    const double reach = vm_pCtrl->m_F_n_GetSpeed() * double(vs_nAheadMs);
    const double limit = vl_bReverse ? double(first) - reach : double(end) + reach;
    std::vector<uint32_t> gops;
    int64_t prev = -1;
    for (int64_t t : vm_pCtrl->m_F_v_GetPlayFrames())
    {
        if (!vm_bRunning.load())
            break;
        if (vl_bReverse ? !(t < int64_t(first)) : !(t > int64_t(end)))
            continue;
        const int64_t g = vm_pSource->m_F_n_FindGOP(uint64_t(t), 1, 0);
        // Neighbouring clock values can share a group, and since the schedule runs one way,
        // comparing with the previous pick is enough. With last 7 and values falling into 7, 9, 9
        // and 12, the list becomes 9, 12.
        if (g < 0 || g == int64_t(last) || g == prev)
            continue;
        gops.push_back(uint32_t(g));
        prev = g;
        const double at = double(vm_pSource->m_F_n_GetIndexTime(1, g));
        if (vl_bReverse ? at < limit : at > limit)
            break;
    }
    if (gops.empty())
    {
        const uint64_t edge = vl_bReverse ? vm_pCtrl->m_F_n_GetStartTime() : vm_pCtrl->m_F_n_GetEndTime();
        const int64_t g = vm_pSource->m_F_n_FindGOP(edge, 1, 0);
        // The schedule offers no further group, so the one at the border of the range is fetched
        // for the final picture. A failed fetch returns without the ended mark, and the loop can
        // try again.
        if (g >= 0 && g != int64_t(last) && !m_F_b_FetchVideo({uint32_t(g)}, &vm_bRunning))
            return;
        m_S_MarkEnded();
        return;
    }
    if (m_F_b_FetchVideo(gops, &vm_bRunning) && m_F_b_LastBuffered(first, end))
        m_S_SetFramePos(vl_bReverse ? first : end);
}

// Continues behind the last queued record, or finds the record at the play time when the queue is
// empty or was reset.
void CPlaybackChild::m_S_FetchAudio(bool vl_bReset)
{
    if (!vm_pSource || !vm_pCtrl)
        return;
    const uint64_t t = vm_pCtrl->m_F_n_GetPlayTime();
    int64_t start = -1;
    {
        // The display thread takes records from the head, which may be the tail as well.
        std::lock_guard<std::recursive_mutex> lk(vm_mxPlay);
        if (vl_bReset)
            s_S_FreeList(vm_lstGop[2]);
        else if (const stDef_GopBuf *a = m_F_p_Tail(2))
            start = int64_t(a->nGop) + 1;
    }
    if (start < 0)
        start = vm_pSource->m_F_n_FindGOP(t, 2, 0);
    if (start < 0)
        return;
    const int64_t count = vm_pSource->m_F_n_GetIndexCount(2);
    std::vector<uint32_t> gops;
    for (int64_t k = start; k < count && vm_pSource->m_F_n_GetIndexTime(2, k) <= t + vs_nAheadMs; ++k)
        gops.push_back(uint32_t(k));
    if (gops.empty() || !vm_pSource->m_F_b_RequestGOP(2, gops, &vm_lstGop[2]))
        return;
    // On reset m_S_Start has not raised vm_bRunning yet, so the flag cannot be used for the wait.
    vm_pSource->m_F_b_Wait(2, vl_bReset ? nullptr : &vm_bRunning, vs_nWaitSec);
}

bool CPlaybackChild::m_F_b_PreFrame()
{
    std::lock_guard<std::recursive_mutex> lk(vm_mxPlay);
    if (!vm_pCtrl || !vm_pSource || !vm_stDecode.pOutput)
        return false;
    vm_pSource->m_S_AllowReconnect();
    if (!vm_bPositioned)
        m_S_Reposition();
    stDef_GopBuf *g = m_F_p_Head(1);
    if (!g)
        return false;
    const stDef_FrameHeader *f = g->m_F_p_StepBack(vm_stDecode);
    if (!f)
    {
        // Group 0 has nothing before it, and the unsigned subtraction below would wrap.
        if (g->nGop == 0)
            return false;
        const uint32_t want = g->nGop - 1;
        // want was taken first, because this deletes the group g points to; g is set again from
        // the new head. Stepping back from the first frame of group 5 thus loads group 4 and shows
        // its last frame.
        s_S_FreeList(vm_lstGop[1]);
        if (!m_F_b_FetchVideo({want}, nullptr) || !(g = m_F_p_Head(1)) || g->m_F_n_FrameCount() == 0)
            return false;
        f = g->m_F_p_DecodeToTime(g->vm_aryFramePos.back()->nTm, vm_stDecode);
        if (!f)
            return false;
    }
    // The clock moves to the frame shown, so play resumes from it.
    vm_pCtrl->m_S_SetPlayTime(f->nTm, false);
    m_S_WriteFrame(f, true, g);
    return true;
}

bool CPlaybackChild::m_F_b_NextFrame()
{
    std::lock_guard<std::recursive_mutex> lk(vm_mxPlay);
    if (!vm_pCtrl || !vm_pSource || !vm_stDecode.pOutput)
        return false;
    vm_pSource->m_S_AllowReconnect();
    if (!vm_bPositioned)
        m_S_Reposition();
    stDef_GopBuf *g = m_F_p_Head(1);
    if (!g)
        return false;
    const stDef_FrameHeader *f = nullptr;
    // With 25 frames and number 23 decoded last, 24 is the next step; after 24 the following group
    // is loaded.
    if (g->nLastDecoded + 1 < g->m_F_n_FrameCount())
        f = g->m_F_p_StepForward(vm_stDecode);
    else
    {
        // Widened to 64 bits so that the sum cannot wrap; past the last index entry there is no
        // next frame.
        if (int64_t(g->nGop) + 1 >= vm_pSource->m_F_n_GetIndexCount(1))
            return false;
        const uint32_t want = g->nGop + 1;
        s_S_FreeList(vm_lstGop[1]);
        if (!m_F_b_FetchVideo({want}, nullptr) || !(g = m_F_p_Head(1)) || g->m_F_n_FrameCount() == 0)
            return false;
        f = g->m_F_p_DecodeToTime(g->vm_aryFramePos.front()->nTm, vm_stDecode);
    }
    if (!f)
        return false;
    vm_pCtrl->m_S_SetPlayTime(f->nTm, false);
    m_S_WriteFrame(f, true, g);
    return true;
}

void CPlaybackChild::m_S_StartMotion(ISearchCalls *pl_pLib, stDef_MotionSearch *pl_pSearch, uint64_t vl_nRangeEnd)
{
    // The search decodes into the same output as the play threads, so they must be over first.
    m_S_JoinThreads();
    if (!pl_pLib || !pl_pSearch || !vm_pSource || !vm_stDecode.pOutput)
        return;
    vm_bDetect = true;
    // The thread keeps the two pointers, so the library and the search must live until
    // m_S_JoinThreads has returned. It holds vm_mxPlay for the whole run; methods that need the
    // mutex wait until the search is over.
    vm_thDetect = std::thread([this, pl_pLib, pl_pSearch, vl_nRangeEnd] {
        std::lock_guard<std::recursive_mutex> lk(vm_mxPlay);
        CMotionSearchRun run(*pl_pLib, *pl_pSearch, *vm_pSource, vl_nRangeEnd, vm_stDecode.pOutput, vm_stDecode.pBmi);
        run.m_F_n_Run(&vm_bDetect);
        vm_bDetect = false;
    });
}
