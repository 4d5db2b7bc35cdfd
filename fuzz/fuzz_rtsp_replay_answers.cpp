// What the replay client reads from the server: answers and interleaved packets.

#include "outside/Kvl_RtspClient/CRtspReplay.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    CRtspReplay::s_F_n_ParseServerBytes(std::string(reinterpret_cast<const char *>(data), size));
    std::string id;
    int keepAlive = 30000;
    CRtspReplay::s_F_b_ParseSession(std::string(reinterpret_cast<const char *>(data), std::min<size_t>(size, 256)), id,
                                    keepAlive);
    return 0;
}
