/*
 * Serves canned HTTP answers on a loopback port from one background thread, one connection at a
 * time. Run records each request and then asks the current handler for the answer; tests read the
 * record and swap the handler from their own thread, with m_mx guarding both.
 */
#include "testkit/StubHttpServer.h"

#include "testkit/QxTestKit.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

StubHttpServer::StubHttpServer(Handler handler) : m_handler(std::move(handler))
{
    m_fd = QxTest::ListenLoopback(&m_port, 16);
    // Started last, once the socket is listening; if listening failed there is no thread, and the
    // destructor skips both steps.
    if (m_fd >= 0)
        m_thread = std::thread([this] { Run(); });
}

StubHttpServer::~StubHttpServer()
{
    m_stop = true;
    // Joined before the socket closes, because Run still polls m_fd until it sees m_stop.
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        close(m_fd);
}

std::vector<std::string> StubHttpServer::Requests()
{
    std::lock_guard lk(m_mx);
    return m_requests;
}

size_t StubHttpServer::Count(const std::string &text)
{
    size_t n = 0;
    // Searches the request line alone and counts requests, not occurrences; a match in a header or
    // body does not count.
    for (const std::string &r : Requests())
        n += r.substr(0, r.find("\r\n")).find(text) != std::string::npos;
    return n;
}

void StubHttpServer::SetHandler(Handler handler)
{
    std::lock_guard lk(m_mx);
    m_handler = std::move(handler);
}

std::string StubHttpServer::Ok(const std::string &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

void StubHttpServer::Run()
{
    while (!m_stop)
    {
        pollfd p{m_fd, POLLIN, 0};
        // The short timeout lets the loop notice m_stop when no client connects.
        if (poll(&p, 1, 20) <= 0)
            continue;
        const int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        std::string req;
        char buf[4096];
        // Reading stops at the blank line after the headers, so a body that arrives later is not
        // waited for.
        while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536)
        {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 5000) <= 0)
                break;
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            req.append(buf, size_t(n));
        }
        Handler h;
        {
            std::lock_guard lk(m_mx);
            m_requests.push_back(req);
            // Copied so that it runs outside the lock: a handler may call Requests or SetHandler
            // without deadlock.
            h = m_handler;
        }
        const std::string answer = h ? h(req) : std::string();
        send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
        shutdown(c, SHUT_WR);
        close(c);
    }
}
