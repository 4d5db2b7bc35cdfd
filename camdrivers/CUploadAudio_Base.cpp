/*
 * Supplies what camera uploaders share: releasing an uploader, taking the packet list, and pure
 * lookups for codec names and upload paths. The path index starts at 0, selects the path for a
 * POST, and s_F_n_NextPath turns that POST's result into the next index.
 */
#include "camdrivers/CUploadAudio_Base.h"

#include "base/net/CHTTP.h"
#include "global/env/CAppEnv.h"

#include <cstring>

CUploadAudio_Base::CUploadAudio_Base() : vm_pEnv(&CAppEnv::vs_objEnv), vm_pHttp(new CHTTP)
{
}

CUploadAudio_Base::~CUploadAudio_Base() = default;

void CUploadAudio_Base::s_S_ReleaseObject(CUploadAudio_Base **pl_ppObj)
{
    if (pl_ppObj && *pl_ppObj)
        (*pl_ppObj)->m_S_DeleteSelf(pl_ppObj);
}

void CUploadAudio_Base::m_S_SetAudioList(CPtrListCS *pl_pList)
{
    if (pl_pList)
        vm_pList = pl_pList;
}

int CUploadAudio_Base::s_F_n_CodecOfName(const char *pl_szName, int vl_nSize)
{
    if (!pl_szName || vl_nSize <= 0)
        return -2;
    // The name may fill its field with no terminator, so the scan stops at vl_nSize.
    const size_t len = strnlen(pl_szName, size_t(vl_nSize));
    // Only a whole, case-sensitive match counts: "G726" and "pcmu" both give -2.
    auto is = [&](const char *pl_szKnown) { return len == strlen(pl_szKnown) && !memcmp(pl_szName, pl_szKnown, len); };
    if (is("G726-32"))
        return vs_nCodecG726;
    if (is("PCMU"))
        return vs_nCodecPCMU;
    if (is("L16"))
        return vs_nCodecL16;
    return -2;
}

const char *CUploadAudio_Base::s_F_sz_UploadPath(int vl_nIndex)
{
    return vl_nIndex == 1 ? "audio/transmit.cgi" : "audio/toserver.cgi";
}

int CUploadAudio_Base::s_F_n_NextPath(int vl_nIndex, long vl_nResult)
{
    // After a failure on the first path exactly one packet tries the second.
    return (vl_nResult < 0 && vl_nIndex == 0) ? 1 : 0;
}
