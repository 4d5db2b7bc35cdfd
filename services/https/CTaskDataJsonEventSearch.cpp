/*
 * Turns a JSON search body into two passes over the event database, cameras first and then I/O
 * modules, and collects both in one "event" array. The body is read into a Query, whose limit caps
 * the array over both passes together. A search without a result gives JSON null, as does a body
 * that could not be read; the refused flag is what lets the caller tell a body beyond the reader's
 * limits from those and answer it with an error.
 */
#include "services/https/CTaskDataJsonEventSearch.h"

#include "base/CSFunc.h"
#include "base/json/CJsonRead.h"
#include "outside/Kvl_Database/CDatabaseRead_Event.h"

#include <cstdio>
#include <limits>
#include <memory>

namespace
{
    // The defaults double as the result for an unreadable body: limit 0 makes the search end
    // before the database is opened.
    struct Query
    {
        uint64_t start = 0, end = 0;
        int type = 0, device = 0, ei = 0, di = 0, limit = 0;
        QString keyword;
        bool matchCase = false, word = false;
    };

    // Members that are missing or of another kind read as 0, false or empty.
    uint64_t U64(const Json::Value &v)
    {
        // A negative number fails this test as well and reads as 0.
        if (v.isUInt64())
            return v.asUInt64();
        return 0;
    }
    int Int(const Json::Value &v)
    {
        if (v.isInt())
            return v.asInt();
        // Numbers beyond int are clamped, not wrapped: 3000000000 gives the largest int,
        // -3000000000 the smallest. Only negative ones reach the right-hand choice, since they are
        // no UInt64.
        if (v.isInt64() || v.isUInt64())
            return v.isUInt64() ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
        return 0;
    }

    Query Parse(const std::string &body, bool &refused)
    {
        Query q;
        Json::Value doc;
        const int r = CJsonRead::s_F_n_Parse(body, doc);
        // Set for the reader's limits only. Plain bad JSON leaves it false and returns the default
        // Query.
        refused = r == CJsonRead::vs_nRefused;
        if (r != CJsonRead::vs_nRead || !doc.isObject())
            return q;
        q.start = U64(doc["starttime"]);
        q.end = U64(doc["endtime"]);
        q.type = Int(doc["type"]);
        q.device = Int(doc["device"]);
        q.ei = Int(doc["ei"]);
        q.di = Int(doc["di"]);
        q.limit = Int(doc["limit"]);
        if (doc["keyword"].isString())
            q.keyword = QString::fromStdString(doc["keyword"].asString());
        q.matchCase = doc["case"].isBool() && doc["case"].asBool();
        q.word = doc["word"].isBool() && doc["word"].asBool();
        // The keyword is folded once here and the texts in Matches; both must use the same folding
        // or a search that ignores case finds nothing.
        if (!q.matchCase)
            q.keyword = q.keyword.toUpper();
        return q;
    }

    // With case ignored, the keyword "gate" is held as "GATE" and is found in "Gate 2". With word
    // set the whole text has to be equal, so "Gate 2" fails and "Gate" matches.
    bool Matches(const Query &q, QString text)
    {
        if (!q.matchCase)
            text = text.toUpper();
        return q.word ? text == q.keyword : text.contains(q.keyword);
    }

    std::string LocalTime(uint64_t ms, const TIME_ZONE_INFORMATION *zone)
    {
        SYSTEMTIME t{};
        CSFunc::s_S_ChangeTimeType(ms, t, zone);
        // Six 16-bit fields of at most five digits, five separators and the closing zero need 36
        // bytes, so no value can be cut off.
        char buf[40];
        std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                      t.wSecond);
        return buf;
    }

    Json::Value Event(const CDatabaseRead_Event::stDef_Log &rec, const TIME_ZONE_INFORMATION *zone)
    {
        Json::Value e(Json::objectValue);
        e["starttime"] = LocalTime(rec.u64StartTime, zone);
        // End time 0 means that no end is recorded; the dashes keep the width of a normal time, 19
        // characters.
        e["endtime"] = rec.u64EndTime == 0 ? std::string("----/--/-- --:--:--") : LocalTime(rec.u64EndTime, zone);
        e["type"] = rec.nLogType;
        return e;
    }
}

Json::Value CTaskDataJsonEventSearch::s_F_j_Search(const std::string &vl_sConfigFolder, const std::string &vl_sBody,
                                                   const TIME_ZONE_INFORMATION *pl_pZone, bool *pl_pRefused)
{
    bool refused = false;
    const Query q = Parse(vl_sBody, refused);
    // Stored before the early return below, because a refused body also has limit 0 and leaves
    // there.
    if (pl_pRefused)
        *pl_pRefused = refused;
    Json::Value events(Json::arrayValue);
    if (q.limit <= 0)
        return Json::Value();
    CDatabaseRead_Event reader(QStringList{QString::fromStdString(vl_sConfigFolder)});

    reader.m_S_Search(q.start, q.end, q.type, CDatabaseRead_Event::vs_nKindCamera, q.device, q.di, q.limit, true);
    // The loop has no step of its own: m_F_p_GetFitLogNext moves pos on, so it must be called
    // before any continue. The limit is tested again here because it counts the events kept, not
    // the records read.
    for (auto pos = reader.m_F_p_GetFitLogHeadPos(); pos && int(events.size()) < q.limit;)
    {
        const CDatabaseRead_Event::stDef_Log *rec = reader.m_F_p_GetFitLogNext(pos);
        if (!rec || rec->m_F_c_Kind() != 'C')
            continue;
        const QString a = rec->m_F_s_TextA(), b = rec->m_F_s_TextB();
        // One of the two texts is enough for a hit, and an empty keyword lets every record
        // through.
        if (!q.keyword.isEmpty() && !Matches(q, a) && !Matches(q, b))
            continue;
        Json::Value e = Event(*rec, pl_pZone);
        // The record type decides which texts are shown: type 15 gives the second text alone, type
        // 17 joins both, so "A" and "B" become "A_B". Other types give an empty keyword, even if
        // the search matched on one of their texts.
        if (rec->nLogType == 15)
            e["keyword"] = b.toStdString();
        else if (rec->nLogType == 17)
            e["keyword"] = (a + QLatin1Char('_') + b).toStdString();
        else
            e["keyword"] = "";
        e["device"] = rec->m_F_n_SourceNo();
        e["di"] = rec->nInput;
        // -1 marks the source that does not apply: camera events carry it in "ei", module events
        // in "device".
        e["ei"] = -1;
        events.append(e);
    }

    // The second pass fills the room left in the same array: with limit 100 and 80 camera events
    // at most 20 module events follow, and with 100 none. The keyword is not tested here, so a
    // keyword search still returns module events.
    reader.m_S_Search(q.start, q.end, q.type, CDatabaseRead_Event::vs_nKindIOModule, q.ei, q.di, q.limit, false);
    for (auto pos = reader.m_F_p_GetFitLogHeadPos(); pos && int(events.size()) < q.limit;)
    {
        const CDatabaseRead_Event::stDef_Log *rec = reader.m_F_p_GetFitLogNext(pos);
        if (!rec || rec->m_F_c_Kind() != 'I')
            continue;
        Json::Value e = Event(*rec, pl_pZone);
        e["keyword"] = "";
        e["device"] = -1;
        e["di"] = rec->nInput;
        e["ei"] = rec->m_F_n_SourceNo();
        events.append(e);
    }
    // Without events the whole answer is null, not an object with an empty array; clients have to
    // expect both forms.
    if (events.empty())
        return Json::Value();
    Json::Value doc(Json::objectValue);
    doc["event"] = std::move(events);
    return doc;
}

bool CTaskDataJsonEventSearch::m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig,
                                         const std::string *pl_pHead, stDef_HttpsBody *pl_pBody)
{
    if (const auto done = m_F_o_Begin(vl_nSocket, pl_pSsl, pl_pConfig, pl_pHead, pl_pBody, "POST"))
        return *done;
    bool refused = false;
    const Json::Value doc =
        s_F_j_Search(vm_pConfig->sConfigFolder, vm_pBody ? vm_pBody->sData : std::string(), vm_pZone, &refused);
    // Only a refused body becomes an error status. A null document is sent as a normal JSON
    // answer.
    if (refused)
        m_S_SendFixed(vs_sz400);
    else
        m_F_b_SendJson(doc);
    return true;
}
