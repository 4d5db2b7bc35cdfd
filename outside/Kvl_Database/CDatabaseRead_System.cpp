/*
 * Searches the system-log files by time and log type and keeps the matches as owned records.
 * m_S_Search collects the rows of each file into one list, which the base class then orders, cuts
 * to the limit and opens to the walk. Returned pointers are valid until the next search or the end
 * of the reader.
 */
#include "outside/Kvl_Database/CDatabaseRead_System.h"

#include "base/CSFunc.h"
#include "outside/Kvl_Database/CSqliteDb.h"
#include "outside/Kvl_Database/LogDbFiles.h"

#include <sqlite3.h>


CDatabaseRead_System::~CDatabaseRead_System() = default;

void CDatabaseRead_System::m_S_Search(uint64_t vl_nStart, uint64_t vl_nEnd, int vl_nLogType, int /*vl_nReserved*/,
                                      int vl_nLimit, bool vl_bOldestFirst)
{
    // Emptied before the records it points to; a search refused below therefore leaves an empty
    // result, not the earlier one.
    m_S_SetFit({});
    vm_lstLog.clear();
    if (vl_nLimit <= 0 || vl_nStart > vl_nEnd)
        return;
    const char *sql = vl_bOldestFirst
        ? "SELECT Time, LogType, Text FROM SystemLog WHERE Time BETWEEN ?1 AND ?2 AND (?3 < 0 OR LogType = ?3)"
          " ORDER BY Time ASC, Id ASC LIMIT ?4"
        : "SELECT Time, LogType, Text FROM SystemLog WHERE Time BETWEEN ?1 AND ?2 AND (?3 < 0 OR LogType = ?3)"
          " ORDER BY Time DESC, Id DESC LIMIT ?4";
    for (const std::string &file : m_F_v_Files(QxLogDb::kSystemFile))
    {
        CSqliteDb db;
        if (!db.m_F_b_Open(file, CSqliteDb::OpenReadOnly))
            continue;
        CSqliteStmt st = db.m_F_o_Prepare(sql);
        if (!st.m_F_b_IsValid())
            continue;
        st.m_S_Bind(1, s_F_n_Bound(vl_nStart));
        st.m_S_Bind(2, s_F_n_Bound(vl_nEnd));
        st.m_S_Bind(3, vl_nLogType);
        // The limit holds per file: with 100 asked and two files, up to 200 rows are read and the
        // first 100 by time remain.
        st.m_S_Bind(4, vl_nLimit);
        int rc;
        while ((rc = st.m_F_n_Step()) == SQLITE_ROW)
        {
            auto rec = std::make_unique<stDef_Log>();
            rec->u64Time = uint64_t(st.m_F_n_Column(0));
            rec->nLogType = int32_t(st.m_F_n_Column(1));
            rec->memText = s_F_o_TextBuffer(st.m_F_v_ColumnText(2));
            vm_lstLog.push_back(std::move(rec));
        }
        // Rows read before the error stay in the result.
        if (rc != SQLITE_DONE)
            CSFunc::s_S_Debug("Kvl_Database: reading %s stopped: %s", file.c_str(), sqlite3_errstr(rc));
    }
    m_S_TakeFit(vm_lstLog, vl_nLimit, vl_bOldestFirst, [](const stDef_Log &r) { return r.u64Time; });
}

CDatabaseRead_System::stDef_Log *CDatabaseRead_System::m_F_p_GetFitLogNext(POSITION &vl_pos) const
{
    return static_cast<stDef_Log *>(const_cast<void *>(m_F_p_Next(vl_pos)));
}
