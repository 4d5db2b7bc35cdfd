#pragma once

#include <QString>

#include <functional>

struct stDef_SystemInfo;

// The start of every other program of the table at start-up: the console login-only run
// first, then slots 1 to 17 in order (not this program, not the watchdog; the RTSP and
// HTTPS services only with ServerAutoRun above 0) 50 ms apart, the ONVIF client proxy, and
// the watchdog last. Start failures are not looked at: the watchdog deals with them.
class CStartList
{
public:
    // Starts one program hidden: executable path and command line.
    using fnDef_Start = std::function<void(const QString &vl_sPath, const QString &vl_sArg)>;

    // vl_sApFolder ends with a slash; pl_pSystem gets slot 18's alive flag (may be null).
    static void s_S_Run(const QString &vl_sApFolder, int vl_nServerAutoRun, stDef_SystemInfo *pl_pSystem,
                        const fnDef_Start &vl_fnStart = fnDef_Start(), int vl_nPauseMs = vs_nPauseMs);

    // The executable of a slot 0..18 in the program folder; empty for a slot without one.
    static QString s_F_s_ExePath(const QString &vl_sApFolder, int vl_nSlot);

    static constexpr int vs_nPauseMs = 50;
    static constexpr const char16_t *vs_szConsoleArg = u"ManageSystemAutoLogin";
};
