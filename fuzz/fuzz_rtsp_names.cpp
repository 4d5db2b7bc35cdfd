// What RTSP clients and cameras hand the RTSP service: stream names (path and query of a URL)
// and the JPEG images a camera writes into its ring.

#include "services/rtsp/CStreamName.h"
#include "services/rtsp/JpegFrameParser.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const CStreamName name = CStreamName::s_F_o_Parse(std::string(reinterpret_cast<const char *>(data), size));
    if (name.m_F_b_Served() && (name.nChannel < 0 || name.nChannel > CStreamName::vs_nMaxChannel))
        std::abort();
    if (name.nStream != 0 && name.nStream != 1)
        std::abort();
    (void)name.m_F_b_Live();
    (void)name.m_F_b_AudioWanted();

    JpegFrameParser jpeg;
    const int scan = jpeg.m_F_n_Parse(data, int(size));
    if (scan >= 0)
    {
        if (scan != jpeg.nScanPos || jpeg.nScanLen < 0 || size_t(scan) + size_t(jpeg.nScanLen) > size)
            std::abort();
        if (jpeg.nWidth < 1 || jpeg.nWidth > 8192 || jpeg.nHeight < 1 || jpeg.nHeight > 8192)
            std::abort();
        if (jpeg.vecQTables.size() != 256)
            std::abort();
    }
    return 0;
}
