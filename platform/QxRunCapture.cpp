/*
 * Spawns a tool with its standard output on a pipe, then waits in two stages under one deadline:
 * first it drains the pipe until the output closes, then it polls for the exit. Whichever stage
 * meets the deadline or the cancel flag kills and reaps the child, so no zombie stays behind.
 */
#include "platform/QxRunCapture.h"

#include <algorithm>
#include <chrono>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{
    int ExitResult(int status)
    {
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        return QxRunCapture::vs_nSignalled;
    }

    // Reaps the child, killing it first when it still runs.
    int Reap(pid_t pid, bool kill)
    {
        // The signal goes out before the blocking wait below, which could otherwise last as long
        // as the tool runs.
        if (kill)
            ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        return status;
    }
}

namespace QxRunCapture
{
    int Run(const std::string &path, const std::vector<std::string> &args, int timeoutMs, size_t maxBytes,
            std::string &out, const std::atomic<bool> *cancel)
    {
        out.clear();
        int fd[2];
        if (::pipe2(fd, O_CLOEXEC) != 0)
            return vs_nFailStart;

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        // The copy made on descriptor 1 does not carry close-on-exec, so it survives into the tool
        // while both original pipe ends close there.
        posix_spawn_file_actions_adddup2(&fa, fd[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);

        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(path.c_str()));
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);

        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ);
        // The parent's write end has to go as well: while it stayed open, read would never report
        // the end of the output.
        posix_spawn_file_actions_destroy(&fa);
        ::close(fd[1]);
        if (rc != 0)
        {
            ::close(fd[0]);
            return vs_nFailStart;
        }

        // Both stages share this deadline: with 200 ms given and output closed after 150, 50
        // remain for the exit.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        constexpr long kSliceMs = 50;
        auto cancelled = [cancel] { return cancel && cancel->load(); };
        bool timedOut = false;
        char buf[4096];
        for (;;)
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0 || cancelled())
            {
                timedOut = true;
                break;
            }
            pollfd p{fd[0], POLLIN, 0};
            // With 20 ms left the poll lasts 20, not 50, so the last slice does not overrun the
            // deadline.
            const int n = ::poll(&p, 1, int(std::min<long>(left, kSliceMs)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                continue; // time-out is checked at the top
            // A hang-up without data also wakes the poll; read then returns 0 and ends the loop.
            const ssize_t got = ::read(fd[0], buf, sizeof buf);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break; // the tool closed its output
            // With maxBytes 5000, a first read of 4096 is kept whole and a second adds 904.
            if (out.size() < maxBytes)
                out.append(buf, std::min(size_t(got), maxBytes - out.size()));
        }
        ::close(fd[0]);
        if (timedOut)
        {
            Reap(pid, true);
            return cancelled() ? vs_nCancelled : vs_nTimedOut;
        }
        // The output is closed; the tool ends now or is made to within the time left.
        for (;;)
        {
            int status = 0;
            const pid_t w = ::waitpid(pid, &status, WNOHANG);
            if (w == pid)
                return ExitResult(status);
            // The child cannot be waited for, so its exit code is unknown.
            if (w < 0 && errno != EINTR)
                return vs_nSignalled;
            // Checked after waitpid, so a tool that has already ended still reports its own code
            // at the deadline.
            if (std::chrono::steady_clock::now() >= end || cancelled())
            {
                Reap(pid, true);
                return cancelled() ? vs_nCancelled : vs_nTimedOut;
            }
            ::usleep(2000);
        }
    }
}
