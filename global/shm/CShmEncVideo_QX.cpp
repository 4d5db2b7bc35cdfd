/*
 * Chooses the ring's GOP count and size by stream, then opens it under a name made of device,
 * channel and stream.
 */
#include "global/shm/CShmEncVideo_QX.h"

CShmEncVideo_QX::CShmEncVideo_QX(int vl_nDev, int vl_nCh, int vl_nStream, bool vl_bCreate)
{
    if (vl_nDev != -1)
        m_S_Init(vl_nDev, vl_nCh, vl_nStream, vl_bCreate);
}

CShmEncVideo_QX::~CShmEncVideo_QX() = default;

QString CShmEncVideo_QX::s_F_s_ShmName(int vl_nDev, int vl_nCh, int vl_nStream)
{
    // Device 1, channel 2, stream 0 ends in 0010020.
    return QString::asprintf("New_QX_Video_Encoder_%03d%03d%01d", vl_nDev, vl_nCh, vl_nStream);
}

void CShmEncVideo_QX::m_S_Init(int vl_nDev, int vl_nCh, int vl_nStream, bool vl_bCreate)
{
    if (vl_nStream == 1)
    {
        vm_nGopCount = vs_nSubGopCount;
        vm_nOneGopSize = vs_nSubGopSize;
    }
    else
    {
        vm_nGopCount = vs_nMainGopCount;
        vm_nOneGopSize = vs_nMainGopSize;
    }
    // The base maps the ring from the two fields above, so they must be set first.
    m_F_n_Init(s_F_s_ShmName(vl_nDev, vl_nCh, vl_nStream), vl_bCreate);
}

void CShmEncVideo_QX::m_S_DeleteSelf(CShmEncVideo_QX **pl_pSelf)
{
    if (pl_pSelf)
        *pl_pSelf = nullptr;
    // Needs an object made with plain new, not one a shared_ptr owns.
    delete this;
}

void CShmEncVideo_QX::m_S_DeleteSelf(CShmEncVideo **pl_pSelf)
{
    if (pl_pSelf)
        *pl_pSelf = nullptr;
    delete this;
}
