#pragma once

#include "base/CShareMem.h"
#include "global/shm/stDef_SystemInfo.h"

// The system block "New_QX_System".
class CShmSystem : public CShareMem
{
public:
    using stDef_Info = stDef_SystemInfo;
    static constexpr int vs_nSize = int(sizeof(stDef_Info));

    CShmSystem();
    virtual ~CShmSystem();
    CShmSystem(const CShmSystem &) = default;
    CShmSystem &operator=(const CShmSystem &) = default;

    // Opens the block; with vl_bCreate a missing (or abandoned) block is made zero-filled. 1 or 0.
    int m_F_n_Init(bool vl_bCreate);
    stDef_Info *m_F_p_GetData() const;
};
