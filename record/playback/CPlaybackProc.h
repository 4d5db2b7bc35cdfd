#pragma once

#include "record/playback/stDef_Playback.h"

#include "base/CPtrListCS.h"
#include "base/CStdThread.h"

#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>

class CEnvObj;
class CPlaybackDecVideo;
class CReadObj;
class CRenderObj_A;
class CRenderObj_V;

// Plays the recordings of up to 16 channels side by side on one clock. Per slot a reader,
// a frame queue and a renderer per track; a read thread fills the queues ahead of the
// clock, a render thread shows the due frames and a clock thread moves the play time.
// The owner's calls stop the three threads before they change any state, so apart from
// the queues (each locks itself) the state is used by one thread at a time.
class CPlaybackProc
{
public:
    static constexpr int vs_nSlots = 16;
    static constexpr uint64_t vs_nReadableLagMs = 3000;
    static constexpr int64_t vs_nQueueMax = 30;
    static constexpr int64_t vs_nReadyLow = 3;
    static constexpr int64_t vs_nReadyHigh = 10;
    static constexpr uint64_t vs_nFillV = 33;
    static constexpr uint64_t vs_nFillA = 40;
    static constexpr uint64_t vs_nGapMs = 2000;
    static constexpr int vs_nSyncLimitS = 30;
    static constexpr int vs_nStopWaitMs = 3000;

    struct stDef_Init
    {
        uint32_t nSlot = 0;
        uint32_t nCh = 0;      // above 63 empties the slot
        uint32_t nStreamV = 0; // 0 main, 1 sub
        uint32_t nStreamA = 0; // 0 reads the audio track
        CPlaybackDecVideo *pPicture = nullptr;
        const QStringList *pFolders = nullptr;
    };

    explicit CPlaybackProc(CEnvObj *pl_pEnv);
    virtual ~CPlaybackProc();
    CPlaybackProc(const CPlaybackProc &) = delete;
    CPlaybackProc &operator=(const CPlaybackProc &) = delete;

    void m_S_Init(stDef_Init vl_init);
    void m_S_Close();
    void m_S_Stop() { m_S_Close(); }
    void m_S_CleanPlaybackCh(int vl_nSlot);
    void m_S_CleanQueue(int vl_nSlot);
    void m_S_Play(double vl_dSpeed);
    void m_S_PlayR(double vl_dSpeed);
    void m_S_Pause();
    void m_S_Seek(uint64_t vl_nTm, int vl_nSlot, int vl_nWaitS);
    void m_S_Pre(int vl_nWaitS);
    void m_S_Next(int vl_nWaitS);

    uint64_t m_F_n_GetPlayTime() const { return vm_nPlayTm; }
    int m_F_n_GetPlayStatus() const { return vm_nStatus; }
    double m_F_d_GetPlaySpeed() const { return vm_dSpeed; }
    int m_F_n_GetPlayNum() const { return vm_nPlayNum; }

    bool m_F_b_HasReader(int vl_nSlot) const;
    CRenderObj_A *m_F_p_GetRenderA(int vl_nSlot) const;

protected:
    // Called on the read thread (or the owner's) for every node queued; track 0 video, 1 audio.
    virtual void m_S_OnQueued(int vl_nSlot, int vl_nTrack, const stDef_FrameNode &vl_node);
    // Called for every key-frame fetch: the key-frame time asked for.
    virtual void m_S_OnKeyFetch(int vl_nSlot, uint64_t vl_nKeyTm);

private:
    struct stDef_Slot;
    struct stDef_RenderPool;

    void m_S_CreateThread();
    void m_S_StopThread();
    void m_S_Start(double vl_dSpeed, int vl_nDir);
    void m_S_Sync(int vl_nSlot, int vl_nLimitS);
    void m_S_MarkPictures(int vl_nSlot);
    bool m_F_b_ReadVToPlayTimeOK(int vl_nSlot);
    bool m_F_b_ReadAllFrameV(uint64_t vl_nLimit);
    bool m_F_b_ReadAllFrameA(uint64_t vl_nLimit);
    bool m_F_b_ReadAllFrame(int vl_nTrack, uint64_t vl_nLimit);
    bool m_F_b_ReadOne(int vl_nSlot, int vl_nTrack);
    void m_S_ReadKeyFrame(uint64_t vl_nLimit);
    void m_S_FetchKeyFrame(int vl_nSlot, uint64_t vl_nKeyTm, bool vl_bForward);
    void m_S_ReadKeyFrameToNextFrameTm();
    void m_S_Queue(int vl_nSlot, int vl_nTrack, stDef_FrameNode *pl_pNode);
    void m_S_ClearQueue(CPtrListCS &vl_queue);
    stDef_FrameNode *m_F_p_Tail(int vl_nSlot, int vl_nTrack);
    void m_S_SetNoPicture(int vl_nSlot, bool vl_bSetTime);
    bool m_F_b_Stopping() const;
    int m_F_n_SingleSlot() const;
    stDef_FrameNode *m_F_p_ReadAfter(int vl_nSlot, uint64_t &vl_nSearched);
    void m_S_Wait(int vl_nSlot, int vl_nWaitS, bool vl_bForward);

    static unsigned long s_F_n_ThreadRead(void *pl_pArg);
    static unsigned long s_F_n_ThreadRender(void *pl_pArg);
    static unsigned long s_F_n_ThreadCalcTm(void *pl_pArg);

    std::atomic<int> vm_nPlayNum{0};
    std::atomic<int> vm_nStatus{0};
    int vm_nLastDir = 0;
    std::atomic<uint64_t> vm_nPlayTm{0};
    std::atomic<double> vm_dSpeed{1.0};
    std::unique_ptr<stDef_Slot> vm_slot[vs_nSlots];
    uint64_t vm_nKeyTm = 0;
    int vm_nRefillSlot = -1;
    CEnvObj *vm_pEnv;
    CStdThread vm_thRead, vm_thRender, vm_thCalc;
    std::unique_ptr<stDef_RenderPool> vm_pRenderPool; // made and used by the render thread

    // Per start of the threads.
    bool vm_bCatchUpDone = false;
    bool vm_bClockStarted = false;
    bool vm_bClockWaiting = false;
    uint64_t vm_nClockLast = 0;
    uint64_t vm_nWaitStart = 0;
};
