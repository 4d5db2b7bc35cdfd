// Bytes a page sends on an HTTPS WebSocket stream: frame heads one after another (any
// length form, masked or not), and the service's own heads built for the lengths read.

#include "services/https/CTaskStreamBase.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    size_t at = 0;
    while (at < size)
    {
        CTaskStreamBase::stDef_FrameHead h;
        const int r = CTaskStreamBase::s_F_n_ParseHead(data + at, size - at, h);
        if (r != 1)
            break;
        // A head never claims more bytes than it was given, and has one of the lawful sizes.
        if (h.nHeadLen < 2 || h.nHeadLen > 14 || h.nHeadLen > size - at)
            std::abort();
        if (h.nOpcode < 0 || h.nOpcode > 15 || h.nRsv < 0 || h.nRsv > 7)
            std::abort();
        // The service's head for that opcode and length reads back the same.
        const std::string own = CTaskStreamBase::s_F_s_FrameHead(h.nOpcode, h.nLen);
        CTaskStreamBase::stDef_FrameHead back;
        if (CTaskStreamBase::s_F_n_ParseHead(reinterpret_cast<const BYTE *>(own.data()), own.size(), back) != 1 ||
            back.nLen != h.nLen || back.nOpcode != h.nOpcode || back.bMasked || back.nHeadLen != own.size())
            std::abort();
        at += h.nHeadLen;
        // The payload, where the input holds it, is stepped over.
        if (h.nLen > size - at)
            break;
        at += size_t(h.nLen);
    }
    return 0;
}
