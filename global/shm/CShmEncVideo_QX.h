#pragma once

#include "global/shm/CShmEncVideo.h"

// The video ring of one device, channel and stream, "New_QX_Video_Encoder_%03d%03d%01d".
class CShmEncVideo_QX : public CShmEncVideo
{
public:
    static constexpr int vs_nSubGopCount = 14;
    static constexpr int vs_nSubGopSize = 2457600;
    static constexpr int vs_nMainGopCount = 10;
    static constexpr int vs_nMainGopSize = 13045312;

    // Device -1 builds an unopened object.
    CShmEncVideo_QX(int vl_nDev, int vl_nCh, int vl_nStream, bool vl_bCreate);
    ~CShmEncVideo_QX() override;
    CShmEncVideo_QX(const CShmEncVideo_QX &) = default;
    CShmEncVideo_QX &operator=(const CShmEncVideo_QX &) = default;

    void m_S_Init(int vl_nDev, int vl_nCh, int vl_nStream, bool vl_bCreate);
    // Nulls the caller's pointer and frees the object with its mapping.
    virtual void m_S_DeleteSelf(CShmEncVideo_QX **pl_pSelf);
    void m_S_DeleteSelf(CShmEncVideo **pl_pSelf) override;

    static QString s_F_s_ShmName(int vl_nDev, int vl_nCh, int vl_nStream);
};
