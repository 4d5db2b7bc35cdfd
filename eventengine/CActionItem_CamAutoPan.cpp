/*
 * Switches auto-pan on and off in a list of camera channels through the shared device memory. Init
 * turns the action's child nodes into a target text, and each alarm or cancel parses that text
 * again and stores 1 or 0 in every channel it can reach. The active flag keeps repeated calls from
 * writing again.
 */
#include "eventengine/CActionItem_CamAutoPan.h"

#include "eventengine/ActionFields.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/stDef_DeviceInfo.h"

namespace
{
    CActionItem_Base *NewCamAutoPan(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    {
        return new CActionItem_CamAutoPan(pl_pItem, pl_pEnv);
    }
    const bool g_bRegistered = (CActionItem_Base::s_F_p_SetFactory(10, &NewCamAutoPan), true);
}

CActionItem_CamAutoPan::CActionItem_CamAutoPan(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    : CActionItem_Base(pl_pItem, pl_pEnv)
{
    (void)g_bRegistered;
    vm_nType = 10;
}

// Stores 0 in the targets if the action is destroyed while raised; otherwise the cancel returns at
// once.
CActionItem_CamAutoPan::~CActionItem_CamAutoPan() { m_F_b_CancelAlarm(); }

bool CActionItem_CamAutoPan::m_F_b_Init(int vl_nActionIndex)
{
    vm_nActionIndex = vl_nActionIndex;
    m_S_InitFrom(m_F_s_GetActionKey());
    return true;
}

void CActionItem_CamAutoPan::m_S_InitFrom(const QString &vl_sKey)
{
    // Children 2:0 and 2:1, for example, give "2:0,2:1,", the form that m_S_Write parses.
    vm_sActionResult = m_F_s_ReadTargetText(vl_sKey, QStringLiteral("PanCount"), QStringLiteral("Pan%03d"));
}

void CActionItem_CamAutoPan::m_S_Write(int vl_nValue)
{
    if (!vm_pEnv)
        return;
    for (const auto &[dev, ch] : ActionFields::ParseTargets(vm_sActionResult))
    {
        // Looked up at each write, so a block missing at one call is simply skipped and tried
        // again at the next.
        CShmDev_QX *block = vm_pEnv->m_F_p_GetShmDevInfo(dev, false);
        nsBase::stDef_DevChInfo *info = block && block->m_F_p_GetData() ? block->m_F_p_GetData()->m_F_p_GetChInfo(ch) : nullptr;
        if (info)
            info->nAutoPan.Store(vl_nValue);
    }
}

bool CActionItem_CamAutoPan::m_F_b_Alarm()
{
    if (vm_byActive)
        return true;
    m_S_Write(1);
    vm_byActive = 1;
    return true;
}

bool CActionItem_CamAutoPan::m_F_b_CancelAlarm()
{
    if (!vm_byActive)
        return true;
    m_S_Write(0);
    vm_byActive = 0;
    return true;
}
