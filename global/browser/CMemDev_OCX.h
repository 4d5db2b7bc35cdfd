#pragma once

#include "platform/WinTypes.h"

#include <memory>

// A device block kept in process memory by a browser control: the shared layout and
// 16 bytes of the control's own connection state behind it.
class CMemDev_OCX
{
public:
    static constexpr int vs_nSize = 3415848;

    CMemDev_OCX() = default;
    virtual ~CMemDev_OCX() = default;
    CMemDev_OCX(const CMemDev_OCX &) = delete;
    CMemDev_OCX &operator=(const CMemDev_OCX &) = delete;

    // 0 for a negative index, an existing buffer or no memory; else 1 with a zeroed buffer.
    int m_F_n_Init(int vl_nIndex);
    void m_S_ZeroMem();
    void m_S_CloseMem();
    int m_F_n_IsOpen() const { return vm_pBuf ? 1 : 0; }
    BYTE *m_F_p_GetData() const { return vm_pBuf.get(); }
    int m_F_n_GetSize() const { return vm_pBuf ? vs_nSize : 0; }

private:
    std::unique_ptr<BYTE[]> vm_pBuf;
};
