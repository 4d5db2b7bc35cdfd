/*
 * Raises events about the machine itself and keeps their alarm and schedule bytes in the shared
 * system block. The constructor fetches the block; without one the record methods do nothing and
 * the disk check returns false. The disk check boils the disk table down to one yes or no and
 * hands it to the base class to report.
 */
#include "eventengine/CEventItem_Local.h"

#include "eventengine/ShmByte.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"

#include <iterator>

CEventItem_Local::CEventItem_Local(ChannelEvent *pl_pChannel, CEventEngineEnvObj *pl_pEnv)
    : CEventItem_Base(pl_pChannel, pl_pEnv)
{
    if (vm_pEnv)
        if (CShmSystem *shm = vm_pEnv->m_F_p_GetShmSystem(false))
            vm_pSystem = shm->m_F_p_GetData();
}

CEventItem_Local::~CEventItem_Local() { m_S_EndThread(); }

bool CEventItem_Local::m_F_b_GetAlarmStatus()
{
    return vm_pSystem && m_F_b_TypeInRecord() && ShmByte::Load(vm_pSystem->byAlarmState[vm_nEventType]) != 0;
}

void CEventItem_Local::m_S_AlarmSet()
{
    if (vm_pSystem && m_F_b_TypeInRecord())
        ShmByte::Store(vm_pSystem->byAlarmState[vm_nEventType], 1);
}

void CEventItem_Local::m_S_AlarmReset()
{
    if (vm_pSystem && m_F_b_TypeInRecord())
        ShmByte::Store(vm_pSystem->byAlarmState[vm_nEventType], 0);
}

void CEventItem_Local::m_S_SetSchActive(bool vl_bActive)
{
    if (vm_pSystem && m_F_b_TypeInRecord() && vm_nChannelID >= 0 && vm_nChannelID <= 63)
        ShmByte::Store(vm_pSystem->bySchActive[vm_nEventType], vl_bActive ? 1 : 0);
}

bool CEventItem_LocalDiskError::s_F_b_DiskError(const stDef_SystemInfo &vl_info)
{
    const bool errorByte = ShmByte::Load(vl_info.byDiskError) == 1;
    for (const stDef_DiskInfo &disk : vl_info.disk)
    {
        // atomic_ref needs a non-const object here, hence the cast; the letter is only read.
        const char16_t letter = std::atomic_ref<char16_t>(const_cast<char16_t &>(disk.szPath[0])).load();
        // Slots without a letter are skipped, so the error byte alone reports nothing: it needs at
        // least one listed disk.
        if (letter != 0 && (disk.qwTotalMB.Load() == 0 || errorByte))
            return true;
    }
    return false;
}

bool CEventItem_LocalDiskError::m_F_b_ChkEvent()
{
    if (!CEventItem_Base::m_F_b_ChkEvent())
        return false;
    if (!vm_pSystem)
        return false;
    return m_F_b_ReportChkResult(s_F_b_DiskError(*vm_pSystem));
}
