/*
 * Opens, checks and closes SQLite connections. Plain opening takes an existing file as it is,
 * while opening for writing creates the folder and file, applies the journal settings, checks the
 * contents and then runs the schema. When the result of that means damage, the file is renamed and
 * the whole sequence runs once more on a new one. Result codes drive these decisions, and the
 * stored path serves the second attempt and the diagnostics.
 */
#include "outside/Kvl_Database/CSqliteDb.h"

#include "base/CSFunc.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>

namespace
{
    constexpr int kBusyTimeoutMs = 5000;
}

CSqliteDb::~CSqliteDb()
{
    m_S_Close();
}

void CSqliteDb::m_S_Close()
{
    // The v2 close accepts statements that are not yet finalised; SQLite then frees the connection
    // when the last of them goes.
    if (vm_pDb)
        sqlite3_close_v2(vm_pDb);
    vm_pDb = nullptr;
}

bool CSqliteDb::m_F_b_Open(const std::string &vl_sPath, emDef_Open vl_eMode)
{
    m_S_Close();
    vm_sPath = vl_sPath;
    std::error_code ec;
    // Testing first keeps a missing file quiet, and the error_code overload reports trouble
    // without throwing.
    if (!std::filesystem::is_regular_file(vl_sPath, ec))
        return false;
    // NOMUTEX drops SQLite's own locking of the connection, so two threads must not use it at the
    // same time.
    const int flags = (vl_eMode == OpenReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(vl_sPath.c_str(), &vm_pDb, flags, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_busy_timeout(vm_pDb, kBusyTimeoutMs);
    if (rc != SQLITE_OK)
    {
        // A failed open usually still yields a handle, which carries the message and must be
        // closed; it is null when memory ran out.
        CSFunc::s_S_Debug("Kvl_Database: cannot open %s: %s", vl_sPath.c_str(), vm_pDb ? sqlite3_errmsg(vm_pDb) : "no memory");
        m_S_Close();
        return false;
    }
    return true;
}

int CSqliteDb::m_F_n_Exec(const char *pl_szSql)
{
    if (!vm_pDb)
        return SQLITE_MISUSE;
    int rc = sqlite3_exec(vm_pDb, pl_szSql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        CSFunc::s_S_Debug("Kvl_Database: %s: %s", vm_sPath.c_str(), sqlite3_errmsg(vm_pDb));
    return rc;
}

int CSqliteDb::m_F_n_Changes() const
{
    return vm_pDb ? sqlite3_changes(vm_pDb) : 0;
}

bool CSqliteDb::s_F_b_IsDamage(int vl_nResult)
{
    // Extended codes keep the primary code in the low byte: 267 (SQLITE_CORRUPT_VTAB) & 0xFF is
    // 11, SQLITE_CORRUPT.
    const int primary = vl_nResult & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::string CSqliteDb::s_F_s_MoveAside(const std::string &vl_sPath)
{
    const std::string aside = vl_sPath + ".damaged-" + std::to_string(CSFunc::s_F_n_GetCurTm());
    if (std::rename(vl_sPath.c_str(), aside.c_str()) != 0)
        return std::string();
    // The side files take the new name too, so they still belong to the moved database and do not
    // lie beside its successor. They may not exist, so a failed rename is ignored.
    for (const char *suffix : {"-wal", "-shm"})
        std::rename((vl_sPath + suffix).c_str(), (aside + suffix).c_str());
    return aside;
}

// On failure the connection stays open, so that the caller can read its error message before
// closing it.
int CSqliteDb::m_F_n_TryOpenForWrite(const char *pl_szSchema)
{
    int rc = sqlite3_open_v2(vm_sPath.c_str(), &vm_pDb,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_busy_timeout(vm_pDb, kBusyTimeoutMs);
    // The encoding takes effect only while the file is still empty.
    for (const char *pragma : {"PRAGMA encoding='UTF-16le'", "PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"})
        if ((rc = sqlite3_exec(vm_pDb, pragma, nullptr, nullptr, nullptr)) != SQLITE_OK)
            return rc;
    CSqliteStmt check(vm_pDb, "PRAGMA quick_check");
    if (!check.m_F_b_IsValid())
        return sqlite3_errcode(vm_pDb);
    rc = check.m_F_n_Step();
    if (rc != SQLITE_ROW)
        return rc;
    // The check reports its findings as rows, so problems arrive with a successful step and have
    // to be turned into a damage code here.
    if (check.m_F_s_ColumnText8(0) != "ok")
        return SQLITE_CORRUPT;
    // Ends the check's read before the schema runs on the same connection.
    check.m_S_Reset();
    return sqlite3_exec(vm_pDb, pl_szSchema, nullptr, nullptr, nullptr);
}

bool CSqliteDb::m_F_b_OpenForWrite(const std::string &vl_sPath, const char *pl_szSchema)
{
    m_S_Close();
    vm_sPath = vl_sPath;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(vl_sPath).parent_path(), ec);
    // The second pass works on the new file after a move; damage there as well ends in false.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const int rc = m_F_n_TryOpenForWrite(pl_szSchema);
        if (rc == SQLITE_OK)
            return true;
        // Copied before m_S_Close, since the message belongs to the connection.
        const std::string why = vm_pDb ? sqlite3_errmsg(vm_pDb) : sqlite3_errstr(rc);
        m_S_Close();
        // Other failures, such as a locked file or a full disk, say nothing about the contents, so
        // the file stays where it is.
        if (!s_F_b_IsDamage(rc))
        {
            CSFunc::s_S_Debug("Kvl_Database: cannot open %s: %s", vl_sPath.c_str(), why.c_str());
            return false;
        }
        const std::string aside = s_F_s_MoveAside(vl_sPath);
        if (aside.empty())
        {
            CSFunc::s_S_Debug("Kvl_Database: %s is damaged (%s) and cannot be moved aside", vl_sPath.c_str(), why.c_str());
            return false;
        }
        CSFunc::s_S_Debug("Kvl_Database: %s is damaged (%s); kept as %s, a new log started", vl_sPath.c_str(),
                          why.c_str(), aside.c_str());
    }
    return false;
}
