#pragma once

#include "platform/QxPipeSocket.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace QxTest
{
    // A named pipe of the instance whose socket listens but takes no connection: its queue is
    // full, so a client's blocking connect waits until Close (a service that is there but
    // stuck). Made before the client, it holds the client's connect for as long as the test
    // likes.
    class StuckPipe
    {
    public:
        explicit StuckPipe(const QString &name) : m_path(QxPipe::SocketPath(name))
        {
            sockaddr_un addr = Address();
            m_listen = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
                ::listen(m_listen, 0) != 0)
            {
                Close();
                return;
            }
            // one waiting connection fills a queue of length 0
            m_filler = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(m_filler, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        }
        ~StuckPipe() { Close(); }
        StuckPipe(const StuckPipe &) = delete;
        StuckPipe &operator=(const StuckPipe &) = delete;

        // True while a further connection would have to wait.
        bool Full() const
        {
            if (m_listen < 0)
                return false;
            sockaddr_un addr = Address();
            const int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            const bool full = ::connect(probe, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 && errno == EAGAIN;
            ::close(probe);
            return full;
        }
        // Lets every waiting connect go (refused) and removes the socket file.
        void Close()
        {
            for (int *fd : {&m_filler, &m_listen})
                if (*fd >= 0)
                {
                    ::close(*fd);
                    *fd = -1;
                }
            if (!m_path.empty())
                ::unlink(m_path.c_str());
            m_path.clear();
        }

    private:
        sockaddr_un Address() const
        {
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::memcpy(addr.sun_path, m_path.c_str(), std::min(m_path.size(), sizeof addr.sun_path - 1));
            return addr;
        }

        std::string m_path;
        int m_listen = -1;
        int m_filler = -1;
    };
}
