#pragma once

#include "platform/WinTypes.h"

#include <QString>
#include <QStringView>

#include <cstdint>

// Configuration stamps of the system block that a program polls (bits of a mask).
enum emDef_Stamp : unsigned
{
    QX_STAMP_SYSTEM = 1u << 0,   // system block 15344
    QX_STAMP_EVENT = 1u << 1,    // 15352
    QX_STAMP_SCHEDULE = 1u << 2, // 15360
    QX_STAMP_IOBOX = 1u << 3,    // 15368
};
inline constexpr int QX_STAMP_COUNT = 4;

// Where a program writes the tick of its heartbeat record: on the passes of its first timer,
// after the work or before the stamp poll; or never (then it writes no time-out either).
enum emDef_TickAt : int
{
    QX_TICK_NEVER = 0,
    QX_TICK_PASS_END = 1,
    QX_TICK_PASS_START = 2,
};

struct stDef_ServiceTimer
{
    UINT nId = 0;
    UINT nPeriodMs = 0;
    bool bOneShot = false;    // re-armed at the end of each pass, so passes never overlap
    bool bPollStamps = false; // the pass compares the stamps first
};

// What one background program sets in the service skeleton.
struct stDef_ServiceInfo
{
    static constexpr int vs_nMaxTimers = 5;

    int nSlot = -1;                     // program-table slot; names and time-out come from there
    const char16_t *szCaption = nullptr; // window name of the hidden dialog
    int nNice = 0;                      // the priority class as a nice value (0 normal)
    stDef_ServiceTimer arrTimer[vs_nMaxTimers] = {};
    int nTimers = 0;
    unsigned nStamps = 0;               // emDef_Stamp bits
    emDef_TickAt eTickAt = QX_TICK_PASS_END;
    bool bCrashHandlers = false;
    const char *szDebugName = nullptr;  // debug line "<name> PID=%d" when the dialog opens; null none

    // The program name of the slot (mutex name); empty for a slot outside the table.
    QString m_F_s_ProgramName() const;
    // The time-out the program writes; 0 none.
    DWORD m_F_n_TimeOut() const;
};

// The skeleton's settings of the nine core background programs.
class CServiceTable
{
public:
    // Null when the slot is not one of them.
    static const stDef_ServiceInfo *s_F_p_FindBySlot(int vl_nSlot);
    // Slot of a program name or executable name (a trailing ".exe" is ignored, case is not);
    // -1 when none, and for an empty name.
    static int s_F_n_SlotOfName(QStringView vl_sName);
    // The program name of a slot 0..18; empty otherwise.
    static QString s_F_s_ProgramName(int vl_nSlot);
};
