/*
 * Manages one malloc block whose pointer and size change together, so range checks can rely on the
 * size alone. Allocation at a new size and move assignment first release the old block through
 * m_S_DelMem, and both member copies pass their ranges through RangeInside before a byte moves.
 */
#include "base/CMemManage.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace
{
    // Subtracts instead of adding, because position plus length could wrap around 64 bits and
    // pass. With size 10, position 8 and length 3, the test 3 <= 10 - 8 fails; the first test
    // keeps the subtraction from wrapping.
    bool RangeInside(uint64_t vl_nPos, uint64_t vl_nLen, uint64_t vl_nSize)
    {
        return vl_nPos <= vl_nSize && vl_nLen <= vl_nSize - vl_nPos;
    }
}

CMemManage::CMemManage(uint64_t vl_nSize)
{
    m_F_p_MemAlloc(vl_nSize);
}

CMemManage::~CMemManage()
{
    m_S_DelMem();
}

CMemManage::CMemManage(CMemManage &&vl_other) noexcept
    : vm_pBuf(std::exchange(vl_other.vm_pBuf, nullptr)), vm_nSize(std::exchange(vl_other.vm_nSize, 0))
{
}

CMemManage &CMemManage::operator=(CMemManage &&vl_other) noexcept
{
    if (this != &vl_other)
    {
        m_S_DelMem();
        vm_pBuf = std::exchange(vl_other.vm_pBuf, nullptr);
        vm_nSize = std::exchange(vl_other.vm_nSize, 0);
    }
    return *this;
}

void CMemManage::m_S_DelMem()
{
    std::free(vm_pBuf);
    vm_pBuf = nullptr;
    vm_nSize = 0;
}

unsigned char *CMemManage::m_F_p_MemAlloc(uint64_t vl_nSize)
{
    if (vl_nSize == vm_nSize)
        return vm_pBuf;
    // The old block goes before the new one is requested, so a failed malloc loses the old
    // contents too.
    m_S_DelMem();
    if (vl_nSize == 0 || vl_nSize > SIZE_MAX)
        return nullptr;
    vm_pBuf = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(vl_nSize)));
    if (vm_pBuf)
        vm_nSize = vl_nSize;
    return vm_pBuf;
}

void CMemManage::m_S_ZeroMem()
{
    if (vm_pBuf)
        std::memset(vm_pBuf, 0, vm_nSize);
}

int CMemManage::m_F_n_MemCopy(const void *pl_pSrc, uint64_t vl_nLen, uint64_t vl_nPos)
{
    if (vl_nLen > INT_MAX || !RangeInside(vl_nPos, vl_nLen, vm_nSize))
        return -1;
    // Tested before the source pointer, so a null source with length 0 gives 0, not -1.
    if (vl_nLen == 0)
        return 0;
    if (!pl_pSrc)
        return -1;
    std::memmove(vm_pBuf + vl_nPos, pl_pSrc, vl_nLen);
    return static_cast<int>(vl_nLen);
}

int CMemManage::m_F_n_MemCopy(const CMemManage &vl_src, uint64_t vl_nSrcPos, uint64_t vl_nLen,
                              uint64_t vl_nDstPos)
{
    if (vl_nLen > INT_MAX || !RangeInside(vl_nSrcPos, vl_nLen, vl_src.vm_nSize) ||
        !RangeInside(vl_nDstPos, vl_nLen, vm_nSize))
        return -1;
    if (vl_nLen != 0)
        std::memmove(vm_pBuf + vl_nDstPos, vl_src.vm_pBuf + vl_nSrcPos, vl_nLen);
    return static_cast<int>(vl_nLen);
}

void CMemManage::m_S_MemCopy(void *pl_pDst, const void *pl_pSrc, uint64_t vl_nLen)
{
    if (pl_pDst && pl_pSrc && vl_nLen != 0)
        std::memmove(pl_pDst, pl_pSrc, vl_nLen);
}
