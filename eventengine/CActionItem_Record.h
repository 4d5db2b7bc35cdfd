#pragma once

#include "eventengine/CActionItem.h"

// Type 5 of the older family: the event-recording count of each target device.
class CActionItem_Record : public CActionItem
{
public:
    explicit CActionItem_Record(CEventItem *pl_pItem);
    ~CActionItem_Record() override;

    bool m_F_b_Init(int vl_nDev, int vl_nCh, int vl_nSet, int vl_nSch, int vl_nAction, int vl_nEventType) override;
};
