// Remote-playback packages from a peer: start-code resynchronisation, assembly of first and
// follow packages, file messages.

#include "record/rpb/CRPBAssembler.h"

#include <algorithm>
#include <cstdlib>

namespace
{
    // Checks what the assembler hands on: sizes within the cap, files opened before written
    // and closed once.
    class Receiver : public CRPBAssembler::IReceiver
    {
    public:
        void m_S_OnMessage(int vl_nType, const BYTE *, uint32_t vl_nLen) override
        {
            if (vl_nType < 0 || vl_nType > 255 || vl_nLen > CRPBAssembler::vs_nMaxMessage)
                std::abort();
        }
        bool m_F_b_FileOpen() override
        {
            if (m_bOpen)
                std::abort();
            m_bOpen = true;
            return true;
        }
        void m_S_FileWrite(const BYTE *, uint32_t) override
        {
            if (!m_bOpen)
                std::abort();
        }
        void m_S_FileClose(bool) override
        {
            if (!m_bOpen)
                std::abort();
            m_bOpen = false;
        }
        void m_S_FileDone() override {}

    private:
        bool m_bOpen = false;
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    Receiver rx;
    if (CRPBAssembler::s_F_n_ParseBytes(data, size, &rx) < 0)
        std::abort();
    // The same bytes split at every package boundary plus one.
    CRPBAssembler a(&rx);
    for (size_t at = 0; at < size; at += 1441)
        a.m_S_Feed(data + at, std::min<size_t>(1441, size - at));
    a.m_S_Abandon();
    return 0;
}
