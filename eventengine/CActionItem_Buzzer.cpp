/*
 * Fits the current sound action into the older family's interface. Init creates the counterpart,
 * and a raise makes it play the file named by this class's own numbered node.
 */
#include "eventengine/CActionItem_Buzzer.h"

#include "eventengine/CActionItem_Buzz.h"

namespace
{
    // Widens access to the protected helper so that the outer class can pass its own key.
    struct Current : COlderCurrent<CActionItem_Buzz>
    {
        using COlderCurrent::COlderCurrent;
        using CActionItem_Buzz::m_F_b_AlarmFrom;
    };
}

CActionItem_Buzzer::CActionItem_Buzzer(CEventItem *pl_pItem) : CActionItem(pl_pItem) { vm_nType = 4; }

// The counterpart's destructor lowers a raised action.
CActionItem_Buzzer::~CActionItem_Buzzer() = default;

bool CActionItem_Buzzer::m_F_b_Init(int vl_nDev, int vl_nCh, int vl_nSet, int vl_nSch, int vl_nAction, int vl_nEventType)
{
    if (!m_F_b_ResetInit(vl_nDev, vl_nCh, vl_nSet, vl_nSch, vl_nAction, vl_nEventType))
        return false;
    vm_pCurrent.reset(new Current(m_F_p_EngineEnv(), vm_nEventType));
    return true;
}

void CActionItem_Buzzer::m_S_AlarmON()
{
    if (vm_bRaised || !vm_pCurrent)
        return;
    // The downcast relies on Init having stored a Current in this pointer.
    static_cast<Current *>(vm_pCurrent.get())->m_F_b_AlarmFrom(m_F_s_ActionPath());
    vm_bRaised = true;
}
