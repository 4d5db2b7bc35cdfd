/*
 * A single thread accepts one client, cuts its byte stream into requests at the blank lines and
 * answers them in turn from the script. Requests past the end of the script are counted but get no
 * answer. The raw bytes go under a lock to m_received, where the test's thread reads them.
 */
#include "outside/Kvl_RtspClient/tests/ScriptedRtspServer.h"

#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The socket listens before the thread starts, so a client may connect as soon as the constructor
// returns.
ScriptedRtspServer::ScriptedRtspServer(std::vector<std::string> replies) : m_replies(std::move(replies))
{
    m_listen = QxTest::ListenLoopback(&m_port, 4);
    EXPECT_GE(m_listen, 0) << "listen failed";
    m_thread = std::thread([this] { Serve(); });
}

// Joining first keeps the listening socket open for as long as Serve may poll it.
ScriptedRtspServer::~ScriptedRtspServer()
{
    m_stop = true;
    m_thread.join();
    ::close(m_listen);
}

// False on a stop, a timeout or a poll error, so callers loop and look at m_stop again.
bool ScriptedRtspServer::Readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return !m_stop && ::poll(&p, 1, 50) > 0;
}

void ScriptedRtspServer::Serve()
{
    int fd = -1;
    while (!m_stop && fd < 0)
        if (Readable(m_listen))
            fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    std::string rx;
    while (!m_stop && fd >= 0)
    {
        if (!Readable(fd))
            continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        rx.append(buf, size_t(n));
        {
            std::lock_guard<std::mutex> l(m_mx);
            m_received.append(buf, size_t(n));
        }
        for (size_t end; (end = rx.find("\r\n\r\n")) != std::string::npos;)
        {
            const std::string head = rx.substr(0, end);
            rx.erase(0, end + 4);
            const size_t c = head.find("CSeq: ");
            // When CSeq is the last header no '\r' follows it, as head ends before the blank line;
            // the length is then huge and substr cuts it at the end of head.
            const std::string cseq = c == std::string::npos ? "0" : head.substr(c + 6, head.find('\r', c) - c - 6);
            if (size_t(m_requests) < m_replies.size())
            {
                std::string reply = m_replies[size_t(m_requests)];
                for (size_t p; (p = reply.find("{cseq}")) != std::string::npos;)
                    reply.replace(p, 6, cseq);
                ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            // Raised after the reply is sent, so a client can hold the reply a moment before
            // Requests() shows it.
            ++m_requests;
        }
    }
    if (fd >= 0)
        ::close(fd);
}
