#pragma once

#include "platform/WinTypes.h"

#include <QStringView>

struct stDef_HeartBeat;

// The rule by which a heartbeat record shows its program as due for a restart.
class CHeartBeatPolicy
{
public:
    // How far a tick may lie ahead of the caller's "now" and still count as a fresh beat
    // rather than a very old one.
    static constexpr DWORD vs_dwMaxAheadMs = 60000;

    // True when the slot is 0..17 but neither the watchdog's (2) nor the mail service's (9),
    // the slot has an executable, its alive flag is set and its tick is at least its
    // time-out old (unsigned 32-bit difference, so the tick may wrap). A tick up to
    // vs_dwMaxAheadMs ahead of vl_dwNowTick (written after the caller read its clock) is fresh.
    static bool s_F_b_IsDue(int vl_nSlot, QStringView vl_sExeName, const stDef_HeartBeat &vl_stBeat,
                            DWORD vl_dwNowTick);
};
