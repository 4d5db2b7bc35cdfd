/*
 * Runs one search on a log database and returns the matches as plain rows. Both readers work
 * alike: search, take the head position, then walk the matches until the position runs out. The
 * rows hold their own values, since the database reader ends with the call.
 */
#pragma once

#include "testkit/QxTestKit.h"
#include "outside/Kvl_Database/CDatabaseRead_Event.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace LogTest
{
    // With the escapes resolved this is \\.\pipe\QX_SystemLog.
    inline const QString kSystemPipe = QStringLiteral("\\\\.\\pipe\\QX_SystemLog");
    inline const QString kEventPipe = QStringLiteral("\\\\.\\pipe\\QX_EventLog");

    // Polls a condition that another thread or process makes true; the bound is generous
    // for a loaded machine (a condition that holds ends the wait at once).
    inline bool Await(const std::function<bool()> &cond, int timeoutMs = 30000) { return QxTest::Await(cond, timeoutMs); }

    struct SystemRow
    {
        uint64_t time;
        int type;
        QString text;
    };

    // The default times span the whole uint64_t range, so a call with folders alone does not
    // narrow by time.
    inline std::vector<SystemRow> ReadSystem(const QStringList &folders, int type = -1, int limit = 1000000,
                                             uint64_t start = 0, uint64_t end = UINT64_MAX, bool oldestFirst = true)
    {
        CDatabaseRead_System reader(folders);
        reader.m_S_Search(start, end, type, -1, limit, oldestFirst);
        std::vector<SystemRow> rows;
        // A null head position means no match and gives an empty result. The loop has no step of
        // its own: m_F_p_GetFitLogNext returns the current record and moves pos on.
        for (auto pos = reader.m_F_p_GetFitLogHeadPos(); pos;)
        {
            const auto *rec = reader.m_F_p_GetFitLogNext(pos);
            rows.push_back({rec->u64Time, rec->nLogType, rec->m_F_s_Text()});
        }
        return rows;
    }

    struct EventRow
    {
        uint64_t start, end;
        int type;
        std::string source;
        int input;
        QString a, b;
    };

    // The four filters have no defaults, so each caller states them. The int source is a search
    // filter, while EventRow::source is the text stored in the record.
    inline std::vector<EventRow> ReadEvents(const QStringList &folders, int nameNo, int kind, int source, int input,
                                            int limit = 100000, uint64_t start = 0, uint64_t end = UINT64_MAX)
    {
        CDatabaseRead_Event reader(folders);
        reader.m_S_Search(start, end, nameNo, kind, source, input, limit, true);
        std::vector<EventRow> rows;
        for (auto pos = reader.m_F_p_GetFitLogHeadPos(); pos;)
        {
            const auto *rec = reader.m_F_p_GetFitLogNext(pos);
            rows.push_back({rec->u64StartTime, rec->u64EndTime, rec->nLogType, rec->szSource, rec->nInput,
                            rec->m_F_s_TextA(), rec->m_F_s_TextB()});
        }
        return rows;
    }
}
