/*
 * Answers rights questions from a private copy of a text in the system block: RightsText copies
 * and checks the whole field, then the caller reads one character of the copy.
 */
#include "console/liveview/LiveRights.h"

#include "global/shm/stDef_SystemInfo.h"

#include <cstring>

namespace
{
    // Copies a rights text out of the block (another process may write it) and checks it:
    // exactly vl_nLen characters of '0' and '1', then the terminator.
    template <size_t N>
    bool RightsText(const char16_t (&pl_szField)[N], int vl_nLen, char16_t (&pl_szOut)[N])
    {
        static_assert(N > 0);
        // Copying first means the check and the later lookup see the same characters, even when
        // the block changes in between.
        std::memcpy(pl_szOut, pl_szField, sizeof pl_szOut);
        // The length is compared with N before it serves as an index, so the terminator test stays
        // inside the array.
        if (vl_nLen < 0 || size_t(vl_nLen) >= N || pl_szOut[vl_nLen] != u'\0')
            return false;
        for (int i = 0; i < vl_nLen; ++i)
            if (pl_szOut[i] != u'0' && pl_szOut[i] != u'1')
                return false;
        return true;
    }
}

namespace LiveRights
{
    bool s_F_b_CanPreview(const stDef_SystemInfo *pl_pSys, int vl_nDevice)
    {
        if (!pl_pSys || vl_nDevice < 0 || vl_nDevice >= vs_nPreviewLen)
            return false;
        char16_t sz[sizeof pl_pSys->szPreview / sizeof(char16_t)];
        return RightsText(pl_pSys->szPreview, vs_nPreviewLen, sz) && sz[vl_nDevice] == u'1';
    }

    bool s_F_b_HasPrivilege(const stDef_SystemInfo *pl_pSys, int vl_nIndex)
    {
        if (!pl_pSys || vl_nIndex < 0 || vl_nIndex >= vs_nPrivilegeLen)
            return false;
        char16_t sz[sizeof pl_pSys->szPrivilege / sizeof(char16_t)];
        return RightsText(pl_pSys->szPrivilege, vs_nPrivilegeLen, sz) && sz[vl_nIndex] == u'1';
    }
}
