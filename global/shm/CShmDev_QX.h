#pragma once

#include "global/shm/CShmDev.h"
#include "global/shm/stDef_DeviceInfo.h"

// The block of one device "New_QX_Dev_Info_%03d" (device slots 0..65).
class CShmDev_QX : public CShmDev
{
public:
    static constexpr int vs_nSize = int(sizeof(nsBase::stDef_DeviceInfo));

    CShmDev_QX();
    virtual ~CShmDev_QX();
    CShmDev_QX(const CShmDev_QX &) = default;
    CShmDev_QX &operator=(const CShmDev_QX &) = default;

    // 0 for a device outside 0..65; otherwise keeps the index and opens the block. 1 or 0.
    int m_F_n_Init(int vl_nDev, bool vl_bCreate);
    int m_F_n_GetID() const { return vm_nID; }
    nsBase::stDef_DeviceInfo *m_F_p_GetData() const;

    static QString s_F_s_ShmName(int vl_nDev);

private:
    int vm_nID = -1;
};
