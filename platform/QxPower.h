#pragma once

#include <functional>
#include <string>

// Powering the machine off, in place of the shutdown privilege and ExitWindowsEx.
namespace QxPower
{
    // Asks the login manager (logind, over the system D-Bus) to power the machine off,
    // without asking the user. 0 when the request was accepted, else a short reason in
    // *error (when given) and -1.
    //
    // Tests and CI never reach a real power-off: a hook set in the process takes the
    // request; without one, QX_POWEROFF_FILE (when set) names a file to which each request
    // appends the line "poweroff <pid>" and is accepted.
    int PowerOff(std::string *error = nullptr);

    // Replaces the request for this process (an empty function restores the default).
    // The hook's result is PowerOff's result.
    void SetPowerOffHook(std::function<int()> hook);
}
