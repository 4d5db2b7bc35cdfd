/*
 * Gives the older family the current display action, limited to counting alarm marks. Init hands
 * the Current type to the base class template.
 */
#include "eventengine/CActionItem_Display.h"

#include "eventengine/CActionItem_DisplayWnd.h"

namespace
{
    // The current class, reading the numbered node.
    struct Current : COlderCurrent<CActionItem_DisplayWnd>
    {
        using COlderCurrent::COlderCurrent;
        void m_S_Read(const QString &vl_sKey)
        {
            // With this off, the inherited alarm stops after raising the count and leaves the
            // source fields alone.
            vm_bNoteSource = false;
            m_S_InitFrom(vl_sKey);
        }
    };
}

CActionItem_Display::CActionItem_Display(CEventItem *pl_pItem) : CActionItem(pl_pItem) { vm_nType = 0; }

// The counterpart's destructor lowers a raised action.
CActionItem_Display::~CActionItem_Display() = default;

bool CActionItem_Display::m_F_b_Init(int vl_nDev, int vl_nCh, int vl_nSet, int vl_nSch, int vl_nAction, int vl_nEventType)
{
    return m_F_b_InitCurrent<Current>(vl_nDev, vl_nCh, vl_nSet, vl_nSch, vl_nAction, vl_nEventType);
}
