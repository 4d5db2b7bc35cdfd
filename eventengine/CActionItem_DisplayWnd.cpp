/*
 * Marks target channels as alarmed by keeping a count per event type in the shared device memory.
 * Init stores the targets as text; alarm and cancel both pass through one marking routine, which
 * raises or lowers the counts. A raise can also record which device, channel and input caused it,
 * taken from the event item at construction. The active flag keeps each raise paired with one
 * lowering.
 */
#include "eventengine/CActionItem_DisplayWnd.h"

#include "eventengine/ActionFields.h"
#include "eventengine/CEventItem_Base.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/stDef_DeviceInfo.h"

namespace
{
    CActionItem_Base *NewDisplayWnd(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    {
        return new CActionItem_DisplayWnd(pl_pItem, pl_pEnv);
    }
    const bool g_bRegistered = (CActionItem_Base::s_F_p_SetFactory(0, &NewDisplayWnd), true);
}

CActionItem_DisplayWnd::CActionItem_DisplayWnd(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    : CActionItem_Base(pl_pItem, pl_pEnv)
{
    (void)g_bRegistered;
    vm_nType = 0;
    // Without an event item the source numbers keep their initial values.
    if (pl_pItem)
    {
        vm_nSrcDev = pl_pItem->m_F_n_GetDeviceID();
        vm_nSrcCh = pl_pItem->m_F_n_GetCnannelID();
        vm_nSrcInput = pl_pItem->m_F_n_GetInput();
    }
}

// Lowers the counts of an action destroyed while raised, so that its marks do not outlive it.
CActionItem_DisplayWnd::~CActionItem_DisplayWnd() { m_F_b_CancelAlarm(); }

bool CActionItem_DisplayWnd::m_F_b_Init(int vl_nActionIndex)
{
    vm_nActionIndex = vl_nActionIndex;
    m_S_InitFrom(m_F_s_GetActionKey());
    return true;
}

void CActionItem_DisplayWnd::m_S_InitFrom(const QString &vl_sKey)
{
    vm_sActionResult = m_F_s_ReadTargetText(vl_sKey, QStringLiteral("DisplayCount"), QStringLiteral("Display%03d"));
}

void CActionItem_DisplayWnd::m_S_Mark(bool vl_bRaise, bool vl_bNoteSource)
{
    // The event type indexes the count array, so only 0 to 20 may pass. With any other type
    // nothing is marked, though the action still becomes active.
    if (!vm_pEnv || vm_nEventType < 0 || vm_nEventType >= 21)
        return;
    for (const auto &[dev, ch] : ActionFields::ParseTargets(vm_sActionResult))
    {
        CShmDev_QX *block = vm_pEnv->m_F_p_GetShmDevInfo(dev, false);
        nsBase::stDef_DeviceInfo *info = block ? block->m_F_p_GetData() : nullptr;
        nsBase::stDef_DevChInfo *chInfo = info ? info->m_F_p_GetChInfo(ch) : nullptr;
        if (!chInfo)
            continue;
        if (!vl_bRaise)
        {
            // Lowering takes back the count alone; the source fields keep what the last raise
            // stored.
            ActionFields::SubOne(chInfo->nDisplayCount[vm_nEventType]);
            continue;
        }
        ActionFields::AddOne(chInfo->nDisplayCount[vm_nEventType]);
        if (!vl_bNoteSource)
            continue;
        // These two belong to the device rather than the channel, so a later raise on any of its
        // channels overwrites them.
        info->nDisplayDev.Store(vm_nSrcDev);
        info->nDisplayInput.Store(vm_nSrcInput);
        // The notify fields are written only for event type 19 with an ID of 0 or above; the
        // initial ID of -1 leaves them untouched.
        if (vm_nEventType == 19 && vm_nHttpNotifyEventID >= 0)
        {
            chInfo->nNotifyDev.Store(vm_nSrcDev);
            chInfo->nNotifyCh.Store(vm_nSrcCh);
            chInfo->nNotifyEvent.Store(vm_nHttpNotifyEventID);
        }
    }
}

bool CActionItem_DisplayWnd::m_F_b_Alarm()
{
    if (!vm_byActive)
    {
        m_S_Mark(true, vm_bNoteSource);
        vm_byActive = 1;
    }
    return true;
}

bool CActionItem_DisplayWnd::m_F_b_CancelAlarm()
{
    if (vm_byActive)
    {
        // The second argument has no effect here, because lowering skips the source fields.
        m_S_Mark(false, false);
        vm_byActive = 0;
    }
    return true;
}
