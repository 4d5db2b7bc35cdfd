/*
 * Creates, clears and frees the zeroed byte buffer behind one device block.
 */
#include "global/browser/CMemDev_OCX.h"

#include "global/shm/stDef_DeviceInfo.h"

#include <cstring>
#include <new>

// Ties the literal size to the record, so a changed layout stops the build.
static_assert(CMemDev_OCX::vs_nSize == sizeof(nsBase::stDef_DeviceInfo) + 16);

int CMemDev_OCX::m_F_n_Init(int vl_nIndex)
{
    if (vl_nIndex < 0 || vm_pBuf)
        return 0;
    vm_pBuf.reset(new (std::nothrow) BYTE[vs_nSize]);
    if (!vm_pBuf)
        return 0;
    std::memset(vm_pBuf.get(), 0, vs_nSize);
    return 1;
}

void CMemDev_OCX::m_S_ZeroMem()
{
    if (vm_pBuf)
        std::memset(vm_pBuf.get(), 0, vs_nSize);
}

void CMemDev_OCX::m_S_CloseMem()
{
    vm_pBuf.reset();
}
