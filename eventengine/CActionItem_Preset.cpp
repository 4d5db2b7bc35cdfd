/*
 * Gives the older action family its camera preset action by reusing the current class: init hands
 * the local adapter Current to the inherited m_F_b_InitCurrent.
 */
#include "eventengine/CActionItem_Preset.h"

#include "eventengine/CActionItem_CamPreset.h"

namespace
{
    // The current class, reading the numbered node.
    struct Current : COlderCurrent<CActionItem_CamPreset>
    {
        using COlderCurrent::COlderCurrent;
        // The result of m_F_b_InitFrom is dropped here, so a refusal there does not reach the
        // caller.
        void m_S_Read(const QString &vl_sKey)
        {
            m_F_b_InitFrom(vl_sKey);
        }
    };
}

CActionItem_Preset::CActionItem_Preset(CEventItem *pl_pItem) : CActionItem(pl_pItem) { vm_nType = 9; }

// The counterpart's destructor lowers a raised action.
CActionItem_Preset::~CActionItem_Preset() = default;

bool CActionItem_Preset::m_F_b_Init(int vl_nDev, int vl_nCh, int vl_nSet, int vl_nSch, int vl_nAction, int vl_nEventType)
{
    return m_F_b_InitCurrent<Current>(vl_nDev, vl_nCh, vl_nSet, vl_nSch, vl_nAction, vl_nEventType);
}
