#pragma once

#include "eventengine/CActionItem_Base.h"

// Type 13: while the alarm lasts, the wanted state of one output of an external I/O module;
// the clear writes the opposite state (none stays none). The module's block is looked up at
// each alarm and cancel.
class CActionItem_ExternalDO : public CActionItem_Base
{
public:
    static constexpr int vs_nOutputs = 16;

    CActionItem_ExternalDO(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv);
    ~CActionItem_ExternalDO() override;

    // False when "Dev" is negative.
    bool m_F_b_Init(int vl_nActionIndex) override;
    bool m_F_b_Alarm() override;
    bool m_F_b_CancelAlarm() override;

private:
    void m_S_Write(int vl_nValue);

    int vm_nModule = -1;
    int vm_nOutput = 0;
    int vm_nValue = -1;
};
