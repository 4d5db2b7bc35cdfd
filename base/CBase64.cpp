/*
 * Converts between bytes and Base64 text. The two decoders differ in how they bound the text and
 * the output, but both run through DecodeBounded, which takes each character's value from
 * s_F_n_SymbolValue. The string encoder sizes its buffer and lets the raw encoder fill it.
 */
#include "base/CBase64.h"

#include <cstring>
#include <vector>

namespace
{
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    // Longest input whose encoded length still fits an int.
    constexpr int kMaxEncodeLen = 0x7FFFFFFF / 4 * 3;

    // Decodes at most nTextLen characters (stopping at a zero) into up to nCapacity bytes.
    int DecodeBounded(const char *pText, size_t nTextLen, BYTE *pOut, int nCapacity)
    {
        int written = 0;
        int inGroup = 0;
        unsigned acc = 0;
        for (size_t i = 0; i < nTextLen && pText[i] && written < nCapacity; ++i)
        {
            const int v = CBase64::s_F_n_SymbolValue(static_cast<unsigned char>(pText[i]));
            // "=" and line breaks are skipped here too, so a text without padding decodes like a
            // padded one.
            if (v < 0)
                continue;
            acc = (acc << 6) | static_cast<unsigned>(v);
            ++inGroup;
            // Symbols 2, 3 and 4 of a group each complete one byte.
            if (inGroup >= 2)
            {
                // The shift is 4, 2, then 0, the number of bits left over for the next byte. For
                // "TWFu" the values 19 and 22 make 1238; shifted by 4 that is 77 ("M"), and the
                // remaining 6 joins the next symbol.
                const int shift = 2 * (4 - inGroup);
                pOut[written++] = static_cast<BYTE>((acc >> shift) & 0xFF);
                acc &= (1u << shift) - 1;
            }
            if (inGroup == 4)
            {
                inGroup = 0;
                acc = 0;
            }
        }
        return written;
    }
}

int CBase64::s_F_n_Encode(const BYTE *pData, char *pOut, int nLen)
{
    if (!pData || !pOut || nLen <= 0 || nLen > kMaxEncodeLen)
        return 0;
    int o = 0;
    for (int i = 0; i < nLen; i += 3)
    {
        const int left = nLen - i;
        const unsigned b0 = pData[i];
        const unsigned b1 = left > 1 ? pData[i + 1] : 0;
        const unsigned b2 = left > 2 ? pData[i + 2] : 0;
        const unsigned triple = (b0 << 16) | (b1 << 8) | b2;
        pOut[o++] = kAlphabet[(triple >> 18) & 0x3F];
        pOut[o++] = kAlphabet[(triple >> 12) & 0x3F];
        // Missing input bytes count as zero and their symbols become "=": the single byte "M"
        // gives "TQ==".
        pOut[o++] = left > 1 ? kAlphabet[(triple >> 6) & 0x3F] : '=';
        pOut[o++] = left > 2 ? kAlphabet[triple & 0x3F] : '=';
    }
    return o;
}

int CBase64::s_F_n_Decode(const char *pText, BYTE *pOut, int nCapacity)
{
    if (!pText || !pOut || nCapacity <= 0)
        return 0;
    return DecodeBounded(pText, std::strlen(pText), pOut, nCapacity);
}

std::string CBase64::s_F_s_Encode(const BYTE *pData, int nLen)
{
    if (!pData || nLen <= 0 || nLen > kMaxEncodeLen)
        return {};
    // The length check above also keeps nLen + 2 from overflowing. Four bytes need 6 / 3 * 4 = 8
    // characters.
    std::string out(static_cast<size_t>((nLen + 2) / 3) * 4, '\0');
    out.resize(s_F_n_Encode(pData, out.data(), nLen));
    return out;
}

std::string CBase64::s_F_s_Decode(const char *pText, int nLen)
{
    if (!pText || nLen <= 0)
        return {};
    // Three bytes for each full group and three spare for a partial one, so the capacity never
    // cuts the result: 6 characters get 6 bytes and need at most 4.
    std::vector<BYTE> buf(static_cast<size_t>(nLen) / 4 * 3 + 3);
    const int n = DecodeBounded(pText, static_cast<size_t>(nLen), buf.data(), static_cast<int>(buf.size()));
    const BYTE *end = static_cast<const BYTE *>(std::memchr(buf.data(), 0, n));
    const size_t len = end ? static_cast<size_t>(end - buf.data()) : static_cast<size_t>(n);
    return std::string(reinterpret_cast<const char *>(buf.data()), len);
}

int CBase64::s_F_n_SymbolValue(unsigned char c, bool bUrl)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    // Without bUrl, "-" and "_" give -1, so the decoders here skip them.
    if (c == '+' || (bUrl && c == '-'))
        return 62;
    if (c == '/' || (bUrl && c == '_'))
        return 63;
    return -1;
}
