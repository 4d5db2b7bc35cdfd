#pragma once

#include "eventengine/CActionItem.h"

// Type 10 of the older family: auto-pan on while raised, off when lowered, in each target channel.
class CActionItem_AutoPan : public CActionItem
{
public:
    explicit CActionItem_AutoPan(CEventItem *pl_pItem);
    ~CActionItem_AutoPan() override;

    bool m_F_b_Init(int vl_nDev, int vl_nCh, int vl_nSet, int vl_nSch, int vl_nAction, int vl_nEventType) override;
};
