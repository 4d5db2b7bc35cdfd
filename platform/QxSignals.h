#pragma once

// Process-wide controls of a running program: ending signals, crash handlers and the
// scheduling priority.
namespace QxSignals
{
    // SIGTERM, SIGINT and SIGHUP no longer end the process; each arrival queues its signal number
    // as one byte on a pipe, so that the program's event loop can end it as WM_CLOSE does.
    // Returns the pipe's read end (non-blocking, close-on-exec); -1 on failure. A second
    // call returns the same descriptor.
    int RouteTermSignals();
    // The next queued signal number from that read end; 0 when none is waiting.
    int TakeSignal(int fd);

    // Fault signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), std::terminate and a failed
    // allocation: one line "<name>: <what>, ending" on standard error by write(2), then
    // _exit(-1). Nothing else runs: no exit routine, no destructors, no locks. The name is
    // copied (at most 63 bytes).
    void InstallCrashHandlers(const char *name);

    // Sets the nice value of every thread of the process (threads made later inherit it);
    // 0 on success, else the errno of the refusal.
    int SetNice(int nice);
}
