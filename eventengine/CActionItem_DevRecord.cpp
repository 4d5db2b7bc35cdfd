/*
 * Holds event-recording requests on devices while an alarm lasts, by counting them in shared
 * device memory. Init stores the targets as text, and one routine walks that text to add on raise
 * and subtract on cancel. Because the counts are shared, each raise must be matched by exactly one
 * cancel over the same targets, which the active flag and the unchanged text ensure.
 */
#include "eventengine/CActionItem_DevRecord.h"

#include "eventengine/ActionFields.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/stDef_DeviceInfo.h"

namespace
{
    CActionItem_Base *NewDevRecord(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    {
        return new CActionItem_DevRecord(pl_pItem, pl_pEnv);
    }
    const bool g_bRegistered = (CActionItem_Base::s_F_p_SetFactory(5, &NewDevRecord), true);
}

CActionItem_DevRecord::CActionItem_DevRecord(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    : CActionItem_Base(pl_pItem, pl_pEnv)
{
    (void)g_bRegistered;
    vm_nType = 5;
}

// Gives back the requests of an action destroyed while raised, which would otherwise stay in the
// shared counts.
CActionItem_DevRecord::~CActionItem_DevRecord() { m_F_b_CancelAlarm(); }

bool CActionItem_DevRecord::m_F_b_Init(int vl_nActionIndex)
{
    vm_nActionIndex = vl_nActionIndex;
    m_S_InitFrom(m_F_s_GetActionKey());
    return true;
}

void CActionItem_DevRecord::m_S_InitFrom(const QString &vl_sKey)
{
    vm_sActionResult = m_F_s_ReadTargetText(vl_sKey, QStringLiteral("RecordCount"), QStringLiteral("Record%03d"));
}

void CActionItem_DevRecord::m_S_Change(bool vl_bRaise)
{
    if (!vm_pEnv)
        return;
    // Only the device number is used: "3:0,3:1," adds 2 to device 3 on raise and takes 2 away on
    // cancel.
    for (const auto &target : ActionFields::ParseTargets(vm_sActionResult))
    {
        CShmDev_QX *block = vm_pEnv->m_F_p_GetShmDevInfo(target.first, false);
        nsBase::stDef_DeviceInfo *info = block ? block->m_F_p_GetData() : nullptr;
        if (!info)
            continue;
        if (vl_bRaise)
            ActionFields::AddOne(info->nEventRecordCount);
        else
            ActionFields::SubOne(info->nEventRecordCount);
    }
}

bool CActionItem_DevRecord::m_F_b_Alarm()
{
    // A second raise would add requests that the single cancel could not take back.
    if (vm_byActive)
        return false;
    m_S_Change(true);
    vm_byActive = 1;
    return true;
}

bool CActionItem_DevRecord::m_F_b_CancelAlarm()
{
    if (!vm_byActive)
        return false;
    m_S_Change(false);
    vm_byActive = 0;
    return true;
}
