/*
 * Holds the fixed start-up settings of the core background programs and translates between slots
 * and program names. The rows live in a constant array searched by slot, while names and time-outs
 * are read from the global program tables, so a row carries neither. Name lookup runs the
 * slot-to-name function over the slots, which keeps both directions in agreement.
 */
#include "services/servicekit/CServiceTable.h"

#include "global/env/QxPreDef.h"

namespace
{
    // Priority classes as nice values; no real-time scheduling.
    constexpr int kNiceHigh = -5;     // HIGH_PRIORITY_CLASS
    // A lower nice value means more CPU preference, so -10 runs ahead of -5; raising priority this
    // way needs a privilege on Linux.
    constexpr int kNiceRealtime = -10; // REALTIME_PRIORITY_CLASS

    // Rows are filled by position, so they depend on the member order of the struct. The number
    // after each timer list must equal the timers listed, and the first timer is the one whose
    // passes carry the tick.
    constexpr stDef_ServiceInfo kServices[] = {
        {QX_AP_MANAGESYSTEM, u"ManageSystemService", 0,
         {{1001, 100, false, false}, {1002, 100, false, true}, {1005, 1000, true, false},
          {1006, 60000, true, false}, {1007, 60000, true, false}},
         5, QX_STAMP_SYSTEM | QX_STAMP_SCHEDULE, QX_TICK_PASS_END, false, nullptr},
        {QX_AP_WATCHDOG, u"WatchDog", 0, {{1000, 100, true, false}, {1001, 500, true, false}}, 2, 0,
         QX_TICK_NEVER, false, "WatchDogDlg"},
        {QX_AP_DATABASE, u"DatabaseService", 0, {{1000, 100, false, false}}, 1, 0, QX_TICK_PASS_END, false,
         "Database Service"},
        {QX_AP_EVENT, u"EventService", 0, {{1000, 100, true, true}}, 1, QX_STAMP_SYSTEM | QX_STAMP_EVENT,
         QX_TICK_PASS_END, true, "Event Service"},
        {QX_AP_RECORD, u"RecordService", kNiceHigh, {{1000, 100, true, true}}, 1, QX_STAMP_SYSTEM,
         QX_TICK_PASS_END, false, "Record"},
        {QX_AP_STREAMING, u"StreamingService", kNiceRealtime, {{1000, 100, true, true}}, 1, QX_STAMP_SYSTEM,
         QX_TICK_PASS_END, false, "Streaming"},
        {QX_AP_EXTERNALIO, u"ExternalIOService", 0, {{10000, 100, true, true}}, 1, QX_STAMP_IOBOX,
         QX_TICK_PASS_START, false, nullptr},
        {QX_AP_DECODER, u"DecoderService", 0, {{1000, 200, false, true}}, 1, QX_STAMP_SYSTEM,
         QX_TICK_PASS_END, true, "Decoder"},
        {QX_AP_DEVICECOMM, u"DeviceCommService", 0, {{1000, 200, true, false}, {1005, 1000, true, true}}, 2,
         QX_STAMP_SYSTEM, QX_TICK_PASS_END, true, "Device Comm Service"},
    };

    QString FromView(QStringView v) { return v.toString(); }
}

QString stDef_ServiceInfo::m_F_s_ProgramName() const { return CServiceTable::s_F_s_ProgramName(nSlot); }

DWORD stDef_ServiceInfo::m_F_n_TimeOut() const
{
    if (nSlot < 0 || nSlot >= QX_AP_SLOT_COUNT)
        return 0;
    return g_nProgramTimeOut[nSlot];
}

const stDef_ServiceInfo *CServiceTable::s_F_p_FindBySlot(int vl_nSlot)
{
    for (const stDef_ServiceInfo &s : kServices)
        if (s.nSlot == vl_nSlot)
            return &s;
    return nullptr;
}

int CServiceTable::s_F_n_SlotOfName(QStringView vl_sName)
{
    if (vl_sName.endsWith(u".exe", Qt::CaseInsensitive))
        vl_sName.chop(4);
    // Checked after the chop, so a bare ".exe" ends here too; an empty name would otherwise match
    // a slot whose program name is empty.
    if (vl_sName.isEmpty())
        return -1;
    for (int slot = 0; slot < QX_AP_SLOT_COUNT; ++slot)
        if (s_F_s_ProgramName(slot).compare(vl_sName, Qt::CaseInsensitive) == 0)
            return slot;
    return -1;
}

QString CServiceTable::s_F_s_ProgramName(int vl_nSlot)
{
    if (vl_nSlot >= 0 && vl_nSlot < QX_AP_NAME_COUNT)
        return FromView(g_sProgramName[vl_nSlot]);
    // This name is kept outside the name array, so it needs its own case.
    if (vl_nSlot == QX_AP_ONVIF)
        return FromView(g_sOnvifServiceName);
    return QString();
}
