#include "services/servicekit/CHeartBeatPolicy.h"

#include "global/env/QxPreDef.h"
#include "global/shm/stDef_HeartBeat.h"

bool CHeartBeatPolicy::s_F_b_IsDue(int vl_nSlot, QStringView vl_sExeName, const stDef_HeartBeat &vl_stBeat,
                                   DWORD vl_dwNowTick)
{
    // The watchdog is not watched, the mail service is probed over its pipe instead.
    if (vl_nSlot < 0 || vl_nSlot >= QX_AP_NAME_COUNT || vl_nSlot == QX_AP_WATCHDOG || vl_nSlot == QX_AP_SMTP)
        return false;
    if (vl_sExeName.isEmpty() || vl_stBeat.dwAlive.Load() == 0)
        return false;
    // A caller held up between reading its clock and reading the record sees a tick written
    // after its "now": that program has just beaten. Read as unsigned, such an age would be
    // close to 2^32 and restart a healthy program.
    const DWORD age = vl_dwNowTick - vl_stBeat.dwTick.Load();
    if (age > ~DWORD(0) - vs_dwMaxAheadMs)
        return false;
    return age >= vl_stBeat.dwTimeOut.Load();
}
