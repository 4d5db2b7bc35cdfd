#pragma once

#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// A pipe whose write end a spawned child inherits (by number on its command line), so the
// test can await "ready" instead of sleeping.
class ReadyPipe
{
public:
    ReadyPipe()
    {
        if (pipe(m_fd) != 0)
            m_fd[0] = m_fd[1] = -1;
        else
            fcntl(m_fd[0], F_SETFD, FD_CLOEXEC);
    }
    ~ReadyPipe()
    {
        CloseWrite();
        if (m_fd[0] >= 0)
            close(m_fd[0]);
    }
    ReadyPipe(const ReadyPipe &) = delete;
    ReadyPipe &operator=(const ReadyPipe &) = delete;

    std::string WriteFdArg() const { return std::to_string(m_fd[1]); }
    void CloseWrite()
    {
        if (m_fd[1] >= 0)
            close(m_fd[1]);
        m_fd[1] = -1;
    }
    // One byte from the child; false on time-out or when the child ended without writing.
    bool Wait(int timeoutMs)
    {
        pollfd p{m_fd[0], POLLIN, 0};
        char c;
        return poll(&p, 1, timeoutMs) == 1 && read(m_fd[0], &c, 1) == 1;
    }

    // Child side: signal the parent through the inherited descriptor.
    static void Signal(const std::string &fdArg)
    {
        int fd = std::stoi(fdArg);
        [[maybe_unused]] ssize_t n = write(fd, "1", 1);
        close(fd);
    }

private:
    int m_fd[2] = {-1, -1};
};
