/*
 * Passes the same environment and slot pointers to each grid it creates, and owns neither.
 */
#include "browser/player/CWndDivManager_PB.h"

#include "browser/player/CWndDivCtrl_PB.h"

namespace nsPlayerOcx
{
    CWndDivManager_PB::CWndDivManager_PB(CEnvObj *pl_pEnv, const std::atomic<int> *pl_pSlots)
        : vm_pEnv(pl_pEnv), vm_pSlots(pl_pSlots)
    {
        setObjectName(QStringLiteral("CWndDivManager_PB"));
    }

    CWndDivManager_PB::~CWndDivManager_PB()
    {
        // Stops drawing while this derived object is still whole; in the base destructor, virtual
        // calls would no longer reach it.
        m_S_StopDraw();
    }

    CWndDivCtrl_Base *CWndDivManager_PB::m_F_p_CreateDivCtrl()
    {
        return new CWndDivCtrl_PB(vm_pEnv, vm_pSlots);
    }

    CWndDivCtrl_PB *CWndDivManager_PB::m_F_p_MainPB() const
    {
        return static_cast<CWndDivCtrl_PB *>(m_F_p_MainCtrl());
    }
}
