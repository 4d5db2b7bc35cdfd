/*
 * Asks a camera channel to go to a configured preset on alarm and withdraws the request on cancel.
 * Init resolves the channel block and reads the preset number, which later alarms reuse without
 * reading the XML again. Alarm and cancel alternate through the active flag.
 */
#include "eventengine/CActionItem_CamPreset.h"

#include "global/env/CEnvObj.h"
#include "global/shm/stDef_DeviceInfo.h"

namespace
{
    CActionItem_Base *NewCamPreset(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    {
        return new CActionItem_CamPreset(pl_pItem, pl_pEnv);
    }
    const bool g_bRegistered = (CActionItem_Base::s_F_p_SetFactory(9, &NewCamPreset), true);
}

CActionItem_CamPreset::CActionItem_CamPreset(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    : CActionItem_CamChannel(pl_pItem, pl_pEnv)
{
    (void)g_bRegistered;
    vm_nType = 9;
}

// Withdraws a request that is still raised; here the call resolves to this class's own cancel.
CActionItem_CamPreset::~CActionItem_CamPreset() { m_F_b_CancelAlarm(); }

bool CActionItem_CamPreset::m_F_b_Init(int vl_nActionIndex)
{
    vm_nActionIndex = vl_nActionIndex;
    return m_F_b_InitFrom(m_F_s_GetActionKey());
}

bool CActionItem_CamPreset::m_F_b_InitFrom(const QString &vl_sKey)
{
    const bool ok = m_F_b_ReadChannel(vl_sKey);
    // Read even when the channel numbers were rejected; the returned result still reports that
    // rejection.
    if (vm_pEnv)
        vm_nPreset = int(vm_pEnv->m_F_p_GetEventXML()->m_F_n_GetValueInt(vl_sKey, QStringLiteral("ID"), -1));
    return ok;
}

bool CActionItem_CamPreset::m_F_b_Alarm()
{
    if (vm_byActive)
        return false;
    // With a null block nothing is stored, yet the action becomes active, so the matching cancel
    // still succeeds.
    if (vm_pChInfo)
        vm_pChInfo->nWantPreset.Store(vm_nPreset);
    vm_byActive = 1;
    return true;
}

bool CActionItem_CamPreset::m_F_b_CancelAlarm()
{
    if (!vm_byActive)
        return false;
    if (vm_pChInfo)
        vm_pChInfo->nWantPreset.Store(-1);
    vm_byActive = 0;
    return true;
}
