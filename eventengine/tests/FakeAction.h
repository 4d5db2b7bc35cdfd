#pragma once

#include "eventengine/CActionItem_Base.h"

#include <atomic>
#include <chrono>
#include <thread>

// An action that counts its alarms and cancels and reports a result text; installed for one
// type code while a test runs.
class FakeAction : public CActionItem_Base
{
public:
    static inline std::atomic<int> vs_nAlarms{0};
    static inline std::atomic<int> vs_nCancels{0};
    static inline std::atomic<int> vs_nMade{0};
    static inline std::atomic<int> vs_nAlarmMs{0};     // how long an alarm takes
    static inline std::atomic<bool> vs_bInAlarm{false};

    FakeAction(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv, int vl_nType)
        : CActionItem_Base(pl_pItem, pl_pEnv)
    {
        vm_nType = vl_nType;
        ++vs_nMade;
    }
    bool m_F_b_Init(int vl_nIndex) override
    {
        vm_nActionIndex = vl_nIndex;
        return true;
    }
    bool m_F_b_Alarm() override
    {
        if (vm_byActive)
            return false;
        vm_byActive = 1;
        vs_bInAlarm = true;
        if (const int ms = vs_nAlarmMs.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        vs_bInAlarm = false;
        ++vs_nAlarms;
        vm_sActionResult = QStringLiteral("done");
        return true;
    }
    bool m_F_b_CancelAlarm() override
    {
        if (!vm_byActive)
            return false;
        vm_byActive = 0;
        ++vs_nCancels;
        return true;
    }

    static void s_S_Reset()
    {
        vs_nAlarms = 0;
        vs_nCancels = 0;
        vs_nMade = 0;
        vs_nAlarmMs = 0;
    }

    // Installs the fake for a type code and puts the previous maker back at the end.
    class Install
    {
    public:
        explicit Install(int vl_nType) : vm_nType(vl_nType)
        {
            s_S_Reset();
            vm_pPrev = CActionItem_Base::s_F_p_SetFactory(vl_nType, vl_nType == 0 ? &New<0> : &New<6>);
        }
        ~Install() { CActionItem_Base::s_F_p_SetFactory(vm_nType, vm_pPrev); }

    private:
        template <int T>
        static CActionItem_Base *New(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
        {
            return new FakeAction(pl_pItem, pl_pEnv, T);
        }
        int vm_nType;
        CActionItem_Base::FnNew vm_pPrev = nullptr;
    };
};
