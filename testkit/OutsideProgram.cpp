#include "testkit/OutsideProgram.h"

#include "testkit/QxTestKit.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace QxTest
{
    namespace
    {
        // This process's environment with the changes applied.
        std::vector<std::string> Environment(const std::vector<std::string> &changes)
        {
            std::vector<std::string> env;
            for (char **e = environ; *e; ++e)
                env.emplace_back(*e);
            for (const std::string &c : changes)
            {
                const std::string name = c.substr(0, c.find('='));
                std::erase_if(env, [&](const std::string &v) { return v.compare(0, name.size() + 1, name + "=") == 0; });
                if (c.find('=') != std::string::npos)
                    env.push_back(c);
            }
            return env;
        }

        std::vector<char *> Pointers(std::vector<std::string> &strings)
        {
            std::vector<char *> out;
            for (std::string &s : strings)
                out.push_back(s.data());
            out.push_back(nullptr);
            return out;
        }

        // Owns the spawn attributes and file actions for one start.
        struct SpawnSetup
        {
            posix_spawn_file_actions_t fa;
            posix_spawnattr_t attr;
            SpawnSetup()
            {
                posix_spawn_file_actions_init(&fa);
                posix_spawnattr_init(&attr);
                // Signals as a fresh program expects them, whatever the test blocks or ignores.
                sigset_t none, all;
                sigemptyset(&none);
                sigfillset(&all);
                posix_spawnattr_setsigmask(&attr, &none);
                posix_spawnattr_setsigdefault(&attr, &all);
                posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
            }
            ~SpawnSetup()
            {
                posix_spawn_file_actions_destroy(&fa);
                posix_spawnattr_destroy(&attr);
            }
            SpawnSetup(const SpawnSetup &) = delete;
            SpawnSetup &operator=(const SpawnSetup &) = delete;

            // Only 0, 1, 2 and the kept descriptors reach the program. dup2 onto itself
            // clears close-on-exec.
            bool Inherit(const std::vector<int> &keep)
            {
                int top = 2;
                for (int fd : keep)
                {
                    if (fd <= 2 || fcntl(fd, F_GETFD) < 0)
                        return false;
                    posix_spawn_file_actions_adddup2(&fa, fd, fd);
                    top = std::max(top, fd);
                }
                for (int fd = 3; fd < top; ++fd)
                    if (std::find(keep.begin(), keep.end(), fd) == keep.end() && fcntl(fd, F_GETFD) >= 0)
                        posix_spawn_file_actions_addclose(&fa, fd);
                posix_spawn_file_actions_addclosefrom_np(&fa, top + 1);
                return true;
            }
        };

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
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) != 0)
                return Fail(kNoStart, std::string("no pipe: ") + std::strerror(errno));
            out[0].fd = fds[0];
            out[1].fd = fds[1];
        }
        SpawnSetup setup;
        if (out[1].fd >= 0)
            posix_spawn_file_actions_adddup2(&setup.fa, out[1].fd, 1);
        if (!opt.stderrFile.empty())
            posix_spawn_file_actions_addopen(&setup.fa, 2, opt.stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (!setup.Inherit(opt.keepFds))
            return Fail(kNoStart, "a descriptor to keep is not open or is a standard one");
        std::vector<std::string> env = Environment(opt.env);
        std::vector<char *> argv = Pointers(all), envp = Pointers(env);
        const bool onPath = program.find('/') == std::string::npos;
        const int rc = onPath ? posix_spawnp(&m_pid, program.c_str(), &setup.fa, &setup.attr, argv.data(), envp.data())
                              : posix_spawn(&m_pid, program.c_str(), &setup.fa, &setup.attr, argv.data(), envp.data());
        if (rc != 0)
        {
            m_pid = -1;
            return Fail(kNoStart, std::string("cannot start: ") + std::strerror(rc));
        }
        if (!opt.awaitReady)
            return 0;
        out[1].Close(); // the program holds the only write end, so its end shows as end of file
        const int r = AwaitReady(out[0].fd, opt.readyTimeoutMs);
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
        const std::string program = m_program;
        const std::vector<std::string> args = m_args;
        const Options opt = m_opt;
        return Start(program, args, opt);
    }

    int OutsideProgram::AwaitReady(int fd, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string text; // what came before the READY line
        size_t lineStart = 0;
        for (;;)
        {
            for (size_t nl; (nl = text.find('\n', lineStart)) != std::string::npos; lineStart = nl + 1)
            {
                std::string line = text.substr(lineStart, nl - lineStart);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (line != "READY" && line.compare(0, 6, "READY ") != 0)
                    continue;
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
                text.erase(0, lineStart);
                lineStart = 0;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            pollfd p{fd, POLLIN, 0};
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
            code = r != m_pid ? -1 : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        }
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
        m_programs.erase(it);
        return code;
    }
}
