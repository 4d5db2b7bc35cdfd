#pragma once

#include "eventengine/CActionItem_CamChannel.h"

// Type 9: while the alarm lasts, a preset request in the target channel; the clear writes -1.
class CActionItem_CamPreset : public CActionItem_CamChannel
{
public:
    CActionItem_CamPreset(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv);
    ~CActionItem_CamPreset() override;

    // False when "Dev" or "DevCh" is negative.
    bool m_F_b_Init(int vl_nActionIndex) override;
    // False when already raised.
    bool m_F_b_Alarm() override;
    // False when not raised.
    bool m_F_b_CancelAlarm() override;

protected:
    bool m_F_b_InitFrom(const QString &vl_sKey);

    int vm_nPreset = -1;
};
