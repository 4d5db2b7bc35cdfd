#pragma once

// Child processes of the benchmark programs: start, CPU time, stop; loopback ports.

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace BenchProc
{
    inline std::string ReadText(const std::string &path)
    {
        std::ifstream f(path);
        return std::string((std::istreambuf_iterator<char>(f)), {});
    }

    // User and system time of another process, from /proc; with reaped, also that of its
    // children it has waited for (and theirs).
    inline double CpuSeconds(pid_t pid, bool reaped = false)
    {
        std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(f)), {});
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            return 0;
        std::vector<std::string> fields;
        for (size_t p = close + 2; p < stat.size();)
        {
            const size_t e = stat.find(' ', p);
            fields.push_back(stat.substr(p, e - p));
            if (e == std::string::npos)
                break;
            p = e + 1;
        }
        if (fields.size() < 13)
            return 0;
        unsigned long long ticks = std::stoull(fields[11]) + std::stoull(fields[12]);
        if (reaped && fields.size() >= 15)
            ticks += std::stoull(fields[13]) + std::stoull(fields[14]);
        return double(ticks) / double(sysconf(_SC_CLK_TCK));
    }

    // A process and all its descendants alive now.
    inline std::vector<int> Tree(pid_t root)
    {
        std::vector<std::pair<int, int>> parent; // pid, ppid
        if (DIR *d = opendir("/proc"))
        {
            while (dirent *e = readdir(d))
            {
                const int pid = std::atoi(e->d_name);
                if (pid <= 0)
                    continue;
                const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
                const size_t close = stat.rfind(')');
                if (close != std::string::npos && close + 4 < stat.size())
                    parent.push_back({pid, std::atoi(stat.c_str() + close + 4)});
            }
            closedir(d);
        }
        std::vector<int> out;
        if (root <= 0)
            return out;
        out.push_back(int(root));
        for (size_t i = 0; i < out.size(); ++i)
            for (const auto &[pid, pp] : parent)
                if (pp == out[i])
                    out.push_back(pid);
        return out;
    }

    // User and system time of this process (RUSAGE_SELF) or thread (RUSAGE_THREAD).
    inline double OwnCpuSeconds(int who = RUSAGE_SELF)
    {
        rusage ru{};
        getrusage(who, &ru);
        return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    }

    // The folder this program runs from.
    inline std::string BinDir()
    {
        char buf[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
        const std::string self(buf, n > 0 ? size_t(n) : 0);
        return self.substr(0, self.rfind('/'));
    }

    // Where a child's standard stream goes: left as it is (the default), onto a descriptor of
    // ours, or to a file opened for the child.
    struct Stream
    {
        int fd = -1;
        std::string path;
        int flags = O_WRONLY;
    };
    inline Stream Fd(int fd) { return {fd, {}, 0}; }
    inline Stream File(const std::string &path, int flags = O_WRONLY | O_CREAT | O_TRUNC) { return {-1, path, flags}; }
    inline Stream Null(int flags = O_WRONLY) { return {-1, "/dev/null", flags}; }
    struct Streams
    {
        Stream in, out, err;
    };

    // Starts a program (searched on PATH) with its streams as given; its pid, or -1.
    inline pid_t Start(std::vector<std::string> args, const Streams &s)
    {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        const Stream *all[3] = {&s.in, &s.out, &s.err};
        for (int i = 0; i < 3; ++i)
        {
            if (all[i]->fd >= 0)
                posix_spawn_file_actions_adddup2(&fa, all[i]->fd, i);
            else if (!all[i]->path.empty())
                posix_spawn_file_actions_addopen(&fa, i, all[i]->path.c_str(), all[i]->flags, 0600);
        }
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        return pid;
    }

    // Starts a program; with out its standard output comes back through that descriptor,
    // with quiet its output (and, unless keepErrors, its errors) goes to /dev/null.
    inline pid_t Spawn(std::vector<std::string> args, int *out, bool quiet, bool keepErrors = false)
    {
        int fds[2] = {-1, -1};
        if (out && pipe2(fds, O_CLOEXEC) != 0)
            return -1;
        Streams s;
        if (out)
            s.out = Fd(fds[1]);
        else if (quiet)
        {
            s.out = Null();
            if (!keepErrors)
                s.err = Null();
        }
        const pid_t pid = Start(std::move(args), s);
        if (out)
        {
            close(fds[1]);
            *out = fds[0];
        }
        return pid;
    }

    // The port of a "READY <port>" line on the descriptor; 0 when none came.
    inline int AwaitReady(int fd, int waitMs = 10000)
    {
        std::string out;
        char buf[128];
        pollfd p{fd, POLLIN, 0};
        while (out.find('\n') == std::string::npos && poll(&p, 1, waitMs) > 0)
        {
            const ssize_t n = read(fd, buf, sizeof(buf));
            if (n <= 0)
                break;
            out.append(buf, size_t(n));
        }
        close(fd);
        return out.rfind("READY ", 0) == 0 ? std::atoi(out.c_str() + 6) : 0;
    }

    // Starts a program whose first line of output is "READY <port>": its pid, and the port in
    // *port (0 when no such line came within waitMs). Its input and errors go as s says.
    inline pid_t SpawnReady(std::vector<std::string> args, int *port, int waitMs = 10000, Streams s = {})
    {
        *port = 0;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return -1;
        s.out = Fd(fds[1]);
        const pid_t pid = Start(std::move(args), s);
        close(fds[1]);
        if (pid > 0)
            *port = AwaitReady(fds[0], waitMs);
        else
            close(fds[0]);
        return pid;
    }

    // Sends sig and waits up to waitMs for the end, then kills; the exit status as Wait gives it.
    inline int Stop(pid_t pid, int sig = SIGTERM, int waitMs = 3000)
    {
        if (pid <= 0)
            return -1;
        kill(pid, sig);
        int status = 0;
        for (int t = 0; t < waitMs; t += 20)
        {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return 128 + SIGKILL;
    }

    // Waits for the end: the exit status, or 128 + the signal that ended it; -1 when there
    // is nothing to wait for.
    inline int Wait(pid_t pid)
    {
        int status = 0;
        pid_t r;
        while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR)
        {
        }
        if (pid <= 0 || r != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Runs a program to its end; true when it exited with 0.
    inline bool Run(std::vector<std::string> args, const Streams &s = {})
    {
        const pid_t pid = Start(std::move(args), s);
        return pid > 0 && Wait(pid) == 0;
    }

    inline bool Alive(pid_t pid) { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

    // A loopback port that was free a moment ago.
    inline int FreePort()
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        int port = 0;
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        if (fd >= 0)
            close(fd);
        return port;
    }

    // A connected socket to the loopback port; -1 when nothing accepts there.
    inline int Connect(int port)
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0)
        {
            close(fd);
            return -1;
        }
        return fd;
    }

    inline bool Accepts(int port)
    {
        const int fd = Connect(port);
        if (fd >= 0)
            close(fd);
        return fd >= 0;
    }

    // Waits up to 10 s for the loopback port to accept.
    inline bool AwaitPort(int port)
    {
        for (int i = 0; i < 200; ++i)
        {
            if (Accepts(port))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
}
