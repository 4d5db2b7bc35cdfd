/*
 * Searches the event-log files by time, name number, kind, source and input, and keeps the matches
 * as owned records. m_S_Search runs one statement on each file, gathers the rows in a single list
 * and has the base class order, cut and publish it. The walk hands out pointers to those records,
 * which last until the next search or the end of the reader. A file that cannot be opened or
 * queried is passed over, and the others still give their rows.
 */
#include "outside/Kvl_Database/CDatabaseRead_Event.h"

#include "base/CSFunc.h"
#include "outside/Kvl_Database/CSqliteDb.h"
#include "outside/Kvl_Database/LogDbFiles.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>

int CDatabaseRead_Event::stDef_Log::m_F_n_SourceNo() const
{
    // The number starts after the kind letter: "C003" gives 3, "C-01" gives -1.
    return szSource[0] ? int(std::strtol(szSource + 1, nullptr, 10)) : 0;
}

CDatabaseRead_Event::~CDatabaseRead_Event() = default;

void CDatabaseRead_Event::m_S_Search(uint64_t vl_nStart, uint64_t vl_nEnd, int vl_nNameNo, int vl_nKind,
                                     int vl_nSource, int vl_nInput, int vl_nLimit, bool vl_bOldestFirst)
{
    // The walk list points into vm_lstLog, so it is emptied before the records are freed.
    m_S_SetFit({});
    vm_lstLog.clear();
    if (vl_nLimit <= 0 || vl_nStart > vl_nEnd || (vl_nKind != vs_nKindCamera && vl_nKind != vs_nKindIOModule))
        return;
    // For cameras -1 is a real source, the recorder, so only -2 and below drop the source filter;
    // for modules -1 already does.
    const bool allSources = vl_nKind == vs_nKindCamera ? vl_nSource < vs_nSourceRecorder : vl_nSource < 0;
    // A negative ?3 or ?7, or a ?5 of 1, makes its condition true for every row. Id settles the
    // order of rows with equal times.
    const char *sql = vl_bOldestFirst
        ? "SELECT StartTime, EndTime, NameNo, Source, Input, Name, Message FROM EventLog"
          " WHERE StartTime BETWEEN ?1 AND ?2 AND (?3 < 0 OR NameNo = ?3) AND Kind = ?4"
          " AND (?5 OR SourceNo = ?6) AND (?7 < 0 OR Input = ?7) ORDER BY StartTime ASC, Id ASC LIMIT ?8"
        : "SELECT StartTime, EndTime, NameNo, Source, Input, Name, Message FROM EventLog"
          " WHERE StartTime BETWEEN ?1 AND ?2 AND (?3 < 0 OR NameNo = ?3) AND Kind = ?4"
          " AND (?5 OR SourceNo = ?6) AND (?7 < 0 OR Input = ?7) ORDER BY StartTime DESC, Id DESC LIMIT ?8";
    for (const std::string &file : m_F_v_Files(QxLogDb::kEventFile))
    {
        CSqliteDb db;
        if (!db.m_F_b_Open(file, CSqliteDb::OpenReadOnly))
            continue;
        CSqliteStmt st = db.m_F_o_Prepare(sql);
        if (!st.m_F_b_IsValid())
            continue;
        st.m_S_Bind(1, s_F_n_Bound(vl_nStart));
        st.m_S_Bind(2, s_F_n_Bound(vl_nEnd));
        st.m_S_Bind(3, vl_nNameNo);
        st.m_S_BindText8(4, vl_nKind == vs_nKindCamera ? "C" : "I");
        st.m_S_Bind(5, allSources ? 1 : 0);
        st.m_S_Bind(6, vl_nSource);
        st.m_S_Bind(7, vl_nInput);
        // Each file gets the full limit, since all the wanted rows may lie in one of them;
        // m_S_TakeFit cuts the joined list.
        st.m_S_Bind(8, vl_nLimit);
        int rc;
        while ((rc = st.m_F_n_Step()) == SQLITE_ROW)
        {
            auto rec = std::make_unique<stDef_Log>();
            rec->u64StartTime = uint64_t(st.m_F_n_Column(0));
            rec->u64EndTime = uint64_t(st.m_F_n_Column(1));
            rec->nLogType = int32_t(st.m_F_n_Column(2));
            const std::string source = st.m_F_s_ColumnText8(3);
            // At most seven characters are copied; the eighth byte stays zero from the
            // initialiser.
            std::strncpy(rec->szSource, source.c_str(), sizeof rec->szSource - 1);
            rec->nInput = int32_t(st.m_F_n_Column(4));
            rec->memTextA = s_F_o_TextBuffer(st.m_F_v_ColumnText(5));
            rec->memTextB = s_F_o_TextBuffer(st.m_F_v_ColumnText(6));
            vm_lstLog.push_back(std::move(rec));
        }
        if (rc != SQLITE_DONE)
            CSFunc::s_S_Debug("Kvl_Database: reading %s stopped: %s", file.c_str(), sqlite3_errstr(rc));
    }
    m_S_TakeFit(vm_lstLog, vl_nLimit, vl_bOldestFirst, [](const stDef_Log &r) { return r.u64StartTime; });
}

CDatabaseRead_Event::stDef_Log *CDatabaseRead_Event::m_F_p_GetFitLogNext(POSITION &vl_pos) const
{
    return static_cast<stDef_Log *>(const_cast<void *>(m_F_p_Next(vl_pos)));
}
