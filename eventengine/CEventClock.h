#pragma once

#include <cstdint>

// The engine's clock: the present time in ms since 1970 UTC. The engine reads every time
// through one clock object, so a test can move time by hand.
class CEventClock
{
public:
    virtual ~CEventClock() = default;
    virtual uint64_t m_F_n_GetCurTm() const;

    // The wall clock; lives as long as the process.
    static CEventClock *s_F_p_System();
};
