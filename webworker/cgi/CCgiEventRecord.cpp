/*
 * Serves log requests, choosing the action by the query's "type". s_F_n_Run passes writes to local
 * handlers, which send their own "ok" or "fail", while the two searches return text that s_F_n_Run
 * sends for them. New rows go through s_F_n_AddEvent to a client on the event pipe; the searches
 * open readers on the config folder instead. Requests give times in seconds, and these are
 * multiplied by 1000 on the way to the logs.
 */
#include "webworker/cgi/CCgiEventRecord.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CAppEnv.h"
#include "global/env/CPreDef_QX.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "outside/Kvl_Database/CDatabaseClient_Event.h"
#include "outside/Kvl_Database/CDatabaseRead_Event.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "webworker/CWebContext.h"
#include "webworker/cgi/CCgiShared.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{
    std::string Query(const CWebContext &ctx, const char *key) { return CHttpRequest::s_F_s_QueryValue(ctx.sQuery, key); }
    long long Number(const CWebContext &ctx, const char *key) { return CCgiShared::s_F_n_Number(Query(ctx, key)); }

    QString TimeText(uint64_t ms)
    {
        SYSTEMTIME st{};
        CSFunc::s_S_ChangeTimeType(ms, st, CAppEnv::vs_objEnv.m_F_p_GetTimeZoneInfo());
        return QString::asprintf("%04d/%02d/%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                                 st.wSecond);
    }

    QStringList LogFolders() { return {CAppEnv::vs_objEnv.m_F_sz_GetConfigFolder()}; }

    std::string Envelope(const char *id, const CXmlObj &doc)
    {
        return CWebContext::s_F_s_Envelope(id, CSFunc::s_F_s_UnicodeToUtf8(doc.m_F_s_GetXML()).toStdString(), true);
    }

    // Sets or clears the recording request in the device's shared block and, with log=true, also
    // adds a row for that device. A missing "alarm" counts as not "true" and so clears the
    // request.
    int EventRecord(CWebContext &ctx)
    {
        const long long dev = Number(ctx, "devid");
        CShmDev_QX *shm = ctx.m_F_b_MayView(dev) ? CAppEnv::vs_objEnv.m_F_p_GetShmDevInfo(int(dev), false) : nullptr;
        if (!shm || !shm->m_F_p_GetData())
        {
            ctx.m_F_b_TextAnswer("fail");
            return CCgiShared::vs_nDone;
        }
        shm->m_F_p_GetData()->nEventRecordCount.Store(Query(ctx, "alarm") == "true" ? 1 : 0);
        if (Query(ctx, "log") == "true")
        {
            // s_F_n_AddEvent takes seconds and multiplies by 1000 itself, so the millisecond clock
            // is divided first. The row spans one second: a clock of 5000400 gives start 5000 and
            // end 5001.
            const long long now = (long long)(CSFunc::s_F_n_GetCurTm() / 1000);
            CCgiEventRecord::s_F_n_AddEvent(Query(ctx, "remark"), now, now + 1, int(dev));
        }
        ctx.m_F_b_TextAnswer("ok");
        return CCgiShared::vs_nDone;
    }

    // Adds a row for the recorder with the caller's own times. One of them may be missing:
    // starttm=100 without endtm is stored with end 0, and the event search then lists that row
    // without "EndTm".
    int EventUpdate(CWebContext &ctx)
    {
        const std::string remark = Query(ctx, "remark");
        const long long start = Number(ctx, "starttm"), end = Number(ctx, "endtm");
        if (remark.empty() || (start == 0 && end == 0))
        {
            ctx.m_F_b_TextAnswer("fail");
            return CCgiShared::vs_nDone;
        }
        CCgiEventRecord::s_F_n_AddEvent(remark, start, end, -1);
        ctx.m_F_b_TextAnswer("ok");
        return CCgiShared::vs_nDone;
    }

    bool BadSearch(long long limit, long long start, long long end) { return limit <= 0 || start == 0 || end == 0; }
}

int CCgiEventRecord::s_F_n_AddEvent(const std::string &vl_sRemark, long long vl_nStart, long long vl_nEnd, int vl_nDev)
{
    CDatabaseClient_Event client(CPreDef_QX::vs_sPipeNameEvent.toString());
    CDatabaseClient_Event::stDef_Log log;
    log.u64StartTime = uint64_t(vl_nStart) * 1000;
    log.u64EndTime = uint64_t(vl_nEnd) * 1000;
    log.nEventType = vs_nHttpNotifyCode;
    // The leading 'C' is what the event search requires of a row it lists. The modulo keeps a
    // device number to three digits: 7 gives "C007", and so does 1007.
    if (vl_nDev < 0)
        std::snprintf(log.szSource, sizeof log.szSource, "C-01");
    else
        std::snprintf(log.szSource, sizeof log.szSource, "C%03d", vl_nDev % 1000);
    log.nInput = -1;
    log.u8DevKind = 0;
    // For the recorder (-1) these unsigned conversions give 65535 and 255; device 7 stays 7 in
    // both.
    log.u16DevNum = uint16_t(vl_nDev);
    log.u8EventNum = uint8_t(vl_nDev);
    log.sEventMsg = QString::fromUtf8(vl_sRemark.c_str());
    client.m_F_n_AddRecord(log);
    return 1;
}

std::string CCgiEventRecord::s_F_s_EventSearch(long long limit, long long start, long long end)
{
    if (BadSearch(limit, start, end))
        return {};
    // Clamped before the narrowing to int, so a saturated 64-bit limit becomes 1000000 instead of
    // wrapping.
    const int lim = int(std::min<long long>(limit, 1000000));
    CDatabaseRead_Event reader(LogFolders());
    reader.m_S_Search(uint64_t(start) * 1000, uint64_t(end) * 1000, -1, CDatabaseRead_Event::vs_nKindCamera, -3, -1,
                      lim, true);
    CXmlObj doc;
    doc.m_F_b_LoadXML(QStringLiteral("<root></root>"));
    int i = 0;
    // The loop has no step of its own: m_F_p_GetFitLogNext moves pos on, so it must run before a
    // row can be skipped. i counts the rows written, not those visited, which numbers the elements
    // E0, E1, E2 without gaps.
    for (CDatabaseRead_Base::POSITION pos = reader.m_F_p_GetFitLogHeadPos(); pos && i < lim;)
    {
        const CDatabaseRead_Event::stDef_Log *rec = reader.m_F_p_GetFitLogNext(pos);
        if (!rec || rec->szSource[0] != 'C')
            continue;
        const QString e = QStringLiteral("/root/E%1").arg(i);
        doc.m_F_b_SetValue(e, QStringLiteral("Device"), QString::number(rec->m_F_n_SourceNo()));
        doc.m_F_b_SetValue(e, QStringLiteral("StartTm"), TimeText(rec->u64StartTime));
        if (rec->u64EndTime != 0)
            doc.m_F_b_SetValue(e, QStringLiteral("EndTm"), TimeText(rec->u64EndTime));
        doc.m_F_b_SetValue(e, QStringLiteral("LogType"), QString::number(rec->nLogType));
        doc.m_F_b_SetValue(e, QStringLiteral("Input"), QString::number(rec->nInput));
        QString remark;
        // Type 15 carries its own text: the second one wins, and the first stands in when the
        // second is empty. Other types take their name from the string table; the range test
        // guards the index into g_sAlarmType, and a type outside it leaves the remark empty.
        if (rec->nLogType == 15)
            remark = rec->m_F_s_TextB().isEmpty() ? rec->m_F_s_TextA() : rec->m_F_s_TextB();
        else if (rec->nLogType >= 0 && rec->nLogType < QX_ALARM_TYPE_COUNT)
            CAppEnv::vs_objEnv.m_F_n_LoadString(g_sAlarmType[rec->nLogType].toString(), remark, QString());
        doc.m_F_b_SetValue(e, QStringLiteral("Remark"), remark);
        ++i;
    }
    return Envelope("EventSearch", doc);
}

// Works like the event search, but a system row has one time and its own text, so there is no
// "EndTm", no source filter and no name lookup.
std::string CCgiEventRecord::s_F_s_SystemLogSearch(long long limit, long long start, long long end)
{
    if (BadSearch(limit, start, end))
        return {};
    const int lim = int(std::min<long long>(limit, 1000000));
    CDatabaseRead_System reader(LogFolders());
    reader.m_S_Search(uint64_t(start) * 1000, uint64_t(end) * 1000, -1, -1, lim, true);
    CXmlObj doc;
    doc.m_F_b_LoadXML(QStringLiteral("<root></root>"));
    int i = 0;
    for (CDatabaseRead_Base::POSITION pos = reader.m_F_p_GetFitLogHeadPos(); pos && i < lim;)
    {
        const CDatabaseRead_System::stDef_Log *rec = reader.m_F_p_GetFitLogNext(pos);
        if (!rec)
            continue;
        const QString e = QStringLiteral("/root/E%1").arg(i);
        doc.m_F_b_SetValue(e, QStringLiteral("StartTm"), TimeText(rec->u64Time));
        doc.m_F_b_SetValue(e, QStringLiteral("LogType"), QString::number(rec->nLogType));
        doc.m_F_b_SetValue(e, QStringLiteral("Remark"), rec->m_F_s_Text());
        ++i;
    }
    return Envelope("SystemEventSearch", doc);
}

int CCgiEventRecord::s_F_n_Run(CWebContext &ctx)
{
    if (!ctx.bHasQuery)
        return CCgiShared::vs_nNothing;
    const std::string type = Query(ctx, "type");
    if (type == "eventrecord")
        return EventRecord(ctx);
    if (type == "eventupdate")
        return EventUpdate(ctx);
    if (type == "eventsearch" || type == "systemlogsearch")
    {
        const long long limit = Number(ctx, "limit"), start = Number(ctx, "starttm"), end = Number(ctx, "endtm");
        const std::string answer = type == "eventsearch" ? s_F_s_EventSearch(limit, start, end)
                                                         : s_F_s_SystemLogSearch(limit, start, end);
        // An empty string is the searches' sign for refused arguments. A search without hits still
        // returns its enveloped root, so it is not answered with "fail".
        if (answer.empty())
            ctx.m_F_b_TextAnswer("fail");
        else
            ctx.m_F_b_XmlAnswer(answer);
        return CCgiShared::vs_nDone;
    }
    return CCgiShared::vs_nDone;
}
