#pragma once

#include <cstdint>

struct stDef_SystemInfo;

// The logged-in user's rights as the system block holds them. Both fail closed: a missing
// block, or a text that is not exactly its length of '0'/'1' characters, grants nothing.
namespace LiveRights
{
    inline constexpr int vs_nPrivilegeLen = 13;
    inline constexpr int vs_nPreviewLen = 64;

    // Camera right of device 0..63 ("Preview", one character per device).
    bool s_F_b_CanPreview(const stDef_SystemInfo *pl_pSys, int vl_nDevice);
    // Function right 0..12 ("Privilege").
    bool s_F_b_HasPrivilege(const stDef_SystemInfo *pl_pSys, int vl_nIndex);
}
