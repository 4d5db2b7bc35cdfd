/*
 * Reads and writes WebSocket frame heads in the caller's buffers and keeps no state between calls.
 * s_F_n_Parse decodes without judging, and s_F_b_ClientHeadValid then applies the protocol's rules
 * to the result.
 */
#include "base/net/CWsHead.h"

#include "base/CBase64.h"

#include <openssl/evp.h>

#include <cstring>

namespace CWsHead
{
    // Each call starts again from the first byte. The bytes 81 FE 01 00 give opcode 1, masked,
    // length 256 and nHeadLen 8, with emVal_NoKey until the key follows. On emVal_NeedMore
    // pl_stOut is untouched.
    emDef_Parse s_F_n_Parse(const uint8_t *pl_pData, size_t vl_nSize, stDef_Head &pl_stOut)
    {
        if (!pl_pData || vl_nSize < 2)
            return emVal_NeedMore;
        stDef_Head h;
        h.bFin = (pl_pData[0] & 0x80) != 0;
        h.nRsv = (pl_pData[0] >> 4) & 0x07;
        h.nOpcode = pl_pData[0] & 0x0F;
        h.bMasked = (pl_pData[1] & 0x80) != 0;
        const unsigned code = pl_pData[1] & 0x7F;
        size_t at = 2;
        h.nLen = code;
        if (code == 126)
        {
            if (vl_nSize < 4)
                return emVal_NeedMore;
            h.nLen = (uint64_t(pl_pData[2]) << 8) | pl_pData[3];
            // 125 still fits the one-byte form, so sending it as 00 7D clears the flag.
            h.bShortest = h.nLen >= 126;
            at = 4;
        }
        else if (code == 127)
        {
            if (vl_nSize < 10)
                return emVal_NeedMore;
            h.nLen = 0;
            for (int i = 0; i < 8; ++i)
                h.nLen = (h.nLen << 8) | pl_pData[2 + i];
            h.bShortest = h.nLen > 0xFFFF && (h.nLen >> 63) == 0;
            at = 10;
        }
        h.nHeadLen = h.bMasked ? at + 4 : at;
        // Filled in before the key check, so a caller can already act on the length at
        // emVal_NoKey.
        pl_stOut = h;
        if (vl_nSize < h.nHeadLen)
            return emVal_NoKey;
        if (h.bMasked)
            std::memcpy(pl_stOut.arrKey, pl_pData + at, 4);
        return emVal_Whole;
    }

    bool s_F_b_ClientHeadValid(const stDef_Head &vl_stHead)
    {
        const int op = vl_stHead.nOpcode;
        const bool control = op >= 8;
        const bool known = op <= 2 || (op >= 8 && op <= 10);
        return vl_stHead.nRsv == 0 && vl_stHead.bMasked && known && vl_stHead.bShortest &&
               (!control || (vl_stHead.bFin && vl_stHead.nLen <= 125));
    }

    // pl_pOut needs room for up to 10 bytes. A length of 300 (0x012C) is written as 126, 01, 2C
    // after the first byte.
    size_t s_F_n_Put(char *pl_pOut, uint8_t vl_byFirst, uint64_t vl_nLen)
    {
        pl_pOut[0] = char(vl_byFirst);
        if (vl_nLen <= 125)
        {
            pl_pOut[1] = char(vl_nLen);
            return 2;
        }
        if (vl_nLen <= 0xFFFF)
        {
            pl_pOut[1] = char(126);
            pl_pOut[2] = char(vl_nLen >> 8);
            pl_pOut[3] = char(vl_nLen & 0xFF);
            return 4;
        }
        pl_pOut[1] = char(127);
        // Most significant byte first, as the protocol's network order demands.
        for (int i = 7; i >= 0; --i)
            pl_pOut[2 + (7 - i)] = char((vl_nLen >> (8 * i)) & 0xFF);
        return 10;
    }

    // The key is hashed as the text received, not decoded first; the 20 digest bytes become 28
    // characters.
    std::string s_F_s_Accept(const std::string &vl_sKey)
    {
        const std::string text = vl_sKey + vs_szGuid;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha1(), nullptr) != 1 || len != 20)
            return std::string();
        return CBase64::s_F_s_Encode(digest, int(len));
    }
}
