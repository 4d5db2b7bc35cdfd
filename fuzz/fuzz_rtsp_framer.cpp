// The RTSP framer: a codec (first byte), the session's configuration, then access units.

#include "outside/Kvl_RtspClient/CRtspFramer.h"

#include "fuzz/FuzzKit.h"

#include <cstdlib>

// Feeds one framer a codec, its configuration and then access units in order, so whatever state
// the framer keeps carries from unit to unit. A returned frame must have data, and its parameter
// length must lie between zero and the frame length.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 1 << 20)
        return 0;
    const auto codec = static_cast<CRtspFramer::emDef_Codec>(data[0] % 5);
    const std::vector<std::string> parts = QxFuzz::Parts(data + 1, size - 1, 5);
    CRtspFramer framer;
    framer.m_S_Reset(codec, reinterpret_cast<const uint8_t *>(parts[0].data()), int(parts[0].size()));
    for (size_t i = 1; i < parts.size(); ++i)
    {
        // Each unit gets an exactly sized buffer that outlives the frame check, and an empty one
        // is passed as null.
        const std::vector<uint8_t> unit(parts[i].begin(), parts[i].end());
        CRtspFramer::stDef_Frame f;
        if (framer.m_F_b_Frame(unit.empty() ? nullptr : unit.data(), int(unit.size()), f))
        {
            if (!f.pData || f.nLen < 0 || f.nParamLen < 0 || f.nParamLen > f.nLen)
                std::abort();
            volatile uint8_t sink = f.nLen ? f.pData[f.nLen - 1] : 0; // the whole frame is readable
            (void)sink;
        }
    }
    return 0;
}
