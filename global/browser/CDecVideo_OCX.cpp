/*
 * Manages one heap buffer holding a zero-filled header area and a picture, sized by stream when it
 * is opened. Init must succeed before the data pointers are non-null, and closing makes pointers
 * handed out earlier invalid.
 */
#include "global/browser/CDecVideo_OCX.h"

#include "global/shm/stDef_DecVideo.h"

#include <cstring>
#include <new>

int CDecVideo_OCX::m_F_n_Init(int vl_nIndex, int vl_nStream)
{
    if (vl_nIndex < 0 || vm_pBuf)
        return 0;
    const int picture = vl_nStream == 1 ? vs_nSubPicture : vs_nMainPicture;
    vm_pBuf.reset(new (std::nothrow) BYTE[size_t(vs_nHeadSize) + size_t(picture)]);
    if (!vm_pBuf)
        return 0;
    vm_pData = vm_pBuf.get();
    vm_nPictureSize = picture;
    m_S_ResetBuf();
    return 1;
}

BITMAPINFOHEADER *CDecVideo_OCX::m_F_p_GetBitmapInfo() const
{
    return vm_pData ? reinterpret_cast<BITMAPINFOHEADER *>(vm_pData + vs_nInfoOffset) : nullptr;
}

void CDecVideo_OCX::m_S_WriteHeader()
{
    // Built in a local and copied in; the caller has already checked the buffer.
    BITMAPINFOHEADER info{};
    QX_SetYV12Header(info);
    std::memcpy(vm_pData + vs_nInfoOffset, &info, sizeof(info));
}

void CDecVideo_OCX::m_S_ResetBuf()
{
    if (!vm_pData)
        return;
    // Zeroing comes first because it wipes the picture header as well.
    m_S_ZeroMem();
    m_S_WriteHeader();
}

void CDecVideo_OCX::m_S_ZeroMem()
{
    if (vm_pData)
        std::memset(vm_pData, 0, size_t(vs_nHeadSize) + size_t(vm_nPictureSize));
}

void CDecVideo_OCX::m_S_CloseMem()
{
    vm_pBuf.reset();
    vm_pData = nullptr;
    vm_nPictureSize = 0;
}
