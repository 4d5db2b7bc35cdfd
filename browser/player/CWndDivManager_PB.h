#pragma once

#include "gui/divwnd/CWndDivManager_Base.h"

#include <atomic>

class CEnvObj;

namespace nsPlayerOcx
{
    class CWndDivCtrl_PB;

    // The player's division manager: makes the player's grid over the player's slots.
    class CWndDivManager_PB : public CWndDivManager_Base
    {
        Q_OBJECT
    public:
        CWndDivManager_PB(CEnvObj *pl_pEnv, const std::atomic<int> *pl_pSlots);
        ~CWndDivManager_PB() override;

        CWndDivCtrl_Base *m_F_p_CreateDivCtrl() override;
        CWndDivCtrl_PB *m_F_p_MainPB() const;

    private:
        CEnvObj *vm_pEnv = nullptr;
        const std::atomic<int> *vm_pSlots = nullptr;
    };
}
