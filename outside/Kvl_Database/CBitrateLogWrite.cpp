/*
 * Stores bitrate values in an SQLite file that is opened by the first write and then kept open
 * with a prepared insert. One mutex guards the folder, the connection and the statement. When
 * SQLite reports damage, the file is moved aside and the entry is tried once more on a new one.
 */
#include "outside/Kvl_Database/CBitrateLogWrite.h"

#include "base/CSFunc.h"
#include "outside/Kvl_Database/LogDbFiles.h"

#include <sqlite3.h>

CBitrateLogWrite::CBitrateLogWrite() = default;

CBitrateLogWrite::~CBitrateLogWrite()
{
    vm_stmtInsert = CSqliteStmt();
}

void CBitrateLogWrite::m_S_SetSavePath(const QString &vl_sFolder)
{
    std::lock_guard lock(vm_cs);
    // An SQLite connection cannot close fully while a statement is left, so the statement goes
    // first. The next write opens the log in the new folder.
    vm_stmtInsert = CSqliteStmt();
    vm_db.m_S_Close();
    vm_sFolder = vl_sFolder;
}

void CBitrateLogWrite::m_S_AddBitrateLog(int vl_nDevice, uint32_t vl_nValue)
{
    m_S_AddBitrateLogAt(CSFunc::s_F_n_GetCurTm() - QxLogDb::kMinuteMs, vl_nDevice, vl_nValue);
}

// The caller holds vm_cs; std::mutex is not recursive, so locking again here would deadlock.
bool CBitrateLogWrite::m_F_b_OpenLocked()
{
    if (vm_db.m_F_b_IsOpen())
        return true;
    if (vm_sFolder.isEmpty() || !vm_db.m_F_b_OpenForWrite(QxLogDb::FilePath(vm_sFolder, QxLogDb::kBitrateFile),
                                                           QxLogDb::kBitrateSchema))
        return false;
    vm_stmtInsert = vm_db.m_F_o_Prepare("INSERT OR REPLACE INTO BitrateLog(Minute, Device, Value) VALUES(?1, ?2, ?3)");
    // Without a usable insert the log does not count as open, so the next write tries again from
    // the start.
    if (!vm_stmtInsert.m_F_b_IsValid())
        vm_db.m_S_Close();
    return vm_db.m_F_b_IsOpen();
}

void CBitrateLogWrite::m_S_AddBitrateLogAt(uint64_t vl_nTime, int vl_nDevice, uint32_t vl_nValue)
{
    if (vl_nDevice < -1 || vl_nDevice > 63)
    {
        CSFunc::s_S_Debug("CBitrateLogWrite: device %d refused", vl_nDevice);
        return;
    }
    std::lock_guard lock(vm_cs);
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (!m_F_b_OpenLocked())
            return;
        vm_stmtInsert.m_S_Bind(1, int64_t(vl_nTime / QxLogDb::kMinuteMs));
        vm_stmtInsert.m_S_Bind(2, vl_nDevice);
        vm_stmtInsert.m_S_Bind(3, int64_t(vl_nValue));
        const int rc = vm_stmtInsert.m_F_n_Step();
        // Reset before the result is judged, because SQLite refuses new bindings on a statement
        // that has been stepped and not reset.
        vm_stmtInsert.m_S_Reset();
        if (rc == SQLITE_DONE)
            return;
        CSFunc::s_S_Debug("CBitrateLogWrite: entry not stored (%s)", sqlite3_errstr(rc));
        if (!CSqliteDb::s_F_b_IsDamage(rc))
            return;
        const std::string path = vm_db.m_F_s_Path();
        vm_stmtInsert = CSqliteStmt();
        vm_db.m_S_Close();
        const std::string aside = CSqliteDb::s_F_s_MoveAside(path);
        CSFunc::s_S_Debug("Kvl_Database: %s found damaged while writing; kept as %s, a new log started", path.c_str(),
                          aside.empty() ? "(cannot move it)" : aside.c_str());
    }
}
