/*
 * Keeps the reception statistics of one RTP source and builds the RTCP receiver reports from them.
 * RTP packets drive the sequence tracking and the jitter estimate, while incoming RTCP supplies
 * the sender report's time stamp. A report combines both with the differences since the previous
 * report, so building one also changes state. Times are milliseconds passed in by the caller and
 * need one common clock.
 */
#include "outside/Kvl_RtspClient/CRtcpReceiver.h"

#include <algorithm>

namespace
{
    constexpr uint16_t vs_nMaxDropout = 3000;
    constexpr uint16_t vs_nMaxMisorder = 100;
    constexpr uint8_t vs_nSr = 200, vs_nRr = 201, vs_nSdes = 202;

    uint32_t Be32(const uint8_t *p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

    void Put32(std::vector<uint8_t> &out, uint32_t v)
    {
        out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    }
}

CRtcpReceiver::CRtcpReceiver(uint32_t vl_nOwnSsrc, std::string vl_sCname, int vl_nClock)
    : vm_nOwnSsrc(vl_nOwnSsrc), vm_sCname(std::move(vl_sCname)), vm_nClock(vl_nClock > 0 ? vl_nClock : 90000)
{
    // The CNAME's length is written as one byte in the report, so longer names are cut to 255.
    if (vm_sCname.size() > 255)
        vm_sCname.resize(255);
}

void CRtcpReceiver::m_S_Init(uint32_t vl_nSsrc, uint16_t vl_nSeq)
{
    vm_bSource = true;
    vm_nSsrc = vl_nSsrc;
    vm_nBaseSeq = vl_nSeq;
    vm_nMaxSeq = vl_nSeq;
    vm_nCycles = 0;
    // 0x10000 lies outside the 16-bit sequence range, so no packet can match it until a jump has
    // been seen.
    vm_nBadSeq = 0x10000;
    vm_nReceived = 0;
    vm_nExpectedPrior = 0;
    vm_nReceivedPrior = 0;
    vm_bTransit = false;
    vm_nJitter16 = 0;
}

void CRtcpReceiver::m_S_OnRtp(const uint8_t *pl_pPacket, size_t vl_nLen, uint64_t vl_nNowMs)
{
    if (vl_nLen < 12 || (pl_pPacket[0] >> 6) != 2)
        return;
    const uint16_t seq = uint16_t((pl_pPacket[2] << 8) | pl_pPacket[3]);
    const uint32_t ts = Be32(pl_pPacket + 4);
    const uint32_t ssrc = Be32(pl_pPacket + 8);
    if (!vm_bSource || ssrc != vm_nSsrc)
        m_S_Init(ssrc, seq); // the camera started a new source: report on that one
    // The distance is taken modulo 65536, so it survives a wrap: from 65530 to 4 it is 10, and the
    // smaller number then adds a cycle. A packet 5 behind gives 65531, above the limit of 65436,
    // and counts as late.
    const uint16_t delta = uint16_t(seq - vm_nMaxSeq);
    if (vm_nReceived == 0)
    {
    }
    else if (delta < vs_nMaxDropout)
    {
        if (seq < vm_nMaxSeq)
            vm_nCycles += 0x10000; // wrapped
        vm_nMaxSeq = seq;
    }
    else if (delta <= 0x10000 - vs_nMaxMisorder)
    {
        // A jump: taken as the sequence's new start only when the next one follows it.
        if (seq != vm_nBadSeq)
        {
            // The first packet after a jump is remembered but not counted. If the next one has the
            // following number, the statistics restart from it; a single stray packet changes
            // nothing else.
            vm_nBadSeq = uint16_t(seq + 1);
            return;
        }
        m_S_Init(ssrc, seq);
    }
    // else late or repeated: counted as received, as the report's arithmetic expects
    ++vm_nReceived;

    // Interarrival jitter: the change of transit time between packets, in clock units.
    const int64_t arrival = int64_t(vl_nNowMs * uint64_t(vm_nClock) / 1000);
    const int64_t transit = arrival - int64_t(ts);
    if (vm_bTransit)
    {
        int64_t d = transit - vm_nTransit;
        d = d < 0 ? -d : d;
        // The cap keeps a wrap of the 32-bit time stamp, a step of about 2^32, from swamping the
        // estimate.
        d = std::min<int64_t>(d, int64_t(1) << 27);
        // The value is held at 16 times the jitter to keep fractions in integers. From 0, a change
        // of 160 gives 160, reported as 160 >> 4 = 10.
        vm_nJitter16 = uint32_t(int64_t(vm_nJitter16) + d - ((int64_t(vm_nJitter16) + 8) >> 4));
    }
    vm_bTransit = true;
    vm_nTransit = transit;
}

void CRtcpReceiver::m_S_OnRtcp(const uint8_t *pl_pPacket, size_t vl_nLen, uint64_t vl_nNowMs)
{
    // A compound packet: its parts by their lengths.
    for (size_t off = 0; off + 4 <= vl_nLen;)
    {
        const uint8_t *p = pl_pPacket + off;
        if ((p[0] >> 6) != 2)
            return;
        // The length field counts 32-bit words less one, so 6 means 28 bytes. The result is at
        // least 4, so the loop always moves on.
        const size_t len = (size_t((p[2] << 8) | p[3]) + 1) * 4;
        if (off + len > vl_nLen)
            return;
        // Kept by its source: it may come before that source's first packet.
        if (p[1] == vs_nSr && len >= 28)
        {
            vm_nLsrSsrc = Be32(p + 4);
            // Takes the middle 32 bits of the 64-bit NTP time: the low half of the seconds and the
            // high half of the fraction.
            vm_nLsr = (Be32(p + 8) << 16) | (Be32(p + 12) >> 16);
            vm_nLsrAt = vl_nNowMs;
        }
        off += len;
    }
}

int64_t CRtcpReceiver::m_F_n_Lost() const
{
    if (!vm_bSource)
        return 0;
    // Both ends count: base 65534 and extended maximum 65537 make 4 expected. Repeated packets can
    // turn the loss negative.
    const int64_t expected = int64_t(m_F_n_ExtendedMax()) - int64_t(vm_nBaseSeq) + 1;
    return expected - int64_t(vm_nReceived);
}

// Each call closes a reporting interval, so an extra call shortens the one the next loss fraction
// covers.
std::vector<uint8_t> CRtcpReceiver::m_F_v_Report(uint64_t vl_nNowMs)
{
    std::vector<uint8_t> out;
    const int blocks = vm_bSource ? 1 : 0;
    // The length is 1 word without a report block and 7 with one, for 8 or 32 bytes.
    out.insert(out.end(), {uint8_t(0x80 | blocks), vs_nRr, 0, uint8_t(1 + 6 * blocks)});
    Put32(out, vm_nOwnSsrc);
    if (blocks)
    {
        const uint64_t expected = uint64_t(m_F_n_ExtendedMax()) - vm_nBaseSeq + 1;
        // The field holds 24 signed bits; the mask below then writes -1 as 0xFFFFFF.
        const int64_t lost = std::clamp<int64_t>(m_F_n_Lost(), -0x800000, 0x7FFFFF);
        const int64_t expectedInterval = int64_t(expected - vm_nExpectedPrior);
        const int64_t receivedInterval = int64_t(vm_nReceived - vm_nReceivedPrior);
        const int64_t lostInterval = expectedInterval - receivedInterval;
        vm_nExpectedPrior = expected;
        vm_nReceivedPrior = vm_nReceived;
        // With 100 expected and 95 received the fraction is 5 * 256 / 100 = 12. A total loss would
        // give 256, hence the cap at 255.
        const uint8_t fraction =
            expectedInterval <= 0 || lostInterval <= 0 ? 0 : uint8_t(std::min<int64_t>((lostInterval << 8) / expectedInterval, 255));
        Put32(out, vm_nSsrc);
        Put32(out, (uint32_t(fraction) << 24) | (uint32_t(lost) & 0xFFFFFF));
        Put32(out, m_F_n_ExtendedMax());
        Put32(out, vm_nJitter16 >> 4);
        // The last sender report of this source and the delay since, in 1/65536 s.
        const bool sr = vm_nLsrAt && vm_nLsrSsrc == vm_nSsrc;
        Put32(out, sr ? vm_nLsr : 0);
        // A sender report that came 500 ms ago gives 500 * 65536 / 1000 = 32768.
        Put32(out, sr ? uint32_t((vl_nNowMs - vm_nLsrAt) * 65536 / 1000) : 0);
    }
    // SDES: one chunk, the CNAME item, then zeros to the next 32-bit boundary (at least one).
    const size_t sdes = out.size();
    out.insert(out.end(), {0x81, vs_nSdes, 0, 0});
    Put32(out, vm_nOwnSsrc);
    out.push_back(1);
    out.push_back(uint8_t(vm_sCname.size()));
    out.insert(out.end(), vm_sCname.begin(), vm_sCname.end());
    do
        out.push_back(0);
    while ((out.size() - sdes) % 4);
    // The length is filled in once the padding is known. A 3-byte name makes 13 bytes, padded to
    // 16, so 3 is written; a 6-byte name already ends at 16 and still gets 4 zeros.
    const size_t words = (out.size() - sdes) / 4 - 1;
    out[sdes + 2] = uint8_t(words >> 8);
    out[sdes + 3] = uint8_t(words);
    return out;
}
