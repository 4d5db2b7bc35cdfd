#pragma once

#include "eventengine/CActionItem_Base.h"

namespace nsBase
{
    struct stDef_DevChInfo;
}

// The camera-channel actions: one target channel, named by "Dev" and "DevCh" of the node,
// and its block in the device memory.
class CActionItem_CamChannel : public CActionItem_Base
{
public:
    using CActionItem_Base::CActionItem_Base;

protected:
    // Reads "Dev" and "DevCh" at vl_sKey and takes the channel's block (null when the block
    // is missing). False without an engine or when either number is negative.
    bool m_F_b_ReadChannel(const QString &vl_sKey);

    int vm_nDev = -1;
    int vm_nCh = -1;
    nsBase::stDef_DevChInfo *vm_pChInfo = nullptr; // taken at init; null when the block is missing
};
