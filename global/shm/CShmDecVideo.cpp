#include "global/shm/CShmDecVideo.h"

#include <climits>

CShmDecVideo::CShmDecVideo() = default;

CShmDecVideo::~CShmDecVideo() = default;

int CShmDecVideo::m_F_n_Init(const QString &vl_sName, int vl_nPicSize, bool vl_bCreate)
{
    vm_pData = nullptr;
    if (vl_nPicSize <= 0 || vl_nPicSize > INT_MAX - vs_nHeadSize)
        return 0;
    if (!m_F_n_OpenShareMem(vl_sName, vl_nPicSize + vs_nHeadSize, vl_bCreate))
        return 0;
    vm_pData = static_cast<st_VideoDecInfo *>(m_F_p_View());
    if (vl_bCreate)
        m_S_ResetBuf();
    return 1;
}
