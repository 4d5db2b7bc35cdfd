#pragma once

#include "global/syslog/CServiceSysLog.h"

// System-log records of the system manager.
class CSysLogWriter : public CServiceSysLog
{
public:
    using CServiceSysLog::CServiceSysLog;

    void m_S_Write(int vl_nLogType, const QString &vl_sText) { m_F_b_Write(vl_nLogType, vl_sText); }

    // Log types written by this program.
    static constexpr int vs_nSystemInit = 1;
    static constexpr int vs_nSystemShutdown = 2;
    static constexpr int vs_nStartSchRec = 5;
    static constexpr int vs_nStartSchAlarm = 7;
    static constexpr int vs_nSystemError = 17;
};
