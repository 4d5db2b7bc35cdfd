#include "services/managesystem/CShutdownMonitor.h"

#include "base/CSFunc.h"
#include "global/shm/stDef_SystemInfo.h"

#include <chrono>
#include <thread>

namespace
{
    BYTE LoadByte(BYTE &vl_byField) { return std::atomic_ref<BYTE>(vl_byField).load(); }
}

CShutdownMonitor::CShutdownMonitor(stDef_SystemInfo *pl_pSystem, stDef_Hooks vl_stHooks)
    : vm_pSystem(pl_pSystem), vm_stHooks(std::move(vl_stHooks))
{
}

CShutdownMonitor::~CShutdownMonitor() { m_S_Stop(); }

bool CShutdownMonitor::m_F_b_Start()
{
    if (!vm_pSystem)
        return false;
    vm_bStop = false;
    return vm_objThread.m_F_n_CreaetThread(s_F_n_Proc, this) == 1;
}

void CShutdownMonitor::m_S_Stop()
{
    vm_bStop = true;
    // Every wait of a pass sees the stop flag, so a pass ends soon; what may remain is the
    // forced end of programs or the power-off call. The pass is awaited rather than left
    // running on this object.
    if (vm_objThread.m_F_n_CloseThread(vs_nStopWaitMs) != 0)
        CSFunc::s_S_Debug("ManageSystemService: the shutdown monitor did not end in %d ms", vs_nStopWaitMs);
}

unsigned long CShutdownMonitor::s_F_n_Proc(void *pl_pArg)
{
    auto *self = static_cast<CShutdownMonitor *>(pl_pArg);
    self->m_S_RunPass();
    return vs_nPassMs;
}

int64_t CShutdownMonitor::s_F_n_WaitSec(int64_t vl_nDelay, bool vl_bAtOnce)
{
    if (vl_nDelay <= 0 || vl_bAtOnce)
        return 0;
    return vl_nDelay - 10 < 10 ? vl_nDelay : vl_nDelay - 10;
}

void CShutdownMonitor::m_S_Wait(int64_t vl_nSec)
{
    if (vm_fnWait)
    {
        vm_fnWait(vl_nSec);
        return;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(vl_nSec);
    while (!vm_bStop.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void CShutdownMonitor::m_S_RunPass()
{
    stDef_SystemInfo &sys = *vm_pSystem;
    const bool shutdown = LoadByte(sys.byShutdown) == 1;
    const bool restart = LoadByte(sys.byRestart) == 1;
    if (!shutdown && !restart)
        return;
    if (vm_stHooks.fnLog)
        vm_stHooks.fnLog(vs_nLogShutdown, QString());

    const int64_t wait = s_F_n_WaitSec(int64_t(sys.qwDelaySec.Load()), LoadByte(sys.byAtOnce) != 0);
    if (wait > 0)
        m_S_Wait(wait);
    if (vm_bStop.load())
        return;

    if (LoadByte(sys.byShutdown) != 1)
    {
        // A restart request is handled once: it is not repeated every pass.
        if (restart)
            std::atomic_ref<BYTE>(sys.byRestart).store(0);
        return;
    }

    if (vm_stHooks.fnBeforeEnd)
        vm_stHooks.fnBeforeEnd();
    if (vm_stHooks.fnEndAll)
        vm_stHooks.fnEndAll(&vm_bStop);
    if (vm_bStop.load())
        return;
    const int rc = vm_stHooks.fnPowerOff ? vm_stHooks.fnPowerOff() : -1;
    if (rc != 0)
    {
        CSFunc::s_S_Debug("ManageSystemService: power-off refused; asked again in %d ms", vs_nPassMs);
        return;
    }
    if (vm_stHooks.fnEndProgram)
        vm_stHooks.fnEndProgram();
    // The program is ending: no further pass.
    vm_bStop = true;
    vm_objThread.m_S_SetStopFlag();
}
