#pragma once

#include "browser/remoteplayback/CPlaybackSource.h"

#include "platform/WinTypes.h"
#include "search/Kvl_SmartSearch.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The search library's calls that the playback library makes, behind an interface so that
// the library is reached at run time (it carries the recorder's environment build, which a
// browser process must not load beside its own) and tests can stand in for it.
class ISearchCalls
{
public:
    virtual ~ISearchCalls() = default;
    virtual int gLib_F_n_GetCamID(void *pl_pDlg) = 0;
    virtual std::vector<int64_t> gLib_F_p_GetTimeArray(void *pl_pDlg) = 0;
    virtual bool gLib_F_b_SequentialSearchDetail(void *pl_pDlg) = 0;
    virtual void gLib_S_SetPicture(void *pl_pDlg, int vl_nSlot, uint64_t vl_nTime, BITMAPINFOHEADER *pl_pBmi,
                                   unsigned char *pl_pPic) = 0;
    virtual bool gLib_F_b_Detect(void *pl_pDlg, unsigned char *pl_pPic, BITMAPINFOHEADER vl_bmi, uint64_t vl_nTime) = 0;
    virtual void gLib_S_Pause(void *pl_pDlg) = 0;
    virtual void gLib_S_Stop(void *pl_pDlg) = 0;
    virtual int gLib_F_n_GetIntervalTime(void *pl_pDlg) = 0;
    // The modal sequential search of one camera's range: the chosen time, 0 without one.
    virtual uint64_t gLib_F_n_SequentialSearch(CEnvObj *, int, uint64_t, uint64_t, void *, PFN_SearchCallback,
                                               TIME_ZONE_INFORMATION *)
    {
        return 0;
    }
};

// The calls bound to the search library's exported functions, looked up by name in a
// loaded shared library.
class CSmartSearchCalls final : public ISearchCalls
{
public:
    ~CSmartSearchCalls() override;
    // Loads the library and finds every function; false (and nothing bound) when one is missing.
    bool m_F_b_Load(const std::string &vl_sPath);
    bool m_F_b_Loaded() const { return vm_pLib != nullptr; }

    int gLib_F_n_GetCamID(void *pl_pDlg) override;
    std::vector<int64_t> gLib_F_p_GetTimeArray(void *pl_pDlg) override;
    bool gLib_F_b_SequentialSearchDetail(void *pl_pDlg) override;
    void gLib_S_SetPicture(void *pl_pDlg, int vl_nSlot, uint64_t vl_nTime, BITMAPINFOHEADER *pl_pBmi,
                           unsigned char *pl_pPic) override;
    bool gLib_F_b_Detect(void *pl_pDlg, unsigned char *pl_pPic, BITMAPINFOHEADER vl_bmi, uint64_t vl_nTime) override;
    void gLib_S_Pause(void *pl_pDlg) override;
    void gLib_S_Stop(void *pl_pDlg) override;
    int gLib_F_n_GetIntervalTime(void *pl_pDlg) override;
    uint64_t gLib_F_n_SequentialSearch(CEnvObj *pl_pEnv, int vl_nCamID, uint64_t vl_nStart, uint64_t vl_nEnd,
                                       void *pl_pContext, PFN_SearchCallback pl_fnCallback,
                                       TIME_ZONE_INFORMATION *pl_pZone) override;

private:
    void *vm_pLib = nullptr;
    int (*vm_fnCamID)(void *) = nullptr;
    std::vector<int64_t> *(*vm_fnTimes)(void *) = nullptr;
    bool (*vm_fnDetail)(void *) = nullptr;
    void (*vm_fnSetPicture)(void *, int, uint64_t, BITMAPINFOHEADER *, unsigned char *) = nullptr;
    bool (*vm_fnDetect)(void *, unsigned char *, BITMAPINFOHEADER, uint64_t) = nullptr;
    void (*vm_fnPause)(void *) = nullptr;
    void (*vm_fnStop)(void *) = nullptr;
    int (*vm_fnInterval)(void *) = nullptr;
    PFN_gLib_F_n_SequentialSearch vm_fnSequential = nullptr;
};

// One motion search as the caller keeps it: continuing with the same record skips the
// frames up to the last examined one.
struct stDef_MotionSearch
{
    int nChannel = 0;
    void *pDlg = nullptr;
    bool bStepFirst = false;
    uint64_t nStartTime = 0;
    std::atomic<uint64_t> nLastFrameTime{0};
    std::atomic<uint64_t> nFoundTime{0};
};

// A motion search over one channel's source: the search times, the GOPs that hold them
// fetched a few ahead, and each frame at a search time handed to the detector once.
class CMotionSearchRun
{
public:
    static constexpr int vs_nAhead = 3;
    static constexpr int vs_nWaitSec = 5;

    enum emDef_Result : int
    {
        emDef_Going = 0,
        emDef_Found = 1,
        emDef_Stopped = 2,
    };

    CMotionSearchRun(ISearchCalls &vl_lib, stDef_MotionSearch &vl_search, CPlaybackSource &vl_src, uint64_t vl_nRangeEnd,
                     BYTE *pl_pPicture, BITMAPINFOHEADER *pl_pBmi);
    ~CMotionSearchRun();
    CMotionSearchRun(const CMotionSearchRun &) = delete;
    CMotionSearchRun &operator=(const CMotionSearchRun &) = delete;

    // start + I, start + 2I, ... below the range end and after the last examined frame,
    // then the range end.
    static std::vector<uint64_t> s_F_v_SearchTimes(uint64_t vl_nStart, int vl_nInterval, uint64_t vl_nRangeEnd,
                                                   uint64_t vl_nLastExamined);
    // Keeps up to three GOPs of the coming search times buffered.
    void m_S_Fetch();
    // One detection pass: Found after gLib_S_Pause, Stopped after gLib_S_Stop.
    int m_F_n_DetectPass();
    // Fetch and detect until found, stopped or the flag turns false.
    int m_F_n_Run(const std::atomic<bool> *pl_pKeep);

private:
    ISearchCalls &vm_lib;
    stDef_MotionSearch &vm_search;
    CPlaybackSource &vm_src;
    uint64_t vm_nRangeEnd;
    std::vector<uint64_t> vm_vTimes;
    size_t vm_nNext = 0;
    size_t vm_nFetchNext = 0;
    bool vm_bEnded = false;
    CPtrListCS vm_lstGop;
    stDef_DecodeState vm_st;
};

// Pictures for the sequential search dialog from the channels of a playback set.
class CPlaybackSearch
{
public:
    static constexpr int vs_nWaitSec = 5;

    struct stDef_Channel
    {
        int nRecorderChannel = -1;
        CPlaybackSource *pSource = nullptr;
    };

    // Fills the dialog's slots (or its detail span) from the first channel that plays the
    // dialog's camera. Nothing happens when no channel does.
    static void s_S_GetSequentialSeachGOP(ISearchCalls &vl_lib, void *pl_pDlg, const std::vector<stDef_Channel> &vl_vChannels,
                                          int vl_nWaitSec = vs_nWaitSec);
    // The YV12 picture header the dialog expects, for a picture of the given size.
    static void s_S_FillYV12Header(BITMAPINFOHEADER &vl_bmi, int vl_nWidth, int vl_nHeight);
};
