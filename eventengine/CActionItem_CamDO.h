#pragma once

#include "eventengine/CActionItem_CamChannel.h"

// Type 2: while the alarm lasts, a camera digital-output request in the target channel of
// the device block; the clear writes the opposite state (none stays none).
class CActionItem_CamDO : public CActionItem_CamChannel
{
public:
    static constexpr int vs_nOutputs = 5;

    CActionItem_CamDO(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv);
    ~CActionItem_CamDO() override;

    // False when "Dev" or "DevCh" is negative.
    bool m_F_b_Init(int vl_nActionIndex) override;
    bool m_F_b_Alarm() override;
    bool m_F_b_CancelAlarm() override;

protected:
    // Reads the node at vl_sKey; the older class reads its own numbered path.
    bool m_F_b_InitFrom(const QString &vl_sKey);
    void m_S_Write(int vl_nValue);

    int vm_nOutput = 0;
    int vm_nValue = -1;
};
