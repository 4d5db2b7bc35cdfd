#include "eventengine/CActionItem_Display.h"

#include "eventengine/CActionItem_DisplayWnd.h"

namespace
{
    // The current class, addressed by the numbered node and the given event type.
    struct Current : CActionItem_DisplayWnd
    {
        Current(CEventEngineEnvObj *pl_pEnv, int vl_nEventType) : CActionItem_DisplayWnd(nullptr, pl_pEnv)
        {
            vm_nEventType = vl_nEventType;
        }
        using CActionItem_DisplayWnd::m_S_InitFrom;
        using CActionItem_DisplayWnd::vm_bNoteSource;
    };
}

CActionItem_Display::CActionItem_Display(CEventItem *pl_pItem) : CActionItem(pl_pItem) { vm_nType = 0; }

// The counterpart's destructor lowers a raised action.
CActionItem_Display::~CActionItem_Display() = default;

bool CActionItem_Display::m_F_b_Init(int vl_nDev, int vl_nCh, int vl_nSet, int vl_nSch, int vl_nAction, int vl_nEventType)
{
    vm_pCurrent.reset();
    vm_bRaised = false;
    if (!CActionItem::m_F_b_Init(vl_nDev, vl_nCh, vl_nSet, vl_nSch, vl_nAction, vl_nEventType))
        return false;
    auto *current = new Current(m_F_p_EngineEnv(), vm_nEventType);
    current->vm_bNoteSource = false;
    current->m_S_InitFrom(m_F_s_ActionPath());
    vm_pCurrent.reset(current);
    vm_sActionResult = current->m_F_s_GetActionResult();
    return true;
}
