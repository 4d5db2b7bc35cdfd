#pragma once

#include "outside/Kvl_Database/CSqliteStmt.h"

#include <string>

struct sqlite3;

// One SQLite connection of a log file; closed with the object. Not shared between threads.
//
// Writers open with m_F_b_OpenForWrite: WAL journal, NORMAL synchronisation (a commit
// survives a crash of the program; a power cut may take the last commits), UTF-16 texts.
// A file that is not a database or fails the quick check is moved aside ("<file>.damaged-<ms>",
// with its -wal and -shm) and a new one is started in its place.
class CSqliteDb
{
public:
    enum emDef_Open
    {
        OpenReadOnly,  // readers: never writes, never creates
        OpenReadWrite, // an existing file only
    };

    CSqliteDb() = default;
    ~CSqliteDb();
    CSqliteDb(const CSqliteDb &) = delete;
    CSqliteDb &operator=(const CSqliteDb &) = delete;

    // false (quietly) when the file is missing; with a diagnostic when it cannot be used.
    bool m_F_b_Open(const std::string &vl_sPath, emDef_Open vl_eMode);
    // Opens or creates the file with the writers' settings and the schema.
    bool m_F_b_OpenForWrite(const std::string &vl_sPath, const char *pl_szSchema);
    void m_S_Close();

    bool m_F_b_IsOpen() const { return vm_pDb != nullptr; }
    sqlite3 *m_F_p_Handle() const { return vm_pDb; }
    const std::string &m_F_s_Path() const { return vm_sPath; }
    CSqliteStmt m_F_o_Prepare(const char *pl_szSql) const { return CSqliteStmt(vm_pDb, pl_szSql); }
    // The result code of running one or more statements; a failure is written to the diagnostics.
    int m_F_n_Exec(const char *pl_szSql);
    int m_F_n_Changes() const;

    // True for the results that mean the file itself is damaged.
    static bool s_F_b_IsDamage(int vl_nResult);
    // Renames the file (and its -wal and -shm) aside; the new name, empty when it failed.
    static std::string s_F_s_MoveAside(const std::string &vl_sPath);

private:
    int m_F_n_TryOpenForWrite(const char *pl_szSchema);

    sqlite3 *vm_pDb = nullptr;
    std::string vm_sPath;
};
