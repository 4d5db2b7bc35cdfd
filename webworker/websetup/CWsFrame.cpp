/*
 * Reads and builds WebSocket frames on top of the header code in CWsHead. A reader calls
 * s_F_n_Parse on its collected bytes until a frame is complete, then s_F_s_Payload, and drops
 * nTotal bytes to reach the next frame.
 */
#include "webworker/websetup/CWsFrame.h"

#include "base/net/CWsHead.h"

#include <cstring>

namespace CWsFrame
{
    emDef_Parse s_F_n_Parse(const uint8_t *pl_data, size_t vl_nSize, size_t vl_nMaxTotal, stDef_Frame &pl_stOut)
    {
        pl_stOut = stDef_Frame();
        // The limit is checked on the declared length before the payload (or the key) arrives.
        CWsHead::stDef_Head h;
        const CWsHead::emDef_Parse got = CWsHead::s_F_n_Parse(pl_data, vl_nSize, h);
        if (got == CWsHead::emVal_NeedMore)
            return emVal_NeedMore;
        // Set before the size check, so a caller told that the frame is too large still knows its
        // opcode.
        pl_stOut.nOpcode = h.nOpcode;
        pl_stOut.bMasked = h.bMasked;
        // The length is compared alone first, because adding the header to a huge 64-bit length
        // could wrap to a small sum.
        if (h.nLen > vl_nMaxTotal || h.nHeadLen + h.nLen > vl_nMaxTotal)
            return emVal_TooLarge;
        if (got != CWsHead::emVal_Whole)
            return emVal_NeedMore;
        std::memcpy(pl_stOut.byMask, h.arrKey, 4);
        pl_stOut.nHeadLen = h.nHeadLen;
        pl_stOut.nPayloadLen = size_t(h.nLen);
        pl_stOut.nTotal = h.nHeadLen + size_t(h.nLen);
        return vl_nSize >= pl_stOut.nTotal ? emVal_Complete : emVal_NeedMore;
    }

    std::string s_F_s_Payload(const uint8_t *pl_data, const stDef_Frame &vl_stFrame)
    {
        std::string out(reinterpret_cast<const char *>(pl_data) + vl_stFrame.nHeadLen, vl_stFrame.nPayloadLen);
        // The four key bytes repeat over the payload, so byte 5 uses key byte 1.
        if (vl_stFrame.bMasked)
            for (size_t i = 0; i < out.size(); ++i)
                out[i] = char(uint8_t(out[i]) ^ vl_stFrame.byMask[i % 4]);
        return out;
    }

    std::string s_F_s_Build(uint8_t vl_byFirst, const std::string &vl_sPayload)
    {
        char head[CWsHead::vs_nMaxHead];
        std::string out(head, CWsHead::s_F_n_Put(head, vl_byFirst, vl_sPayload.size()));
        out += vl_sPayload;
        return out;
    }

    std::string s_F_s_Close(uint16_t vl_nStatus)
    {
        // The status goes high byte first: 1000 is sent as 0x03, 0xE8.
        const char payload[2] = {char(vl_nStatus >> 8), char(vl_nStatus & 0xFF)};
        return s_F_s_Build(0x88, std::string(payload, 2));
    }

    std::string s_F_s_Accept(const std::string &vl_sKey) { return CWsHead::s_F_s_Accept(vl_sKey); }
}
