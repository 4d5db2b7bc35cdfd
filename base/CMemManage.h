#pragma once

#include <cstdint>

// An owned byte buffer (pointer and size) from the C heap, reallocated on demand.
// The buffer is null exactly when the size is 0. Move-only: one buffer, one owner.
// No lock; the owner serialises access.
class CMemManage
{
public:
    // A failed allocation leaves the object empty.
    explicit CMemManage(uint64_t vl_nSize = 0);
    ~CMemManage();
    CMemManage(const CMemManage &) = delete;
    CMemManage &operator=(const CMemManage &) = delete;
    CMemManage(CMemManage &&vl_other) noexcept;
    CMemManage &operator=(CMemManage &&vl_other) noexcept;

    void m_S_DelMem();
    // The same size keeps buffer and contents; another size gives a new buffer whose
    // contents are undefined. Size 0 or a failed allocation leaves the object empty (null).
    unsigned char *m_F_p_MemAlloc(uint64_t vl_nSize);
    void m_S_ZeroMem();

    unsigned char *m_F_p_GetMemPoint() const { return vm_pBuf; }
    char *m_F_p_GetStrCHAR() const { return reinterpret_cast<char *>(vm_pBuf); }
    char16_t *m_F_p_GetStrWCHAR() const { return reinterpret_cast<char16_t *>(vm_pBuf); }
    uint64_t m_F_n_GetMemSize() const { return vm_nSize; }

    // Copies into the buffer at vl_nPos; the length copied, or -1 (nothing copied) when
    // the range does not fit, the source is null or the length does not fit an int.
    int m_F_n_MemCopy(const void *pl_pSrc, uint64_t vl_nLen, uint64_t vl_nPos);
    // Copies from another buffer (or this one; overlapping ranges are safe). -1 unless both
    // ranges lie inside their buffers.
    int m_F_n_MemCopy(const CMemManage &vl_src, uint64_t vl_nSrcPos, uint64_t vl_nLen,
                      uint64_t vl_nDstPos);
    // A plain byte copy between two caller addresses (overlap allowed).
    void m_S_MemCopy(void *pl_pDst, const void *pl_pSrc, uint64_t vl_nLen);

private:
    unsigned char *vm_pBuf = nullptr;
    uint64_t vm_nSize = 0;
};
