// Bytes a page sends on a WebSocket stream: frame heads one after another (any length
// form, masked or not), and the service's own heads built for the lengths read.

#include "base/net/CWsHead.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    size_t at = 0;
    while (at < size)
    {
        CWsHead::stDef_Head h;
        if (CWsHead::s_F_n_Parse(data + at, size - at, h) != CWsHead::emVal_Whole)
            break;
        // A head never claims more bytes than it was given, and has one of the lawful sizes.
        if (h.nHeadLen < 2 || h.nHeadLen > 14 || h.nHeadLen > size - at)
            std::abort();
        if (h.nOpcode < 0 || h.nOpcode > 15 || h.nRsv < 0 || h.nRsv > 7)
            std::abort();
        // The service's head for that opcode and length reads back the same.
        char own[CWsHead::vs_nMaxHead];
        const size_t ownLen = CWsHead::s_F_n_Put(own, uint8_t(0x80 | h.nOpcode), h.nLen);
        CWsHead::stDef_Head back;
        if (CWsHead::s_F_n_Parse(reinterpret_cast<const uint8_t *>(own), ownLen, back) != CWsHead::emVal_Whole ||
            back.nLen != h.nLen || back.nOpcode != h.nOpcode || back.bMasked || back.nHeadLen != ownLen)
            std::abort();
        at += h.nHeadLen;
        // The payload, where the input holds it, is stepped over.
        if (h.nLen > size - at)
            break;
        at += size_t(h.nLen);
    }
    return 0;
}
