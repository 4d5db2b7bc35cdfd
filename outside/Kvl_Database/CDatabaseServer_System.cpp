/*
 * Writes system-log records into their table through one insert statement, which is compiled for a
 * freshly opened file, reused for each record and released in m_S_Unprepare.
 */
#include "outside/Kvl_Database/CDatabaseServer_System.h"

#include "outside/Kvl_Database/LogDbFiles.h"

CDatabaseServer_System::CDatabaseServer_System(const QString &vl_sPipeName, const QString &vl_sFolder)
    : CDatabaseServer_Base(vl_sPipeName, vl_sFolder, QxLogDb::kSystemFile, QxLogDb::kSystemSchema,
                           1u << QxLogWire::OpSystemAdd)
{
    m_S_StartWriter();
}

CDatabaseServer_System::~CDatabaseServer_System()
{
    // The writer has to stop here: after this destructor the overrides and the statement are gone,
    // and the base destructor would be too late.
    m_S_Shutdown();
}

bool CDatabaseServer_System::m_F_b_Prepare(CSqliteDb &vl_db)
{
    vm_stmtInsert = vl_db.m_F_o_Prepare("INSERT INTO SystemLog(Time, LogType, Second, Third, Text) VALUES(?1, ?2, ?3, ?4, ?5)");
    return vm_stmtInsert.m_F_b_IsValid();
}

void CDatabaseServer_System::m_S_Unprepare()
{
    vm_stmtInsert = CSqliteStmt();
}

int CDatabaseServer_System::m_F_n_Store(const QxLogWire::Record &vl_rec)
{
    const auto &rec = std::get<QxLogWire::stDef_SystemRec>(vl_rec);
    // Times above the signed range are kept as their bit pattern.
    vm_stmtInsert.m_S_Bind(1, int64_t(rec.u64Time));
    vm_stmtInsert.m_S_Bind(2, rec.nLogType);
    vm_stmtInsert.m_S_Bind(3, rec.nSecond);
    vm_stmtInsert.m_S_Bind(4, rec.nThird);
    vm_stmtInsert.m_S_BindText(5, rec.sText);
    const int rc = vm_stmtInsert.m_F_n_Step();
    // Needed after a failed step as well, because a stepped statement refuses new bindings.
    vm_stmtInsert.m_S_Reset();
    return rc;
}
