#pragma once

#include "eventengine/CActionItem_Base.h"

// Type 10: while the alarm lasts, auto-pan on (1) in every target channel; the clear asks
// for it off (0). The targets are the "%d:%d," entries of the result text.
class CActionItem_CamAutoPan : public CActionItem_Base
{
public:
    CActionItem_CamAutoPan(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv);
    ~CActionItem_CamAutoPan() override;

    bool m_F_b_Init(int vl_nActionIndex) override;
    bool m_F_b_Alarm() override;
    bool m_F_b_CancelAlarm() override;

protected:
    void m_S_InitFrom(const QString &vl_sKey);
    void m_S_Write(int vl_nValue);
};
