/*
 * Keeps one channel's audio record in a heap buffer that m_F_n_Init creates once and m_S_CloseMem
 * frees.
 */
#include "global/browser/CMemDecAudio.h"

#include <cstring>
#include <new>

int CMemDecAudio::m_F_n_Init()
{
    if (vm_pBuf)
        return 1;
    vm_pBuf.reset(new (std::nothrow) st_AudioDecInfo);
    if (!vm_pBuf)
        return 0;
    vm_pData = vm_pBuf.get();
    std::memset(vm_pData, 0, sizeof(st_AudioDecInfo));
    // 16000 bytes a second is 8000 samples of 2 bytes each.
    vm_pData->stFormat = stDef_WaveFormat{1, 1, 8000, 16000, 2, 16};
    return 1;
}

void CMemDecAudio::m_S_ZeroMem()
{
    if (vm_pData)
        std::memset(vm_pData, 0, sizeof(st_AudioDecInfo));
}

void CMemDecAudio::m_S_CloseMem()
{
    vm_pBuf.reset();
    vm_pData = nullptr;
}
