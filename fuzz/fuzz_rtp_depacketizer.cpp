// The RTP reader's depacketiser behind its reorder buffer and the framer, as a live stream
// runs them: a first byte (format, and whether packets pass the reorder buffer as on UDP),
// then interleaved frames as they come on an RTSP connection ("$", channel, 16-bit length,
// packet; a short last frame ends the input). The reception figures count every packet of
// a channel byte without bit 6 and read every one with it as the camera's RTCP, and the
// receiver report made of them at the end must be whole 32-bit words.

#include "outside/Kvl_RtspClient/CRtcpReceiver.h"
#include "outside/Kvl_RtspClient/CRtpDepacketizer.h"
#include "outside/Kvl_RtspClient/CRtpReorder.h"
#include "outside/Kvl_RtspClient/CRtspFramer.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 1 << 20)
        return 0;
    using Format = CRtpDepacketizer::emDef_Format;
    static const Format formats[] = {Format::H264, Format::H265, Format::Jpeg, Format::Raw};
    const Format format = formats[data[0] % 4];
    const bool reorder = data[0] & 0x10;
    CRtpDepacketizer depack;
    depack.m_S_Reset(format, 96);
    CRtspFramer framer;
    framer.m_S_Reset(format == Format::H265   ? CRtspFramer::emDef_Codec::H265
                     : format == Format::Jpeg ? CRtspFramer::emDef_Codec::Jpeg
                                              : CRtspFramer::emDef_Codec::H264,
                     nullptr, 0);
    CRtpReorder order;
    CRtcpReceiver rtcp(1, "fuzz@127.0.0.1", 90000);

    auto deliver = [&](const uint8_t *p, size_t n) {
        CRtpDepacketizer::stDef_Unit units[2];
        const int k = depack.m_F_n_Push(p, n, units);
        if (k < 0 || k > 2)
            std::abort();
        for (int i = 0; i < k; ++i)
        {
            if (!units[i].pData || units[i].nLen <= 0 || size_t(units[i].nLen) > CRtpDepacketizer::vs_nMaxUnit)
                std::abort();
            volatile uint8_t sink = units[i].pData[units[i].nLen - 1]; // the whole unit is readable
            (void)sink;
            CRtspFramer::stDef_Frame f;
            if (format != Format::Raw && framer.m_F_b_Frame(units[i].pData, units[i].nLen, f) &&
                (!f.pData || f.nParamLen < 0 || f.nParamLen > f.nLen))
                std::abort();
        }
    };

    uint64_t now = 0;
    for (size_t pos = 1; pos + 4 <= size;)
    {
        const size_t len = (size_t(data[pos + 2]) << 8) | data[pos + 3];
        if (pos + 4 + len > size)
            break;
        const uint8_t *packet = data + pos + 4;
        if (data[pos + 1] & 0x40)
        {
            rtcp.m_S_OnRtcp(packet, len, now);
            pos += 4 + len;
            continue;
        }
        rtcp.m_S_OnRtp(packet, len, now);
        if (reorder)
        {
            now += data[pos + 1] & 0x3F; // the channel byte paces the clock
            order.m_S_Push(packet, len, now, deliver);
            order.m_S_Expire(now, deliver);
        }
        else
            deliver(packet, len);
        pos += 4 + len;
    }
    const std::vector<uint8_t> report = rtcp.m_F_v_Report(now);
    if (report.empty() || report.size() % 4)
        std::abort();
    CRtpDepacketizer::stDef_Unit last;
    if (depack.m_F_b_Flush(last) && (!last.pData || last.nLen <= 0))
        std::abort();
    return 0;
}
