#pragma once

// WebSocket frame heads: read from the bytes received, written in the shortest length form,
// and the handshake's accept value. Payloads are the caller's.

#include <cstddef>
#include <cstdint>
#include <string>

namespace CWsHead
{
    struct stDef_Head
    {
        int nOpcode = 0;
        bool bFin = false;
        bool bMasked = false;
        int nRsv = 0;        // the three reserved bits
        uint64_t nLen = 0;   // payload length as declared
        size_t nHeadLen = 0; // head bytes, masking key included
        uint8_t arrKey[4] = {};
        bool bShortest = true; // the length in its shortest form (a 64-bit one below 2^63)
    };

    // Longest head: two bytes, a 64-bit length and the masking key.
    inline constexpr size_t vs_nMaxHead = 14;

    enum emDef_Parse
    {
        emVal_NeedMore = 0, // the length is not all there yet
        emVal_NoKey = 1,    // the length is known (nLen, nHeadLen set), the masking key is not all there
        emVal_Whole = 2,    // the whole head is there
    };
    emDef_Parse s_F_n_Parse(const uint8_t *pl_pData, size_t vl_nSize, stDef_Head &pl_stOut);
    // True when a head read from a client may be taken (RFC 6455 5.1 to 5.5): no reserved
    // bits, masked, a known opcode (0 to 2, 8 to 10), control frames final and at most 125
    // bytes, the length in its shortest form. A false head ends the connection with 1002.
    bool s_F_b_ClientHeadValid(const stDef_Head &vl_stHead);
    // An unmasked head for vl_nLen payload bytes after the first byte given (0x82 a final
    // binary frame ...): 2, 4 or 10 bytes written to pl_pOut.
    size_t s_F_n_Put(char *pl_pOut, uint8_t vl_byFirst, uint64_t vl_nLen);

    inline constexpr const char *vs_szGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    // Base64 of SHA-1(key + GUID); empty when hashing fails.
    std::string s_F_s_Accept(const std::string &vl_sKey);
}
