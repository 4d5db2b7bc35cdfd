// RTSP addresses as the drivers type them.

#include "outside/Kvl_RtspClient/CRtspUrl.h"

#include <cstdlib>

// Parses the input as an address; an accepted one must give a port from 1 to 65535 and a host.
// Encoding and redaction also run on text the parser refused.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    CRtspUrl url;
    if (url.m_F_b_Parse(text))
    {
        url.m_F_s_Network();
        url.m_F_s_Network(8554);
        url.m_F_s_Redacted();
        if (url.m_F_n_Port() <= 0 || url.m_F_n_Port() > 65535 || url.m_F_s_Host().empty())
            std::abort();
    }
    CRtspUrl::s_F_s_Encode(text);
    CRtspUrl::s_F_s_Redact(text);
    return 0;
}
