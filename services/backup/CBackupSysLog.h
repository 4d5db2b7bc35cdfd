#pragma once

#include "global/syslog/CServiceSysLog.h"

// The backup service's system-log records.
class CBackupSysLog : public CServiceSysLog
{
public:
    static constexpr int vs_nBackupStart = 22; // a watched recorder taken over
    static constexpr int vs_nBackupStop = 23;  // given back

    using CServiceSysLog::CServiceSysLog;
};
