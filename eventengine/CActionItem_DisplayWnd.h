#pragma once

#include "eventengine/CActionItem_Base.h"

// Type 0: while the alarm lasts, the alarm-mark count of the event type in every target
// channel is one higher; the live view marks a tile while its count is above 0. The raise
// also notes the source device and input in the target device's block (and, for an
// HTTP-notify event, its source and id in the target channel). Counts change in one atomic
// step and never go below 0; a target listed twice counts twice.
class CActionItem_DisplayWnd : public CActionItem_Base
{
public:
    CActionItem_DisplayWnd(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv);
    ~CActionItem_DisplayWnd() override;

    bool m_F_b_Init(int vl_nActionIndex) override;
    bool m_F_b_Alarm() override;
    bool m_F_b_CancelAlarm() override;

protected:
    void m_S_InitFrom(const QString &vl_sKey);
    // Raises or lowers the counts; with vl_bNoteSource the source fields are written too.
    void m_S_Mark(bool vl_bRaise, bool vl_bNoteSource);

    bool vm_bNoteSource = true; // the older display class marks the count only
    int vm_nSrcDev = -1;
    int vm_nSrcCh = -1;
    int vm_nSrcInput = -1;
};
