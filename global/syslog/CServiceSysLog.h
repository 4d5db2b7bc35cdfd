#pragma once

#include <QString>

#include <memory>

class CDatabaseClient_System;
struct stDef_SystemInfo;

// A service's system-log records: the current time, the type, -1 and 1, and the text behind
// the logged-in user's name and a blank while the system block holds a name. Safe from any
// thread.
class CServiceSysLog
{
public:
    // pl_pSystem: the system block the user name is read from (may be null).
    explicit CServiceSysLog(const stDef_SystemInfo *pl_pSystem);
    virtual ~CServiceSysLog();
    CServiceSysLog(const CServiceSysLog &) = delete;
    CServiceSysLog &operator=(const CServiceSysLog &) = delete;

    // True when the log client took the record.
    bool m_F_b_Write(int vl_nLogType, const QString &vl_sText);

    // The record's text: "<user> <text>", or the text alone when no user name is present.
    static QString s_F_s_Text(const stDef_SystemInfo *pl_pSystem, const QString &vl_sText);

private:
    const stDef_SystemInfo *vm_pSystem;
    std::unique_ptr<CDatabaseClient_System> vm_pClient;
};
