#pragma once

#include "base/CShareMem.h"
#include "global/shm/stDef_DecVideo.h"

#include <QString>

// One decoded picture in shared memory: one writer (the decoder service), any viewers.
class CShmDecVideo : public CShareMem
{
public:
    using st_VideoDecInfo = stDef_VideoDecInfo;
    static constexpr int vs_nHeadSize = int(sizeof(st_VideoDecInfo));

    CShmDecVideo();
    virtual ~CShmDecVideo();
    CShmDecVideo(const CShmDecVideo &) = default;
    CShmDecVideo &operator=(const CShmDecVideo &) = default;

    virtual void m_S_DeleteSelf(CShmDecVideo **pl_pSelf) = 0;
    virtual void m_S_ResetBuf() = 0;

    // Maps picture size + 680 bytes; the creator also resets the block. 1, or 0.
    int m_F_n_Init(const QString &vl_sName, int vl_nPicSize, bool vl_bCreate);
    st_VideoDecInfo *m_F_p_GetReadData() const { return vm_pData; }
    st_VideoDecInfo *m_F_p_GetWriteData() const { return vm_pData; }

protected:
    st_VideoDecInfo *vm_pData = nullptr;
};
