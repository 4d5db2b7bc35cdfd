// Bytes a set-up channel client sends after the handshake: frames of every kind, split
// anywhere, and the set-up messages inside binary frames.

#include "webworker/websetup/CRequestProcWS.h"
#include "webworker/websetup/CSetupMsg.h"
#include "webworker/websetup/CWsFrame.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    // The first byte chooses where the input is cut into two receives.
    if (size == 0)
        return 0;
    const char *bytes = reinterpret_cast<const char *>(data) + 1;
    const size_t n = size - 1;
    const size_t cut = (size_t(data[0]) * n) / 256;
    CRequestProcWS proc(nullptr, nullptr, "dGhlIHNhbXBsZSBub25jZQ==");
    std::string out = proc.m_F_s_Feed(bytes, cut);
    out += proc.m_F_s_Feed(bytes + cut, n - cut);
    // Every answer is a whole server frame.
    size_t at = 0;
    while (at < out.size())
    {
        CWsFrame::stDef_Frame f;
        const auto *p = reinterpret_cast<const uint8_t *>(out.data()) + at;
        if (CWsFrame::s_F_n_Parse(p, out.size() - at, size_t(1) << 30, f) != CWsFrame::emVal_Complete || f.bMasked)
            std::abort();
        at += f.nTotal;
    }

    // The message reader alone on the raw bytes.
    int32_t code = 0;
    QString text;
    const std::string raw(bytes, n);
    if (CSetupMsg::s_F_b_Parse(raw, code, text) && n < CSetupMsg::vs_nHeadLen)
        std::abort();
    CSetupMsg::s_F_n_Number(text);
    CSetupMsg::s_F_v_Fields(text, QLatin1Char('&'));
    return 0;
}
