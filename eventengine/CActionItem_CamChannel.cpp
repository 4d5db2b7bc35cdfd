/*
 * Resolves the single target channel that the derived camera actions write to, from the numbers in
 * the action's node.
 */
#include "eventengine/CActionItem_CamChannel.h"

#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/stDef_DeviceInfo.h"

bool CActionItem_CamChannel::m_F_b_ReadChannel(const QString &vl_sKey)
{
    // Reset first, so that a failed read cannot leave the pointer on an earlier channel.
    vm_pChInfo = nullptr;
    if (!vm_pEnv)
        return false;
    CXmlObj *xml = vm_pEnv->m_F_p_GetEventXML();
    vm_nDev = int(xml->m_F_n_GetValueInt(vl_sKey, QStringLiteral("Dev"), -1));
    vm_nCh = int(xml->m_F_n_GetValueInt(vl_sKey, QStringLiteral("DevCh"), -1));
    if (vm_nDev < 0 || vm_nCh < 0)
        return false;
    if (CShmDev_QX *dev = vm_pEnv->m_F_p_GetShmDevInfo(vm_nDev, false); dev && dev->m_F_p_GetData())
        vm_pChInfo = dev->m_F_p_GetData()->m_F_p_GetChInfo(vm_nCh);
    // Still true when the block was missing, so callers must test the pointer before use.
    return true;
}
