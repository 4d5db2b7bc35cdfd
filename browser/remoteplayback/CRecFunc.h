#pragma once

#include "record/stDef_RecordFile.h"

#include "platform/WinTypes.h"

namespace nsRemotePlayback
{
// The checks of the 16-byte file-info block that version-1 record files, GOP index files
// and index files may begin with. They forward to the environment's own check, so the
// playback library and the recorder judge a block alike.
class CRecFunc
{
public:
    // The sum of the bytes taken as signed bytes, kept to 16 bits; 0 for no data.
    static uint16_t s_F_n_CalChecksum(const BYTE *pl_pData, unsigned vl_nLen);
    // True when the block carries "#$", exactly the given kind and a matching checksum.
    static bool s_F_b_ChkFileInfo(const nsRecord::stDef_FileInfo *pl_pInfo, const char *pl_szKind);
    // Fills a block of the given version and kind with its checksum.
    static void s_S_MakeFileInfo(nsRecord::stDef_FileInfo *pl_pInfo, int16_t vl_nVersion, const char *pl_szKind);
};
}
