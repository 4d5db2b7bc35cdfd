#pragma once

#include "platform/WinTypes.h"

#include <string>

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks). No state.
class CBase64
{
public:
    // Writes 4 * ceil(nLen / 3) characters (no terminating zero) and returns that count.
    static int s_F_n_Encode(const BYTE *pData, char *pOut, int nLen);
    // Decodes a zero-terminated text, skipping every character outside the alphabet;
    // writes at most nCapacity bytes and returns the number written.
    static int s_F_n_Decode(const char *pText, BYTE *pOut, int nCapacity);

    // The value (0 to 63) of one character of the alphabet, -1 for any other; with bUrl
    // also "-" and "_" of the URL-safe alphabet.
    static int s_F_n_SymbolValue(unsigned char c, bool bUrl = false);

    static std::string s_F_s_Encode(const BYTE *pData, int nLen);
    // For text payloads: the result ends at the first zero byte.
    static std::string s_F_s_Decode(const char *pText, int nLen);
};
