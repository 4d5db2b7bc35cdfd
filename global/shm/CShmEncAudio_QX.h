#pragma once

#include "global/shm/CShmEncAudio.h"

// The audio ring of one device, channel and stream, "New_QX_Audio_Encoder_%03d%03d%01d".
class CShmEncAudio_QX : public CShmEncAudio
{
public:
    // Device -1 builds an unopened object.
    CShmEncAudio_QX(int vl_nDev, int vl_nCh, int vl_nStream, bool vl_bCreate);
    ~CShmEncAudio_QX() override;
    CShmEncAudio_QX(const CShmEncAudio_QX &) = default;
    CShmEncAudio_QX &operator=(const CShmEncAudio_QX &) = default;

    int m_F_n_GetDev() const { return vm_nDev; }
    int m_F_n_GetDevCh() const { return vm_nCh; }
    // Nulls the caller's pointer and frees the object with its mapping.
    virtual void m_S_DeleteSelf(CShmEncAudio_QX **pl_pSelf);

    static QString s_F_s_ShmName(int vl_nDev, int vl_nCh, int vl_nStream);

private:
    int vm_nDev = -1;
    int vm_nCh = -1;
};
