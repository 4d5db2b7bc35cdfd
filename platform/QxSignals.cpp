/*
 * Turns ending signals into bytes on a pipe, ends the process with one line of text on a fatal
 * fault, and sets the nice value of the threads. The handlers can interrupt the program at any
 * point, so they use only globals filled by the set-up calls. An ending signal travels from the
 * handler's write to the read in TakeSignal; faults, std::terminate and failed allocations meet in
 * Die, which does not return.
 */
#include "platform/QxSignals.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
    int g_termPipe[2] = {-1, -1};
    // Guards the set-up only. The handler reads the pipe without it, as locking inside a signal
    // handler could deadlock.
    std::mutex g_termLock;

    char g_crashName[64];
    size_t g_crashNameLen = 0;
    // Room for the handler when the fault is a stack overflow of the main thread.
    alignas(16) char g_altStack[64 * 1024];

    void OnTermSignal(int sig)
    {
        // write may change errno while the interrupted code is about to read it.
        const int saved = errno;
        const char byte = char(sig);
        // A full pipe already holds an ending request; losing this one changes nothing.
        [[maybe_unused]] ssize_t n = write(g_termPipe[1], &byte, 1);
        errno = saved;
    }

    void Put(const char *text, size_t len)
    {
        while (len > 0)
        {
            ssize_t n = write(STDERR_FILENO, text, len);
            if (n <= 0)
            {
                if (n < 0 && errno == EINTR)
                    continue;
                return;
            }
            text += n;
            len -= size_t(n);
        }
    }

    // Async-signal-safe: one line assembled on the stack, one write, _exit.
    [[noreturn]] void Die(const char *what)
    {
        char line[160];
        size_t n = 0;
        // Cuts text that does not fit. The longest line here is 63 + 2 + 20 + 9 = 94 bytes, within
        // the 159 allowed.
        auto add = [&](const char *s, size_t len) {
            for (size_t i = 0; i < len && n < sizeof line - 1; ++i)
                line[n++] = s[i];
        };
        add(g_crashName, g_crashNameLen);
        add(": ", 2);
        add(what, strlen(what));
        add(", ending\n", 9);
        Put(line, n);
        // The parent sees exit status 255, the low eight bits of -1.
        _exit(-1);
    }

    const char *SignalText(int sig)
    {
        switch (sig)
        {
        case SIGSEGV: return "fault signal SIGSEGV";
        case SIGBUS: return "fault signal SIGBUS";
        case SIGFPE: return "fault signal SIGFPE";
        case SIGILL: return "fault signal SIGILL";
        case SIGABRT: return "fault signal SIGABRT";
        default: return "fault signal";
        }
    }

    void OnFault(int sig) { Die(SignalText(sig)); }
    void OnTerminate() { Die("terminate called"); }
    void OnNoMemory() { Die("allocation failure"); }
}

namespace QxSignals
{
    int RouteTermSignals()
    {
        std::lock_guard<std::mutex> lock(g_termLock);
        if (g_termPipe[0] >= 0)
            return g_termPipe[0];
        if (pipe2(g_termPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        {
            // Left at -1, so a later call tries again.
            g_termPipe[0] = g_termPipe[1] = -1;
            return -1;
        }
        // The handlers go in after the pipe exists, because OnTermSignal writes to it without a
        // check.
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = OnTermSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGHUP, &sa, nullptr);
        return g_termPipe[0];
    }

    int TakeSignal(int fd)
    {
        unsigned char byte = 0;
        for (;;)
        {
            ssize_t n = read(fd, &byte, 1);
            if (n == 1)
                return byte;
            if (n < 0 && errno == EINTR)
                continue;
            // An empty pipe, a closed write end and other read errors all give 0, which is no
            // signal number.
            return 0;
        }
    }

    void InstallCrashHandlers(const char *name)
    {
        g_crashNameLen = 0;
        // No terminator is needed, since Die adds the name by its length.
        for (; name && name[g_crashNameLen] && g_crashNameLen < sizeof g_crashName - 1; ++g_crashNameLen)
            g_crashName[g_crashNameLen] = name[g_crashNameLen];

        // sigaltstack holds for the calling thread alone, so the main thread has to make this call
        // for its own overflow to be reported.
        stack_t ss;
        std::memset(&ss, 0, sizeof ss);
        ss.ss_sp = g_altStack;
        ss.ss_size = sizeof g_altStack;
        sigaltstack(&ss, nullptr);

        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = OnFault;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_ONSTACK;
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
            sigaction(sig, &sa, nullptr);
        std::set_terminate(OnTerminate);
        std::set_new_handler(OnNoMemory);
    }

    // Linux keeps the nice value per thread: every running thread gets it, and threads
    // made later inherit it from their creator.
    int SetNice(int nice)
    {
        // Id 0 is the calling thread; a refusal here returns before another thread is changed.
        if (setpriority(PRIO_PROCESS, 0, nice) != 0)
            return errno ? errno : EPERM;
        if (DIR *d = opendir("/proc/self/task"))
        {
            while (struct dirent *e = readdir(d))
            {
                char *end = nullptr;
                long tid = strtol(e->d_name, &end, 10);
                // Skips "." and "..", where strtol stops at the first character and *end is a dot.
                if (end && !*end && tid > 0)
                    setpriority(PRIO_PROCESS, id_t(tid), nice);
            }
            closedir(d);
        }
        return 0;
    }
}
