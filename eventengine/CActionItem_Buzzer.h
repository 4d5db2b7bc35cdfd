#pragma once

#include "eventengine/CActionItem.h"

// Type 4 of the older family: the sound file, its "Path" read from the numbered node at each
// raise.
class CActionItem_Buzzer : public CActionItem
{
public:
    explicit CActionItem_Buzzer(CEventItem *pl_pItem);
    ~CActionItem_Buzzer() override;

    bool m_F_b_Init(int vl_nDev, int vl_nCh, int vl_nSet, int vl_nSch, int vl_nAction, int vl_nEventType) override;
    void m_S_AlarmON() override;
};
