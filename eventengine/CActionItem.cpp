/*
 * Runs the older family's actions by handing each raise and lower to a current counterpart.
 * s_F_p_New picks the class by type number, that class's init builds the counterpart, and
 * m_S_AlarmON and m_S_AlarmOFF pass the calls on in strict alternation, with vm_bRaised telling
 * which is due. Init must come first, since both calls do nothing without a counterpart.
 */
#include "eventengine/CActionItem.h"

#include "eventengine/CActionItem_AutoPan.h"
#include "eventengine/CActionItem_Buzzer.h"
#include "eventengine/CActionItem_DO.h"
#include "eventengine/CActionItem_Display.h"
#include "eventengine/CActionItem_Preset.h"
#include "eventengine/CActionItem_Record.h"
#include "eventengine/CEventItem.h"
#include "global/env/CEnvObj.h"

CActionItem::CActionItem(CEventItem *pl_pItem) : vm_pEventItem(pl_pItem)
{
    vm_pEnv = pl_pItem ? pl_pItem->m_F_p_GetEnvObj() : nullptr;
    vm_pXml = vm_pEnv ? vm_pEnv->m_F_p_GetEventXML() : nullptr;
}

CActionItem::~CActionItem() = default;

void CActionItem::m_S_DeleteSelf(CActionItem **pl_pSelf)
{
    if (!pl_pSelf)
        return;
    // The holder's pointer is cleared before the delete, so code reached from the destructor
    // already finds it null.
    CActionItem *self = *pl_pSelf;
    *pl_pSelf = nullptr;
    delete self;
}

bool CActionItem::m_F_b_Init(int vl_nDev, int vl_nCh, int vl_nSet, int vl_nSch, int vl_nAction, int vl_nEventType)
{
    if (vl_nAction < 0)
        return false;
    vm_nDev = vl_nDev;
    vm_nCh = vl_nCh;
    vm_nSet = vl_nSet;
    vm_nSch = vl_nSch;
    vm_nAction = vl_nAction;
    vm_nEventType = vl_nEventType;
    vm_sActionResult.clear();
    return true;
}

bool CActionItem::m_F_b_ResetInit(int vl_nDev, int vl_nCh, int vl_nSet, int vl_nSch, int vl_nAction, int vl_nEventType)
{
    // Dropping the counterpart ends a raise that still stands, so the flag is cleared with it.
    // This happens even when the init below then refuses a negative action index.
    vm_pCurrent.reset();
    vm_bRaised = false;
    // The qualified call bypasses the override; a virtual call would come back here through
    // m_F_b_InitCurrent without end.
    return CActionItem::m_F_b_Init(vl_nDev, vl_nCh, vl_nSet, vl_nSch, vl_nAction, vl_nEventType);
}

void CActionItem::m_S_AlarmON()
{
    if (vm_bRaised || !vm_pCurrent)
        return;
    vm_pCurrent->m_F_b_Alarm();
    vm_bRaised = true;
}

void CActionItem::m_S_AlarmOFF()
{
    if (!vm_bRaised || !vm_pCurrent)
        return;
    vm_pCurrent->m_F_b_CancelAlarm();
    vm_bRaised = false;
}

QString CActionItem::m_F_s_ActionPath() const
{
    // Device 0, channel 3, set 1, schedule 0, action 2 give
    // "/root/D000/C003/Set001/Sch000/Action002".
    return QString::asprintf("/root/D%03d/C%03d/Set%03d/Sch%03d/Action%03d", vm_nDev, vm_nCh, vm_nSet, vm_nSch, vm_nAction);
}

CEventEngineEnvObj *CActionItem::m_F_p_EngineEnv() const
{
    return vm_pEventItem ? vm_pEventItem->m_F_p_GetEngineEnv() : nullptr;
}

int CActionItem::m_F_n_CreateEventImgFile(stDef_FileInfo &vl_stFileInfo)
{
    // Without an event item the record the caller filled in stays as it is.
    if (vm_pEventItem)
        vl_stFileInfo.stEvent = *vm_pEventItem->m_F_p_GetEventInfoData();
    return CActionItem_Base::m_F_b_CreateEventImgFile(vl_stFileInfo) ? 1 : 0;
}

CActionItem *CActionItem::s_F_p_New(int vl_nType, CEventItem *pl_pItem)
{
    switch (vl_nType)
    {
    case 0: return new CActionItem_Display(pl_pItem);
    case 2: return new CActionItem_DO(pl_pItem);
    case 4: return new CActionItem_Buzzer(pl_pItem);
    case 5: return new CActionItem_Record(pl_pItem);
    case 9: return new CActionItem_Preset(pl_pItem);
    case 10: return new CActionItem_AutoPan(pl_pItem);
    default: return nullptr;
    }
}
