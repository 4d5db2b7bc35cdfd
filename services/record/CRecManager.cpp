/*
 * Keeps one recorder and one thread for each device whose shared block asks for recording. The
 * manage pass compares the blocks with the slots, ends recorders that are no longer wanted or
 * whose channel changed, and starts new ones. Each device thread then repeats a record pass, which
 * reads the mode bytes straight from shared memory and lets the main, sub and audio writers take
 * their frames. A recorder belongs to its thread while that runs, so it is freed only after the
 * thread has ended.
 */
#include "services/record/CRecManager.h"

#include "record/writer/CRecFileRW_A.h"
#include "record/writer/CRecFileRW_V.h"

#include "global/env/CEnvObj.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmSystem.h"
#include "base/CSFunc.h"
#include "platform/QxShmSignal.h"

#include <chrono>

#include <sys/inotify.h>
#include <unistd.h>

namespace
{
    // Highest record mode of the schedule engine; other values are not recorded.
    constexpr int kMaxRecMode = 4;

    // The last complaint made for a slot. The manage pass repeats, and this keeps it from writing
    // the same message each time.
    enum
    {
        kDiagNone = 0,
        kDiagBadMode,
        kDiagBadChannel,
    };

    // Callers read three bytes from here: the mode, the event state and the pre-record seconds.
    // The two fields after byRecordType must therefore keep their places in the structure.
    BYTE *ModeBytes(nsBase::stDef_DeviceInfo *pl_pDev)
    {
        return &pl_pDev->byRecordType;
    }

    int64_t MonoMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
}

CRecManager::CRecManager(CEnvObj *pl_pEnv) : vm_pEnv(pl_pEnv), vm_nMadeMs(MonoMs())
{
    // Each slot has its thread object from the start, so ending a slot needs no null test even if
    // no thread ever ran there.
    for (auto &t : vm_thread)
        t = std::make_unique<CStdThread>();
    for (int &n : vm_nLastDiag)
        n = kDiagNone;
    // Shared memory blocks appear as files in /dev/shm, so a created or renamed file hints at a
    // new device. The descriptor does not block, which lets the manage pass empty it without
    // waiting.
    vm_nShmWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (vm_nShmWatch >= 0 && inotify_add_watch(vm_nShmWatch, "/dev/shm", IN_CREATE | IN_MOVED_TO) < 0)
    {
        close(vm_nShmWatch);
        // With -1 the manage pass falls back to looking for absent blocks each time.
        vm_nShmWatch = -1;
    }
}

CRecManager::~CRecManager()
{
    m_S_ReleaseManager();
    if (vm_nShmWatch >= 0)
        close(vm_nShmWatch);
}

int CRecManager::m_F_n_SlotChannel(int vl_nDev) const
{
    return vl_nDev >= 0 && vl_nDev < vs_nSlots ? vm_slot[vl_nDev].nChannel : -1;
}

bool CRecManager::m_F_b_InitRecDevice(stDef_RecDevice &vl_dev, int vl_nDev, int vl_nCh)
{
    // Also turns away the -1 of a device without an enabled channel. Both early returns come
    // before the writers are made, so the caller has only the structure to delete.
    if (vl_nDev < 0 || vl_nDev >= vs_nSlots || vl_nCh < 0 || vl_nCh >= 64)
        return false;
    CShmDev_QX *pShm = vm_pEnv->m_F_p_GetShmDevInfo(vl_nDev, false);
    nsBase::stDef_DeviceInfo *pDev = pShm ? pShm->m_F_p_GetData() : nullptr;
    if (!pDev)
        return false;
    stDef_RecInfo &ri = vl_dev.stRecInfo;
    ri.nDevIndex = uint32_t(vl_nDev);
    ri.nChannel = uint32_t(vl_nCh);
    // Starting from mode 0 makes the first pass see a recording mode as a change, and so call
    // m_S_SetNewFile on the writers.
    ri.nRecMode = 0;
    ri.nEventActive = 0;
    ri.nEventTime = 0;
    ri.pEnv = vm_pEnv;
    CShmSystem *pSys = vm_pEnv->m_F_p_GetShmSystem(false);
    ri.pstSystemInfo = pSys ? pSys->m_F_p_GetData() : nullptr;
    ri.nPreRecSec = 3;
    ri.nPreRecTime = 3000;
    ri.pDevInfo = pDev;
    ri.pRecModeBytes = ModeBytes(pDev);

    vl_dev.pMain = new CRecFileRW_V(&ri, 0);
    vl_dev.pMain->m_S_SetStreamKind("V", 1, 0);
    vl_dev.pSub = new CRecFileRW_V(&ri, 1);
    vl_dev.pSub->m_S_SetStreamKind("SV", 2, 1);
    CShmDevChIndex *pTable = vm_pEnv->m_F_p_GetShmDevChIndex(false);
    nsBase::stDef_StreamReq *pReq = pTable ? pTable->m_F_p_GetData()->m_F_p_GetRecord(vl_nDev, vl_nCh, 0) : nullptr;
    vl_dev.pAudio = new CRecFileRW_A(&ri, pReq);
    vl_dev.pAudio->m_S_SetStreamKind("A", 4, 2);
    for (CRecFileRW *w : {static_cast<CRecFileRW *>(vl_dev.pMain), static_cast<CRecFileRW *>(vl_dev.pSub),
                          static_cast<CRecFileRW *>(vl_dev.pAudio)})
    {
        w->m_S_SetRestart();
        // True only for a recorder made within vs_nResumeWindowMs of the manager's creation; a
        // device switched on later gets false.
        w->m_S_SetResume(MonoMs() - vm_nMadeMs <= vs_nResumeWindowMs);
    }
    return true;
}

int CRecManager::m_F_n_RecordPass(stDef_RecDevice &vl_dev)
{
    stDef_RecInfo &ri = vl_dev.stRecInfo;
    const BYTE *pBytes = ri.pRecModeBytes;
    bool bChanged = false;
    // A mode the schedule engine never writes records nothing.
    const int nMode = pBytes[0] > kMaxRecMode ? 0 : pBytes[0];
    if (nMode != ri.nRecMode)
    {
        ri.nRecMode = nMode;
        // Mode 1 counts as permanently active and mode 0 as inactive. Modes 2 to 4 keep the old
        // value here and take the event byte just below.
        ri.nEventActive = nMode == 0 ? 0 : nMode == 1 ? 1 : ri.nEventActive;
        bChanged = true;
    }
    if (ri.nRecMode > 1)
    {
        // Read in each pass, because an event can begin or end while the mode stays the same.
        ri.nEventActive = pBytes[1];
        if (pBytes[2] != ri.nPreRecSec)
        {
            ri.nPreRecSec = pBytes[2];
            ri.nPreRecTime = ri.nPreRecSec * 1000;
        }
    }
    ri.nEventTime = ri.nEventActive && ri.nRecMode > 1 ? ri.m_F_n_Now() : 0;

    CRecFileRW *writers[3] = {vl_dev.pMain, vl_dev.pSub, vl_dev.pAudio};
    // Only the change to mode 0 closes the files, before any further frame is written.
    if (bChanged && ri.nRecMode == 0)
    {
        for (CRecFileRW *w : writers)
        {
            w->m_F_n_CloseFile();
            w->m_S_CheckPreRecList();
        }
        return 0;
    }
    int n = 0;
    for (CRecFileRW *w : writers)
    {
        if (bChanged)
            w->m_S_SetNewFile();
        n += w->m_F_n_WriteFrame();
    }
    return n;
}

// Call it only when no thread uses the recorder. The writers are closed before they are deleted,
// and the pointers are cleared so that a second call does nothing.
void CRecManager::m_S_ReleaseRecDevice(stDef_RecDevice &vl_dev)
{
    CRecFileRW *writers[3] = {vl_dev.pMain, vl_dev.pSub, vl_dev.pAudio};
    for (CRecFileRW *w : writers)
    {
        if (!w)
            continue;
        w->m_F_n_CloseFile();
        w->m_S_CheckPreRecList();
    }
    delete vl_dev.pMain;
    delete vl_dev.pSub;
    delete vl_dev.pAudio;
    vl_dev.pMain = vl_dev.pSub = nullptr;
    vl_dev.pAudio = nullptr;
}

unsigned long CRecManager::s_F_n_DeviceThread(void *pl_pArg)
{
    stDef_RecDevice &dev = *static_cast<stDef_RecDevice *>(pl_pArg);
    CRecFileRW *writers[3] = {dev.pMain, dev.pSub, dev.pAudio};
    // The rings' counts before the pass: a frame stored after them ends the wait at once.
    QxShm::Signal::Watch watch[3];
    uint64_t taken = 0;
    for (int i = 0; i < 3; ++i)
    {
        watch[i] = writers[i]->m_F_st_RingWatch();
        taken += writers[i]->m_F_n_FramesTaken();
    }
    const int written = m_F_n_RecordPass(dev);
    // The difference is unsigned and wraps: 100 frames before and 103 after give a huge number,
    // not -3. Only zero or not zero matters below.
    for (CRecFileRW *w : writers)
        taken -= w->m_F_n_FramesTaken();
    // A busy stream is drained as fast as the disk allows (the next pass at once: a yield
    // between passes would only cost a system call per frame); an idle device sleeps until one
    // of its rings has a new frame (or the wait's bound passes: mode bytes are read again then).
    if (written > 0 || taken != 0)
        return CStdThread::vs_nNoSleep;
    QxShm::Signal::WaitAny(watch, 3, vs_nIdleWaitMs);
    return CStdThread::vs_nNoSleep;
}

// Does nothing for an empty slot, so the manage pass can call it freely.
void CRecManager::m_S_EndSlot(int vl_nDev)
{
    stDef_Slot &slot = vm_slot[vl_nDev];
    if (!slot.pDevice)
        return;
    if (vm_thread[vl_nDev]->m_F_n_CloseThread(vs_nStopWaitMs) != 0)
    {
        // The thread is still in its pass and keeps the recorder; it is never handed to
        // another thread, and the slot starts afresh with new files.
        CSFunc::s_S_Debug("RecordService: device %d did not stop within %d ms; its recorder is abandoned", vl_nDev,
                          vs_nStopWaitMs);
    }
    else
    {
        m_S_ReleaseRecDevice(*slot.pDevice);
        delete slot.pDevice;
    }
    slot.pDevice = nullptr;
    slot.nChannel = -1;
}

void CRecManager::m_S_ManagePass()
{
    // Looking for a block that is not there costs a system call per slot and pass.
    bool look = !vm_bLooked || vm_nShmWatch < 0;
    if (vm_nShmWatch >= 0)
    {
        alignas(struct inotify_event) char buf[4096];
        // Which file appeared does not matter; one event is enough to look at the absent slots
        // again. The queue is emptied before the slots are visited, so a block created during the
        // pass leaves an event for the next one.
        while (read(vm_nShmWatch, buf, sizeof buf) > 0)
            look = true;
    }
    vm_bLooked = true;
    for (int d = 0; d < vs_nSlots; ++d)
    {
        CShmDev_QX *pShm = (vm_bAbsent[d] && !look) ? nullptr : vm_pEnv->m_F_p_GetShmDevInfo(d, false);
        vm_bAbsent[d] = pShm == nullptr;
        nsBase::stDef_DeviceInfo *pDev = pShm ? pShm->m_F_p_GetData() : nullptr;
        stDef_Slot &slot = vm_slot[d];
        // Loaded once, so that the comparison, the recorder and the slot all work with the same
        // channel even if it changes meanwhile.
        const int nCh = pDev ? pDev->nEnabledCh.Load() : -1;
        // The slot is empty after this, and if the mode still asks for recording, the code below
        // starts the new channel in the same pass.
        if (pDev && slot.pDevice && nCh != slot.nChannel)
            m_S_EndSlot(d);

        const int nMode = pDev ? ModeBytes(pDev)[0] : 0;
        if (nMode > kMaxRecMode)
        {
            if (vm_nLastDiag[d] != kDiagBadMode)
                CSFunc::s_S_Debug("RecordService: device %d has record mode %d; not recorded", d, nMode);
            vm_nLastDiag[d] = kDiagBadMode;
            m_S_EndSlot(d);
            continue;
        }
        if (!pDev || nMode == 0)
        {
            m_S_EndSlot(d);
            // Forgetting the complaint here lets a later bad mode or channel be reported again.
            vm_nLastDiag[d] = kDiagNone;
            continue;
        }
        if (slot.pDevice)
            continue;
        auto *pRec = new stDef_RecDevice;
        if (!m_F_b_InitRecDevice(*pRec, d, nCh))
        {
            delete pRec;
            if (vm_nLastDiag[d] != kDiagBadChannel)
                CSFunc::s_S_Debug("RecordService: device %d has no recordable channel (%d); tried again", d, nCh);
            vm_nLastDiag[d] = kDiagBadChannel;
            continue;
        }
        vm_nLastDiag[d] = kDiagNone;
        slot.pDevice = pRec;
        slot.nChannel = nCh;
        if (!vm_thread[d]->m_F_n_CreaetThread(s_F_n_DeviceThread, pRec))
        {
            CSFunc::s_S_Debug("RecordService: device %d thread not started", d);
            m_S_ReleaseRecDevice(*pRec);
            delete pRec;
            slot.pDevice = nullptr;
            slot.nChannel = -1;
        }
    }
}

void CRecManager::m_S_ReleaseManager()
{
    // All flags are set before the first wait, so the threads finish side by side and their waits
    // do not simply add up.
    for (auto &t : vm_thread)
        t->m_S_SetStopFlag();
    for (int d = 0; d < vs_nSlots; ++d)
        m_S_EndSlot(d);
}
