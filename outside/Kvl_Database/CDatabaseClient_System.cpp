/*
 * Packs a system-log index entry and its text into one wire record and queues it, already encoded,
 * through the base class, so the caller's entry and text are not needed after the call.
 */
#include "outside/Kvl_Database/CDatabaseClient_System.h"

#include "outside/Kvl_Database/LogPipeWire.h"

CDatabaseClient_System::CDatabaseClient_System(const QString &vl_sPipeName) : CDatabaseClient_Base(vl_sPipeName)
{
}

int CDatabaseClient_System::m_F_n_AddRecord(const stDef_DatabaseIdx_System &vl_stIdx, const QString &vl_sText)
{
    QxLogWire::stDef_SystemRec rec;
    rec.u64Time = vl_stIdx.u64Time;
    rec.nLogType = vl_stIdx.nLogType;
    rec.nSecond = vl_stIdx.nParam1;
    rec.nThird = vl_stIdx.nParam2;
    rec.sText.assign(reinterpret_cast<const char16_t *>(vl_sText.utf16()), size_t(vl_sText.size()));
    return m_F_n_Queue(QxLogWire::EncodeRecord(rec));
}
