/*
 * Stores alarm records in the event table: an add becomes a new row, and an update closes the row
 * its add left open. Two statements are compiled for a freshly opened file, and m_F_n_Store picks
 * between them by the record's bUpdate flag, falling back to the insert when the update matched
 * nothing. The constructor starts the writer and the destructor shuts it down, so the statements
 * stay alive for as long as it runs.
 */
#include "outside/Kvl_Database/CDatabaseServer_Event.h"

#include "outside/Kvl_Database/LogDbFiles.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>

namespace
{
    // The number after the kind letter of a source text; false when there is none.
    bool SourceNumber(const char *source, int64_t &no)
    {
        // A kind letter and something after it are both needed: "C-01" gives -1 and "I004" gives
        // 4, while "C" and "C12x" give false.
        if (!source[0] || !source[1])
            return false;
        char *end = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an old error would
        // reject a good number.
        errno = 0;
        const long v = std::strtol(source + 1, &end, 10);
        if (errno != 0 || *end != 0)
            return false;
        no = v;
        return true;
    }
}

CDatabaseServer_Event::CDatabaseServer_Event(const QString &vl_sPipeName, const QString &vl_sFolder)
    : CDatabaseServer_Base(vl_sPipeName, vl_sFolder, QxLogDb::kEventFile, QxLogDb::kEventSchema,
                           (1u << QxLogWire::OpEventAdd) | (1u << QxLogWire::OpEventUpdate))
{
    m_S_StartWriter();
}

CDatabaseServer_Event::~CDatabaseServer_Event()
{
    m_S_Shutdown();
}

bool CDatabaseServer_Event::m_F_b_Prepare(CSqliteDb &vl_db)
{
    vm_pDb = &vl_db;
    vm_stmtInsert = vl_db.m_F_o_Prepare(
        "INSERT INTO EventLog(StartTime, EndTime, Code, NameNo, Source, Kind, SourceNo, Input, DevKind, DevNum,"
        " SetNo, Name, Message, Actions) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
    // The newest open row of the same alarm; texts that the update leaves empty stay.
    vm_stmtClose = vl_db.m_F_o_Prepare(
        "UPDATE EventLog SET EndTime = ?1, Name = COALESCE(NULLIF(?2, ''), Name),"
        " Message = COALESCE(NULLIF(?3, ''), Message), Actions = COALESCE(NULLIF(?4, ''), Actions)"
        " WHERE Id = (SELECT Id FROM EventLog WHERE StartTime = ?5 AND Code = ?6 AND Source = ?7 AND Input = ?8"
        " AND SetNo = ?9 AND EndTime = 0 ORDER BY Id DESC LIMIT 1)");
    return vm_stmtInsert.m_F_b_IsValid() && vm_stmtClose.m_F_b_IsValid();
}

void CDatabaseServer_Event::m_S_Unprepare()
{
    vm_stmtInsert = CSqliteStmt();
    vm_stmtClose = CSqliteStmt();
    vm_pDb = nullptr;
}

int CDatabaseServer_Event::m_F_n_Insert(const QxLogWire::stDef_EventRec &vl_rec)
{
    CSqliteStmt &st = vm_stmtInsert;
    st.m_S_Bind(1, int64_t(vl_rec.u64Start));
    st.m_S_Bind(2, int64_t(vl_rec.u64End));
    st.m_S_Bind(3, vl_rec.nType);
    st.m_S_Bind(4, QxLogDb::EventCodeToName(vl_rec.nType));
    st.m_S_BindText8(5, vl_rec.szSource);
    // An empty source gives '' here, not NULL, which the Kind column forbids; SourceNo below may
    // be NULL.
    const char kind[2] = {vl_rec.szSource[0], 0};
    st.m_S_BindText8(6, kind);
    int64_t no = 0;
    if (SourceNumber(vl_rec.szSource, no))
        st.m_S_Bind(7, no);
    else
        st.m_S_BindNull(7);
    st.m_S_Bind(8, vl_rec.nInput);
    st.m_S_Bind(9, vl_rec.u8DevKind);
    st.m_S_Bind(10, vl_rec.u16DevNum);
    st.m_S_Bind(11, vl_rec.u8SetNo);
    for (int i = 0; i < 3; ++i)
        st.m_S_BindText(12 + i, vl_rec.arrText[i]);
    const int rc = st.m_F_n_Step();
    // A stepped statement takes no new bindings until it is reset, so this runs after a failed
    // step too.
    st.m_S_Reset();
    return rc;
}

int CDatabaseServer_Event::m_F_n_Store(const QxLogWire::Record &vl_rec)
{
    // std::get throws on any other alternative; the mask handed to the base names event operations
    // only.
    const auto &rec = std::get<QxLogWire::stDef_EventRec>(vl_rec);
    if (!rec.bUpdate)
        return m_F_n_Insert(rec);
    CSqliteStmt &st = vm_stmtClose;
    st.m_S_Bind(1, int64_t(rec.u64End));
    for (int i = 0; i < 3; ++i)
        st.m_S_BindText(2 + i, rec.arrText[i]);
    st.m_S_Bind(5, int64_t(rec.u64Start));
    st.m_S_Bind(6, rec.nType);
    st.m_S_BindText8(7, rec.szSource);
    st.m_S_Bind(8, rec.nInput);
    st.m_S_Bind(9, rec.u8SetNo);
    const int rc = st.m_F_n_Step();
    st.m_S_Reset();
    // An update that matches no row still ends with SQLITE_DONE, so only the change count tells
    // the two cases apart. Errors go back to the caller without trying the insert.
    if (rc != SQLITE_DONE || vm_pDb->m_F_n_Changes() > 0)
        return rc;
    // The add never arrived (or was recycled): keep the alarm as a closed row.
    return m_F_n_Insert(rec);
}
