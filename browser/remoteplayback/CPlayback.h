#pragma once

#include "browser/remoteplayback/CLoadDataByFile.h"
#include "browser/remoteplayback/CPlaybackBuf.h"
#include "browser/remoteplayback/CPlaybackSearch.h"

#include "record/rpb/CRPBProc.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CEnvObj;
class CPlaybackChild;

// The playback engine of the browser player: one worker per channel of a playback set, one
// play clock for all of them, driven by play, reverse, pause, stop and step commands.
class CPlayback
{
public:
    enum PLAYBACK_CONTROL : int
    {
        PLAYBACK_BACK = 0,
        PLAYBACK_PLAY = 1,
        PLAYBACK_PAUSE = 2,
        PLAYBACK_STOP = 3,
        PLAYBACK_PRE = 4,
        PLAYBACK_NEXT = 5,
        PLAYBACK_MOTION_SEARCH = 6,
    };
    using stDef_MotionSearch = ::stDef_MotionSearch;

    static constexpr uint64_t vs_nEnded = ~0ULL;
    static constexpr int vs_nMaxChannels = 64;
    static constexpr int vs_nLoadWaitSec = 60;
    static constexpr uint64_t vs_nLastEntrySpan = 10000;
    static constexpr UINT vs_nMsgNoRecord = 2024;
    static constexpr WPARAM vs_nNoRecordPlay = 9;

    struct stDef_SetPlayInfo
    {
        int nChannelCount = 0;
        CPlaybackBufCamInfo::stDef_Info *pCamInfo[vs_nMaxChannels] = {};
        CPlaybackBufCamText::stDef_Text *pCamText[vs_nMaxChannels] = {};
        CPlaybackBufAudio::stDef_Audio *pAudio = nullptr;
        uint64_t nStartTime = 0;
        uint64_t nEndTime = 0;
        char szRecMode[8] = "11111";
        const std::atomic<bool> *pContinue = nullptr;
    };

    using NotifyCallback = CRPBProc::StateCallback;
    using TickSource = std::function<uint64_t()>;

    // An AVI export of one camera's recording over a time range.
    struct stDef_ConvertToAvi
    {
        CEnvObj *pEnv = nullptr; // notify window and time zone
        QString sFolder;
        uint64_t nStartTime = 0;
        uint64_t nEndTime = 0;
        CPlaybackBufCamInfo::stDef_Info stCam{}; // address, port, recorder channel (main stream)
        char szRecMode[8] = "11111";
        bool bAudio = true;
        uint32_t nFileSize = 0x40000000;
        std::atomic<int> *pProgress = nullptr; // the percentage
        // Set by the caller to cancel; set by the export when the connection drops and
        // resuming is off.
        std::atomic<bool> *pStop = nullptr;
        QString sPattern; // empty: automatic names
        bool bResume = false;
    };
    // owner, camera (recorder channel number), percentage
    using ProgressCallback = void (*)(void *pl_pOwner, int vl_nCamera, int vl_nPercent);
    // Runs on the caller's thread until the export finished, was cancelled or found no
    // recording.
    static void m_S_ConvertToAvi(stDef_ConvertToAvi vl_info, void *pl_pOwner, NotifyCallback pl_fnNotify,
                                 ProgressCallback pl_fnProgress);

    CPlayback();
    virtual ~CPlayback();
    CPlayback(const CPlayback &) = delete;
    CPlayback &operator=(const CPlayback &) = delete;

    void m_S_SetSysInfo(CEnvObj *pl_pEnv, nsRemotePlayback::CLoadDataByFile::st_PB_PathInfo *pl_pPath);
    void m_S_SetMaxSlider(int vl_nRange);
    int m_F_n_GetMaxSlider() const { return vm_nSliderRange; }
    void m_S_SetPlayInfo(stDef_SetPlayInfo vl_info, void *pl_pOwner, NotifyCallback pl_fnNotify);
    // The search library's calls used by the searches (not owned).
    void m_S_SetSearchCalls(ISearchCalls *pl_pLib) { vm_pSearch = pl_pLib; }
    // The clock's tick source in ms (monotonic by default).
    void m_S_SetTickSource(TickSource vl_fn);

    void m_S_SetControl(PLAYBACK_CONTROL vl_nCode, void *pl_pArg);
    void m_S_Play(double vl_dSpeed);
    void m_S_Back(double vl_dSpeed);
    void m_S_Pause();
    void m_S_Stop();
    void m_S_Pre();
    void m_S_Next();
    void m_S_PlayMotionSearch(stDef_MotionSearch *pl_pSearch);
    void m_S_SetPlayTime(uint64_t vl_nTime, bool vl_bReposition);
    void m_S_SetSliderPos(int vl_nPos);
    void m_S_Handle_Connect_Close(int vl_nCamID);
    void m_S_DelChild();
    void m_S_GetSequentialSeachGOP(void *pl_pDlg, const void *pl_pFishEye);

    int m_F_n_GetCurState() const { return vm_nState.load(); }
    uint64_t m_F_n_GetPlayTime() const { return vm_nPlayTime.load(); }
    uint64_t m_F_n_GetStartTime() const { return vm_nStartTime.load(); }
    uint64_t m_F_n_GetEndTime() const { return vm_nEndTime.load(); }
    int m_F_n_GetSliderPos() const { return vm_nSliderPos.load(); }
    double m_F_n_GetSpeed() const { return vm_dSpeed.load(); }
    CEnvObj *m_F_p_GetEnvObj() const { return vm_pEnv; }
    nsRemotePlayback::CLoadDataByFile::st_PB_PathInfo *m_F_p_GetPathInfo() const { return vm_pPath; }
    int m_F_n_GetChannelCount() const { return vm_nChannels; }
    int m_F_n_GetCamID(int vl_nIndex) const;
    bool m_F_b_NoData(int vl_nIndex) const;
    void m_S_GetSelFileTime(int vl_nIndex, int64_t *pl_pStart, int64_t *pl_pEnd) const;
    uint64_t m_F_n_GetTmFormSliderPos(int vl_nPos) const;
    bool m_F_b_CheckBufForStop(int vl_nIndex);
    CPlaybackChild *m_F_p_GetChild(int vl_nIndex) const;

    // The frame-time list for the current state, speed and play time.
    void m_S_CalPlayFrame();
    std::vector<int64_t> m_F_v_GetPlayFrames();
    // Channel i's frame position (vs_nEnded: ended or gone).
    uint64_t m_F_n_GetFramePos(int vl_nIndex) const;
    void m_S_SetFramePos(int vl_nIndex, uint64_t vl_nTime);
    // Times the clock waited for a channel's buffer.
    uint64_t m_F_n_GetWaitCount(int vl_nIndex) const;

private:
    bool m_F_b_Loaded() const;
    uint64_t m_F_n_Tick() const;
    void m_S_CalVideoTmThread(uint64_t vl_nBase, uint64_t vl_nBaseTick);
    void m_S_StartTimeThread();
    void m_S_StopTimeThread();
    void m_S_PauseChildren();
    void m_S_SleepMs(int vl_nMs);

    std::unique_ptr<std::atomic<uint64_t>[]> vm_pFramePos;
    std::unique_ptr<std::atomic<uint64_t>[]> vm_pWaits;
    std::mutex vm_mxFrames;
    std::deque<int64_t> vm_lstFrames;
    std::thread vm_thTime;
    std::atomic<bool> vm_bTimeStop{false};
    std::mutex vm_mxSleep;
    std::condition_variable vm_cvSleep;
    int vm_nChannels = 0;
    std::atomic<uint64_t> vm_nStartTime{0};
    std::atomic<uint64_t> vm_nEndTime{0};
    std::atomic<int> vm_nState{PLAYBACK_STOP};
    std::atomic<int> vm_nSliderPos{0};
    std::atomic<uint64_t> vm_nPlayTime{0};
    std::atomic<uint64_t> vm_nTimeGen{0};
    std::atomic<double> vm_dSpeed{1.0};
    std::vector<std::unique_ptr<CPlaybackChild>> vm_vChildren;
    int vm_nSliderRange = 1000;
    CEnvObj *vm_pEnv = nullptr;
    nsRemotePlayback::CLoadDataByFile::st_PB_PathInfo *vm_pPath = nullptr;
    ISearchCalls *vm_pSearch = nullptr;
    TickSource vm_fnTick;
};
