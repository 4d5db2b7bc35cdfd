#pragma once

#include <QString>

#include <memory>

class CDatabaseClient_System;
struct stDef_SystemInfo;

// System-log records of the system manager: the current time, the type, -1 and 1, and the
// text behind the logged-in user's name and a blank while the system block holds a name.
class CSysLogWriter
{
public:
    // pl_pSystem: the system block the user name is read from (may be null).
    explicit CSysLogWriter(const stDef_SystemInfo *pl_pSystem);
    ~CSysLogWriter();
    CSysLogWriter(const CSysLogWriter &) = delete;
    CSysLogWriter &operator=(const CSysLogWriter &) = delete;

    void m_S_Write(int vl_nLogType, const QString &vl_sText);

    // The record's text: "<user> <text>", or the text alone when no user name is present.
    static QString s_F_s_Text(const stDef_SystemInfo *pl_pSystem, const QString &vl_sText);

    // Log types written by this program.
    static constexpr int vs_nSystemInit = 1;
    static constexpr int vs_nSystemShutdown = 2;
    static constexpr int vs_nStartSchRec = 5;
    static constexpr int vs_nStartSchAlarm = 7;
    static constexpr int vs_nSystemError = 17;

private:
    const stDef_SystemInfo *vm_pSystem;
    std::unique_ptr<CDatabaseClient_System> vm_pClient;
};
