// LAN-search replies from cameras (ORBX and Tarnvik datagrams): read only within the bytes
// received; a record handed on names a strict dotted-quad IPv4 address.

#include "base/net/CIPv4Text.h"
#include "camdrivers/CDevice.h"
#include "camdrivers/orbx/CBroadcast_ORBX.h"
#include "camdrivers/tarnvik/CBroadcast_Tarnvik.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
    int Check(int, void *, stDef_SearchCamInfo *pl_pInfo)
    {
        if (!pl_pInfo || !CIPv4Text::s_F_b_Parse(pl_pInfo->sIP))
            std::abort();
        return 0;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    // An exact-size copy, so a read past the datagram is seen by the sanitizers.
    std::vector<unsigned char> bytes(data, data + size);
    nsBase::stDef_SearchInfo info{nullptr, 1, &Check};
    CBroadcast_ORBX orbx(&info);
    orbx.m_F_b_Decode(bytes.data(), bytes.size());

    // The search's own tag, taken from the reply, so the fields behind it are reached.
    uint32_t tag = 0;
    if (size >= 116)
        std::memcpy(&tag, data + 112, 4);
    stDef_SearchCamInfo cam;
    if (CBroadcast_Tarnvik::s_F_b_ParseReply(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()), tag, cam))
        Check(1, nullptr, &cam);
    return 0;
}
