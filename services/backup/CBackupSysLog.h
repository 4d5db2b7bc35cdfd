#pragma once

#include <QString>

#include <memory>

class CDatabaseClient_System;
struct stDef_SystemInfo;

// The backup service's system-log records: the current time, the type, -1 and 1, and the
// text behind the logged-in user's name and a blank while the system block holds a name.
// Safe from any thread.
class CBackupSysLog
{
public:
    static constexpr int vs_nBackupStart = 22; // a watched recorder taken over
    static constexpr int vs_nBackupStop = 23;  // given back

    // pl_pSystem: where the user name is read (may be null).
    explicit CBackupSysLog(const stDef_SystemInfo *pl_pSystem);
    ~CBackupSysLog();
    CBackupSysLog(const CBackupSysLog &) = delete;
    CBackupSysLog &operator=(const CBackupSysLog &) = delete;

    // True when the log client took the record.
    bool m_F_b_Write(int vl_nLogType, const QString &vl_sText);

    static QString s_F_s_Text(const stDef_SystemInfo *pl_pSystem, const QString &vl_sText);

private:
    const stDef_SystemInfo *vm_pSystem;
    std::unique_ptr<CDatabaseClient_System> vm_pClient;
};
