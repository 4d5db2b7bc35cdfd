/*
 * Opens a shared block under the caller's name and size, and closes the object when the name is
 * empty.
 */
#include "global/shm/CShmDev.h"

CShmDev::CShmDev() = default;

CShmDev::~CShmDev() = default;

int CShmDev::m_F_n_Init(const QString &vl_sName, int vl_nSize, bool vl_bCreate)
{
    if (vl_sName.isEmpty())
    {
        m_S_CloseSM();
        return 0;
    }
    return m_F_n_OpenShareMem(vl_sName, vl_nSize, vl_bCreate);
}
