#pragma once

#include "record/rpb/CRPBProc.h"
#include "record/rpb/RPBDef.h"

#include "base/CMemManage.h"
#include "base/CPtrListCS.h"
#include "global/shm/RecordFrameHeader.h"
#include "platform/WinTypes.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CEnvObj;
class CVDecBase;

// The video decode target of one user: the picture record and buffer it writes, and the
// decoder it holds for the codec last seen.
struct stDef_DecodeState
{
    static constexpr int vs_nOutputCap = 13045312;

    BITMAPINFOHEADER *pBmi = nullptr;
    BYTE *pOutput = nullptr;
    int nOutputCap = vs_nOutputCap; // bytes available at pOutput
    CVDecBase *pDecoder = nullptr;  // owned
    uint32_t nCodec = ~0u;

    stDef_DecodeState() = default;
    ~stDef_DecodeState() { m_S_Release(); }
    stDef_DecodeState(const stDef_DecodeState &) = delete;
    stDef_DecodeState &operator=(const stDef_DecodeState &) = delete;
    void m_S_Release();
};

// One buffered GOP: its bytes, split into whole frames, with the time span it covers. The
// record is complete before it enters a list and its bytes and frame table never change
// afterwards, so other threads may read them; the decode position belongs to the one user
// that decodes it.
struct stDef_GopBuf
{
    static constexpr uint32_t vs_nCodecXVID = 0x44495658;
    static constexpr uint32_t vs_nCodecMJPG = 0x47504A4D;
    static constexpr uint32_t vs_nCodecH264 = 0x34363248;
    static constexpr uint32_t vs_nCodecH265 = 0x35363248;

    CMemManage data;
    uint64_t nFirstTime = 0;
    uint64_t nEndTime = 0;
    std::vector<const nsRecord::stDef_FrameHeader *> vm_aryFramePos;
    uint32_t nGop = 0;
    uint32_t nCodec = 0;
    int nLastDecoded = -1;

    // Copies the bytes and keeps only the frames that end within them.
    bool m_F_b_SetData(const BYTE *pl_pData, uint32_t vl_nLen);
    int m_F_n_FrameCount() const { return int(vm_aryFramePos.size()); }

    // Decodes up to the frame showing time t (incrementally from the last decoded frame);
    // the frame's header, or null when t lies outside [first time, end time): the end time
    // is where the next GOP starts.
    const nsRecord::stDef_FrameHeader *m_F_p_DecodeToTime(uint64_t vl_nTime, stDef_DecodeState &vl_st);
    // Decodes from the key frame up to the frame before the last decoded one.
    const nsRecord::stDef_FrameHeader *m_F_p_StepBack(stDef_DecodeState &vl_st);
    // Decodes the frame after the last decoded one alone.
    const nsRecord::stDef_FrameHeader *m_F_p_StepForward(stDef_DecodeState &vl_st);
    // One frame through the decoder of the GOP's codec; false when the codec has no decoder
    // or nothing came out.
    bool m_F_b_DecodeFrame(stDef_DecodeState &vl_st, int vl_nFrame);
};

// The recorder's side of one channel for the playback library: one remote-playback client
// connection, the channel's profile and index tables, and GOP requests whose answers become
// stDef_GopBuf records in the list the requester names.
//
// The recorder serves GOPs by their number in the index it built last on the connection, over
// at most 8 hours. A longer range is loaded window by window (each window's recorded periods
// within 8 hours) into one table; a GOP request into another window first has the recorder
// build that window's index again. A playback connection that dropped connects again at the
// next request, and builds the index of the window asked for again on the new connection.
class CPlaybackSource
{
public:
    static constexpr int vs_nKinds = 4; // 0 none, 1 video, 2 audio, 3 text
    static constexpr uint32_t vs_nNoRecording = 0xFFFFFFFF;
    static constexpr int vs_nProbeTries = 20;
    static constexpr int vs_nProbeWaitMs = 1000;
    static constexpr int vs_nPeriodsWaitMs = 5000;
    static constexpr int vs_nWindowWaitSec = 10;
    // Attempts of the workers to connect again after a drop are at least this far apart.
    static constexpr uint64_t vs_nReconnectGapMs = 1000;
    static constexpr int vs_nConnectTimeOutMs = 30000;
    static constexpr uint64_t vs_nFrameTail = 3000;
    static constexpr int vs_nTextProfileSize = 33;

    // Play direction as the data callback reads it: 1 forward, 0 reverse, other: any.
    enum emDef_PlayState : int
    {
        emDef_Reverse = 0,
        emDef_Forward = 1,
    };

    // Where the recorder is.
    struct stDef_CamInfo
    {
        std::string sHost;
        int nPort = 0;
        int nChannel = 0;
        std::string sUser;
        std::string sPass;
    };

    enum emDef_ProfileValue : int
    {
        emDef_VFirstTime = 0,
        emDef_VLastTime,
        emDef_VCodec,
        emDef_VSecond,
        emDef_VWidth,
        emDef_VHeight,
        emDef_AFirstTime,
        emDef_ALastTime,
        emDef_ACodec,
        emDef_ASecond,
        emDef_AFormat,
        emDef_ARate, // product of the two factors and the format value
        emDef_TFirstTime,
        emDef_TLastTime,
    };

    CPlaybackSource();
    ~CPlaybackSource();
    CPlaybackSource(const CPlaybackSource &) = delete;
    CPlaybackSource &operator=(const CPlaybackSource &) = delete;

    // Kind 1 playback, 2 export. pl_pPlayState is the controller's play state (null: export).
    void m_S_Open(CEnvObj *pl_pEnv, const stDef_CamInfo &vl_cam, const std::atomic<int> *pl_pPlayState, int vl_nKind,
                  void *pl_pOwner, CRPBProc::StateCallback pl_fnNotify);
    void m_S_RequestIndex(const RPBDef::st_PB_SearchInfo *pl_pSearch, bool vl_bExport);
    // Asks for GOPs of kind 1 or 2 into the list; false (nothing sent) without numbers.
    bool m_F_b_RequestGOP(int vl_nKind, const std::vector<uint32_t> &vl_vGops, CPtrListCS *pl_pTarget);
    // Until the kind's data is complete (true), the socket is invalid, the flag turns false
    // or the seconds pass.
    bool m_F_b_Wait(int vl_nKind, const std::atomic<bool> *pl_pContinue, int vl_nSeconds);
    void m_S_Close();
    // Forgets every outstanding request into the list, so that late answers no longer reach
    // it; the list may go afterwards.
    void m_S_ReleaseTarget(CPtrListCS *pl_pTarget);

    // The entry of the kind's index at or before the time, searching after from; -1 without
    // an index.
    int64_t m_F_n_FindGOP(uint64_t vl_nTime, int vl_nKind, int64_t vl_nFrom) const;
    int64_t m_F_n_GetIndexCount(int vl_nKind) const;
    uint64_t m_F_n_GetIndexTime(int vl_nKind, int64_t vl_nNumber) const;
    uint64_t m_F_n_GetIndexProfile(int vl_nKind, int64_t vl_nNumber) const;
    int64_t m_F_n_GetProfileCount(int vl_nKind) const;
    uint64_t m_F_n_GetProfileValue(int vl_nSelector, int64_t vl_nNumber) const;
    QString m_F_p_GetCamNameByProfile(int64_t vl_nNumber) const;
    // The recorder answered that it holds no recording for the request.
    bool m_F_b_NoRecording() const;

    // The connection's answer sink.
    static void s_S_OnData(void *pl_pCtx, const BYTE *pl_pData, uint32_t vl_nLen, int vl_nNumber, int vl_nKind);
    void m_S_OnData(const BYTE *pl_pData, uint32_t vl_nLen, int vl_nNumber, int vl_nKind);

    CRPBProc *m_F_p_GetProc() const { return vm_pProc; }
    // Told every connection state after the owner's callback: lost (a drop of a connection
    // that was up) or back (data arriving again).
    using LostHook = std::function<void(bool vl_bLost)>;
    void m_S_SetLostHook(LostHook vl_fn) { vm_fnLost = std::move(vl_fn); }
    // A drop was seen and no request has connected again since.
    bool m_F_b_Lost() const { return vm_bLost.load(); }
    // The next request tries to connect at once: it comes from the user (a seek, play or step),
    // not from a worker that keeps asking.
    void m_S_AllowReconnect();
    // Index windows of the loaded range (one unless the range is longer than the recorder
    // serves at once).
    int m_F_n_WindowCount() const { return int(vm_vWindows.size()); }
    // The controller's play state for a source driven without a connection.
    void m_S_SetPlayState(const std::atomic<int> *pl_pState) { vm_pPlayState = pl_pState; }

private:
    struct stDef_Table
    {
        CMemManage mem;
        int64_t nCount = -1; // entries held in full; -1 none received
        uint32_t nRawCount = 0;
    };
    // One index request of the loaded range, and where its entries lie in the merged tables.
    struct stDef_Window
    {
        RPBDef::st_PB_SearchInfo q;
        uint32_t nGopBase[vs_nKinds] = {};  // merged number of its first kept entry
        uint32_t nGopCount[vs_nKinds] = {}; // entries kept
        uint32_t nGopSkip[vs_nKinds] = {};  // leading entries an earlier window holds already
    };

    // The index windows of a query over a range the recorder would refuse: its recorded
    // periods, grouped into spans it serves; empty when the range holds none.
    std::vector<RPBDef::st_PB_SearchInfo> m_F_v_SplitToRecordings(const RPBDef::st_PB_SearchInfo &vl_q);
    // Loads several windows one after the other into the merged tables.
    void m_S_LoadWindows(const std::vector<RPBDef::st_PB_SearchInfo> &vl_vWindows);
    // Has the recorder build window w's index on the connection; false when it did not.
    bool m_F_b_ServeWindow(int vl_nWindow);
    // Sends an index request whose tables only count (staged), and waits for them.
    bool m_F_b_RequestStaged(const RPBDef::st_PB_SearchInfo &vl_q);
    // A playback connection that dropped: threads started again, the next request connects.
    bool m_F_b_Reconnect();
    int m_F_n_WindowOf(int vl_nKind, uint32_t vl_nGop) const;
    static void s_S_OnState(void *pl_pCtx, int vl_nKind, int vl_nState);

    static int s_F_n_ProfileSize(int vl_nKind);
    const BYTE *m_F_p_IndexEntry(int vl_nKind, int64_t vl_nNumber) const;
    const BYTE *m_F_p_ProfileEntry(int vl_nKind, int64_t vl_nNumber) const;
    bool m_F_b_Complete(int vl_nKind) const;
    void m_S_ClearTables();

    CEnvObj *vm_pEnv = nullptr;
    const std::atomic<int> *vm_pPlayState = nullptr;
    std::mutex vm_mxTarget; // held while an answer goes into a target list
    std::atomic<CPtrListCS *> vm_pTarget[vs_nKinds] = {};
    std::atomic<uint32_t> vm_nLastGop[vs_nKinds] = {};
    mutable std::mutex vm_mxTables;
    stDef_Table vm_profile[vs_nKinds];
    stDef_Table vm_index[vs_nKinds];
    std::mutex vm_mxWait;
    std::condition_variable vm_cvWait;
    CRPBProc *vm_pProc = nullptr;

    // connection
    stDef_CamInfo vm_cam;
    int vm_nKind = 0;
    void *vm_pOwner = nullptr;
    CRPBProc::StateCallback vm_fnNotify = nullptr;
    LostHook vm_fnLost;
    std::atomic<int> vm_nLastState{0};
    std::atomic<bool> vm_bLost{false};
    std::atomic<bool> vm_bClosing{false};
    uint64_t vm_nLastReconnect = 0;

    // windows: fixed once loaded; the served one changes on the receive thread with the tables
    std::recursive_mutex vm_mxRequest; // one request (with its window change) at a time
    std::vector<stDef_Window> vm_vWindows;
    std::atomic<int> vm_nServed{-1};
    std::atomic<int> vm_nStagedFor{-1}; // window whose tables are awaited, -1 none
    std::atomic<bool> vm_bStaging{false};
    std::atomic<unsigned> vm_nStaged{0}; // bits: profile 1, 2, index 1, 2; 16 no recording
    stDef_Table vm_stage[2][vs_nKinds]; // profile, index of the window loaded last
};
