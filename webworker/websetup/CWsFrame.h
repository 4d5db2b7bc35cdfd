#pragma once

// WebSocket base framing as the set-up channel speaks it: frames read (masked or not,
// 7/16/64-bit lengths; what a client must keep is judged by CWsHead::s_F_b_ClientHeadValid),
// single unmasked server frames written, and the handshake's accept value.

#include <cstddef>
#include <cstdint>
#include <string>

namespace CWsFrame
{
    enum emDef_Opcode
    {
        emVal_Continuation = 0,
        emVal_Text = 1,
        emVal_Binary = 2,
        emVal_Close = 8,
        emVal_Ping = 9,
        emVal_Pong = 10,
    };

    struct stDef_Frame
    {
        int nOpcode = 0;
        bool bMasked = false;
        uint8_t byMask[4] = {};
        size_t nHeadLen = 0;    // header and masking key
        size_t nPayloadLen = 0;
        size_t nTotal = 0;      // nHeadLen + nPayloadLen
    };

    enum emDef_Parse
    {
        emVal_Complete,  // the whole frame lies in the bytes given
        emVal_NeedMore,  // header or payload incomplete; nothing read beyond the bytes given
        emVal_TooLarge,  // the declared frame exceeds the limit (checked before the payload arrives)
    };

    // Reads the frame at the start of the bytes; vl_nMaxTotal bounds header + payload.
    emDef_Parse s_F_n_Parse(const uint8_t *pl_data, size_t vl_nSize, size_t vl_nMaxTotal, stDef_Frame &pl_stOut);
    // The frame's payload, unmasked; the frame must be complete within pl_data.
    std::string s_F_s_Payload(const uint8_t *pl_data, const stDef_Frame &vl_stFrame);

    // A single unmasked server frame: the first byte (0x82 binary, 0x81 text ...), the
    // shortest length form (7, 16 or 64 bits), the payload.
    std::string s_F_s_Build(uint8_t vl_byFirst, const std::string &vl_sPayload);
    // Close frames with a status: 1000 as the answer to a close, 1002 for a protocol error.
    std::string s_F_s_Close(uint16_t vl_nStatus);

    inline constexpr const char *vs_szGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    // Longest client key accepted: key, GUID and terminator fit 128 bytes.
    inline constexpr size_t vs_nMaxKey = 91;
    // Base64 of SHA-1(key + GUID); empty when hashing fails.
    std::string s_F_s_Accept(const std::string &vl_sKey);
}
