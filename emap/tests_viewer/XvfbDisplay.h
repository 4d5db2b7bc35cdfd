/*
 * Forks a child that becomes Xvfb and blocks until it reports its display number, handing the
 * caller ":N" and the child's pid, or -1 with the string untouched; stopping the server is left to
 * the caller.
 */
#pragma once

#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace EMapViewerMain
{
    // A private X server for the web engine; its display number comes back on a pipe.
    inline pid_t StartXvfb(std::string &vl_sDisplay)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return -1;
        const pid_t pid = fork();
        if (pid == 0)
        {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        // The parent drops its write end so that read meets end of file if the child dies early.
        close(fds[1]);
        std::string s;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            s += c;
        close(fds[0]);
        if (s.empty())
        {
            if (pid > 0)
                waitpid(pid, nullptr, 0);
            return -1;
        }
        vl_sDisplay = ":" + s;
        return pid;
    }
}

