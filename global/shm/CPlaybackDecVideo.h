#pragma once

#include "global/shm/stDef_DecVideo.h"

#include <atomic>
#include <memory>

// The decoded picture of one playback window, on the heap.
class CPlaybackDecVideo
{
public:
    using stDef_Info = stDef_PlaybackDecInfo;
    static constexpr int vs_nHeadSize = 688;

    CPlaybackDecVideo();
    virtual ~CPlaybackDecVideo();
    CPlaybackDecVideo(const CPlaybackDecVideo &) = delete;
    CPlaybackDecVideo &operator=(const CPlaybackDecVideo &) = delete;

    // Frees the object (when there is one) and nulls the caller's pointer.
    virtual void m_S_DeleteSelf(CPlaybackDecVideo **pl_pSelf);
    virtual void m_S_ResetBuf();

    // Null only when the buffer could not be allocated.
    stDef_Info *m_F_p_GetReadData() const { return vm_pData; }
    stDef_Info *m_F_p_GetWriteData() const { return vm_pData; }
    int m_F_n_GetMaxImageSize() const { return vm_nMaxImageSize; }
    void m_S_SetPreviewError(bool vl_bError) { vm_bPreviewError = vl_bError; }
    bool m_F_b_IsPreviewError() const { return vm_bPreviewError; }

private:
    stDef_Info *vm_pData = nullptr;
    int vm_nMaxImageSize = QX_DEC_PIC_MAIN;
    std::unique_ptr<stDef_Info> vm_pBuf;
    std::atomic<bool> vm_bPreviewError{false};
};
