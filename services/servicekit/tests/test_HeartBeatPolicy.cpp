/*
 * Checks the watchdog's restart rule by running one table of heartbeat records through the policy
 * function. The clock is passed in as a plain number, so time-outs and the 32-bit wrap are tested
 * without waiting.
 */
#include "services/servicekit/CHeartBeatPolicy.h"

#include "global/env/QxPreDef.h"
#include "global/shm/stDef_HeartBeat.h"

#include <gtest/gtest.h>

#include <QString>

// When the watchdog restarts a slot: alive, executable named, tick at least its time-out old.
TEST(HeartBeatPolicy, LivenessRule)
{
    // One name serves every slot: rows for other slots are also due with it, so only its presence
    // counts, not which program it names.
    const QString exe = QStringLiteral("Kiv_RecordService");
    struct Case
    {
        const char *what;
        int slot;
        bool namedExe;
        // Unsigned 32-bit values, so the age now - tick survives the wrap: 0x100 - 0xFFFFF000 is
        // 4352 ms, below 5000, and 0x1000 gives 8192, which is due. A tick newer than the clock,
        // 1000 - 1010, wraps to 4294967286 and must still count as fresh, so a plain unsigned
        // comparison fails those rows.
        DWORD alive, tick, timeOut, now;
        bool due;
    } cases[] = {
        {"fresh tick", QX_AP_RECORD, true, 1, 1000, 5000, 1000, false},
        {"one ms short of the time-out", QX_AP_RECORD, true, 1, 1000, 5000, 5999, false},
        {"exactly the time-out", QX_AP_RECORD, true, 1, 1000, 5000, 6000, true},
        {"tick wrapped past 2^32, still fresh", QX_AP_RECORD, true, 1, 0xFFFFF000u, 5000, 0x00000100u, false},
        {"tick wrapped past 2^32, old", QX_AP_RECORD, true, 1, 0xFFFFF000u, 5000, 0x00001000u, true},
        {"time-out 0 is due at once", QX_AP_RECORD, true, 1, 1000, 0, 1000, true},
        // The watchdog reads the clock, is held up, then reads a tick written meanwhile.
        {"tick written after the clock was read", QX_AP_RECORD, true, 1, 1010, 5000, 1000, false},
        {"tick written after the clock was read, across the wrap", QX_AP_RECORD, true, 1, 0x00000010u, 5000,
         0xFFFFFFF0u, false},
        {"tick written seconds after the clock was read", QX_AP_RECORD, true, 1, 31000, 5000, 1000, false},
        {"alive 0 is never due", QX_AP_RECORD, true, 0, 0, 5000, 100000, false},
        {"slot 2 (watchdog) never", QX_AP_WATCHDOG, true, 1, 0, 5000, 100000, false},
        {"slot 9 (mail, probed instead) never", QX_AP_SMTP, true, 1, 0, 5000, 100000, false},
        {"slot 14 with its record never written", QX_AP_AI, true, 0, 0, 0, 100000, false},
        {"slot 14 if something set it alive", QX_AP_AI, true, 1, 0, 0, 100000, true},
        {"slot 17 is watched", QX_AP_AIDETECT, true, 1, 0, 60000, 60000, true},
        {"slot 18 (presence, not heartbeat) never", QX_AP_ONVIF, true, 1, 0, 0, 100000, false},
        {"negative slot", -1, true, 1, 0, 0, 100000, false},
        {"empty executable name", QX_AP_RECORD, false, 1, 0, 5000, 100000, false},
    };
    for (const Case &c : cases)
    {
        // Made anew for each row, so no value carries over and the fields not set below stay zero.
        stDef_HeartBeat hb{};
        hb.dwAlive = c.alive;
        hb.dwTick = c.tick;
        hb.dwTimeOut = c.timeOut;
        EXPECT_EQ(CHeartBeatPolicy::s_F_b_IsDue(c.slot, c.namedExe ? QStringView(exe) : QStringView(), hb, c.now), c.due)
            << c.what;
    }
}
