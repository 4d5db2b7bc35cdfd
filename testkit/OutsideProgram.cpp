/*
 * Runs child programs for tests: it spawns them, optionally reads a port from their standard
 * output, and collects their exit codes. Start first stops any earlier child, records what Restart
 * needs, spawns the program and hands the pipe to AwaitReady when a port is expected. The shared
 * state is m_pid: it is above zero while a child is still to be reaped and goes back to -1 once
 * that is done, which makes Stop, Wait and Running harmless to repeat. ProgramSet keeps several
 * such objects and finds them by pid.
 */
#include "testkit/OutsideProgram.h"

#include "testkit/QxTestKit.h"
#include "testkit/QxTiedSpawn.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace QxTest
{
    namespace
    {
        // Closes its descriptor on scope exit, so each early return in Start releases both pipe
        // ends. -1 means nothing is held.
        struct Fd
        {
            int fd = -1;
            ~Fd() { Close(); }
            void Close()
            {
                if (fd >= 0)
                    ::close(fd);
                fd = -1;
            }
        };
    }

    OutsideProgram::~OutsideProgram() { Stop(); }

    int OutsideProgram::Start(const std::string &program, const std::vector<std::string> &args, const Options &opt)
    {
        // Must come before m_pid is overwritten, or the earlier child could no longer be signalled
        // or reaped. It gets the default grace period.
        Stop();
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        m_program = program;
        m_args = args;
        m_opt = opt;
        m_port = 0;
        m_failure.clear();

        Fd out[2];
        if (opt.awaitReady)
        {
            // Close-on-exec keeps the pipe out of other programs started meanwhile. A stray copy
            // of the write end would hold back the end of file that AwaitReady relies on.
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) != 0)
                return Fail(kNoStart, std::string("no pipe: ") + std::strerror(errno));
            out[0].fd = fds[0];
            out[1].fd = fds[1];
        }
        TiedIo io;
        // Still -1 without awaitReady, and the program then writes to this process's standard
        // output.
        io.stdoutFd = out[1].fd;
        io.stderrFile = opt.stderrFile;
        io.keepFds = opt.keepFds;
        int err = 0;
        m_pid = SpawnTied(program, all, EnvironmentWith(opt.env), io, &err);
        if (m_pid < 0)
        {
            m_pid = -1;
            return Fail(kNoStart, err == EBADF ? std::string("a descriptor to keep is not open or is a standard one")
                                               : std::string("cannot start: ") + std::strerror(err));
        }
        if (!opt.awaitReady)
            return 0;
        out[1].Close(); // the program holds the only write end, so its end shows as end of file
        const int r = AwaitReady(out[0].fd, opt.readyTimeoutMs);
        // Kills a child that is late, printed a bad line or only closed its output. If AwaitReady
        // already reaped it, m_pid is -1 and this does nothing; m_failure survives either way.
        if (r < 0)
            Stop(0);
        return r;
    }

    int OutsideProgram::Start(const std::string &program, const std::vector<std::string> &args)
    {
        return Start(program, args, Options());
    }

    int OutsideProgram::Restart()
    {
        // Copies, because Start assigns to the very members these values come from.
        const std::string program = m_program;
        const std::vector<std::string> args = m_args;
        const Options opt = m_opt;
        return Start(program, args, opt);
    }

    int OutsideProgram::AwaitReady(int fd, int timeoutMs)
    {
        // One fixed deadline on the steady clock covers the whole wait, so neither steady output
        // nor interrupted calls extend it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string text; // what came before the READY line
        size_t lineStart = 0;
        for (;;)
        {
            // Only finished lines are examined. If "READY 80" arrives first and "80\n" later, the
            // first part stays in text until its newline comes, and the port is read as 8080.
            for (size_t nl; (nl = text.find('\n', lineStart)) != std::string::npos; lineStart = nl + 1)
            {
                std::string line = text.substr(lineStart, nl - lineStart);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (line != "READY" && line.compare(0, 6, "READY ") != 0)
                    continue;
                // Skips "READY ", six characters. A bare "READY" has only five, so the minimum
                // leaves digits at the terminating zero, strtol converts nothing and the result is
                // kBadReady.
                const char *digits = line.c_str() + std::min<size_t>(line.size(), 6);
                char *stop = nullptr;
                const long port = std::strtol(digits, &stop, 10);
                if (stop == digits || *stop != '\0' || port <= 0 || port > 65535)
                    return Fail(kBadReady, "a bad READY line: \"" + line + "\"");
                m_port = int(port);
                return m_port;
            }
            // Keep the tail of a chatty program's output for the failure text.
            if (lineStart > 4096)
            {
                // Drops only lines already examined; an unfinished one moves to the front, hence
                // the reset of lineStart.
                text.erase(0, lineStart);
                lineStart = 0;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            pollfd p{fd, POLLIN, 0};
            // Once the deadline has passed, poll is skipped and n is 0, which takes the time-out
            // path below.
            const int n = left > 0 ? ::poll(&p, 1, int(left)) : 0;
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return Fail(kTimedOut, "no READY line within " + std::to_string(timeoutMs) + " ms; it printed: " + text);
            char buf[512];
            const ssize_t got = ::read(fd, buf, sizeof buf);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
            {
                const auto rest =
                    std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
                bool timedOut = false;
                // End of file may come slightly before the exit, so the time left is spent waiting
                // for the exit code. If the program lives on, m_pid is kept for Start to kill it.
                const int code = WaitExit(m_pid, int(std::max<long long>(rest, 0)), &timedOut);
                if (!timedOut)
                    m_pid = -1;
                return Fail(kEnded, (timedOut ? std::string("closed its output")
                                              : "ended with exit code " + std::to_string(code)) +
                                        " before READY; it printed: " + text);
            }
            text.append(buf, size_t(got));
        }
    }

    int OutsideProgram::Fail(int code, const std::string &why)
    {
        m_failure = m_program + ": " + why;
        return code;
    }

    bool OutsideProgram::Running()
    {
        if (m_pid <= 0)
            return false;
        bool timedOut = false;
        // A zero time-out only asks: timing out means still running. The exit code of an ended
        // program is dropped here, so a later Wait or Stop returns 0.
        WaitExit(m_pid, 0, &timedOut);
        if (timedOut)
            return true;
        m_pid = -1;
        return false;
    }

    int OutsideProgram::Wait(int timeoutMs)
    {
        if (m_pid <= 0)
            return 0;
        bool timedOut = false;
        const int code = WaitExit(m_pid, timeoutMs, &timedOut);
        if (timedOut)
        {
            Stop(0);
            return -1;
        }
        m_pid = -1;
        return code;
    }

    int OutsideProgram::Stop(int graceMs)
    {
        if (m_pid <= 0)
            return 0;
        // Starts as true so that a grace of 0, or a SIGTERM that could not be sent, goes straight
        // to SIGKILL.
        bool timedOut = true;
        int code = -1;
        if (graceMs > 0 && ::kill(m_pid, SIGTERM) == 0)
            code = WaitExit(m_pid, graceMs, &timedOut);
        if (timedOut)
        {
            ::kill(m_pid, SIGKILL);
            int st = 0;
            pid_t r;
            while ((r = ::waitpid(m_pid, &st, 0)) < 0 && errno == EINTR)
            {
            }
            // A child ended by SIGKILL (9) gives 128 + 9 = 137, as a shell reports it.
            code = r != m_pid ? -1 : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        }
        // The pid may be reused once reaped, so it must not be signalled again.
        m_pid = -1;
        return code;
    }

    ProgramSet::~ProgramSet() { StopAll(); }

    void ProgramSet::StopAll()
    {
        for (auto &p : m_programs)
            p->Stop(0);
        m_programs.clear();
    }

    pid_t ProgramSet::Start(const std::string &name, const std::vector<std::string> &args)
    {
        OutsideProgram::Options opt;
        opt.env = {"QX_DEBUG=1"};
        opt.stderrFile = m_stderrFile;
        auto prog = std::make_unique<OutsideProgram>();
        // On failure the local object is destroyed and the set stays unchanged.
        if (prog->Start(BesideTest(name), args, opt) < 0)
            return -1;
        const pid_t pid = prog->Pid();
        m_programs.push_back(std::move(prog));
        return pid;
    }

    int ProgramSet::Wait(pid_t pid, int timeoutMs)
    {
        auto it = std::find_if(m_programs.begin(), m_programs.end(), [&](const auto &p) { return p->Pid() == pid; });
        if (it == m_programs.end())
            return -1;
        const int code = (*it)->Wait(timeoutMs);
        // The entry goes even after a time-out, so a second Wait for the same pid returns -1.
        m_programs.erase(it);
        return code;
    }
}
