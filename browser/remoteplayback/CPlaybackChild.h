#pragma once

#include "browser/remoteplayback/CPlaybackBuf.h"
#include "browser/remoteplayback/CPlaybackSearch.h"
#include "browser/remoteplayback/CPlaybackSource.h"

#include "base/CPtrListCS.h"
#include "global/shm/CPlaybackDecVideo.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class CEnvObj;
class CFfmpegDecA;
class CPlayback;
class CWaveOut;

// One channel of a playback set: a short queue of GOPs fetched ahead of the shared clock and
// the frame of the clock's time decoded into the channel's picture buffer. While playing, a
// display thread follows the clock and a fetch thread keeps the queue filled.
//
// The GOP queues lock themselves; vm_mxPlay is held wherever a GOP is taken out of a queue or
// decoded, so the controller's threads may read the queues while the worker plays.
class CPlaybackChild
{
public:
    static constexpr uint64_t vs_nAheadMs = 6000;
    static constexpr int vs_nWaitSec = 5;
    static constexpr int vs_nNoIndexSize = 100;
    static constexpr uint32_t vs_nCodecG726 = 0x36323747;
    static constexpr uint32_t vs_nCodecG711 = 0x31313747;
    static constexpr uint32_t vs_nCodecPCMU = 0x554D4350;
    static constexpr uint32_t vs_nCodecPCMA = 0x414D4350;

    CPlaybackChild();
    ~CPlaybackChild();
    CPlaybackChild(const CPlaybackChild &) = delete;
    CPlaybackChild &operator=(const CPlaybackChild &) = delete;

    void m_S_Init(int vl_nIndex, CPlayback *pl_pCtrl, CEnvObj *pl_pEnv, CPlaybackBufCamInfo::stDef_Info *pl_pCamInfo,
                  CPlaybackDecVideo *pl_pPicture, CPlaybackBufCamText::stDef_Text *pl_pText,
                  CPlaybackBufAudio::stDef_Audio *pl_pAudio);
    // Opens the channel's connection (the controller's state is the order check's direction).
    CPlaybackSource *m_F_p_OpenSource(const CPlaybackSource::stDef_CamInfo &vl_cam, const std::atomic<int> *pl_pState,
                                      void *pl_pOwner, CRPBProc::StateCallback pl_fnNotify);
    // Stops the threads and lets everything go: source, GOPs, decoders, pointers.
    void m_S_Close();
    // Stops the fetch, display and detect threads (cooperatively) and closes the audio output.
    void m_S_StopThreads();
    // Deletes the buffered video GOPs.
    void m_S_DropVideo();

    // Shows the frame of the controller's play time.
    void m_S_Reposition();
    // Starts playing in the controller's direction and speed.
    void m_S_Start();
    // One frame back or on; false when there is none (nothing changes then).
    bool m_F_b_PreFrame();
    bool m_F_b_NextFrame();
    // Runs a motion search on the detect thread; its pictures go to the picture buffer.
    void m_S_StartMotion(ISearchCalls *pl_pLib, stDef_MotionSearch *pl_pSearch, uint64_t vl_nRangeEnd);

    int m_F_n_GetCamID() const { return vm_nCamID; }
    void m_S_SetCamID(int vl_nCamID) { vm_nCamID = vl_nCamID; }
    int m_F_n_GetIndex() const { return vm_nIndex; }
    CPlaybackSource *m_F_p_GetSource() const { return vm_pSource; }
    CPtrListCS &m_F_r_VideoList() { return vm_lstGop[1]; }
    CPtrListCS &m_F_r_AudioList() { return vm_lstGop[2]; }
    // First and end time of the last buffered video GOP; false when none is buffered.
    bool m_F_b_LastBuffered(uint64_t &vl_nFirst, uint64_t &vl_nEnd);
    // Video index entries: -1 without a table.
    int64_t m_F_n_VideoIndexCount() const;
    bool m_F_b_Positioned() const { return vm_bPositioned.load(); }
    bool m_F_b_Running() const { return vm_bRunning.load(); }

private:
    static void s_S_FreeList(CPtrListCS &vl_list);
    void m_S_DisplayThread();
    void m_S_FetchThread();
    void m_S_ForwardStep();
    void m_S_ReverseStep();
    void m_S_PlayAudio(stDef_GopBuf *pl_pRec);
    bool m_F_b_NeedMoreVideo();
    void m_S_FetchSequential();
    void m_S_FetchFast(bool vl_bReverse);
    void m_S_FetchAudio(bool vl_bReset);
    // Requests the GOPs into the video list and waits; true when all came.
    bool m_F_b_FetchVideo(const std::vector<uint32_t> &vl_vGops, const std::atomic<bool> *pl_pContinue);
    void m_S_MarkEnded();
    void m_S_SetFramePos(uint64_t vl_nTime);
    // Writes the picture fields for a shown frame (null: no picture) and the GOP's camera name.
    void m_S_WriteFrame(const nsRecord::stDef_FrameHeader *pl_pFrame, bool vl_bExact, const stDef_GopBuf *pl_pGop);
    void m_S_WriteNoPicture(uint64_t vl_nTime);
    // The source's connection dropped (true) or data arrives again (false).
    void m_S_ShowLost(bool vl_bLost);
    stDef_GopBuf *m_F_p_Head(int vl_nKind) { return static_cast<stDef_GopBuf *>(vm_lstGop[vl_nKind].m_F_p_GetHead()); }
    stDef_GopBuf *m_F_p_Tail(int vl_nKind) { return static_cast<stDef_GopBuf *>(vm_lstGop[vl_nKind].m_F_p_GetTail()); }
    void m_S_JoinThreads();

    std::thread vm_thDisplay;
    std::thread vm_thFetch;
    std::atomic<bool> vm_bRunning{false};
    std::atomic<bool> vm_bShow{false}; // the display thread's loop flag
    std::atomic<bool> vm_bDetect{false};
    std::thread vm_thDetect;
    std::atomic<bool> vm_bPositioned{true};
    double vm_dSpeed = 1.0;
    int vm_nDirection = -1;
    CPtrListCS vm_lstGop[CPlaybackSource::vs_nKinds];
    std::atomic<int> vm_nCamID{-1};
    int vm_nIndex = -1;
    CPlayback *vm_pCtrl = nullptr;
    CEnvObj *vm_pEnv = nullptr;
    CPlaybackBufCamInfo::stDef_Info *vm_pCamInfo = nullptr;
    CPlaybackDecVideo *vm_pPicture = nullptr;
    CPlaybackBufCamText::stDef_Text *vm_pText = nullptr;
    CPlaybackBufAudio::stDef_Audio *vm_pAudio = nullptr;
    CFfmpegDecA *vm_pAudioDec = nullptr;
    uint32_t vm_nAudioCodec = ~0u;
    uint32_t vm_nNamedGop = ~0u; // GOP whose camera name was written last
    CWaveOut *vm_pWaveOut = nullptr;
    CPlaybackSource *vm_pSource = nullptr;
    stDef_DecodeState vm_stDecode;
    std::recursive_mutex vm_mxPlay;
};
