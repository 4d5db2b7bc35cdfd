#include "outside/Kvl_RtspClient/CRtpDepacketizer.h"

#include <cstring>

namespace
{
    const uint8_t kStart[4] = {0, 0, 0, 1};

    uint16_t Be16(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
    uint32_t Be32(const uint8_t *p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
}

void CRtpDepacketizer::m_S_Reset(emDef_Format vl_eFormat, int vl_nPayloadType)
{
    vm_eFormat = vl_eFormat;
    vm_nPayloadType = vl_nPayloadType;
    vm_bHaveSeq = false;
    vm_bOpen = vm_bDamaged = vm_bInFu = false;
    vm_vUnit.clear();
    vm_stCounts = stDef_Counts();
}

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

bool CRtpDepacketizer::m_F_b_Finish(int vl_nSlot, stDef_Unit &out)
{
    if (!vm_bOpen)
        return false;
    vm_bOpen = false;
    const bool good = !vm_bDamaged && !vm_bInFu && !vm_vUnit.empty();
    vm_bDamaged = vm_bInFu = false;
    if (!good)
    {
        ++vm_stCounts.nDropped;
        vm_vUnit.clear();
        return false;
    }
    vm_vOut[vl_nSlot].swap(vm_vUnit);
    vm_vUnit.clear();
    out.pData = vm_vOut[vl_nSlot].data();
    out.nLen = int(vm_vOut[vl_nSlot].size());
    out.nTimestamp = vm_nTimestamp;
    return true;
}

bool CRtpDepacketizer::m_F_b_Flush(stDef_Unit &pl_stOut)
{
    pl_stOut = stDef_Unit();
    return vm_eFormat != emDef_Format::Raw && m_F_b_Finish(0, pl_stOut);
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
    if ((p[0] & 0x10) && off + 4 <= n)
        off += 4 + size_t(Be16(p + off + 2)) * 4;
    if (p[0] & 0x20)
    {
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
        vm_vOut[0].assign(payload, payload + len);
        pl_stOut[0] = {vm_vOut[0].data(), int(len), ts};
        return 1;
    }

    int count = 0;
    if (vm_bOpen && gap)
        vm_bDamaged = true; // its tail may be what went missing
    if (vm_bOpen && ts != vm_nTimestamp && m_F_b_Finish(0, pl_stOut[0]))
        ++count;
    vm_bOpen = vm_bOpen && ts == vm_nTimestamp;
    if (!vm_bOpen)
    {
        vm_bOpen = true;
        vm_bDamaged = gap; // its head may be what went missing
        vm_bInFu = false;
        vm_nTimestamp = ts;
        vm_vUnit.clear();
    }
    if (!vm_bDamaged)
    {
        const bool ok = vm_eFormat == emDef_Format::H264 ? m_F_b_AddH264(payload, len) : m_F_b_AddH265(payload, len);
        if (!ok || vm_vUnit.size() > vs_nMaxUnit)
            vm_bDamaged = true;
    }
    if (marker && m_F_b_Finish(count, pl_stOut[count]))
        ++count;
    return count;
}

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
