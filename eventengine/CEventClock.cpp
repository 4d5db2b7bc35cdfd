/*
 * Takes the time from CSFunc and shares one clock, created on first use.
 */
#include "eventengine/CEventClock.h"

#include "base/CSFunc.h"

uint64_t CEventClock::m_F_n_GetCurTm() const { return CSFunc::s_F_n_GetCurTm(); }

CEventClock *CEventClock::s_F_p_System()
{
    static CEventClock clock;
    return &clock;
}
