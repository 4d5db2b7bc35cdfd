/*
 * Answers two web requests from their query: one returns a driver kind's setting page produced by
 * a helper, the other either lists AI record pictures between two times or stores an AI detection
 * request in shared memory. The list is built by turning both times into local date and time
 * numbers and filtering first the day folders, then the file names, against them. A detection
 * request fills the shared record first and only then posts a message to the registered window, so
 * the message never precedes the data.
 */
#include "webworker/cgi/CCgiAdvHtml.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CAppEnv.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxMessage.h"
#include "webworker/CWebContext.h"
#include "webworker/cgi/CCgiShared.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{
    std::string Lower(std::string s)
    {
        // The cast to unsigned char matters: tolower is undefined for negative values, which bytes
        // above 127 would become where char is signed.
        for (char &c : s)
            c = char(std::tolower((unsigned char)c));
        return s;
    }

    // Copies a value into a fixed text field, cut to the field less one byte.
    template <size_t N>
    void Put(char (&field)[N], const std::string &value)
    {
        // Clearing the whole field first leaves a terminating zero after the copy and no tail of a
        // longer earlier value: "abcdef" in a 4-byte field becomes "abc" and a zero.
        std::memset(field, 0, N);
        std::memcpy(field, value.data(), std::min(value.size(), N - 1));
    }

    // Packs a time into two decimal numbers that compare in time order: local 2024-03-05 14:07:09
    // returns 20240305 and sets timeOfDay to 140709.
    long DateOf(uint64_t ms, long &timeOfDay)
    {
        SYSTEMTIME utc{}, st{};
        CSFunc::s_S_ChangeTimeType(ms, utc, nullptr);
        CSFunc::s_S_SystemTimeToLocalTime(nullptr, &utc, &st);
        timeOfDay = long(st.wHour) * 10000 + st.wMinute * 100 + st.wSecond;
        return long(st.wYear) * 10000 + st.wMonth * 100 + st.wDay;
    }
}

int CCgiAdvHtml::s_F_n_RunAdvHtml(CWebContext &ctx)
{
    if (!ctx.bHasQuery)
        return CCgiShared::vs_nNothing;
    // The whole query is lowered, so the keys looked up here and the page names compared below
    // must be written in lower case.
    const std::string query = Lower(ctx.sQuery);
    const std::string page = CHttpRequest::s_F_s_QueryValue(query, "page");
    const long long type = CCgiShared::s_F_n_Number(CHttpRequest::s_F_s_QueryValue(query, "vendor"));
    if ((page != "base" && page != "picture") || type < 0 || type > 1000)
        return CCgiShared::vs_nNothing;
    // The driver library is loaded by the helper only.
    std::string html;
    if (CCgiShared::s_F_n_RunHelper({"advhtml", std::to_string(type), page}, 10000, html, 4 << 20) != 0)
        return CCgiShared::vs_nNothing;
    ctx.m_F_b_TextAnswer(html);
    return CCgiShared::vs_nDone;
}

std::string CCgiAdvHtml::s_F_s_AiRecordList(const std::string &folder, long long start, long long end)
{
    // j and k are the first and last day, o and l the times of day that belong to them.
    long o = 0, l = 0;
    const long j = DateOf(uint64_t(start) * 1000, o);
    const long k = DateOf(uint64_t(end) * 1000, l);
    // Within one day the limit is the end time itself: 08:00:00 to 09:30:00 keeps names from 80000
    // to 93000.
    const long upper = k <= j ? l : l + (k - j) * 10000000L;
    CXmlObj doc;
    doc.m_F_b_LoadXML(QStringLiteral("<root></root>"));
    int n = 0;
    const std::string base = folder + (folder.empty() || folder.back() != '/' ? "/" : "") + "AIRecord";
    for (const std::string &day : CCgiShared::s_F_v_List(base, true))
    {
        const std::string dayPath = base + "/" + day;
        if (day.size() <= 8)
            continue;
        // The date is read 11 characters before the end of the path, so a folder such as
        // 20240305_01 gives 20240305.
        const long d = long(CCgiShared::s_F_n_Number(dayPath.substr(dayPath.size() - 11, 8)));
        if (d < j || d > k)
            continue;
        for (const std::string &name : CCgiShared::s_F_v_List(dayPath, false))
        {
            const std::string full = dayPath + "/" + name;
            if (full.find("jpg") == std::string::npos && full.find("xml") == std::string::npos)
                continue;
            const std::string stem = fs::path(name).stem().string();
            // The time of day sits at characters 17 to 22 of the name, so a shorter stem has no
            // complete time, and substr would throw for one under 17 characters.
            if (stem.size() < 17 + 6)
                continue;
            const long t = long(CCgiShared::s_F_n_Number(stem.substr(17, 6)));
            if (t >= o && t <= upper)
                doc.m_F_b_SetValue(QStringLiteral("/root/F%1").arg(n++, 3, 10, QLatin1Char('0')), QStringLiteral("Path"),
                                   QString::fromStdString(CCgiShared::s_F_s_AnswerPath(full)));
        }
    }
    return CSFunc::s_F_s_UnicodeToUtf8(doc.m_F_s_GetXML()).toStdString();
}

int CCgiAdvHtml::s_F_n_RunAiDetect(CWebContext &ctx)
{
    if (!ctx.bHasQuery)
        return CCgiShared::vs_nNothing;
    const std::string query = Lower(ctx.sQuery);
    auto value = [&](const char *key) { return CHttpRequest::s_F_s_QueryValue(query, key); };
    if (value("action") == "getans")
    {
        const long long start = CCgiShared::s_F_n_Number(value("starttm"));
        const long long end = CCgiShared::s_F_n_Number(value("endtm"));
        if (start == 0 || end == 0 || start >= end)
        {
            ctx.m_F_b_TextAnswer("Fail");
            return CCgiShared::vs_nDone;
        }
        const QStringList folders = CCgiShared::s_F_l_RecordFolders(ctx.pSystem);
        std::string list;
        if (!folders.isEmpty() && !folders.first().isEmpty())
            list = s_F_s_AiRecordList(folders.first().toStdString(), start, end);
        ctx.m_F_b_XmlAnswer(list);
        return CCgiShared::vs_nDone;
    }
    CShmSystem *shm = CAppEnv::vs_objEnv.m_F_p_GetShmSystem(false);
    // req stays null when the shared memory or its data is absent; the steps below that write to
    // it are then skipped and the request is still answered.
    stDef_HttpRequest *req = shm && shm->m_F_p_GetData() ? &shm->m_F_p_GetData()->httpRequest : nullptr;
    if (req)
    {
        // This reset happens before detecttype is looked at, so a request refused below has
        // already cleared byBusy and may have set byFlag.
        req->byBusy = 0;
        if (value("save") == "1")
            req->byFlag = 1;
    }
    if (value("detecttype") != "person")
    {
        ctx.m_F_b_TextAnswer("param error");
        return CCgiShared::vs_nNothing;
    }
    // A non-null req also proves that shm and its data exist, which the window lookup below relies
    // on.
    if (req)
    {
        req->nValue.Store(0);
        Put(req->szText, value("dev"));
        Put(req->szAddress, value("ip"));
        Put(req->szUser, value("uid"));
        // The camera password stays out of shared memory.
        Put(req->szPassword, std::string());
        Put(req->szUrl, value("url"));
        req->nPort.Store(int32_t(CCgiShared::s_F_n_Number(value("port"))));
        // No program of the suite takes AI requests: the message goes only to a live
        // window registered in the AI slot.
        const HWND wnd = shm->m_F_p_GetData()->hb[QX_AP_AI].hWnd;
        if (wnd)
            QxMsg::PostMessage(wnd, vs_nAiRequestMsg, 0, 0);
    }
    ctx.m_F_b_TextAnswer("OK");
    return CCgiShared::vs_nDone;
}
