#include "eventengine/CActionItem_CamPreset.h"

#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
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
    : CActionItem_Base(pl_pItem, pl_pEnv)
{
    (void)g_bRegistered;
    vm_nType = 9;
}

CActionItem_CamPreset::~CActionItem_CamPreset() { m_F_b_CancelAlarm(); }

bool CActionItem_CamPreset::m_F_b_Init(int vl_nActionIndex)
{
    vm_nActionIndex = vl_nActionIndex;
    return m_F_b_InitFrom(m_F_s_GetActionKey());
}

bool CActionItem_CamPreset::m_F_b_InitFrom(const QString &vl_sKey)
{
    vm_pChInfo = nullptr;
    if (!vm_pEnv)
        return false;
    CXmlObj *xml = vm_pEnv->m_F_p_GetEventXML();
    vm_nDev = int(xml->m_F_n_GetValueInt(vl_sKey, QStringLiteral("Dev"), -1));
    vm_nCh = int(xml->m_F_n_GetValueInt(vl_sKey, QStringLiteral("DevCh"), -1));
    vm_nPreset = int(xml->m_F_n_GetValueInt(vl_sKey, QStringLiteral("ID"), -1));
    if (vm_nDev < 0 || vm_nCh < 0)
        return false;
    if (CShmDev_QX *dev = vm_pEnv->m_F_p_GetShmDevInfo(vm_nDev, false); dev && dev->m_F_p_GetData())
        vm_pChInfo = dev->m_F_p_GetData()->m_F_p_GetChInfo(vm_nCh);
    return true;
}

bool CActionItem_CamPreset::m_F_b_Alarm()
{
    if (vm_byActive)
        return false;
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
