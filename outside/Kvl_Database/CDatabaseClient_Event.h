#pragma once

#include "outside/Kvl_Database/CDatabaseClient_Base.h"

#include <QString>

#include <cstdint>

// Writes event-log rows to the log service through the event-log pipe: an add opens a row
// (end time 0 while the alarm lasts, or a closed row when the end is known), an update with
// the same start time, type, source, input and set number closes it.
class CDatabaseClient_Event : public CDatabaseClient_Base
{
public:
    struct stDef_Log
    {
        uint64_t u64StartTime = 0;  // ms since 1970 UTC
        uint64_t u64EndTime = 0;    // 0 while the alarm lasts
        int32_t nEventType = 0;     // the event engine's event code
        char szSource[8] = {};      // "C%03d" (camera, or "C-01" the recorder) or "I%03d" (I/O module)
        int32_t nInput = -1;        // -1 without an input
        uint8_t arrReserved[8] = {};
        uint8_t u8DevKind = 0;      // 0 camera or recorder, 1 I/O module
        uint16_t u16DevNum = 0;
        uint8_t u8EventNum = 0;     // set number
        QString sEventName;
        QString sEventMsg;
        QString sActionResult;
    };

    explicit CDatabaseClient_Event(const QString &vl_sPipeName);

    // Not 0 when the service took the row on its way (see CDatabaseClient_Base). Safe from
    // any thread; never blocks for long.
    int m_F_n_AddRecord(stDef_Log vl_stLog);
    int m_F_n_UpdateRecord(stDef_Log vl_stLog);

private:
    int m_F_n_Send(const stDef_Log &vl_stLog, bool vl_bUpdate);
};
