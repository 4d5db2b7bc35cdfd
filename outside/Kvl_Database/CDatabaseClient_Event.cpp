/*
 * Turns an event-log row into a wire record, encodes it and passes it to the base class's queue,
 * so the caller does no pipe writing. Adding and updating share one path and differ only in the
 * record's update flag.
 */
#include "outside/Kvl_Database/CDatabaseClient_Event.h"

#include "outside/Kvl_Database/LogPipeWire.h"

#include <cstring>

namespace
{
    std::u16string Units(const QString &s)
    {
        // The length comes from size(), so a zero unit inside the text does not cut it short.
        return std::u16string(reinterpret_cast<const char16_t *>(s.utf16()), size_t(s.size()));
    }
}

CDatabaseClient_Event::CDatabaseClient_Event(const QString &vl_sPipeName) : CDatabaseClient_Base(vl_sPipeName)
{
}

int CDatabaseClient_Event::m_F_n_AddRecord(stDef_Log vl_stLog)
{
    return m_F_n_Send(vl_stLog, false);
}

int CDatabaseClient_Event::m_F_n_UpdateRecord(stDef_Log vl_stLog)
{
    return m_F_n_Send(vl_stLog, true);
}

int CDatabaseClient_Event::m_F_n_Send(const stDef_Log &vl_stLog, bool vl_bUpdate)
{
    QxLogWire::stDef_EventRec rec;
    rec.bUpdate = vl_bUpdate;
    rec.u64Start = vl_stLog.u64StartTime;
    rec.u64End = vl_stLog.u64EndTime;
    rec.nType = vl_stLog.nEventType;
    std::memcpy(rec.szSource, vl_stLog.szSource, sizeof rec.szSource);
    // A source that fills the array brings no terminator, so the last byte is given up for one.
    rec.szSource[sizeof rec.szSource - 1] = 0;
    rec.nInput = vl_stLog.nInput;
    rec.u8DevKind = vl_stLog.u8DevKind;
    rec.u8SetNo = vl_stLog.u8EventNum;
    rec.u16DevNum = vl_stLog.u16DevNum;
    rec.arrText[0] = Units(vl_stLog.sEventName);
    rec.arrText[1] = Units(vl_stLog.sEventMsg);
    rec.arrText[2] = Units(vl_stLog.sActionResult);
    return m_F_n_Queue(QxLogWire::EncodeRecord(rec));
}
