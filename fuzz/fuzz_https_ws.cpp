// Bytes a page sends on a WebSocket stream: frame heads one after another (any length
// form, masked or not), the service's own heads built for the lengths read, and the
// service's frame loop with the message handlers of the live, playback and state streams
// behind it (the bytes arriving in pieces, as a connection delivers them).

#include "base/net/CWsHead.h"
#include "fuzz/FuzzKit.h"
#include "services/https/CTaskStreamLive.h"
#include "services/https/CTaskStreamPB.h"
#include "services/https/CTaskStreamState.h"
#include "services/https/stDef_HttpsConfig.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{
    void Heads(const uint8_t *data, size_t size)
    {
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
    }

    // A user with every right and no cameras: the handlers check the rights and open
    // nothing (the instance they would open is an empty one of their own).
    const stDef_HttpsConfig &Config()
    {
        static const stDef_HttpsConfig *config = [] {
            setenv("QX_RUNTIME_DIR", QxFuzz::TempDir().c_str(), 1);
            auto *c = new stDef_HttpsConfig;
            c->sProgramFolder = "/nonexistent/";
            c->arrRecordPath = {"/nonexistent/rec"};
            c->sConfigFolder = "/nonexistent/";
            c->jUsers["User"]["U000"]["UID"] = "web";
            c->jUsers["User"]["U000"]["PWD"] = "pw";
            c->jUsers["User"]["U000"]["Enable"] = true;
            c->jUsers["User"]["U000"]["Privilege"] = "1111111111111";
            return c;
        }();
        return *config;
    }

    // A stream without a connection: what it sends fails, as on a connection that closed.
    template <class Stream> struct Fed : Stream
    {
        Fed() : Stream(std::string("web")) { this->vm_pConfig = &Config(); }
        ~Fed() override { this->m_S_StopThreads(); }
        // The receiver's steps over the input, piece by piece; the buffer never keeps more
        // than the stream's largest message and one head.
        void Take(const uint8_t *data, size_t size, size_t piece)
        {
            std::string buf;
            for (size_t at = 0; at < size; at += piece)
            {
                buf.append(reinterpret_cast<const char *>(data) + at, std::min(piece, size - at));
                if (!this->m_F_b_TakeFrames(buf))
                    return;
                if (buf.size() > CTaskStreamBase::vs_nMaxMessage + CWsHead::vs_nMaxHead)
                    std::abort();
            }
        }
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    Heads(data, size);
    if (size < 2)
        return 0;
    // The first byte picks the stream, the second the size of the pieces.
    const size_t piece = size_t(data[1]) + 1;
    switch (data[0] % 3)
    {
    case 0:
        Fed<CTaskStreamLive>().Take(data + 2, size - 2, piece);
        break;
    case 1:
        Fed<CTaskStreamPB>().Take(data + 2, size - 2, piece);
        break;
    default:
        Fed<CTaskStreamState>().Take(data + 2, size - 2, piece);
        break;
    }
    return 0;
}
