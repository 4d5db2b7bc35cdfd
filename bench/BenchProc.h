#pragma once

// Child processes of the benchmark programs: start, CPU time, stop.

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace BenchProc
{
    // User and system time of another process, from /proc.
    inline double CpuSeconds(pid_t pid)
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
        return double(std::stoull(fields[11]) + std::stoull(fields[12])) / double(sysconf(_SC_CLK_TCK));
    }

    inline std::string BinDir()
    {
        char buf[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
        const std::string self(buf, n > 0 ? size_t(n) : 0);
        return self.substr(0, self.rfind('/'));
    }

    // Starts a program; with out its standard output comes back through that descriptor,
    // with quiet its output goes to /dev/null.
    inline pid_t Spawn(std::vector<std::string> args, int *out, bool quiet)
    {
        int fds[2] = {-1, -1};
        if (out && pipe2(fds, O_CLOEXEC) != 0)
            return -1;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (out)
            posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        else if (quiet)
        {
            posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        }
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        if (out)
        {
            close(fds[1]);
            *out = fds[0];
        }
        return pid;
    }

    // The port of a "READY <port>" line on the descriptor; 0 when none came.
    inline int AwaitReady(int fd)
    {
        std::string out;
        char buf[128];
        pollfd p{fd, POLLIN, 0};
        while (out.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0)
        {
            const ssize_t n = read(fd, buf, sizeof(buf));
            if (n <= 0)
                break;
            out.append(buf, size_t(n));
        }
        close(fd);
        return out.rfind("READY ", 0) == 0 ? std::atoi(out.c_str() + 6) : 0;
    }

    inline void Stop(pid_t pid)
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 100; ++i)
        {
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    inline bool Alive(pid_t pid) { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
}
