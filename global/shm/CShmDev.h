#pragma once

#include "base/CShareMem.h"

// A shared block whose name and size the caller gives.
class CShmDev : public CShareMem
{
public:
    CShmDev();
    virtual ~CShmDev();
    CShmDev(const CShmDev &) = default;
    CShmDev &operator=(const CShmDev &) = default;

    // 0 for an empty name; otherwise the result of opening the named block.
    int m_F_n_Init(const QString &vl_sName, int vl_nSize, bool vl_bCreate);
};
