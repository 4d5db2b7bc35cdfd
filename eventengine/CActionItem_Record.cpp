/*
 * Lets the older action family record through the current class: init runs the base init, then
 * builds a CActionItem_DevRecord counterpart from the same node and keeps it in vm_pCurrent.
 */
#include "eventengine/CActionItem_Record.h"

#include "eventengine/CActionItem_DevRecord.h"

namespace
{
    // The current class, addressed by the numbered node and the given event type.
    struct Current : CActionItem_DevRecord
    {
        // The counterpart gets no event item, so its event type has to be set by hand.
        Current(CEventEngineEnvObj *pl_pEnv, int vl_nEventType) : CActionItem_DevRecord(nullptr, pl_pEnv)
        {
            vm_nEventType = vl_nEventType;
        }
        using CActionItem_DevRecord::m_S_InitFrom;
    };
}

CActionItem_Record::CActionItem_Record(CEventItem *pl_pItem) : CActionItem(pl_pItem) { vm_nType = 5; }

// The counterpart's destructor lowers a raised action.
CActionItem_Record::~CActionItem_Record() = default;

bool CActionItem_Record::m_F_b_Init(int vl_nDev, int vl_nCh, int vl_nSet, int vl_nSch, int vl_nAction, int vl_nEventType)
{
    // The old counterpart goes first, which lowers a count it still holds; a failing base init
    // then leaves none.
    vm_pCurrent.reset();
    vm_bRaised = false;
    if (!CActionItem::m_F_b_Init(vl_nDev, vl_nCh, vl_nSet, vl_nSch, vl_nAction, vl_nEventType))
        return false;
    auto *current = new Current(m_F_p_EngineEnv(), vm_nEventType);
    current->m_S_InitFrom(m_F_s_ActionPath());
    vm_pCurrent.reset(current);
    vm_sActionResult = current->m_F_s_GetActionResult();
    return true;
}
