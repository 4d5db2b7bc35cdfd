/*
 * Runs the older type 10 action through CActionItem_CamAutoPan: init builds Current on the
 * numbered node, and the base class raises and lowers it.
 */
#include "eventengine/CActionItem_AutoPan.h"

#include "eventengine/CActionItem_CamAutoPan.h"

namespace
{
    // The current class, reading the numbered node.
    struct Current : COlderCurrent<CActionItem_CamAutoPan>
    {
        using COlderCurrent::COlderCurrent;
        // m_F_b_InitCurrent calls this name on whichever counterpart it makes, before it takes the
        // result text.
        void m_S_Read(const QString &vl_sKey)
        {
            m_S_InitFrom(vl_sKey);
        }
    };
}

CActionItem_AutoPan::CActionItem_AutoPan(CEventItem *pl_pItem) : CActionItem(pl_pItem) { vm_nType = 10; }

// The counterpart's destructor lowers a raised action.
CActionItem_AutoPan::~CActionItem_AutoPan() = default;

bool CActionItem_AutoPan::m_F_b_Init(int vl_nDev, int vl_nCh, int vl_nSet, int vl_nSch, int vl_nAction, int vl_nEventType)
{
    return m_F_b_InitCurrent<Current>(vl_nDev, vl_nCh, vl_nSet, vl_nSch, vl_nAction, vl_nEventType);
}
