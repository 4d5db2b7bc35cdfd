/*
 * Binds the shared picture block to a fixed naming and sizing scheme, so that a writer and a
 * viewer given the same device, channel and stream numbers meet at the same block.
 */
#pragma once

#include "global/shm/CShmDecVideo.h"

// The decoded picture of one device, channel and stream, "New_QX_Video_Decoder_%03d%03d%01d".
class CShmDecVideo_QX : public CShmDecVideo
{
public:
    // Device -1 builds an unopened object.
    CShmDecVideo_QX(int vl_nDev, int vl_nCh, int vl_nStream, bool vl_bCreate);
    ~CShmDecVideo_QX() override;
    CShmDecVideo_QX(const CShmDecVideo_QX &) = default;
    CShmDecVideo_QX &operator=(const CShmDecVideo_QX &) = default;

    // Overload for callers holding a pointer of this class, as a CShmDecVideo_QX ** does not
    // convert to CShmDecVideo **.
    virtual void m_S_DeleteSelf(CShmDecVideo_QX **pl_pSelf);
    void m_S_ResetBuf() override;
    void m_S_DeleteSelf(CShmDecVideo **pl_pSelf) override;

    void m_S_Init(int vl_nDev, int vl_nCh, int vl_nStream, bool vl_bCreate);
    static QString s_F_s_ShmName(int vl_nDev, int vl_nCh, int vl_nStream);
    // Only stream 1 gets the sub size; any other number gets the main size.
    static int s_F_n_PicSize(int vl_nStream) { return vl_nStream == 1 ? QX_DEC_PIC_SUB : QX_DEC_PIC_MAIN; }
};
