/*
 * Opens one stream's audio ring under a name built from its numbers.
 */
#include "global/shm/CShmEncAudio_QX.h"

CShmEncAudio_QX::CShmEncAudio_QX(int vl_nDev, int vl_nCh, int vl_nStream, bool vl_bCreate)
{
    if (vl_nDev == -1)
        return;
    vm_nDev = vl_nDev;
    vm_nCh = vl_nCh;
    m_F_n_Init(s_F_s_ShmName(vl_nDev, vl_nCh, vl_nStream), vl_bCreate);
}

CShmEncAudio_QX::~CShmEncAudio_QX() = default;

QString CShmEncAudio_QX::s_F_s_ShmName(int vl_nDev, int vl_nCh, int vl_nStream)
{
    // Device 1, channel 2, stream 0 give the ending 0010020.
    return QString::asprintf("New_QX_Audio_Encoder_%03d%03d%01d", vl_nDev, vl_nCh, vl_nStream);
}

void CShmEncAudio_QX::m_S_DeleteSelf(CShmEncAudio_QX **pl_pSelf)
{
    if (pl_pSelf)
        *pl_pSelf = nullptr;
    // The object must come from new, and no member may be used afterwards.
    delete this;
}
