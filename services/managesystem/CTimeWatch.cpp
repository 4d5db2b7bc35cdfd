/*
 * Compares the clock with the time kept from the previous check and, on a jump, logs it, renews
 * the system stamp and closes the streaming program. The kept time is both the reference for the
 * comparison and the old time in the log record, so it is replaced last.
 */
#include "services/managesystem/CTimeWatch.h"

#include "base/CSFunc.h"
#include "global/env/CPreDef_QX.h"
#include "global/env/QxPreDef.h"
#include "global/shm/stDef_SystemInfo.h"
#include "outside/Kvl_Database/CDatabaseClient_Event.h"
#include "platform/QxSystem.h"

#include <cstdio>
#include <ctime>

CTimeWatch::CTimeWatch(stDef_SystemInfo *pl_pSystem, fnDef_Now vl_fnNow, fnDef_Tick vl_fnTick)
    : vm_pSystem(pl_pSystem),
      vm_fnNow(vl_fnNow ? std::move(vl_fnNow) : fnDef_Now([] { return int64_t(std::time(nullptr)); })),
      vm_fnTick(vl_fnTick ? std::move(vl_fnTick) : fnDef_Tick([] { return QxSys::GetTickCount64(); }))
{
    vm_nLastCheck = vm_fnNow();
}

bool CTimeWatch::s_F_b_IsJump(int64_t vl_nLast, int64_t vl_nNow)
{
    // Subtracting as unsigned avoids signed overflow; the low 32 bits are then read as signed.
    // From 1000 to 1060 gives 60 and is no jump, 1061 is one, and so is 939 with -61.
    const int32_t diff = int32_t(uint32_t(uint64_t(vl_nNow) - uint64_t(vl_nLast)));
    return diff > vs_nMaxStepSec || diff < -vs_nMaxStepSec;
}

bool CTimeWatch::m_F_b_Check()
{
    const int64_t now = vm_fnNow();
    const bool jump = s_F_b_IsJump(vm_nLastCheck, now);
    if (jump)
    {
        m_S_WriteEventLog(now);
        // Every program that polls the stamp rebuilds on its next pass.
        if (vm_pSystem)
            vm_pSystem->qwStampSystem = vm_fnTick();
        CSFunc::s_F_b_CloseProc(g_sProgramExe[QX_AP_STREAMING].toString());
    }
    vm_nLastCheck = now;
    return jump;
}

void CTimeWatch::m_S_WriteEventLog(int64_t vl_nNow) const
{
    CDatabaseClient_Event::stDef_Log rec;
    rec.u64StartTime = uint64_t(vl_nNow) * 1000;
    rec.u64EndTime = rec.u64StartTime + 1000;
    rec.nEventType = vs_nEventType;
    // The width counts the sign, so -1 is written as "C-01".
    std::snprintf(rec.szSource, sizeof rec.szSource, "C%03d", -1);
    rec.nInput = -1;
    rec.u8DevKind = 0;
    rec.u16DevNum = 0xFFFF;
    rec.u8EventNum = 0xFF;
    rec.sEventMsg = QString::fromUtf8("系統時間被修改 %1, %2").arg(vm_nLastCheck).arg(vl_nNow);
    // A client made for this record and released after it; the release lets the queued
    // record leave first.
    CDatabaseClient_Event client(CPreDef_QX::vs_sPipeNameEvent.toString());
    client.m_F_n_AddRecord(rec);
}
