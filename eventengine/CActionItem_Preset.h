#pragma once

#include "eventengine/CActionItem.h"

// Type 9 of the older family: the camera preset request; init gives true also for a negative
// device or channel (which then writes nothing).
class CActionItem_Preset : public CActionItem
{
public:
    explicit CActionItem_Preset(CEventItem *pl_pItem);
    ~CActionItem_Preset() override;

    bool m_F_b_Init(int vl_nDev, int vl_nCh, int vl_nSet, int vl_nSch, int vl_nAction, int vl_nEventType) override;
};
