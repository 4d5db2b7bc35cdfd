// The replay client's reading of a session description.

#include "outside/Kvl_RtspClient/CRtspReplay.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const std::string sdp(reinterpret_cast<const char *>(data), size);
    for (bool audio : {false, true})
    {
        std::vector<CRtspReplay::stDef_Track> tracks;
        std::string aggregate;
        if (!CRtspReplay::s_F_b_ParseSdp(sdp, "rtsp://127.0.0.1/rec", audio, tracks, aggregate))
            continue;
        // Nothing of the server's may end a line of what is sent back or written locally.
        for (const auto &t : tracks)
        {
            if (t.sControl.find_first_of("\r\n") != std::string::npos || t.nPayload < 0 || t.nPayload > 127 ||
                t.nClock <= 0)
                std::abort();
            for (const std::string &line : t.vLines)
                if (line.find_first_of("\r\n") != std::string::npos)
                    std::abort();
        }
        if (aggregate.find_first_of("\r\n ") != std::string::npos)
            std::abort();
    }
    return 0;
}
