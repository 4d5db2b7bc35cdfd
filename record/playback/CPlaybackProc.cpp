/*
 * Plays recordings in several slots against one shared clock, vm_nPlayTm. The read thread fills a
 * queue of frame nodes per slot and track, the render thread shows what is due at the clock's
 * time, and the clock thread advances that time only while the slots report enough queued data.
 * Forward play up to normal speed reads every frame; faster or reverse play queues one frame per
 * time step. Stretches without a recording are filled with filler nodes, so queues and clock keep
 * moving. Public operations stop the three threads first, then work on slots, queues and positions
 * from the caller's thread.
 */
#include "record/playback/CPlaybackProc.h"

#include "record/playback/CReadObj.h"
#include "record/playback/CRenderObj_A.h"
#include "record/playback/CRenderObj_V.h"

#include "record/CRecordFile.h"

#include "base/CSFunc.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CPlaybackDecVideo.h"
#include "global/shm/CShmSystem.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    constexpr int kTrackV = 0, kTrackA = 1;
    constexpr int kMaxCh = 63;
    constexpr uint64_t kDay = 86400000ULL;

    uint64_t Monotonic()
    {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
    }

    void SleepMs(int n) { std::this_thread::sleep_for(std::chrono::milliseconds(n)); }

    // The last millisecond of the UTC day before the one that holds t.
    uint64_t LastMsOfDayBefore(uint64_t t)
    {
        const uint64_t nDay = t / kDay * kDay;
        return nDay ? nDay - 1 : 0;
    }

    // Recorded time covered in vl_nMs of real time, cut to whole milliseconds; it can be 0, which
    // callers have to handle.
    uint64_t Step(double vl_dSpeed, uint64_t vl_nMs) { return uint64_t(vl_dSpeed * double(vl_nMs)); }
}

// What one slot needs to play, with index kTrackV or kTrackA in the arrays. The renderers hold the
// address of their queue, so they are declared after the queues and therefore destroyed before
// them. A queue holds plain pointers and must be emptied through m_S_ClearQueue.
struct CPlaybackProc::stDef_Slot
{
    std::unique_ptr<CReadObj> pReader[2];
    std::unique_ptr<stDef_ReadPos> pPos[2];
    CPtrListCS queue[2];
    std::unique_ptr<CRenderObj_V> pRenderV;
    std::unique_ptr<CRenderObj_A> pRenderA;
    // Set while reading and tested by the clock thread, hence atomic. False holds the clock for
    // all slots.
    std::atomic<bool> bReady[2] = {false, false};
    // Borrowed from the caller of m_S_Init and never deleted here.
    CPlaybackDecVideo *pPicture = nullptr;
    // Result of the last render in m_S_Sync, kept for m_S_MarkPictures.
    bool bReached = false;
};

// Runs one render pass's slots side by side: the slots' renderers share nothing, and one
// thread alone cannot decode 16 large streams in real time. The pass returns only when
// every slot is done, so each renderer is still used by one thread at a time.
struct CPlaybackProc::stDef_RenderPool
{
    // The threads start in the constructor's body, when all members exist; started by the
    // initialiser of vm_workers, they could touch the lock before it is built.
    explicit stDef_RenderPool(unsigned vl_nHelpers)
    {
        for (unsigned i = 0; i < vl_nHelpers; ++i)
            vm_workers.emplace_back([this] { m_S_Loop(); });
    }
    ~stDef_RenderPool()
    {
        {
            std::lock_guard<std::mutex> l(vm_lock);
            vm_bQuit = true;
        }
        vm_cv.notify_all();
        for (auto &t : vm_workers)
            t.join();
    }

    // Publishes the job under the lock and works on it as well, so with no helpers the caller does
    // everything. The job is held by pointer, which is sound because this returns only after every
    // helper has checked in.
    void m_S_Run(int vl_nCount, const std::function<void(int)> &vl_fn)
    {
        {
            std::lock_guard<std::mutex> l(vm_lock);
            vm_pJob = &vl_fn;
            vm_nCount = vl_nCount;
            vm_nNext = 0;
            // Every helper is counted, even one that will find no index left. Otherwise a late
            // helper could still be reading the job after this pass has returned.
            vm_nBusy = int(vm_workers.size());
            ++vm_nGen;
        }
        vm_cv.notify_all();
        m_S_Work();
        std::unique_lock<std::mutex> l(vm_lock);
        vm_cvDone.wait(l, [this] { return vm_nBusy == 0; });
        vm_pJob = nullptr;
    }

private:
    void m_S_Work()
    {
        // The atomic counter hands out each index once. With a count of 16 and four threads, 0 to
        // 15 are worked on, each thread draws one number too high and stops, and the counter ends
        // at 20.
        for (int i; (i = vm_nNext.fetch_add(1)) < vm_nCount;)
            (*vm_pJob)(i);
    }
    void m_S_Loop()
    {
        // The generation number tells a new pass from a spurious wake-up and from the pass just
        // finished. No pass can be missed, because the next one cannot begin before this helper
        // has reported.
        uint64_t nSeen = 0;
        for (;;)
        {
            {
                std::unique_lock<std::mutex> l(vm_lock);
                vm_cv.wait(l, [&] { return vm_bQuit || vm_nGen != nSeen; });
                if (vm_bQuit)
                    return;
                nSeen = vm_nGen;
            }
            m_S_Work();
            std::lock_guard<std::mutex> l(vm_lock);
            if (--vm_nBusy == 0)
                vm_cvDone.notify_one();
        }
    }

    std::vector<std::thread> vm_workers;
    std::mutex vm_lock;
    std::condition_variable vm_cv, vm_cvDone;
    const std::function<void(int)> *vm_pJob = nullptr;
    std::atomic<int> vm_nNext{0};
    int vm_nCount = 0;
    int vm_nBusy = 0;
    uint64_t vm_nGen = 0;
    bool vm_bQuit = false;
};

CPlaybackProc::CPlaybackProc(CEnvObj *pl_pEnv) : vm_pEnv(pl_pEnv)
{
    for (auto &s : vm_slot)
        s = std::make_unique<stDef_Slot>();
}

CPlaybackProc::~CPlaybackProc()
{
    // The render thread uses the pool, so it has to be stopped before the pool is destroyed.
    m_S_Close();
    vm_pRenderPool.reset();
}

void CPlaybackProc::m_S_OnQueued(int, int, const stDef_FrameNode &) {}
void CPlaybackProc::m_S_OnKeyFetch(int, uint64_t) {}

bool CPlaybackProc::m_F_b_HasReader(int vl_nSlot) const
{
    return vl_nSlot >= 0 && vl_nSlot < vs_nSlots && vm_slot[vl_nSlot]->pReader[kTrackV] != nullptr;
}

CRenderObj_A *CPlaybackProc::m_F_p_GetRenderA(int vl_nSlot) const
{
    return vl_nSlot >= 0 && vl_nSlot < vs_nSlots ? vm_slot[vl_nSlot]->pRenderA.get() : nullptr;
}

// ---- threads ----

void CPlaybackProc::m_S_StopThread()
{
    // All three flags are set before the first wait, so the threads wind down at the same time
    // instead of one after another.
    vm_thRead.m_S_SetStopFlag();
    vm_thRender.m_S_SetStopFlag();
    vm_thCalc.m_S_SetStopFlag();
    vm_thRead.m_F_n_CloseThread(vs_nStopWaitMs);
    vm_thRender.m_F_n_CloseThread(vs_nStopWaitMs);
    vm_thCalc.m_F_n_CloseThread(vs_nStopWaitMs);
}

void CPlaybackProc::m_S_CreateThread()
{
    m_S_StopThread();
    // This state belongs to one run and is reset while no thread is running, so the new threads
    // start from it without a race.
    vm_bCatchUpDone = false;
    vm_bClockStarted = false;
    vm_bClockWaiting = false;
    vm_thRead.m_F_n_CreaetThread(&CPlaybackProc::s_F_n_ThreadRead, this);
    vm_thRender.m_F_n_CreaetThread(&CPlaybackProc::s_F_n_ThreadRender, this);
    vm_thCalc.m_F_n_CreaetThread(&CPlaybackProc::s_F_n_ThreadCalcTm, this);
}

bool CPlaybackProc::m_F_b_Stopping() const
{
    // The read thread's flag can stand for all three, since m_S_StopThread sets it first.
    return vm_thRead.m_F_b_GetStopFlag();
}

// ---- slots ----

void CPlaybackProc::m_S_ClearQueue(CPtrListCS &vl_queue)
{
    while (auto *p = static_cast<stDef_FrameNode *>(vl_queue.m_F_p_RemoveHead()))
        delete p;
}

// Position and queue are cleared together: the position continues behind the last queued frame, so
// resetting just one would repeat or lose frames.
void CPlaybackProc::m_S_CleanQueue(int vl_nSlot)
{
    if (vl_nSlot < 0 || vl_nSlot >= vs_nSlots)
        return;
    stDef_Slot &s = *vm_slot[vl_nSlot];
    for (int k = 0; k < 2; ++k)
    {
        if (s.pPos[k])
            s.pPos[k]->m_S_Reset();
        m_S_ClearQueue(s.queue[k]);
        s.bReady[k] = false;
    }
}

// Empties the slot completely. Positions are freed too, so whoever sets the slot up again must
// create them before reading.
void CPlaybackProc::m_S_CleanPlaybackCh(int vl_nSlot)
{
    if (vl_nSlot < 0 || vl_nSlot >= vs_nSlots)
        return;
    stDef_Slot &s = *vm_slot[vl_nSlot];
    m_S_CleanQueue(vl_nSlot);
    s.pReader[kTrackV].reset();
    s.pReader[kTrackA].reset();
    s.pRenderV.reset(); // resets its picture
    s.pRenderA.reset(); // closes its sound output
    s.pPos[kTrackV].reset();
    s.pPos[kTrackA].reset();
}

void CPlaybackProc::m_S_Close()
{
    m_S_StopThread();
    for (int i = 0; i < vs_nSlots; ++i)
        m_S_CleanPlaybackCh(i);
    vm_nPlayNum = 0;
    vm_nStatus = 0;
}

// Assigns a channel to a slot, or empties it when the channel number is above the highest one or
// not permitted. A slot that already plays the same source into the same picture keeps its
// readers, queues and position. Playback stays stopped afterwards, and vm_nPlayNum is counted anew
// from the slots that have a video reader.
void CPlaybackProc::m_S_Init(stDef_Init vl_init)
{
    m_S_StopThread();
    vm_nStatus = 0;
    if (vl_init.nSlot >= uint32_t(vs_nSlots))
        return;
    const int nSlot = int(vl_init.nSlot);
    stDef_Slot &s = *vm_slot[nSlot];
    if (vl_init.pPicture)
        vl_init.pPicture->m_S_ResetBuf();
    for (auto &p : s.pPos)
        if (!p)
            p = std::make_unique<stDef_ReadPos>();

    const QString sPermit = vm_pEnv ? vm_pEnv->m_F_s_GetPlaybackPermission() : QString();
    if (vl_init.nCh > uint32_t(kMaxCh))
        m_S_CleanPlaybackCh(nSlot);
    else if (int(vl_init.nCh) >= sPermit.size() || sPermit.at(int(vl_init.nCh)) != QLatin1Char('1'))
    {
        m_S_CleanPlaybackCh(nSlot);
        if (vl_init.pPicture)
            vl_init.pPicture->m_S_SetPreviewError(true);
    }
    else
    {
        const QStringList folders = vl_init.pFolders ? *vl_init.pFolders : QStringList();
        CReadObj *pV = s.pReader[kTrackV].get();
        CReadObj *pA = s.pReader[kTrackA].get();
        // The new folder list is passed through a temporary reader, so that both lists compared
        // have gone through the same constructor.
        const bool bOther = (pV && (pV->m_F_n_GetChannel() != int(vl_init.nCh) ||
                                    pV->m_F_n_GetStream() != int(vl_init.nStreamV) || CReadObj_V(0, 0, folders).m_F_lst_GetFolders() != pV->m_F_lst_GetFolders())) ||
                            (pA && pA->m_F_n_GetStream() != int(vl_init.nStreamA)) ||
                            (s.pRenderV && s.pRenderV->m_F_p_GetPicture() != vl_init.pPicture);
        if (bOther)
        {
            m_S_CleanPlaybackCh(nSlot);
            // Cleaning the slot freed the positions, and m_F_b_ReadOne uses them without a check.
            for (auto &p : s.pPos)
                p = std::make_unique<stDef_ReadPos>();
        }
        if (!s.pReader[kTrackV])
        {
            s.pReader[kTrackV] = std::make_unique<CReadObj_V>(int(vl_init.nCh), int(vl_init.nStreamV), folders);
            s.pReader[kTrackV]->m_S_SetIndexFile(CRecordFile::s_F_s_IndexFileName(false, vl_init.nStreamV == 1 ? 1 : 0),
                                                 nsRecord::vs_nProfileSize_V);
        }
        // Only audio stream 0 gets a reader. Without one, the clock does not wait for audio in
        // this slot.
        if (!s.pReader[kTrackA] && vl_init.nStreamA == 0)
        {
            s.pReader[kTrackA] = std::make_unique<CReadObj_A>(int(vl_init.nCh), int(vl_init.nStreamA), folders);
            s.pReader[kTrackA]->m_S_SetIndexFile(CRecordFile::s_F_s_IndexFileName(true, 0), nsRecord::vs_nProfileSize_A);
        }
        CShmSystem *pShm = vm_pEnv ? vm_pEnv->m_F_p_GetShmSystem(false) : nullptr;
        stDef_SystemInfo *pSys = pShm ? pShm->m_F_p_GetData() : nullptr;
        if (!s.pRenderV)
            s.pRenderV = std::make_unique<CRenderObj_V>(&s.queue[kTrackV], vm_pEnv, pSys, vl_init.nSlot, vl_init.pPicture);
        if (!s.pRenderA)
            s.pRenderA = std::make_unique<CRenderObj_A>(&s.queue[kTrackA], vm_pEnv, pSys, vl_init.nSlot);
        s.pPicture = vl_init.pPicture;
    }
    int n = 0;
    for (const auto &p : vm_slot)
        n += p->pReader[kTrackV] ? 1 : 0;
    vm_nPlayNum = n;
}

// ---- queues ----

stDef_FrameNode *CPlaybackProc::m_F_p_Tail(int vl_nSlot, int vl_nTrack)
{
    return static_cast<stDef_FrameNode *>(vm_slot[vl_nSlot]->queue[vl_nTrack].m_F_p_GetTail());
}

// Takes ownership of the node in every case, so callers must read what they need from it
// beforehand.
void CPlaybackProc::m_S_Queue(int vl_nSlot, int vl_nTrack, stDef_FrameNode *pl_pNode)
{
    // Called before the node is added, because a node the queue refuses is deleted.
    m_S_OnQueued(vl_nSlot, vl_nTrack, *pl_pNode);
    if (!vm_slot[vl_nSlot]->queue[vl_nTrack].m_F_n_AddTail(pl_pNode))
        delete pl_pNode;
}

void CPlaybackProc::m_S_SetNoPicture(int vl_nSlot, bool vl_bSetTime)
{
    stDef_Slot &s = *vm_slot[vl_nSlot];
    // The renderer is the test for a slot in use: m_S_CleanPlaybackCh leaves pPicture at its old
    // value, so the pointer alone proves nothing.
    if (!s.pRenderV || !s.pPicture || !s.pPicture->m_F_p_GetWriteData())
        return;
    s.pPicture->m_F_p_GetWriteData()->byNotCurrent = 1;
    if (vl_bSetTime)
        s.pPicture->m_F_p_GetWriteData()->nTm = vm_nPlayTm.load();
}

// ---- starting, seeking ----

void CPlaybackProc::m_S_Play(double vl_dSpeed)
{
    m_S_Start(vl_dSpeed, 1);
}

void CPlaybackProc::m_S_PlayR(double vl_dSpeed)
{
    m_S_Start(vl_dSpeed, 2);
}

void CPlaybackProc::m_S_Pause()
{
    m_S_StopThread();
    vm_nStatus = 0;
}

// Starts play in direction 1 (forward) or 2 (reverse). With the same direction and speed, queues
// and positions are kept and play goes on where it paused. A change empties them, because queued
// nodes are ordered and spaced for the old mode, and fetches the current picture again. Speed 0
// alone does not count as a change.
void CPlaybackProc::m_S_Start(double vl_dSpeed, int vl_nDir)
{
    m_S_StopThread();
    const bool bRestart = vm_nLastDir != vl_nDir || (vl_dSpeed != 0 && vl_dSpeed != vm_dSpeed.load());
    if (bRestart)
    {
        vm_dSpeed = vl_dSpeed;
        vm_nStatus = 0;
        vm_nRefillSlot = -1;
        vm_nKeyTm = 0;
        for (int i = 0; i < vs_nSlots; ++i)
            m_S_CleanQueue(i);
        m_S_Sync(-1, vs_nSyncLimitS);
        m_S_MarkPictures(-1);
        vm_nKeyTm = 0;
    }
    // A key time of 0 means unused, as in forward play up to normal speed. Otherwise an existing
    // value is kept, so resumed play does not queue the same steps twice.
    if (vl_nDir == 1)
        vm_nKeyTm = vm_dSpeed.load() > 1.0 ? (vm_nKeyTm ? vm_nKeyTm : vm_nPlayTm.load()) : 0;
    else if (!vm_nKeyTm)
        vm_nKeyTm = vm_nPlayTm.load();
    vm_nStatus = vl_nDir;
    vm_nLastDir = vl_nDir;
    m_S_CreateThread();
}

// Brings one slot, or all for -1, to the current play time without the threads, alternating
// reading and rendering. A slot is done when its queue reaches the play time and its renderer
// reports success, at the earliest in the second pass. A limit of 0 gives exactly one pass.
void CPlaybackProc::m_S_Sync(int vl_nSlot, int vl_nLimitS)
{
    const uint64_t nEnd = Monotonic() + uint64_t(vl_nLimitS > 0 ? vl_nLimitS : 0) * 1000;
    for (int nPass = 1;; ++nPass)
    {
        bool bDone = true;
        for (int i = 0; i < vs_nSlots; ++i)
        {
            stDef_Slot &s = *vm_slot[i];
            if ((vl_nSlot >= 0 && i != vl_nSlot) || !s.pRenderV)
                continue;
            const bool bQueued = m_F_b_ReadVToPlayTimeOK(i);
            s.bReached = s.pRenderV->m_F_n_Render(vm_nPlayTm, true) != 0;
            if (!bQueued || (nPass >= 2 && !s.bReached) || nPass < 2)
                bDone = false;
        }
        if (bDone || Monotonic() >= nEnd)
            break;
        SleepMs(1);
    }
}

// Flags pictures that do not belong to the play time; it only sets the flag and never clears it. A
// picture passes when the sync reached the time and either the time lies inside the record being
// read or the picture is within the gap limit with a real frame at the queue's head.
void CPlaybackProc::m_S_MarkPictures(int vl_nSlot)
{
    const uint64_t t = vm_nPlayTm;
    for (int i = 0; i < vs_nSlots; ++i)
    {
        stDef_Slot &s = *vm_slot[i];
        if ((vl_nSlot >= 0 && i != vl_nSlot) || !s.pRenderV || !s.pPicture || !s.pPicture->m_F_p_GetWriteData())
            continue;
        CPlaybackDecVideo::stDef_Info *pInfo = s.pPicture->m_F_p_GetWriteData();
        const uint64_t nPicTm = pInfo->nTm;
        const stDef_ReadPos *pPos = s.pPos[kTrackV].get();
        const bool bInRecord = pPos && pPos->nFirstTm <= t && t <= pPos->nLastTm && pPos->nFirstTm && nPicTm;
        auto *pHead = static_cast<stDef_FrameNode *>(s.queue[kTrackV].m_F_p_GetHead());
        const uint64_t nDiff = nPicTm > t ? nPicTm - t : t - nPicTm;
        const bool bNear = nPicTm && nDiff <= vs_nGapMs && pHead && !pHead->m_F_b_IsFiller();
        // A filler shown for the time keeps its mark.
        if (!(s.bReached && (bInRecord || bNear)))
            pInfo->byNotCurrent = 1;
    }
}

// Time 0 keeps the current play time, and a slot number out of range means all slots.
void CPlaybackProc::m_S_Seek(uint64_t vl_nTm, int vl_nSlot, int vl_nWaitS)
{
    m_S_StopThread();
    if (vl_nSlot < -1 || vl_nSlot >= vs_nSlots)
        vl_nSlot = -1;
    // For a single slot the shared key time is kept, since the other slots have queued up to it.
    // The number stored here lets the next read thread catch this slot up.
    vm_nRefillSlot = vl_nSlot;
    vm_nStatus = 0;
    if (vl_nSlot == -1)
        vm_nKeyTm = 0;
    for (int i = 0; i < vs_nSlots; ++i)
        if (vl_nSlot == -1 || i == vl_nSlot)
            m_S_CleanQueue(i);
    if (vl_nTm)
        vm_nPlayTm = vl_nTm;
    m_S_Sync(vl_nSlot, vl_nWaitS);
    m_S_MarkPictures(vl_nSlot);
}

// Queues at most one node per call and returns true once the last queued node is at or past the
// play time. A slot without a reader has nothing to wait for and counts as done.
bool CPlaybackProc::m_F_b_ReadVToPlayTimeOK(int vl_nSlot)
{
    stDef_Slot &s = *vm_slot[vl_nSlot];
    CReadObj *pReader = s.pReader[kTrackV].get();
    stDef_ReadPos *pPos = s.pPos[kTrackV].get();
    const uint64_t t = vm_nPlayTm;
    if (!pReader || !pPos)
        return true;
    if (const stDef_FrameNode *pTail = m_F_p_Tail(vl_nSlot, kTrackV); pTail && pTail->m_F_n_Time() >= t)
        return true;
    if (!pPos->nGopTm)
    {
        pReader->m_F_b_FindAndSeek(t, *pPos);
        // A GOP that starts after the play time, or too long before it, does not show this moment,
        // so a filler is queued instead.
        if (pPos->nGopTm && (pPos->nGopTm + vs_nGapMs < t || pPos->nGopTm > t))
            pPos->nGopTm = 0;
    }
    if (pPos->nGopTm && pPos->nNextOff < pPos->nImgSize)
    {
        stDef_FrameNode *pNode = pReader->m_F_p_ReadNextFrame(*pPos);
        if (pNode && pNode->m_F_n_Time() && !pNode->m_F_b_IsFiller())
        {
            m_S_Queue(vl_nSlot, kTrackV, pNode);
            return false;
        }
        delete pNode;
    }
    // The filler carries the play time itself, so the next call finds the goal reached.
    m_S_Queue(vl_nSlot, kTrackV, stDef_FrameNode::s_F_p_Filler(t));
    return false;
}

// ---- reading ----

bool CPlaybackProc::m_F_b_ReadAllFrameV(uint64_t vl_nLimit)
{
    return m_F_b_ReadAllFrame(kTrackV, vl_nLimit);
}

bool CPlaybackProc::m_F_b_ReadAllFrameA(uint64_t vl_nLimit)
{
    return m_F_b_ReadAllFrame(kTrackA, vl_nLimit);
}

// Visits each slot once and returns whether something was queued, which decides if the read thread
// rests. Nodes at or past vl_nLimit end the reading for now.
bool CPlaybackProc::m_F_b_ReadAllFrame(int vl_nTrack, uint64_t vl_nLimit)
{
    bool bAny = false;
    for (int i = 0; i < vs_nSlots && !m_F_b_Stopping(); ++i)
    {
        stDef_Slot &s = *vm_slot[i];
        if (!s.pReader[vl_nTrack])
            continue;
        // Sound plays only at normal speed; at others its queue is emptied and reported ready, so
        // it cannot hold the clock.
        if (vl_nTrack == kTrackA && vm_dSpeed.load() != 1.0)
        {
            m_S_ClearQueue(s.queue[kTrackA]);
            s.bReady[kTrackA] = true;
            continue;
        }
        const int64_t n = s.queue[vl_nTrack].m_F_n_GetCount();
        if (n > vs_nQueueMax)
        {
            s.bReady[vl_nTrack] = true;
            continue;
        }
        // Between the two marks the flag keeps its value, so the clock does not stop and start
        // with every frame around a single threshold.
        if (n < vs_nReadyLow)
            s.bReady[vl_nTrack] = false;
        else if (n > vs_nReadyHigh)
            s.bReady[vl_nTrack] = true;
        if (const stDef_FrameNode *pTail = m_F_p_Tail(i, vl_nTrack); pTail && pTail->m_F_n_Time() >= vl_nLimit)
        {
            s.bReady[vl_nTrack] = true;
            continue;
        }
        // The call stands first because a true bAny on the left would skip it, and the remaining
        // slots would not be read in this round.
        bAny = m_F_b_ReadOne(i, vl_nTrack) || bAny;
    }
    return bAny;
}

// Queues the next node of a track. Inside a record this is the next frame; at its end a filler
// follows and the last time is remembered, so the next call searches from one millisecond later.
// If no later record exists, each further call places a filler one fill step on, until the
// caller's limit is reached.
bool CPlaybackProc::m_F_b_ReadOne(int vl_nSlot, int vl_nTrack)
{
    stDef_Slot &s = *vm_slot[vl_nSlot];
    CReadObj &reader = *s.pReader[vl_nTrack];
    stDef_ReadPos &pos = *s.pPos[vl_nTrack];
    const uint64_t nFill = vl_nTrack == kTrackV ? vs_nFillV : vs_nFillA;
    const stDef_FrameNode *pTail = m_F_p_Tail(vl_nSlot, vl_nTrack);
    const uint64_t nTailTm = pTail ? pTail->m_F_n_Time() : 0;
    const bool bTailReal = pTail && !pTail->m_F_b_IsFiller();

    if (pos.nGopTm)
    {
        if (stDef_FrameNode *pNode = reader.m_F_p_ReadNextFrame(pos))
        {
            m_S_Queue(vl_nSlot, vl_nTrack, pNode);
            return true;
        }
        // The record holds no more frames: no picture until the next one.
        const uint64_t nLast = pos.nLastTm;
        const uint64_t nFillTm = pTail ? nTailTm + nFill : pos.nGopTm + nFill;
        pos.m_S_Reset();
        pos.nLastTm = nLast;
        m_S_Queue(vl_nSlot, vl_nTrack, stDef_FrameNode::s_F_p_Filler(nFillTm));
        return true;
    }

    uint64_t nSearch;
    if (pos.nLastTm)
        nSearch = pos.nLastTm + 1;
    else if (pTail)
        nSearch = std::max(nTailTm + nFill, vm_nPlayTm.load());
    else
        nSearch = vm_nPlayTm + 1;
    const uint64_t nPrevTm = nTailTm;
    stDef_FrameNode *pNode = nullptr;
    // A record that ends before the searched time is refused, or the one just finished would be
    // entered again.
    if (reader.m_F_b_FindAndSeek(nSearch, pos) && pos.nLastTm >= nSearch)
        pNode = reader.m_F_p_ReadNextFrame(pos);
    // A record that grew since it was left continues after the last queued frame: the
    // frames before it are queued already, never again or against the queue.
    for (int n = 0; pNode && pTail && pNode->m_F_n_Time() <= nTailTm && n < 100000; ++n)
    {
        delete pNode;
        pNode = reader.m_F_p_ReadNextFrame(pos);
    }
    if (!pNode)
    {
        // No later recording: play on without a picture.
        pos.m_S_Reset();
        m_S_Queue(vl_nSlot, vl_nTrack, stDef_FrameNode::s_F_p_Filler(nSearch));
        return true;
    }
    const uint64_t nNewTm = pNode->m_F_n_Time();
    // A gap between two records gets a filler just behind the last real frame and one just before
    // the new frame, so the old picture does not stand through the gap. A tail that is already a
    // filler needs no such pair.
    if (vl_nTrack == kTrackV && pTail && nPrevTm < pos.nFirstTm && nNewTm > nPrevTm + vs_nGapMs && bTailReal)
    {
        m_S_Queue(vl_nSlot, vl_nTrack, stDef_FrameNode::s_F_p_Filler(nPrevTm + vs_nFillV));
        m_S_Queue(vl_nSlot, vl_nTrack, stDef_FrameNode::s_F_p_Filler(nNewTm - vs_nFillV));
    }
    m_S_Queue(vl_nSlot, vl_nTrack, pNode);
    return true;
}

// Queues for one slot the first frame of the GOP found for a key time, or a filler with that time
// if no record lies within the gap limit of it.
void CPlaybackProc::m_S_FetchKeyFrame(int vl_nSlot, uint64_t vl_nKeyTm, bool vl_bForward)
{
    stDef_Slot &s = *vm_slot[vl_nSlot];
    CReadObj &reader = *s.pReader[kTrackV];
    stDef_ReadPos &pos = *s.pPos[kTrackV];
    m_S_OnKeyFetch(vl_nSlot, vl_nKeyTm);
    pos.m_S_Reset();
    stDef_FrameNode *pNode = nullptr;
    if (reader.m_F_b_FindRecord(vl_nKeyTm, vl_bForward, pos) && reader.m_F_b_FindGop(vl_nKeyTm, pos))
        pNode = reader.m_F_p_ReadNextFrame(pos);
    const bool bInWindow = pNode && pos.nLastTm + vs_nGapMs >= vl_nKeyTm && pos.nFirstTm <= vl_nKeyTm + vs_nGapMs;
    if (!bInWindow)
    {
        delete pNode;
        m_S_Queue(vl_nSlot, kTrackV, stDef_FrameNode::s_F_p_Filler(vl_nKeyTm));
        return;
    }
    if (const stDef_FrameNode *pTail = m_F_p_Tail(vl_nSlot, kTrackV))
    {
        const uint64_t nTail = pTail->m_F_n_Time(), nTm = pNode->m_F_n_Time();
        // The queue must stay ordered in the play direction. If a forward queue ends with a filler
        // at 5000 and the next search finds a GOP starting at 4800, that frame is dropped.
        if (vl_bForward ? nTm < nTail : nTm > nTail)
        {
            delete pNode;
            return;
        }
    }
    m_S_Queue(vl_nSlot, kTrackV, pNode);
}

// Queues one key time for all slots and moves the shared time on.
void CPlaybackProc::m_S_ReadKeyFrame(uint64_t vl_nLimit)
{
    const bool bForward = vm_nStatus == 1;
    if (vm_nKeyTm >= vl_nLimit)
    {
        for (int i = 0; i < vs_nSlots; ++i)
            if (vm_slot[i]->pReader[kTrackV])
            {
                m_S_Queue(i, kTrackV, stDef_FrameNode::s_F_p_Filler(vm_nKeyTm));
                vm_slot[i]->bReady[kTrackV] = true;
            }
        return;
    }
    bool bFull = true;
    for (auto &p : vm_slot)
    {
        const int64_t n = p->queue[kTrackV].m_F_n_GetCount();
        p->bReady[kTrackV] = n >= vs_nReadyLow;
        p->bReady[kTrackA] = true;
        // One slot that is running low is enough to go on, because the key time is common and all
        // slots have to advance together.
        if (p->pReader[kTrackV] && n <= vs_nReadyHigh)
            bFull = false;
    }
    if (bFull)
        return;
    for (int i = 0; i < vs_nSlots && !m_F_b_Stopping(); ++i)
        if (vm_slot[i]->pReader[kTrackV])
            m_S_FetchKeyFrame(i, vm_nKeyTm, bForward);
    // The spacing follows the speed: at 4 times it is 2000 ms of recording, which is one picture
    // per 500 ms of real time.
    const uint64_t nStep = Step(vm_dSpeed, 500);
    if (bForward)
        vm_nKeyTm += nStep;
    else
        vm_nKeyTm = vm_nKeyTm > nStep ? vm_nKeyTm - nStep : 1;
}

// After a seek in one slot, queues that slot's frames between the play time and the shared key
// time, so it catches up with the others.
void CPlaybackProc::m_S_ReadKeyFrameToNextFrameTm()
{
    const int nSlot = vm_nRefillSlot;
    if (nSlot < 0 || nSlot >= vs_nSlots || !vm_nKeyTm || !vm_slot[nSlot]->pReader[kTrackV])
        return;
    const bool bForward = vm_nStatus == 1;
    const uint64_t nStep = Step(vm_dSpeed, 1000);
    // With a step of 0 the loops below would not end.
    if (!nStep)
        return;
    const uint64_t nPlay = vm_nPlayTm;
    uint64_t t = vm_nKeyTm;
    if (bForward)
        while (t >= nPlay + nStep)
            t -= nStep;
    else
        while (t + nStep <= nPlay)
            t += nStep;
    for (;;)
    {
        if (m_F_b_Stopping())
            return;
        m_S_FetchKeyFrame(nSlot, t, bForward);
        if (t == vm_nKeyTm)
            break;
        if (bForward)
            t = std::min(t + nStep, vm_nKeyTm);
        else
            t = t > vm_nKeyTm + nStep ? t - nStep : vm_nKeyTm;
    }
}

// One round of reading, called again and again by the thread. The catch-up runs in the first round
// only.
unsigned long CPlaybackProc::s_F_n_ThreadRead(void *pl_pArg)
{
    auto *p = static_cast<CPlaybackProc *>(pl_pArg);
    if (!p->vm_bCatchUpDone)
    {
        p->vm_bCatchUpDone = true;
        p->m_S_ReadKeyFrameToNextFrameTm();
    }
    const uint64_t nNow = CSFunc::s_F_n_GetCurTm();
    // Reading keeps this distance from the present, so it does not run into the stretch that is
    // only just being recorded.
    const uint64_t nLimit = nNow > vs_nReadableLagMs ? nNow - vs_nReadableLagMs : 0;
    if (p->vm_nStatus == 1 && p->vm_dSpeed.load() <= 1.0)
    {
        const bool bV = p->m_F_b_ReadAllFrameV(nLimit);
        const bool bA = p->m_F_b_ReadAllFrameA(nLimit);
        return bV || bA ? CStdThread::vs_nNoSleep : 1;
    }
    p->m_S_ReadKeyFrame(nLimit);
    return 1;
}

// ---- rendering and the clock ----

unsigned long CPlaybackProc::s_F_n_ThreadRender(void *pl_pArg)
{
    auto *p = static_cast<CPlaybackProc *>(pl_pArg);
    if (p->vm_nPlayNum == 0)
    {
        p->vm_nStatus = 0;
        return 10;
    }
    // The time is taken once, so all slots render the same moment even though the clock moves on
    // meanwhile.
    const uint64_t t = p->vm_nPlayTm;
    const bool bForward = p->vm_nStatus == 1;
    const bool bAudio = bForward && p->vm_dSpeed.load() == 1.0;
    const std::function<void(int)> fn = [&](int i) {
        stDef_Slot &s = *p->vm_slot[i];
        if (s.pRenderV)
            s.pRenderV->m_F_n_Render(t, bForward);
        if (bAudio && s.pRenderA)
            s.pRenderA->m_F_n_Render(t, true);
    };
    if (p->vm_nPlayNum > 1)
    {
        if (!p->vm_pRenderPool)
            p->vm_pRenderPool = std::make_unique<stDef_RenderPool>(
                std::min(3u, std::max(1u, std::thread::hardware_concurrency()) - 1));
        p->vm_pRenderPool->m_S_Run(vs_nSlots, fn);
    }
    else
        for (int i = 0; i < vs_nSlots; ++i)
            fn(i);
    return 1;
}

// Moves the play time by the real time passed since the last step, multiplied by the speed. If one
// slot in use is not ready, the clock stands still for all, which keeps the slots in step.
unsigned long CPlaybackProc::s_F_n_ThreadCalcTm(void *pl_pArg)
{
    auto *p = static_cast<CPlaybackProc *>(pl_pArg);
    if (p->vm_nPlayNum == 0)
    {
        p->vm_nStatus = 0;
        return 10;
    }
    bool bReady = true;
    for (auto &s : p->vm_slot)
        if (s->pRenderV && !(s->bReady[kTrackV] && (s->bReady[kTrackA] || !s->pReader[kTrackA])))
            bReady = false;
    const uint64_t nNow = Monotonic();
    if (!p->vm_bClockStarted)
    {
        if (!bReady)
        {
            CSFunc::s_S_Debug("Wait %s_%s_%d", __FILE__, __func__, __LINE__);
            return 10;
        }
        p->vm_bClockStarted = true;
        p->vm_nClockLast = nNow;
        return 1;
    }
    const uint64_t nStep = Step(p->vm_dSpeed, nNow - p->vm_nClockLast);
    // The last clock time is left as it is, so short intervals add up. At speed 0.5, 1 ms gives
    // step 0, and the next round sees 2 ms and steps by 1.
    if (!nStep)
        return 1;
    // Updated before the readiness check, so time spent waiting is not played afterwards: a wait
    // of 300 ms causes no jump.
    p->vm_nClockLast = nNow;
    if (!bReady)
    {
        if (!p->vm_bClockWaiting)
        {
            CSFunc::s_S_Debug("Start Wait %s_%s_%d", __FILE__, __func__, __LINE__);
            p->vm_bClockWaiting = true;
            p->vm_nWaitStart = nNow;
        }
        return 10;
    }
    if (p->vm_bClockWaiting)
    {
        CSFunc::s_S_Debug("Wait %lld ms %s_%s_%d", (long long)(nNow - p->vm_nWaitStart), __FILE__, __func__, __LINE__);
        p->vm_bClockWaiting = false;
    }
    const uint64_t t = p->vm_nPlayTm;
    p->vm_nPlayTm = p->vm_nStatus == 1 ? t + nStep : (t > nStep ? t - nStep : 0);
    return 1;
}

// ---- single steps ----

int CPlaybackProc::m_F_n_SingleSlot() const
{
    for (int i = 0; i < vs_nSlots; ++i)
        if (vm_slot[i]->pReader[kTrackV])
            return i;
    return -1;
}

// Renders at least once, then repeats until the renderer reports success or the time is up.
void CPlaybackProc::m_S_Wait(int vl_nSlot, int vl_nWaitS, bool vl_bForward)
{
    stDef_Slot &s = *vm_slot[vl_nSlot];
    if (!s.pRenderV)
        return;
    const uint64_t nEnd = Monotonic() + uint64_t(vl_nWaitS > 0 ? vl_nWaitS : 0) * 1000;
    while (!s.pRenderV->m_F_n_Render(vm_nPlayTm, vl_bForward) && Monotonic() < nEnd)
        SleepMs(1);
}

// Steps back. With no slot only the time moves by 1000 ms, and with several slots all of them seek
// back by that much. A single slot goes to the start of the previous GOP, or into the previous
// record when it is in its first.
void CPlaybackProc::m_S_Pre(int vl_nWaitS)
{
    m_S_StopThread();
    vm_nStatus = 0;
    if (vm_nPlayNum == 0)
    {
        const uint64_t t = vm_nPlayTm;
        vm_nPlayTm = t > 1000 ? t - 1000 : 0;
        return;
    }
    if (vm_nPlayNum >= 2)
    {
        const uint64_t t = vm_nPlayTm;
        // The lower bound is 1 because m_S_Seek takes 0 as keeping the current time.
        m_S_Seek(t > 1000 ? t - 1000 : 1, -1, vs_nSyncLimitS);
        return;
    }
    const int nSlot = m_F_n_SingleSlot();
    stDef_Slot &s = *vm_slot[nSlot];
    CReadObj &reader = *s.pReader[kTrackV];
    stDef_ReadPos &pos = *s.pPos[kTrackV];
    stDef_FrameNode *pNode = nullptr;
    uint64_t nFail;
    if (pos.nGop < 2)
    {
        // Searches just before the current record, or at the end of the previous day when no
        // record is open. If that finds nothing, one more day back is tried.
        uint64_t nSearch = pos.nFirstTm ? pos.nFirstTm - 1 : LastMsOfDayBefore(vm_nPlayTm);
        stDef_ReadPos found;
        // The search works on a separate position, so the current one survives if no GOP can be
        // found. A record that starts after the searched time is not a step back and is refused.
        bool bFound = reader.m_F_b_FindRecord(nSearch, false, found) && found.nFirstTm <= nSearch;
        if (!bFound)
        {
            nSearch = LastMsOfDayBefore(nSearch);
            found.m_S_Reset();
            bFound = reader.m_F_b_FindRecord(nSearch, false, found) && found.nFirstTm <= nSearch;
        }
        nFail = nSearch;
        if (bFound && reader.m_F_b_FindGop(nSearch, found))
        {
            pos = found;
            pNode = reader.m_F_p_ReadNextFrame(pos);
        }
        else if (!bFound)
            pos.m_S_Reset();
    }
    else
    {
        --pos.nGop;
        pNode = reader.m_F_p_ReadGopStart(pos);
        const uint64_t t = vm_nPlayTm;
        nFail = t > 1000 ? t - 1000 : 0;
    }
    // The queue holds later frames; the step shows only what it read.
    m_S_ClearQueue(s.queue[kTrackV]);
    if (pNode && !pNode->m_F_b_IsFiller())
    {
        vm_nPlayTm = pNode->m_F_n_Time();
        m_S_Queue(nSlot, kTrackV, pNode);
    }
    else
    {
        // Nothing to show: the time moves to the place searched, and a filler goes in there so the
        // renderer still has a node for it.
        delete pNode;
        vm_nPlayTm = nFail;
        m_S_Queue(nSlot, kTrackV, stDef_FrameNode::s_F_p_Filler(nFail));
        m_S_SetNoPicture(nSlot, true);
    }
    m_S_Wait(nSlot, vl_nWaitS, false);
}

// Reads on in the current record and, when that is exhausted, enters the next one. Null means
// there is no later recording, and the position is then reset.
stDef_FrameNode *CPlaybackProc::m_F_p_ReadAfter(int vl_nSlot, uint64_t &vl_nSearched)
{
    stDef_Slot &s = *vm_slot[vl_nSlot];
    CReadObj &reader = *s.pReader[kTrackV];
    stDef_ReadPos &pos = *s.pPos[kTrackV];
    if (pos.nGopTm)
        if (stDef_FrameNode *p = reader.m_F_p_ReadNextFrame(pos))
            return p;
    const stDef_FrameNode *pTail = m_F_p_Tail(vl_nSlot, kTrackV);
    vl_nSearched = pos.nLastTm ? pos.nLastTm + 1 : pTail ? pTail->m_F_n_Time() + vs_nFillV : vm_nPlayTm + 1;
    if (reader.m_F_b_FindAndSeek(vl_nSearched, pos) && pos.nLastTm >= vl_nSearched)
        return reader.m_F_p_ReadNextFrame(pos);
    pos.m_S_Reset();
    return nullptr;
}

// Steps forward: 1000 ms with no slot or with several, and to the next frame with a single one.
void CPlaybackProc::m_S_Next(int vl_nWaitS)
{
    m_S_StopThread();
    vm_nStatus = 0;
    if (vm_nPlayNum == 0)
    {
        vm_nPlayTm += 1000;
        m_S_SetNoPicture(0, false);
        return;
    }
    if (vm_nPlayNum >= 2)
    {
        m_S_Seek(vm_nPlayTm + 1000, -1, vs_nSyncLimitS);
        return;
    }
    const int nSlot = m_F_n_SingleSlot();
    const stDef_FrameNode *pTail = m_F_p_Tail(nSlot, kTrackV);
    // If the queue already reaches past the play time, the step goes to its last node without
    // reading; otherwise those frames would be left behind the newly read one.
    if (pTail && vm_nPlayTm < pTail->m_F_n_Time())
        vm_nPlayTm = pTail->m_F_n_Time();
    else
    {
        uint64_t nSearched = 0;
        stDef_FrameNode *pNode = m_F_p_ReadAfter(nSlot, nSearched);
        if (pNode)
        {
            vm_nPlayTm = pNode->m_F_n_Time();
            m_S_Queue(nSlot, kTrackV, pNode);
        }
        else
        {
            vm_nPlayTm += 1000;
            m_S_Queue(nSlot, kTrackV, stDef_FrameNode::s_F_p_Filler(vm_nPlayTm));
            m_S_SetNoPicture(nSlot, true);
        }
    }
    m_S_Wait(nSlot, vl_nWaitS, true);
}
