#pragma once

#include "outside/Kvl_Database/CSqliteDb.h"

#include <QString>

#include <cstdint>
#include <mutex>

// Writes the bitrate log ("BitrateLog.db" in the save folder): one value per device (-1 the
// total) and minute; a later value for the same minute replaces the earlier one.
class CBitrateLogWrite
{
public:
    CBitrateLogWrite();
    ~CBitrateLogWrite();
    CBitrateLogWrite(const CBitrateLogWrite &) = delete;
    CBitrateLogWrite &operator=(const CBitrateLogWrite &) = delete;

    void m_S_SetSavePath(const QString &vl_sFolder);
    // The value of the minute that has just ended (called at the change of the minute).
    void m_S_AddBitrateLog(int vl_nDevice, uint32_t vl_nValue);
    // The value of the minute that holds vl_nTime (ms since 1970 UTC). Devices outside
    // -1..63 are refused.
    void m_S_AddBitrateLogAt(uint64_t vl_nTime, int vl_nDevice, uint32_t vl_nValue);

private:
    bool m_F_b_OpenLocked();

    std::mutex vm_cs;
    QString vm_sFolder;
    CSqliteDb vm_db;
    CSqliteStmt vm_stmtInsert;
};
