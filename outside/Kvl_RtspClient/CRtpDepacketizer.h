#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Rebuilds the media units of one RTP track from its packets, given in sequence order:
// H.264 and H.265 access units in Annex B form (single NAL units, aggregation and
// fragmentation units; each NAL unit behind a four-byte start code, as FFmpeg's reader
// writes them), JPEG pictures (RFC 2435: the JFIF header rebuilt from the RTP JPEG header as
// FFmpeg's reader rebuilds it, with the standard Huffman tables) and audio payloads as they
// stand.
//
// A unit ends with the marker bit or where the timestamp changes. A unit missing a packet
// (a sequence gap, a fragment without its start) is dropped whole; packets of another
// payload type, or too short for their headers, are counted and skipped.
class CRtpDepacketizer
{
public:
    enum class emDef_Format { None, H264, H265, Jpeg, Raw };

    struct stDef_Unit
    {
        const uint8_t *pData = nullptr; // valid until the next call
        int nLen = 0;
        uint32_t nTimestamp = 0;
    };

    struct stDef_Counts
    {
        uint64_t nPackets = 0;
        uint64_t nWrongPayload = 0; // other payload type, bad version or too short
        uint64_t nLost = 0;         // packets missing by their sequence numbers
        uint64_t nDropped = 0;      // units dropped as incomplete or malformed
    };

    void m_S_Reset(emDef_Format vl_eFormat, int vl_nPayloadType);

    // A packet at most this far behind the expected one is late and dropped; one further
    // behind restarts the count (the sender began anew).
    static constexpr uint16_t vs_nMaxMisorder = 100;
    // Units gathered beyond this size are dropped.
    static constexpr size_t vs_nMaxUnit = 8 << 20;

    // One RTP packet; the number of units it completed (0 to 2), oldest first: the unit
    // before it when it opens a new timestamp, and its own when it carries the marker.
    int m_F_n_Push(const uint8_t *pl_pPacket, size_t vl_nLen, stDef_Unit (&pl_stOut)[2]);
    // A unit still open (its marker never came) finishes here, when the stream ends.
    bool m_F_b_Flush(stDef_Unit &pl_stOut);

    const stDef_Counts &m_F_st_Counts() const { return vm_stCounts; }
    emDef_Format m_F_e_Format() const { return vm_eFormat; }

    // An RTP packet's sequence number, or -1 when it is no RTP packet.
    static int s_F_n_Sequence(const uint8_t *pl_pPacket, size_t vl_nLen);

private:
    // Appends a payload to the current unit; false when the unit is damaged by it.
    bool m_F_b_AddH264(const uint8_t *p, size_t n);
    bool m_F_b_AddH265(const uint8_t *p, size_t n);
    bool m_F_b_AddJpeg(const uint8_t *p, size_t n);
    void m_S_JpegHeader(int vl_nType, int vl_nWidth, int vl_nHeight, const uint8_t *pl_pQ, int vl_nTables, int vl_nDri);
    void m_S_PutNal(const uint8_t *p, size_t n);
    // Finishes the current unit into output buffer vl_nSlot; false when it is empty or damaged.
    bool m_F_b_Finish(int vl_nSlot, stDef_Unit &out, bool vl_bMarker);

    emDef_Format vm_eFormat = emDef_Format::None;
    int vm_nPayloadType = -1;
    bool vm_bHaveSeq = false;
    uint16_t vm_nNextSeq = 0;

    bool vm_bOpen = false;    // a unit is being gathered
    bool vm_bDamaged = false; // ... and misses part of it
    bool vm_bInFu = false;    // a fragmented NAL unit is open
    uint32_t vm_nTimestamp = 0;
    std::vector<uint8_t> vm_vUnit; // the unit being gathered
    std::vector<uint8_t> vm_vOut[2]; // the units finished by the last call

    // JPEG: bytes of the rebuilt header at the head of the unit (0 before its first
    // fragment), and the last quantisation tables sent in-band with their Q.
    size_t vm_nJpegHead = 0;
    int vm_nJpegQ = -1;
    std::vector<uint8_t> vm_vJpegQ;

    stDef_Counts vm_stCounts;
};
