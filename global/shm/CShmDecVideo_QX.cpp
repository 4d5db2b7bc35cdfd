/*
 * Gives each device, channel and stream its own picture block, by deriving the block's name and
 * size from the three numbers. The constructor or a later m_S_Init opens it through the base
 * class, which calls m_S_ResetBuf back when creating.
 */
#include "global/shm/CShmDecVideo_QX.h"

#include <cstring>

CShmDecVideo_QX::CShmDecVideo_QX(int vl_nDev, int vl_nCh, int vl_nStream, bool vl_bCreate)
{
    // The result of opening is not reported; m_F_p_GetReadData is null if it failed.
    if (vl_nDev != -1)
        m_S_Init(vl_nDev, vl_nCh, vl_nStream, vl_bCreate);
}

CShmDecVideo_QX::~CShmDecVideo_QX() = default;

QString CShmDecVideo_QX::s_F_s_ShmName(int vl_nDev, int vl_nCh, int vl_nStream)
{
    // Device 3, channel 12, stream 1 gives "New_QX_Video_Decoder_0030121".
    return QString::asprintf("New_QX_Video_Decoder_%03d%03d%01d", vl_nDev, vl_nCh, vl_nStream);
}

void CShmDecVideo_QX::m_S_Init(int vl_nDev, int vl_nCh, int vl_nStream, bool vl_bCreate)
{
    m_F_n_Init(s_F_s_ShmName(vl_nDev, vl_nCh, vl_nStream), s_F_n_PicSize(vl_nStream), vl_bCreate);
}

void CShmDecVideo_QX::m_S_ResetBuf()
{
    if (!vm_pData)
        return;
    std::memset(vm_pData, 0, size_t(m_F_n_GetMemSize()));
    // Must follow the clearing, which wipes the header too.
    QX_SetYV12Header(vm_pData->bmih);
}

void CShmDecVideo_QX::m_S_DeleteSelf(CShmDecVideo_QX **pl_pSelf)
{
    if (pl_pSelf)
        *pl_pSelf = nullptr;
    // The object must have been made with new, and is gone after this call even when pl_pSelf is
    // null.
    delete this;
}

void CShmDecVideo_QX::m_S_DeleteSelf(CShmDecVideo **pl_pSelf)
{
    if (pl_pSelf)
        *pl_pSelf = nullptr;
    delete this;
}
