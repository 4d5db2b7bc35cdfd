#pragma once

#include <atomic>
#include <string>
#include <vector>

// Runs an outside tool and collects what it writes, in place of CreateProcess with a
// redirected output pipe. The tool gets no shell: the arguments go to it as they stand.
namespace QxRunCapture
{
    // Results besides the tool's own exit code (0..255).
    constexpr int vs_nFailStart = -1; // the tool could not be started
    constexpr int vs_nTimedOut = -2;  // it ran past the time-out and was killed
    constexpr int vs_nSignalled = -3; // it ended on a signal
    constexpr int vs_nCancelled = -4; // *cancel was set; the tool was killed

    // Starts path with args (args[0] is the first argument, not the program name), stdin
    // from /dev/null and stderr dropped, and reads its standard output into out, keeping at
    // most maxBytes (the rest is read and dropped, so the tool never blocks on a full pipe).
    // Waits at most timeoutMs in all; a tool still running then is killed and reaped. A
    // cancel flag, when given, is looked at every 50 ms and ends the wait the same way.
    int Run(const std::string &path, const std::vector<std::string> &args, int timeoutMs, size_t maxBytes,
            std::string &out, const std::atomic<bool> *cancel = nullptr);
}
