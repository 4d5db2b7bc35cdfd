#pragma once

#include "eventengine/CActionItem.h"

// Type 0 of the older family: raises and lowers only the alarm-mark count of the event type in
// each target channel (no last-marked device or input, no HTTP-notify fields).
class CActionItem_Display : public CActionItem
{
public:
    explicit CActionItem_Display(CEventItem *pl_pItem);
    ~CActionItem_Display() override;

    bool m_F_b_Init(int vl_nDev, int vl_nCh, int vl_nSet, int vl_nSch, int vl_nAction, int vl_nEventType) override;
};
