#pragma once

#include <cstdint>
#include <functional>

struct stDef_SystemInfo;

// The watch for jumps of the system clock (timer 1005, every second): a change of more
// than 60 s either way since the last check writes one event-log record with both times,
// writes a new system stamp (every program rebuilds) and ends the streaming service, which
// the watchdog starts again.
class CTimeWatch
{
public:
    // The current time in seconds since 1970; the 64-bit tick count for the stamp.
    using fnDef_Now = std::function<int64_t()>;
    using fnDef_Tick = std::function<uint64_t()>;

    static constexpr int vs_nMaxStepSec = 60;
    static constexpr int vs_nEventType = 17;

    // pl_pSystem may be null (no stamp then). Without clocks, the system's own.
    explicit CTimeWatch(stDef_SystemInfo *pl_pSystem, fnDef_Now vl_fnNow = fnDef_Now(),
                        fnDef_Tick vl_fnTick = fnDef_Tick());

    // One check; true when the clock had jumped. The check time is remembered either way.
    bool m_F_b_Check();

    int64_t m_F_n_GetLastCheck() const { return vm_nLastCheck; }
    void m_S_SetLastCheck(int64_t vl_nSec) { vm_nLastCheck = vl_nSec; }

    // The difference taken as the 32-bit value it is compared as.
    static bool s_F_b_IsJump(int64_t vl_nLast, int64_t vl_nNow);

private:
    void m_S_WriteEventLog(int64_t vl_nNow) const;

    stDef_SystemInfo *vm_pSystem;
    fnDef_Now vm_fnNow;
    fnDef_Tick vm_fnTick;
    int64_t vm_nLastCheck = 0;
};
