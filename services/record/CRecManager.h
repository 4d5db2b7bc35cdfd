#pragma once

#include "services/record/stDef_RecDevice.h"

#include "base/CStdThread.h"

#include <cstdint>
#include <memory>

class CEnvObj;

// The record manager: one recorder and one worker thread for every device slot whose
// record mode is not 0, following each device block's channel field and record-mode bytes.
// The management passes run on the dialog's thread, which only starts and stops a slot's
// thread around its recorder, so a recorder is driven by one thread at a time.
class CRecManager
{
public:
    static constexpr int vs_nSlots = 66;
    static constexpr int vs_nStopWaitMs = 60000;
    // Longest sleep of an idle device thread on its rings' signals.
    static constexpr int vs_nIdleWaitMs = 50;
    // Recorders made this soon after the manager go on from their streams' last recorded
    // frames (a started or rebuilt service); later ones (a record mode switched on) take
    // the newest GOP.
    static constexpr int64_t vs_nResumeWindowMs = 10000;

    explicit CRecManager(CEnvObj *pl_pEnv);
    // Releases everything (m_S_ReleaseManager).
    ~CRecManager();
    CRecManager(const CRecManager &) = delete;
    CRecManager &operator=(const CRecManager &) = delete;

    // One management pass over the device slots 0..65.
    void m_S_ManagePass();
    // Stops every thread and closes, registers and releases every recorder.
    void m_S_ReleaseManager();

    // A recorder for device slot vl_nDev and channel vl_nCh; false when either is out of
    // range or the device block does not exist.
    bool m_F_b_InitRecDevice(stDef_RecDevice &vl_dev, int vl_nDev, int vl_nCh);
    // One pass of a recorder: the frames its three writers wrote.
    static int m_F_n_RecordPass(stDef_RecDevice &vl_dev);
    // Closes the pairs, runs one pre-record step per writer, releases the writers.
    static void m_S_ReleaseRecDevice(stDef_RecDevice &vl_dev);

    // The recorded channel of a slot, -1 when none (tests and diagnostics).
    int m_F_n_SlotChannel(int vl_nDev) const;

private:
    struct stDef_Slot
    {
        int nChannel = -1;
        stDef_RecDevice *pDevice = nullptr;
    };

    static unsigned long s_F_n_DeviceThread(void *pl_pArg);
    // Stops the slot's thread and releases its recorder; a recorder whose thread did not
    // stop in time is left to that thread and never used again.
    void m_S_EndSlot(int vl_nDev);

    CEnvObj *vm_pEnv;
    int64_t vm_nMadeMs; // monotonic clock when the manager was made
    std::unique_ptr<CStdThread> vm_thread[vs_nSlots];
    stDef_Slot vm_slot[vs_nSlots];
    int vm_nLastDiag[vs_nSlots]; // what was last reported for a slot, so a state is logged once
    // A device block found missing is looked for again only once something was made in the
    // shared-memory folder (-1: no watch, looked for on every pass).
    int vm_nShmWatch = -1;
    bool vm_bAbsent[vs_nSlots] = {};
    bool vm_bLooked = false;
};
