#pragma once

#include "eventengine/CActionItem_Base.h"

// Type 5: while the alarm lasts, one event-recording request per target entry in the
// target's device block (the device counts, not the channel). Every rule of the engine
// shares the count, which changes by one atomic step and never goes below 0.
class CActionItem_DevRecord : public CActionItem_Base
{
public:
    CActionItem_DevRecord(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv);
    ~CActionItem_DevRecord() override;

    bool m_F_b_Init(int vl_nActionIndex) override;
    // False when already raised.
    bool m_F_b_Alarm() override;
    // False when not raised.
    bool m_F_b_CancelAlarm() override;

protected:
    void m_S_InitFrom(const QString &vl_sKey);
    void m_S_Change(bool vl_bRaise);
};
