#include "global/shm/CPlaybackDecVideo.h"

#include <cstring>
#include <new>

CPlaybackDecVideo::CPlaybackDecVideo()
{
    // Left uninitialised apart from the head: the picture is always written before use.
    vm_pBuf.reset(new (std::nothrow) stDef_Info);
    vm_pData = vm_pBuf.get();
    m_S_ResetBuf();
}

CPlaybackDecVideo::~CPlaybackDecVideo() = default;

void CPlaybackDecVideo::m_S_ResetBuf()
{
    vm_bPreviewError = false;
    if (!vm_pData)
        return;
    std::memset(vm_pData, 0, vs_nHeadSize);
    QX_SetYV12Header(vm_pData->bmih);
}

void CPlaybackDecVideo::m_S_DeleteSelf(CPlaybackDecVideo **pl_pSelf)
{
    if (pl_pSelf)
        *pl_pSelf = nullptr;
    delete this;
}
