#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a receiver tells a camera about one RTP stream: the reception statistics of its
// source (highest sequence number with its wrap count, losses, interarrival jitter, the
// last sender report) and the receiver report with the receiver's name that carries them
// (RFC 3550: RR followed by SDES with CNAME). A camera that hears nothing back from a
// receiver may stop sending to it.
class CRtcpReceiver
{
public:
    // vl_nOwnSsrc: the receiver's own source id; vl_sCname: its canonical name.
    CRtcpReceiver(uint32_t vl_nOwnSsrc, std::string vl_sCname, int vl_nClock);

    // An RTP packet as it arrived (before any reordering); vl_nNowMs is the arrival time.
    void m_S_OnRtp(const uint8_t *pl_pPacket, size_t vl_nLen, uint64_t vl_nNowMs);
    // An RTCP packet of the camera; its last sender report is echoed in the receiver
    // reports about that source. Malformed packets are ignored.
    void m_S_OnRtcp(const uint8_t *pl_pPacket, size_t vl_nLen, uint64_t vl_nNowMs);
    bool m_F_b_HasSource() const { return vm_bSource; }
    // The compound report (RR with one report block once a source was heard, then SDES)
    // for the time since the last one.
    std::vector<uint8_t> m_F_v_Report(uint64_t vl_nNowMs);

    // The figures of the report block, for the caller's diagnostics.
    uint32_t m_F_n_ExtendedMax() const { return vm_nCycles + vm_nMaxSeq; }
    int64_t m_F_n_Lost() const;

private:
    void m_S_Init(uint32_t vl_nSsrc, uint16_t vl_nSeq);

    uint32_t vm_nOwnSsrc;
    std::string vm_sCname;
    int vm_nClock;

    bool vm_bSource = false;
    uint32_t vm_nSsrc = 0;
    uint16_t vm_nMaxSeq = 0;
    uint32_t vm_nCycles = 0;   // wraps of the sequence number, times 65536
    uint32_t vm_nBaseSeq = 0;
    uint32_t vm_nBadSeq = 0x10000; // a jump's next number: two in a row restart the count
    uint64_t vm_nReceived = 0;
    uint64_t vm_nExpectedPrior = 0;
    uint64_t vm_nReceivedPrior = 0;
    bool vm_bTransit = false;
    int64_t vm_nTransit = 0;
    uint32_t vm_nJitter16 = 0; // jitter in clock units, times 16
    uint32_t vm_nLsr = 0;      // middle 32 bits of the last sender report's NTP time
    uint64_t vm_nLsrAt = 0;    // when it came, ms (0: none yet)
    uint32_t vm_nLsrSsrc = 0;  // whose it was
};
