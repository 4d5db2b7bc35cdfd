// WS-Discovery replies and the stream URIs ONVIF cameras hand out.

#include "base/net/CIPv4Text.h"
#include "camdrivers/CDevice.h"
#include "camdrivers/onvif/CBroadcast_ONVIF.h"
#include "camdrivers/onvif/CCam_ONVIF.h"

#include <cstdlib>

// Hands the same bytes to the discovery reply parser, the stream URI splitter and the maker of
// stored URLs, and aborts when a result breaks its bounds. A reply or URI that its parser refuses
// is a normal outcome.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    stDef_SearchCamInfo info;
    if (CBroadcast_ONVIF::s_F_b_ParseReply(bytes, info))
    {
        const qsizetype colon = info.sIP.indexOf(QLatin1Char(':'));
        if (!CIPv4Text::s_F_b_Parse(colon < 0 ? info.sIP : info.sIP.left(colon)) || info.nHttpPort <= 0 || info.nHttpPort > 65535 || info.nDevType != 3)
            std::abort();
    }
    const std::string text(reinterpret_cast<const char *>(data), size);
    CCam_ONVIF::stDef_UriParts parts;
    if (CCam_ONVIF::s_F_b_SplitUri(text, parts) && (parts.szHost.empty() || parts.nPort < 0 || parts.nPort > 65535))
        std::abort();
    const std::string stored = CCam_ONVIF::s_F_sz_StoredUrl(text);
    // With no slash in the result, the second find gives npos, the largest size_t, so an '@'
    // anywhere aborts.
    if (stored.find('@') != std::string::npos && stored.find('@') < stored.find('/'))
        std::abort(); // a user part survived
    return 0;
}
