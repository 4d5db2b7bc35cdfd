/*
 * Holds what the parts of one engine share and answers their questions about time. The clock is
 * usable from construction on, while the uploader exists only after m_F_b_Init with a factory
 * installed. Time conversions go through CSFunc, with the environment's zone if there is one.
 */
#include "eventengine/CEventEngineEnvObj.h"

#include "base/CSFunc.h"
#include "eventengine/CEventClock.h"
#include "eventengine/CEventUploader.h"
#include "global/env/CEnvObj.h"

#include <atomic>

namespace
{
    // Constant-initialised, so a factory installed during another source's static initialisation
    // is not overwritten.
    std::atomic<CEventEngineEnvObj::FnNewUploader> g_pfnNewUploader{nullptr};
}

CEventEngineEnvObj::CEventEngineEnvObj() : vm_pClock(CEventClock::s_F_p_System()) {}

// Defined here because unique_ptr needs the complete CEventUploader to delete it.
CEventEngineEnvObj::~CEventEngineEnvObj() = default;

bool CEventEngineEnvObj::m_F_b_Init(CEnvObj *pl_pEnv)
{
    if (!pl_pEnv)
        return false;
    vm_pEnv = pl_pEnv;
    if (FnNewUploader fn = g_pfnNewUploader.load())
    {
        // The factory may return null; initialisation still succeeds, without an uploader.
        vm_pFTP.reset(fn());
        if (vm_pFTP)
            vm_pFTP->m_F_b_Init(vm_pEnv);
    }
    vm_bInit = true;
    return true;
}

void CEventEngineEnvObj::m_S_SetClock(CEventClock *pl_pClock)
{
    vm_pClock = pl_pClock ? pl_pClock : CEventClock::s_F_p_System();
}

uint64_t CEventEngineEnvObj::m_F_n_GetCurTm() const { return vm_pClock->m_F_n_GetCurTm(); }

void CEventEngineEnvObj::m_S_GetLocalTime(uint64_t vl_nTime, SYSTEMTIME &vl_stLocal) const
{
    vl_stLocal = SYSTEMTIME{};
    // No environment: the system's zone.
    if (vm_pEnv)
        CSFunc::s_S_ChangeTimeType(vl_nTime, vl_stLocal, vm_pEnv->m_F_p_GetTimeZoneInfo());
    else
    {
        SYSTEMTIME utc{};
        CSFunc::s_S_ChangeTimeType(vl_nTime, utc, nullptr);
        CSFunc::s_S_SystemTimeToLocalTime(nullptr, &utc, &vl_stLocal);
    }
}

void CEventEngineEnvObj::m_S_GetUtcTime(uint64_t vl_nTime, SYSTEMTIME &vl_stUtc) const
{
    vl_stUtc = SYSTEMTIME{};
    CSFunc::s_S_ChangeTimeType(vl_nTime, vl_stUtc, nullptr);
}

CEventEngineEnvObj::FnNewUploader CEventEngineEnvObj::s_F_p_SetUploaderFactory(FnNewUploader pl_pFn)
{
    // Affects later m_F_b_Init calls only; an uploader already made stays.
    return g_pfnNewUploader.exchange(pl_pFn);
}
