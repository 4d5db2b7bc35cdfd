/*
 * Runs a self-timed pass that adds up figures other code keeps in shared video rings. Each pass
 * reads the clock, returns early if its second is already done or not yet due, and otherwise walks
 * the devices, publishes the sum and returns the next pause. Ring readers stay open between passes
 * and are dropped when a device's channel changes. The last handled second and minute decide what
 * is due, so both are updated only after the work.
 */
#include "services/managesystem/CBitrateLogWorker.h"

#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"

#include <chrono>

namespace
{
    // Covers both figures, since the other one lies at a lower offset.
    static_assert(CBitrateLogWorker::vs_nOffBitrateMinute + 4 <= int(sizeof(stDef_EncVideoInfo)));

    uint64_t SystemMs()
    {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count());
    }

    // A figure of the ring head, kept up by the ring's writer: one aligned 32-bit load.
    uint32_t Figure(const stDef_EncVideoInfo *head, int offset)
    {
        const auto *p = reinterpret_cast<const uint32_t *>(reinterpret_cast<const BYTE *>(head) + offset);
        return __atomic_load_n(p, __ATOMIC_ACQUIRE);
    }
}

CBitrateLogWorker::CBitrateLogWorker(CEnvObj *pl_pEnv, Clock vl_fnClock)
    : vm_pEnv(pl_pEnv), vm_fnClock(vl_fnClock ? std::move(vl_fnClock) : Clock(SystemMs))
{
    // Starting from the current second means a pass within that same second only waits.
    const uint64_t now = vm_fnClock() / 1000;
    vm_nLastSecond = uint32_t(now);
    vm_nLastMinute = uint32_t(now / 60);
    for (int &c : vm_nChannel)
        c = -1;
    vm_objLog.m_S_SetSavePath(vm_pEnv->m_F_sz_GetConfigFolder());
}

CBitrateLogWorker::~CBitrateLogWorker()
{
    // The thread goes first, because a pass uses the readers released below.
    m_S_Stop();
    for (int d = 0; d < vs_nDevices; ++d)
        m_S_ReleaseReaders(d);
}

bool CBitrateLogWorker::m_F_b_Start()
{
    return vm_objThread.m_F_n_CreaetThread(s_F_n_Proc, this) == 1;
}

void CBitrateLogWorker::m_S_Stop()
{
    vm_objThread.m_F_n_CloseThread(1000);
}

unsigned long CBitrateLogWorker::s_F_n_Proc(void *pl_pArg)
{
    return static_cast<CBitrateLogWorker *>(pl_pArg)->m_F_n_Run();
}

void CBitrateLogWorker::m_S_ReleaseReaders(int vl_nDev)
{
    // The slot itself is handed over by address: later passes open a reader only where the slot is
    // null.
    for (CShmEncVideo_QX *&r : vm_pRing[vl_nDev])
        if (r)
            r->m_S_DeleteSelf(&r);
}

unsigned long CBitrateLogWorker::m_F_n_Run()
{
    // The work is due 200 ms into each second: the pause lasts until the next such moment,
    // so the thread wakes once a second instead of reading the clock every 100 ms.
    const uint64_t nowMs = vm_fnClock();
    const uint32_t second = uint32_t(nowMs / 1000);
    const auto inSecond = static_cast<unsigned long>(nowMs % 1000);
    // Example: at 250 ms into a finished second the pause is 200 + 1000 - 250 = 950 ms, which ends
    // 200 ms into the next. At 50 ms into a new second it is 150 ms.
    if (second == vm_nLastSecond)
        return vs_nDueMs + 1000 - inSecond;
    if (inSecond < vs_nDueMs)
        return vs_nDueMs - inSecond;
    const uint32_t minute = second / 60;
    const bool minuteChanged = minute != vm_nLastMinute;
    // Entries belong to the minute that has just ended.
    const uint64_t logTime = uint64_t(vm_nLastMinute) * 60000;
    uint32_t secondSum = 0;
    uint32_t minuteSum = 0;

    for (int d = 0; d < vs_nDevices; ++d)
    {
        // Taken afresh each pass: the configuration load remakes device blocks.
        CShmDev_QX dev;
        if (!dev.m_F_n_Init(d, false) || !dev.m_F_p_GetData())
            continue;
        const int channel = dev.m_F_p_GetData()->nEnabledCh;
        // Open readers belong to the old channel, so both go before any figure is read.
        if (channel != vm_nChannel[d])
        {
            vm_nChannel[d] = channel;
            m_S_ReleaseReaders(d);
        }
        uint32_t devValue = 0;
        // A channel outside the device's range has no rings.
        const bool hasRings = channel >= 0 && channel < nsBase::QX_DEV_CHANNELS;
        for (int s = 0; s < 2 && hasRings; ++s)
        {
            CShmEncVideo_QX *&ring = vm_pRing[d][s];
            if (!ring)
            {
                ring = new CShmEncVideo_QX(d, channel, s, false);
                // A ring without data is let go at once, so the next pass tries to open it again.
                if (!ring->m_F_p_GetData())
                    ring->m_S_DeleteSelf(&ring);
            }
            if (!ring || ring->m_F_p_GetData()->nStatus != 2)
                continue;
            secondSum += Figure(ring->m_F_p_GetData(), vs_nOffBitrate);
            if (minuteChanged)
                devValue += Figure(ring->m_F_p_GetData(), vs_nOffBitrateMinute);
        }
        if (minuteChanged)
        {
            minuteSum += devValue;
            // A device whose rings are all idle still gets an entry, with 0; one whose block is
            // unavailable was skipped above and gets none.
            vm_objLog.m_S_AddBitrateLogAt(logTime, d, devValue);
        }
    }

    CShmSystem *shm = vm_pEnv->m_F_p_GetShmSystem(false);
    stDef_SystemInfo *sys = shm ? shm->m_F_p_GetData() : nullptr;
    // Without the system block the sums are not published, but the log entries are still written.
    if (sys)
        sys->dwKbps = secondSum;
    vm_nLastSecond = second;
    if (minuteChanged)
    {
        if (sys)
            sys->dwKbpsLog = minuteSum;
        vm_nLastMinute = minute;
        vm_objLog.m_S_AddBitrateLogAt(logTime, -1, minuteSum);
    }
    // Counted from the clock reading at the top, so a slow pass delays the next one slightly, yet
    // the delay does not add up.
    return vs_nDueMs + 1000 - inSecond;
}
