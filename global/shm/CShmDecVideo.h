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

    // Writer: brackets every change of the picture and its record; the end stores the time.
    void m_S_BeginPicture();
    void m_S_EndPicture(uint64_t vl_nTm);
    // Viewer: copies the picture record and the picture (biSizeImage bytes, at most the
    // picture area and vl_nCap) and the time. 1 when the copy is whole and of one picture;
    // 0 when the block is not open or the writer kept changing it (draw the last one again).
    int m_F_n_ReadPicture(BYTE *pl_pBuf, int vl_nCap, BITMAPINFOHEADER &pl_bmih, uint64_t &pl_nTm) const;
    int m_F_n_GetPicAreaSize() const;

protected:
    st_VideoDecInfo *vm_pData = nullptr;
};
