#pragma once

#include "global/shm/CShmDev.h"
#include "global/shm/stDef_ExternalIOInfo.h"

// The block of one external I/O module "New_QX_ExternalIO_Info_%03d" (modules 0..100).
class CShmExternalIO : public CShmDev
{
public:
    static constexpr int vs_nSize = int(sizeof(nsBase::stDef_ExternalIOInfo));

    CShmExternalIO();
    virtual ~CShmExternalIO();
    CShmExternalIO(const CShmExternalIO &) = default;
    CShmExternalIO &operator=(const CShmExternalIO &) = default;

    // 0 for a module outside 0..100; otherwise opens the block. 1 or 0.
    int m_F_n_Init(int vl_nModule, bool vl_bCreate);
    nsBase::stDef_ExternalIOInfo *m_F_p_GetData() const;

    static QString s_F_s_ShmName(int vl_nModule);
};
