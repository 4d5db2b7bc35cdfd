/*
 * Turns a click on a switch item into a wanted output state in shared memory. The clicked item is
 * compared by pointer with the switch items the base class keeps for camera channels and for I/O
 * modules; an item found in neither list changes nothing.
 */
#include "console/liveview/toolbox/CTabToolWnd_DO.h"

#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmExternalIO.h"

#include <QTreeWidget>

CTabToolWnd_DO::CTabToolWnd_DO(CEnvObj *pl_pEnv, CXmlObj *pl_pSystemXml, CXmlObj *pl_pIOXml)
    : CTabToolWnd_IO(pl_pEnv, pl_pSystemXml, pl_pIOXml, true)
{
}

void CTabToolWnd_DO::m_S_CreateChildObj()
{
    // The base call creates vm_pTree, so it must come before the connect.
    CTabToolWnd_IO::m_S_CreateChildObj();
    connect(vm_pTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *pl_pItem, int) {
        m_S_OnClickTree(pl_pItem);
    });
}

void CTabToolWnd_DO::m_S_OnClickTree(QTreeWidgetItem *pl_pHit)
{
    if (!pl_pHit || !vm_pEnv)
        return;
    for (const stDef_Node &node : vm_chNodes)
        for (int i = 0; i < node.vm_nCount; ++i)
        {
            if (node.vm_pSwitch[i] != pl_pHit)
                continue;
            CShmDev_QX *pShm = vm_pEnv->m_F_p_GetShmDevInfo(node.vm_nDev, false);
            // The new value is the opposite of the reported state, not of the last wish: reported
            // 1 writes 0, anything else writes 1. A second click before the device has answered
            // therefore repeats the same wish.
            nsBase::stDef_DeviceInfo *pInfo = pShm ? pShm->m_F_p_GetData() : nullptr;
            if (nsBase::stDef_DevChInfo *pCh = pInfo ? pInfo->m_F_p_GetChInfo(node.vm_nCh) : nullptr)
                pCh->nWantDO[i] = pCh->byEvent[nsBase::QX_EV_DO0 + i] != 1 ? 1 : 0;
        }
    for (int k = 0; k < vm_nModuleCount; ++k)
    {
        const stDef_Node &node = vm_moduleNodes[size_t(k)];
        for (int j = 0; j < node.vm_nCount; ++j)
        {
            if (node.vm_pSwitch[j] != pl_pHit)
                continue;
            CShmExternalIO *pShm = vm_pEnv->m_F_p_GetShmExternalIOInfo(node.vm_nModule, false);
            if (nsBase::stDef_ExternalIOInfo *pIO = pShm ? pShm->m_F_p_GetData() : nullptr)
                pIO->nDOWant[j] = pIO->nDO[j].Load() != 1 ? 1 : 0;
        }
    }
}
