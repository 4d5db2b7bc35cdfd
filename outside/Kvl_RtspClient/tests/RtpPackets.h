#pragma once

// RTP packets of H.264 access units, made as a camera makes them (single NAL units, FU-A
// past the payload size), and their interleaved framing on an RTSP connection.

#include <cstdint>
#include <string>
#include <vector>

namespace RtpPackets
{
    using Bytes = std::vector<uint8_t>;

    inline Bytes Header(uint16_t seq, uint32_t ts, bool marker, int pt = 96)
    {
        return {0x80, uint8_t((marker ? 0x80 : 0) | pt), uint8_t(seq >> 8), uint8_t(seq), uint8_t(ts >> 24),
                uint8_t(ts >> 16), uint8_t(ts >> 8), uint8_t(ts), 0x11, 0x22, 0x33, 0x44};
    }

    inline Bytes Packet(uint16_t seq, uint32_t ts, bool marker, const Bytes &payload, int pt = 96)
    {
        Bytes p = Header(seq, ts, marker, pt);
        p.insert(p.end(), payload.begin(), payload.end());
        return p;
    }

    // The packets of one access unit (NAL units without start codes); seq runs on.
    inline std::vector<Bytes> AccessUnit(const std::vector<Bytes> &nals, uint16_t &seq, uint32_t ts, int pt = 96,
                                         size_t maxPayload = 1400)
    {
        std::vector<Bytes> out;
        for (size_t i = 0; i < nals.size(); ++i)
        {
            const Bytes &nal = nals[i];
            const bool last = i + 1 == nals.size();
            if (nal.size() <= maxPayload)
            {
                out.push_back(Packet(seq++, ts, last, nal, pt));
                continue;
            }
            for (size_t off = 1; off < nal.size();)
            {
                const size_t n = std::min(maxPayload - 2, nal.size() - off);
                const bool start = off == 1, end = off + n == nal.size();
                Bytes fu = {uint8_t((nal[0] & 0xE0) | 28), uint8_t((start ? 0x80 : 0) | (end ? 0x40 : 0) | (nal[0] & 0x1F))};
                fu.insert(fu.end(), nal.begin() + long(off), nal.begin() + long(off + n));
                out.push_back(Packet(seq++, ts, last && end, fu, pt));
                off += n;
            }
        }
        return out;
    }

    // "$", channel, 16-bit length, packet.
    inline std::string Interleaved(const Bytes &packet, int channel = 0)
    {
        std::string s = {'$', char(channel), char(packet.size() >> 8), char(packet.size() & 0xFF)};
        s.append(packet.begin(), packet.end());
        return s;
    }

    inline std::string Interleaved(const std::vector<Bytes> &packets, int channel = 0)
    {
        std::string s;
        for (const Bytes &p : packets)
            s += Interleaved(p, channel);
        return s;
    }
}
