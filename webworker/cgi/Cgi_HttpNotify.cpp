// httpnotifyevent: a configured camera's notification fills the HTTP-notify slots of the
// matching event sets and adds an event-log row.
#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_QX.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "outside/Kvl_Database/CDatabaseClient_Event.h"
#include "webworker/cgi/CgiCommands.h"
#include "webworker/cgi/CgiCommon.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace CgiCommon;

namespace
{
    // Turns a camera's notification into shared-memory slots and event-log rows. The raw request
    // comes from an environment variable; the peer address picks every configured device with that
    // IP, and QueryText and BodyText cut out the parts to search. An event set of this type whose
    // message occurs in either part names a slot, which gets the texts, the set index and the
    // time, in that order. The same type number goes into the log row. Once the request text is
    // there, "OK" is sent whether or not anything matched.
    constexpr int kNotifyType = 19;
    // At most one event-log row per slot within this time; the slot itself is always updated.
    constexpr uint64_t kRowGapMs = 1000;

    // Takes the text between the '?' and the next "HTTP/1.", so "GET
    // /cgi-bin/httpnotifyevent.cgi?ev=1 HTTP/1.1" gives "ev=1 " with the blank at its end. A
    // missing part gives an empty text.
    std::string QueryText(const std::string &req)
    {
        static const std::string key = "cgi-bin/httpnotifyevent.cgi?";
        const size_t at = req.find(key);
        if (at == std::string::npos || req.find("HTTP/1.", 1) == std::string::npos)
            return {};
        const size_t from = at + key.size();
        const size_t end = req.find("HTTP/1.", from);
        return end == std::string::npos ? std::string() : req.substr(from, end - from);
    }

    std::string BodyText(const std::string &req)
    {
        const size_t at = req.find("\r\n\r\n");
        if (at == std::string::npos)
            return {};
        std::string body = req.substr(at + 4);
        // The body ends at the first "GET" or "POST" in it, so "door=1POST /" gives "door=1". The
        // second search runs on the already shortened text, so the earlier word decides.
        for (const char *cut : {"GET", "POST"})
        {
            const size_t c = body.find(cut);
            if (c != std::string::npos)
                body.resize(c);
        }
        return body;
    }

    // Stores the text with its zero when it fits; a longer or empty text leaves the old one.
    void StoreText(char *field, size_t size, const std::string &text)
    {
        if (text.empty() || text.size() >= size)
            return;
        std::memcpy(field, text.c_str(), text.size() + 1);
    }
}

int g_F_n_Cgi_HttpNotify(CWebContext *pl_pCtx)
{
    const char *source = getenv("HTTP_SOURCE_DATA");
    if (!source)
        return vs_nNothing;
    const std::string req(source);
    CXmlObj *sys = s_F_p_System(pl_pCtx);
    std::vector<int> devices;
    // An empty peer would equal the empty address of a device that is not configured, so it
    // matches none.
    if (!pl_pCtx->sPeer.empty())
        for (int d = 0; d < 64; ++d)
            if (s_F_s_Narrow(sys->m_F_s_GetValue(QString::asprintf("/root/Device/D%03d", d), QStringLiteral("IP"))) ==
                pl_pCtx->sPeer)
                devices.push_back(d);
    if (!devices.empty())
    {
        const std::string query = QueryText(req), body = BodyText(req);
        CXmlObj *event = s_F_p_Env()->m_F_p_GetEventXML();
        for (int d : devices)
        {
            nsBase::stDef_DeviceInfo *dev = s_F_p_DeviceBlock(d);
            if (!dev)
                continue;
            nsBase::stDef_DevChInfo &ch = dev->chInfo[0];
            const QString base = QString::asprintf("/root/D%03d/C000", d);
            const long count = event->m_F_n_GetValueInt(base, QStringLiteral("SetCount"), -1);
            // A missing SetCount reads as -1 and skips the loop.
            for (long j = 0; j < count && j < 1000; ++j)
            {
                const QString set = base + QString::asprintf("/Set%03ld", j);
                if (event->m_F_n_GetValueInt(set, QStringLiteral("Type"), -1) != kNotifyType)
                    continue;
                const std::string msg = s_F_s_Narrow(event->m_F_s_GetValue(set, QStringLiteral("HttpNotifyEventMsg")));
                // Looked for in what the camera sent, never in the header lines.
                if (msg.empty() || (query.find(msg) == std::string::npos && body.find(msg) == std::string::npos))
                    continue;
                QString idText;
                if (event->m_F_n_GetValue(set, QStringLiteral("HttpNotifyEventID"), idText) <= 0 || idText.isEmpty())
                    continue;
                const long k = event->m_F_n_GetValueInt(set, QStringLiteral("HttpNotifyEventID"), -1);
                // k indexes the slot arrays below, so it has to be inside them.
                if (k < 0 || k >= nsBase::QX_HTTP_NOTIFY_SLOTS)
                    continue;
                StoreText(ch.szNotifyName[k], sizeof ch.szNotifyName[k], query);
                StoreText(ch.szNotifyMessage[k], sizeof ch.szNotifyMessage[k], body);
                ch.nNotifyIndex[k].Store(int32_t(j));
                // Must be read before the new time is stored, or the gap below would come out as
                // 0.
                const uint64_t before = ch.qwNotifyTime[k].Load();
                const uint64_t now = CSFunc::s_F_n_GetCurTm();
                // The time last: a reader that sees it sees the texts too.
                ch.qwNotifyTime[k].Store(now);
                // The gap runs from the last notification, not the last row: times 10000, 10400
                // and 11300 give a row only for the first, as 400 and 900 are both below 1000. A
                // slot never filled, or a clock set back, does get a row.
                if (before != 0 && now >= before && now - before < kRowGapMs)
                    continue;
                CDatabaseClient_Event::stDef_Log row;
                row.u64StartTime = now;
                row.u64EndTime = now + 1;
                row.nEventType = kNotifyType;
                snprintf(row.szSource, sizeof row.szSource, "C%03d", d);
                row.nInput = -1;
                row.u8DevKind = 0;
                row.u16DevNum = uint16_t(d);
                row.u8EventNum = uint8_t(d);
                // The row takes the texts of this request even when StoreText kept older ones in
                // the slot.
                row.sEventName = QString::fromUtf8(query.c_str());
                row.sEventMsg = QString::fromUtf8(body.c_str());
                CDatabaseClient_Event client(CPreDef_QX::vs_sPipeNameEvent.toString());
                client.m_F_n_AddRecord(row);
            }
        }
    }
    return pl_pCtx->m_F_b_TextAnswer("OK") ? vs_nDone : vs_nNothing;
}
