/*
 * Gives typed access to one table in shared memory; m_F_n_Init must succeed before m_F_p_GetData
 * returns anything but null.
 */
#pragma once

#include "base/CShareMem.h"
#include "global/shm/stDef_DevChIndex.h"

// The stream-request table "New_QX_DevChIndex".
class CShmDevChIndex : public CShareMem
{
public:
    // Follows the structure, so every program sharing the block needs the same layout.
    static constexpr int vs_nSize = int(sizeof(nsBase::stDef_DevChIndex));

    CShmDevChIndex();
    virtual ~CShmDevChIndex();
    CShmDevChIndex(const CShmDevChIndex &) = default;
    CShmDevChIndex &operator=(const CShmDevChIndex &) = default;

    int m_F_n_Init(bool vl_bCreate);
    nsBase::stDef_DevChIndex *m_F_p_GetData() const;
};
