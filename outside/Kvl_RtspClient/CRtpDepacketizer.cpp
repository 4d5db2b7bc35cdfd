/*
 * Turns a track's RTP packets, pushed one at a time, into whole H.264, H.265 or JPEG units, or
 * hands audio payloads on as they are. The push method checks the header and the sequence number,
 * closes the open unit when the timestamp moves on, lets the format's own parser append the
 * payload to the gathering buffer and closes the unit again on the marker bit. A parser that
 * refuses a payload marks the unit damaged, and the finishing step then drops it instead of
 * handing it out. Reset must come first, because it sets the format and payload type that packets
 * are checked against.
 */
#include "outside/Kvl_RtspClient/CRtpDepacketizer.h"

#include <cstring>

namespace
{
    const uint8_t kStart[4] = {0, 0, 0, 1};

    uint16_t Be16(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
    uint32_t Be24(const uint8_t *p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }

    // The standard Huffman tables (JPEG Annex K.3): counts per code length, then values.
    const uint8_t kBitsDcLum[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t kBitsDcChr[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
    // Shared by the luminance and the chrominance DC table: the counts of both add up to 12.
    const uint8_t kValDc[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // The sixteen counts add up to 162, the length of the value array that follows. The header
    // writer copies as many values as the counts sum to, so a change to one array needs the
    // matching change in the other.
    const uint8_t kBitsAcLum[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
    const uint8_t kValAcLum[162] = {
        0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
        0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
        0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
        0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
        0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
        0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
        0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
        0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
        0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
    const uint8_t kBitsAcChr[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
    const uint8_t kValAcChr[162] = {
        0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
        0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
        0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
        0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
        0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
        0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
        0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
        0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
        0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

    // The quantisation tables of RFC 2435 for Q 1 to 99 (luminance, then chrominance, in
    // zig-zag order), scaled as its sample code scales them.
    const uint8_t kQuant[128] = {
        16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40, 26, 24, 22, 22, 24, 49,
        35, 37, 29, 40, 58, 51, 61, 60, 57, 51, 56, 55, 64, 72, 92, 78, 64, 68, 87, 69, 55, 56,
        80, 109, 81, 87, 95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99,
        17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66, 99, 99, 99, 99, 99, 99, 99, 99,
        99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
        99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

    // Q 50 gives scale 100 and leaves the base table as it is; Q 25 gives 5000 / 25 = 200, so a
    // base value of 16 becomes 32. Q values outside 1 to 99 are pulled to the nearer end.
    void DefaultTables(int q, uint8_t (&out)[128])
    {
        const int f = q < 1 ? 1 : q > 99 ? 99 : q;
        const int scale = f < 50 ? 5000 / f : 200 - f * 2;
        for (int i = 0; i < 128; ++i)
        {
            const int v = (kQuant[i] * scale + 50) / 100;
            // The entries are written as 8-bit values and a divisor may not be 0. At Q 99 the
            // scale is 2 and 16 becomes (32 + 50) / 100 = 0, raised to 1; at Q 1 it is 5000 and 16
            // becomes 800, cut to 255.
            out[i] = uint8_t(v < 1 ? 1 : v > 255 ? 255 : v);
        }
    }

    uint32_t Be32(const uint8_t *p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
}

// The expected sequence number and the timestamp keep their old values: neither is read until
// vm_bHaveSeq or vm_bOpen is set again, and both are written by then. A payload type of -1 matches
// no packet, since the header field holds 0 to 127.
void CRtpDepacketizer::m_S_Reset(emDef_Format vl_eFormat, int vl_nPayloadType)
{
    vm_eFormat = vl_eFormat;
    vm_nPayloadType = vl_nPayloadType;
    vm_bHaveSeq = false;
    vm_bOpen = vm_bDamaged = vm_bInFu = false;
    vm_vUnit.clear();
    vm_nJpegHead = 0;
    vm_nJpegQ = -1;
    vm_vJpegQ.clear();
    vm_stCounts = stDef_Counts();
}

// Checks the fixed 12-byte header and version 2 but not the payload type, so a packet that passes
// here may still be refused by m_F_n_Push.
int CRtpDepacketizer::s_F_n_Sequence(const uint8_t *pl_pPacket, size_t vl_nLen)
{
    if (!pl_pPacket || vl_nLen < 12 || (pl_pPacket[0] >> 6) != 2)
        return -1;
    return Be16(pl_pPacket + 2);
}

void CRtpDepacketizer::m_S_PutNal(const uint8_t *p, size_t n)
{
    vm_vUnit.insert(vm_vUnit.end(), kStart, kStart + 4);
    vm_vUnit.insert(vm_vUnit.end(), p, p + n);
}

// Closes the open unit whatever its state, so a second call without new packets returns false and
// counts nothing. An H.26x unit may end by marker or by timestamp change; a JPEG picture needs the
// marker. The caller must not change vm_nTimestamp before this call, as the unit is stamped with
// it.
bool CRtpDepacketizer::m_F_b_Finish(int vl_nSlot, stDef_Unit &out, bool vl_bMarker)
{
    if (!vm_bOpen)
        return false;
    vm_bOpen = false;
    bool good = !vm_bDamaged && !vm_bInFu && !vm_vUnit.empty();
    if (vm_eFormat == emDef_Format::Jpeg)
    {
        // A picture without its first fragment, or one whose last never came, is no picture.
        good = good && vm_nJpegHead > 0 && vl_bMarker;
        if (good)
            vm_vUnit.insert(vm_vUnit.end(), {0xFF, 0xD9});
        vm_nJpegHead = 0;
    }
    vm_bDamaged = vm_bInFu = false;
    if (!good)
    {
        // A unit that gathered no bytes, for instance from packets of skipped types alone, is
        // counted here as well.
        ++vm_stCounts.nDropped;
        vm_vUnit.clear();
        return false;
    }
    // Swapping hands the bytes over without a copy and gives the gathering buffer the slot's old
    // memory to reuse. It also ends the validity of the pointer handed out earlier for this slot.
    vm_vOut[vl_nSlot].swap(vm_vUnit);
    vm_vUnit.clear();
    out.pData = vm_vOut[vl_nSlot].data();
    out.nLen = int(vm_vOut[vl_nSlot].size());
    out.nTimestamp = vm_nTimestamp;
    return true;
}

// Raw payloads are never held open, so there is nothing to flush for them. The marker is passed as
// false, so an open JPEG picture is dropped, while an undamaged H.264 or H.265 unit comes out.
bool CRtpDepacketizer::m_F_b_Flush(stDef_Unit &pl_stOut)
{
    pl_stOut = stDef_Unit();
    return vm_eFormat != emDef_Format::Raw && m_F_b_Finish(0, pl_stOut, false);
}

int CRtpDepacketizer::m_F_n_Push(const uint8_t *pl_pPacket, size_t vl_nLen, stDef_Unit (&pl_stOut)[2])
{
    pl_stOut[0] = pl_stOut[1] = stDef_Unit();
    const uint8_t *p = pl_pPacket;
    size_t n = vl_nLen;
    if (!p || n < 12 || (p[0] >> 6) != 2 || (p[1] & 0x7f) != vm_nPayloadType)
    {
        ++vm_stCounts.nWrongPayload;
        return 0;
    }
    // Header: CSRCs, extension and padding bounded by the packet.
    size_t off = 12 + size_t(p[0] & 0x0f) * 4;
    // The extension's length field counts 32-bit words without its own four-byte header. With two
    // CSRCs and three extension words the payload starts at 12 + 8 + 4 + 12 = 36.
    if ((p[0] & 0x10) && off + 4 <= n)
        off += 4 + size_t(Be16(p + off + 2)) * 4;
    if (p[0] & 0x20)
    {
        // The last byte counts the padding including itself. A count larger than the packet sets n
        // to 0, which the next check then refuses.
        const size_t pad = p[n - 1];
        n = pad <= n ? n - pad : 0;
    }
    if (off > n)
    {
        ++vm_stCounts.nWrongPayload;
        return 0;
    }
    const bool marker = (p[1] & 0x80) != 0;
    const uint16_t seq = Be16(p + 2);
    const uint32_t ts = Be32(p + 4);

    bool gap = false;
    if (vm_bHaveSeq && seq != vm_nNextSeq)
    {
        // The 16-bit difference survives the wrap: expecting 65534 and getting 2 gives 4, the
        // packets 65534, 65535, 0 and 1. Expecting 1000 and getting 950 gives 65486, which is 50
        // behind and dropped; getting 500 is 500 behind and taken as a restart.
        const uint16_t ahead = uint16_t(seq - vm_nNextSeq);
        if (ahead >= 0x8000 && uint16_t(-ahead) <= vs_nMaxMisorder)
            return 0; // late or repeated: its place has passed
        // Ahead: the packets between are lost. Far behind: the sender started its numbers
        // anew, and what was open is as good as lost.
        vm_stCounts.nLost += ahead < 0x8000 ? ahead : 0;
        gap = true;
    }
    vm_bHaveSeq = true;
    vm_nNextSeq = uint16_t(seq + 1);
    ++vm_stCounts.nPackets;
    const uint8_t *payload = p + off;
    const size_t len = n - off;

    if (vm_eFormat == emDef_Format::Raw)
    {
        if (len == 0)
            return 0;
        // Copied, so the unit stays valid after the caller reuses the packet's memory. Each packet
        // is a unit of its own here; marker and gap play no part.
        vm_vOut[0].assign(payload, payload + len);
        pl_stOut[0] = {vm_vOut[0].data(), int(len), ts};
        return 1;
    }

    int count = 0;
    // Must come before the finishing call, which would otherwise hand out a unit with a hole. As a
    // new unit opened after the gap is marked too, one gap between two timestamps can cost both
    // units.
    if (vm_bOpen && gap)
        vm_bDamaged = true; // its tail may be what went missing
    if (vm_bOpen && ts != vm_nTimestamp && m_F_b_Finish(0, pl_stOut[0], false))
        ++count;
    vm_bOpen = vm_bOpen && ts == vm_nTimestamp;
    if (!vm_bOpen)
    {
        vm_bOpen = true;
        vm_bDamaged = gap; // its head may be what went missing
        vm_bInFu = false;
        vm_nTimestamp = ts;
        vm_vUnit.clear();
        vm_nJpegHead = 0;
    }
    // The rest of a damaged unit is not parsed, but its packets have already moved the sequence
    // number on, so the next unit starts without a false gap.
    if (!vm_bDamaged)
    {
        const bool ok = vm_eFormat == emDef_Format::H264   ? m_F_b_AddH264(payload, len)
                        : vm_eFormat == emDef_Format::H265 ? m_F_b_AddH265(payload, len)
                                                           : m_F_b_AddJpeg(payload, len);
        if (!ok || vm_vUnit.size() > vs_nMaxUnit)
            vm_bDamaged = true;
    }
    // When the older unit was just finished into slot 0, count is 1 and this one goes to slot 1,
    // so both pointers stay valid together.
    if (marker && m_F_b_Finish(count, pl_stOut[count], true))
        ++count;
    return count;
}

// A refusal may leave part of the payload appended. That does no harm, because the caller then
// marks the whole unit damaged and its bytes are discarded.
bool CRtpDepacketizer::m_F_b_AddH264(const uint8_t *p, size_t n)
{
    if (n < 1)
        return false;
    const int type = p[0] & 0x1f;
    if (type >= 1 && type <= 23)
    {
        if (vm_bInFu)
            return false; // a fragmented unit without its end
        m_S_PutNal(p, n);
        return true;
    }
    if (type == 24) // STAP-A
    {
        if (vm_bInFu)
            return false;
        // Units follow the one-byte header, each behind a 16-bit size. Sizes 10 and 5 in a 20-byte
        // payload move i from 1 to 13 to 20, exactly n; a stray byte at the end fails the final
        // test.
        size_t i = 1;
        while (i + 2 <= n)
        {
            const size_t size = Be16(p + i);
            i += 2;
            if (size == 0 || i + size > n)
                return false;
            m_S_PutNal(p + i, size);
            i += size;
        }
        return i == n;
    }
    if (type == 28) // FU-A
    {
        if (n < 2)
            return false;
        const bool start = p[1] & 0x80, end = p[1] & 0x40;
        if (start)
        {
            if (vm_bInFu)
                return false;
            // The original NAL header was split: its top three bits are in the first byte, its
            // type in the second. 0x7C and 0x85 give 0x60 | 0x05 = 0x65.
            const uint8_t head = uint8_t((p[0] & 0xe0) | (p[1] & 0x1f));
            vm_vUnit.insert(vm_vUnit.end(), kStart, kStart + 4);
            vm_vUnit.push_back(head);
        }
        else if (!vm_bInFu)
            return false; // no start seen
        vm_vUnit.insert(vm_vUnit.end(), p + 2, p + n);
        vm_bInFu = !end;
        return true;
    }
    if (type == 0 || type >= 30)
        return true; // undefined types carry nothing: skipped
    return false;     // STAP-B, MTAP, FU-B: interleaved mode, not spoken
}

bool CRtpDepacketizer::m_F_b_AddH265(const uint8_t *p, size_t n)
{
    // The header takes two bytes, and a fragment's own header a third, so p[2] can be read below
    // without another check.
    if (n < 3)
        return false;
    const int type = (p[0] >> 1) & 0x3f;
    if (type < 48)
    {
        if (vm_bInFu)
            return false;
        m_S_PutNal(p, n);
        return true;
    }
    if (type == 48) // aggregation packet (no DONL: the session asked for none)
    {
        if (vm_bInFu)
            return false;
        size_t i = 2;
        while (i + 2 <= n)
        {
            const size_t size = Be16(p + i);
            i += 2;
            if (size < 2 || i + size > n)
                return false;
            m_S_PutNal(p + i, size);
            i += size;
        }
        return i == n;
    }
    if (type == 49) // fragmentation unit
    {
        const bool start = p[2] & 0x80, end = p[2] & 0x40;
        if (start)
        {
            if (vm_bInFu)
                return false;
            vm_vUnit.insert(vm_vUnit.end(), kStart, kStart + 4);
            // Puts the fragment header's type back into bits 1 to 6 and keeps the outer bits of
            // the first byte: 0x62 with fragment header 0x93 gives type 19 and the byte 0x26. The
            // second header byte is carried over unchanged.
            vm_vUnit.push_back(uint8_t((p[0] & 0x81) | ((p[2] & 0x3f) << 1)));
            vm_vUnit.push_back(p[1]);
        }
        else if (!vm_bInFu)
            return false;
        vm_vUnit.insert(vm_vUnit.end(), p + 3, p + n);
        vm_bInFu = !end;
        return true;
    }
    return true; // PACI and reserved types: skipped
}

// Fragments must arrive in order without holes: the first (offset 0) has the JFIF header written
// before its data, and each later one must state as its offset the number of scan bytes gathered
// so far. After a first fragment of 1300 bytes the next has to say 1300.
bool CRtpDepacketizer::m_F_b_AddJpeg(const uint8_t *p, size_t n)
{
    if (n < 8)
        return false;
    const uint32_t off = Be24(p + 1);
    int type = p[4];
    const int q = p[5], width = p[6], height = p[7];
    p += 8;
    n -= 8;
    int dri = 0;
    if (type & 0x40)
    {
        if (n < 4)
            return false;
        dri = Be16(p);
        p += 4;
        n -= 4;
        type &= ~0x40;
    }
    if (type > 1)
        return false; // only 4:2:2 and 4:2:0 are defined
    if (off == 0)
    {
        if (vm_nJpegHead > 0)
            return false; // a second start in one picture
        const uint8_t *tables = nullptr;
        size_t tablesLen = 0;
        uint8_t scaled[128];
        // From 128 on, the first fragment has a table header whose last two bytes give the tables'
        // length. Length 0 refers to tables sent earlier; only the last set is remembered, and 255
        // may not use it because its tables can differ from picture to picture.
        if (q > 127)
        {
            if (n < 4)
                return false;
            const size_t len = Be16(p + 2);
            p += 4;
            n -= 4;
            if (len > n)
                return false;
            if (len > 0)
            {
                tables = p;
                tablesLen = len;
                vm_nJpegQ = q;
                vm_vJpegQ.assign(p, p + len);
                p += len;
                n -= len;
            }
            else if (q != 255 && q == vm_nJpegQ && !vm_vJpegQ.empty())
            {
                tables = vm_vJpegQ.data(); // sent with an earlier picture of this Q
                tablesLen = vm_vJpegQ.size();
            }
            else
                return false;
        }
        else
        {
            DefaultTables(q, scaled);
            tables = scaled;
            tablesLen = sizeof scaled;
        }
        // Each table has 64 entries of one byte, and a JPEG file has four table slots.
        if (tablesLen % 64 || tablesLen / 64 > 4)
            return false;
        m_S_JpegHeader(type, width, height, tables, int(tablesLen / 64), dri);
        // Marks where the scan data begins; the offset test for later fragments subtracts it.
        vm_nJpegHead = vm_vUnit.size();
    }
    else if (vm_nJpegHead == 0 || off != vm_vUnit.size() - vm_nJpegHead)
        return false; // no start, or a fragment missing before this one
    vm_vUnit.insert(vm_vUnit.end(), p, p + n);
    return true;
}

// Appends everything from SOI to the scan header, so the fragments' data can follow directly.
// Segment lengths count their own two bytes but not the marker.
void CRtpDepacketizer::m_S_JpegHeader(int vl_nType, int vl_nWidth, int vl_nHeight, const uint8_t *pl_pQ, int vl_nTables,
                                      int vl_nDri)
{
    std::vector<uint8_t> &o = vm_vUnit;
    auto be16 = [&o](int v) {
        o.push_back(uint8_t(v >> 8));
        o.push_back(uint8_t(v));
    };
    auto marker = [&o](uint8_t m) {
        o.push_back(0xFF);
        o.push_back(m);
    };
    // The RTP header gives sizes in units of 8 pixels: 240 by 135 means 1920 by 1080, and 2040 is
    // the largest side a byte can express.
    const int w = vl_nWidth << 3, h = vl_nHeight << 3;
    marker(0xD8); // SOI
    marker(0xE0); // APP0: JFIF 1.2, no density, no thumbnail
    be16(16);
    o.insert(o.end(), {'J', 'F', 'I', 'F', 0});
    be16(0x0102);
    o.push_back(0);
    be16(1);
    be16(1);
    o.push_back(0);
    o.push_back(0);
    if (vl_nDri)
    {
        marker(0xDD); // DRI
        be16(4);
        be16(vl_nDri);
    }
    marker(0xDB); // DQT, every table in one segment
    be16(2 + vl_nTables * 65);
    for (int i = 0; i < vl_nTables; ++i)
    {
        o.push_back(uint8_t(i));
        o.insert(o.end(), pl_pQ + 64 * i, pl_pQ + 64 * (i + 1));
    }
    marker(0xC4); // DHT, the four standard tables in one segment
    const size_t sizeAt = o.size();
    be16(0);
    auto table = [&o](int cls, int id, const uint8_t *bits, const uint8_t *vals) {
        o.push_back(uint8_t(cls << 4 | id));
        int n = 0;
        for (int i = 0; i < 16; ++i)
            n += bits[i];
        o.insert(o.end(), bits, bits + 16);
        o.insert(o.end(), vals, vals + n);
        return 17 + n;
    };
    // Starts at 2 for the length field itself. The tables add 29, 29, 179 and 179, so 418 (0x01A2)
    // replaces the two placeholder bytes written above.
    int dht = 2;
    dht += table(0, 0, kBitsDcLum, kValDc);
    dht += table(0, 1, kBitsDcChr, kValDc);
    dht += table(1, 0, kBitsAcLum, kValAcLum);
    dht += table(1, 1, kBitsAcChr, kValAcChr);
    o[sizeAt] = uint8_t(dht >> 8);
    o[sizeAt + 1] = uint8_t(dht);
    marker(0xC0); // SOF0, three components
    be16(17);
    o.push_back(8);
    be16(h);
    be16(w);
    o.push_back(3);
    // With exactly two tables the colour components use the second; with any other number they
    // share table 0 with the luminance.
    const uint8_t chromaTable = vl_nTables == 2 ? 1 : 0;
    // Component 1 gets sampling 0x21 for type 0 (4:2:2) and 0x22 for type 1 (4:2:0), against 0x11
    // for the two colour components.
    o.insert(o.end(), {1, uint8_t((2 << 4) | (vl_nType ? 2 : 1)), 0, 2, 0x11, chromaTable, 3, 0x11, chromaTable});
    marker(0xDA); // SOS
    be16(12);
    o.insert(o.end(), {3, 1, 0, 2, 17, 3, 17, 0, 63, 0});
}
