#pragma once

#include "eventengine/CActionItem_Base.h"

// Type 6: at each alarm one event image file per target camera (2 s before to 1 s after the
// alarm, ".snap") into "EventAction/Snapshot/<UTC day>" of the first record path.
class CActionItem_Snapshot : public CActionItem_Base
{
public:
    CActionItem_Snapshot(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv);
    ~CActionItem_Snapshot() override;

    bool m_F_b_Init(int vl_nActionIndex) override;
    bool m_F_b_Alarm() override;
    bool m_F_b_CancelAlarm() override { return true; }

    int m_F_n_GetTargetCount() const { return int(vm_lstTarget.size()); }

private:
    static unsigned long s_F_n_MainRun(void *pl_pSelf);
    void m_S_MainRun();
    void m_S_Clean();

    int vm_nExtIndex = 0;
    CStdThread vm_thMain;
    std::mutex vm_mtxMain;       // held by the main thread for its run
    // What the main run needs of the alarm, taken on the item's thread.
    QString vm_sIdentity;
    QString vm_sDayFolder;
    QString vm_sPrefix;          // device, channel, set, schedule and action, three digits each
};
