/*
 * Forwards the checksum and block checks to CGFunc and builds new file-info blocks that pass the
 * same check.
 */
#include "browser/remoteplayback/CRecFunc.h"

#include "global/env/CGFunc.h"

#include <cstring>

namespace nsRemotePlayback
{
uint16_t CRecFunc::s_F_n_CalChecksum(const BYTE *pl_pData, unsigned vl_nLen)
{
    return uint16_t(CGFunc::s_F_n_CalChecksum(pl_pData, vl_nLen));
}

bool CRecFunc::s_F_b_ChkFileInfo(const nsRecord::stDef_FileInfo *pl_pInfo, const char *pl_szKind)
{
    return CGFunc::s_F_b_ChkFileInfo(pl_pInfo, pl_szKind);
}

void CRecFunc::s_S_MakeFileInfo(nsRecord::stDef_FileInfo *pl_pInfo, int16_t vl_nVersion, const char *pl_szKind)
{
    if (!pl_pInfo)
        return;
    // Clearing first leaves szKind zero-terminated even when strncpy fills all but its last byte.
    std::memset(pl_pInfo, 0, sizeof(*pl_pInfo));
    pl_pInfo->nVersion = vl_nVersion;
    if (pl_szKind)
        std::strncpy(pl_pInfo->szKind, pl_szKind, sizeof(pl_pInfo->szKind) - 1);
    pl_pInfo->szMark[0] = '#';
    pl_pInfo->szMark[1] = '$';
    // The sum covers the first 14 bytes, so version, kind and mark must be set before it.
    pl_pInfo->nChecksum = s_F_n_CalChecksum(reinterpret_cast<const BYTE *>(pl_pInfo), 14);
}
}
