#include "camdrivers/orbx/CBroadcast_ORBX.h"

#include "camdrivers/CDevice.h"

#include <cstring>

namespace
{
    constexpr size_t vs_nMacAt = 22;
    constexpr size_t vs_nModelAt = 44;
    constexpr size_t vs_nIpAt = 77;
    constexpr size_t vs_nPortAt = 81;
    constexpr size_t vs_nNameAt = 338;

    // Text from vl_nAt up to its NUL or the reply's end; empty when the reply is shorter.
    QString Text(const unsigned char *pl_pData, size_t vl_nLen, size_t vl_nAt)
    {
        if (vl_nAt >= vl_nLen)
            return QString();
        const char *p = reinterpret_cast<const char *>(pl_pData + vl_nAt);
        return QString::fromLocal8Bit(p, qsizetype(strnlen(p, vl_nLen - vl_nAt)));
    }
}

CBroadcast_ORBX::CBroadcast_ORBX(nsBase::stDef_SearchInfo *pl_pInfo) : vm_pInfo(pl_pInfo)
{
    m_S_BroadcastInfo("255.255.255.255", vs_nPort, 0, vs_szProbe, int(sizeof(vs_szProbe)));
}

void CBroadcast_ORBX::m_S_AnalysisData(CMemManage *pl_pReply)
{
    if (!pl_pReply || !pl_pReply->m_F_p_GetMemPoint())
        return;
    m_F_b_Decode(pl_pReply->m_F_p_GetMemPoint(), size_t(pl_pReply->m_F_n_GetMemSize()));
}

bool CBroadcast_ORBX::m_F_b_Decode(const unsigned char *pl_pData, size_t vl_nLen)
{
    if (!vm_pInfo || !vm_pInfo->pCallback || !pl_pData || vl_nLen == 0)
        return false;
    if (pl_pData[0] != '6' && pl_pData[0] != '7')
        return false;
    // The address is what makes a record: without it the reply is of no use, and an empty
    // address would read as the end of the search.
    if (vl_nLen < vs_nIpAt + 4)
        return false;
    stDef_SearchCamInfo info;
    info.nDevType = 0;
    info.sCamName = Text(pl_pData, vl_nLen, vs_nNameAt);
    info.sModelName = Text(pl_pData, vl_nLen, vs_nModelAt);
    const unsigned char *m = pl_pData + vs_nMacAt;
    info.sMac = QString::asprintf("%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    const unsigned char *a = pl_pData + vs_nIpAt;
    info.sIP = QString::asprintf("%u.%u.%u.%u", a[3], a[2], a[1], a[0]);
    if (vl_nLen >= vs_nPortAt + 2)
        info.nHttpPort = int(pl_pData[vs_nPortAt]) | (int(pl_pData[vs_nPortAt + 1]) << 8);
    vm_pInfo->pCallback(0, vm_pInfo->pUser, &info);
    return true;
}
