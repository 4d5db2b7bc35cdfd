/*
 * Requests a camera output state on alarm and its counterpart on cancel. Init reads the channel,
 * output number and value once; both calls then go through one bounds-checked write into the
 * channel's block. The active flag pairs them, and a repeated call returns true without writing.
 */
#include "eventengine/CActionItem_CamDO.h"

#include "eventengine/ActionFields.h"
#include "global/env/CEnvObj.h"
#include "global/shm/stDef_DeviceInfo.h"

namespace
{
    CActionItem_Base *NewCamDO(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    {
        return new CActionItem_CamDO(pl_pItem, pl_pEnv);
    }
    const bool g_bRegistered = (CActionItem_Base::s_F_p_SetFactory(2, &NewCamDO), true);
}

CActionItem_CamDO::CActionItem_CamDO(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    : CActionItem_CamChannel(pl_pItem, pl_pEnv)
{
    (void)g_bRegistered;
    vm_nType = 2;
}

CActionItem_CamDO::~CActionItem_CamDO() { m_F_b_CancelAlarm(); }

bool CActionItem_CamDO::m_F_b_Init(int vl_nActionIndex)
{
    vm_nActionIndex = vl_nActionIndex;
    return m_F_b_InitFrom(m_F_s_GetActionKey());
}

bool CActionItem_CamDO::m_F_b_InitFrom(const QString &vl_sKey)
{
    const bool ok = m_F_b_ReadChannel(vl_sKey);
    // ReadChannel has already failed in this case, but the XML access below needs its own guard. A
    // negative channel number does not stop here, so the result text is filled even when init
    // returns false.
    if (!vm_pEnv)
        return false;
    CXmlObj *xml = vm_pEnv->m_F_p_GetEventXML();
    vm_nOutput = int(xml->m_F_n_GetValueInt(vl_sKey, QStringLiteral("DO"), 0));
    vm_nValue = int(xml->m_F_n_GetValueInt(vl_sKey, QStringLiteral("Output"), -1));
    // Device 3, channel 1, output 0 and value 1 give "Dev003_DevCh001_DO0_1".
    vm_sActionResult = QString::asprintf("Dev%03d_DevCh%03d_DO%d_%d", vm_nDev, vm_nCh, vm_nOutput, vm_nValue);
    return ok;
}

void CActionItem_CamDO::m_S_Write(int vl_nValue)
{
    // Outputs 0 to 4 are accepted; any other number, or a null block, makes the write do nothing.
    if (vm_pChInfo && vm_nOutput >= 0 && vm_nOutput < vs_nOutputs)
        vm_pChInfo->nWantDO[vm_nOutput].Store(vl_nValue);
}

bool CActionItem_CamDO::m_F_b_Alarm()
{
    if (vm_byActive)
        return true;
    m_S_Write(vm_nValue);
    vm_byActive = 1;
    return true;
}

bool CActionItem_CamDO::m_F_b_CancelAlarm()
{
    if (!vm_byActive)
        return true;
    // Derived from the configured value, so vm_nValue must stay the same between raise and clear.
    m_S_Write(ActionFields::ClearValue(vm_nValue));
    vm_byActive = 0;
    return true;
}
