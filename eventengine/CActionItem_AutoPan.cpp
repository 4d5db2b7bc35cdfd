#include "eventengine/CActionItem_AutoPan.h"

#include "eventengine/CActionItem_CamAutoPan.h"

namespace
{
    // The current class, addressed by the numbered node and the given event type.
    struct Current : CActionItem_CamAutoPan
    {
        Current(CEventEngineEnvObj *pl_pEnv, int vl_nEventType) : CActionItem_CamAutoPan(nullptr, pl_pEnv)
        {
            vm_nEventType = vl_nEventType;
        }
        using CActionItem_CamAutoPan::m_S_InitFrom;
    };
}

CActionItem_AutoPan::CActionItem_AutoPan(CEventItem *pl_pItem) : CActionItem(pl_pItem) { vm_nType = 10; }

// The counterpart's destructor lowers a raised action.
CActionItem_AutoPan::~CActionItem_AutoPan() = default;

bool CActionItem_AutoPan::m_F_b_Init(int vl_nDev, int vl_nCh, int vl_nSet, int vl_nSch, int vl_nAction, int vl_nEventType)
{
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
