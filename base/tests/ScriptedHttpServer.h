/*
 * Plays a fixed list of connections, one after another, on a single thread: accept, read the
 * request, record it, wait for Release() if a gate is set, send the scripted chunks, close. The
 * test thread and the server thread share the recorded requests and the stop and release flags
 * under m_mx, and m_cv announces changes to them. Connections beyond the script are not accepted.
 */
#pragma once

// A scripted HTTP peer on the loopback address: it records each request it receives and
// answers with scripted chunks, so tests can assert the exact bytes on the wire.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A chunk with empty data and a pause is a plain delay between two others.
struct ScriptChunk
{
    std::string data;
    int pauseMsBefore = 0;
};

class ScriptServer
{
public:
    // What to do with one accepted connection: read the request, then answer.
    struct Conn
    {
        std::vector<ScriptChunk> answer;
        bool readBody = true;    // also read Content-Length bytes of body
        bool reset = false;      // end with RST instead of FIN
        // Connections are served in turn, so those scripted after this one are not accepted before
        // the test ends.
        bool keepOpen = false; // stay open until the test ends
        int readForMs = 0;       // instead of parsing, read everything for this long
        int splitEvery = 0;      // send each chunk in pieces of this size
    };

    explicit ScriptServer(std::vector<Conn> conns, bool v6 = false) : m_conns(std::move(conns))
    {
        // The address below leaves the port at 0, so the kernel picks a free one and getsockname
        // reads it back for Port().
        m_fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (v6)
        {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
            socklen_t l = sizeof a;
            getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &l);
            m_port = ntohs(a.sin6_port);
        }
        else
        {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
            socklen_t l = sizeof a;
            getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &l);
            m_port = ntohs(a.sin_port);
        }
        // Listening starts before the constructor returns, so a client may connect at once and
        // waits in the backlog until Run accepts it.
        listen(m_fd, 16);
        m_thread = std::thread([this] { Run(); });
    }

    ~ScriptServer()
    {
        {
            std::lock_guard lk(m_mx);
            m_stop = true;
        }
        m_cv.notify_all();
        // On Linux this makes a blocked accept fail, so Run returns and the join can finish. The
        // descriptor is closed only after the join, as the thread uses it until then.
        shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        close(m_fd);
    }

    int Port() const { return m_port; }

    // Waits until n requests were recorded; false after the time-out.
    bool WaitRequests(size_t n, int ms = 10000)
    {
        std::unique_lock lk(m_mx);
        return m_cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return m_requests.size() >= n; });
    }
    std::vector<std::string> Requests()
    {
        std::lock_guard lk(m_mx);
        return m_requests;
    }
    // Lets a connection that waits for Release() go on answering.
    void Release()
    {
        {
            std::lock_guard lk(m_mx);
            m_released = true;
        }
        m_cv.notify_all();
    }
    // Only whether it is set counts; the function is not called. Set it before a client connects,
    // because Run reads it without the mutex. One Release() opens the gate for later connections
    // too.
    std::function<bool()> gate; // when set, answers wait for Release()

private:
    // Returns what has arrived once the request is complete, the peer closes or nothing comes for
    // 5 seconds, so a partial request is recorded as well.
    static std::string ReadRequest(int c, bool readBody)
    {
        std::string req;
        char buf[4096];
        size_t bodyNeeded = std::string::npos;
        for (;;)
        {
            if (bodyNeeded != std::string::npos && req.size() >= bodyNeeded)
                break;
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0)
                break;
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            req.append(buf, size_t(n));
            const size_t end = req.find("\r\n\r\n");
            if (end != std::string::npos && bodyNeeded == std::string::npos)
            {
                size_t len = 0;
                const size_t cl = req.find("Content-Length: ");
                // The name with colon and space is 16 characters and must match in exactly this
                // case; a match past the header end is body text and does not count. With the
                // blank line at offset 60 and a length of 5, reading goes on to 60 + 4 + 5 = 69
                // bytes.
                if (readBody && cl != std::string::npos && cl < end)
                    len = std::stoul(req.substr(cl + 16));
                bodyNeeded = end + 4 + len;
            }
        }
        return req;
    }

    static std::string ReadFor(int c, int ms)
    {
        std::string got;
        char buf[4096];
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;)
        {
            // Computed anew each turn, so a peer that keeps sending cannot stretch the total: with
            // 200 ms, data at 150 ms leaves a wait of 50.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, int(left)) <= 0)
                break;
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.append(buf, size_t(n));
        }
        return got;
    }

    void Run()
    {
        for (auto &conn : m_conns)
        {
            const int c = accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            // Without this, Nagle's algorithm could merge small pieces that the script wants sent
            // apart.
            const int one = 1;
            setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::string req = conn.readForMs ? ReadFor(c, conn.readForMs) : ReadRequest(c, conn.readBody);
            {
                std::lock_guard lk(m_mx);
                // Recorded before the gate, so a test can wait for the request, act, and then call
                // Release().
                m_requests.push_back(req);
            }
            m_cv.notify_all();
            if (gate)
            {
                std::unique_lock lk(m_mx);
                m_cv.wait(lk, [&] { return m_released || m_stop; });
            }
            for (const auto &ch : conn.answer)
            {
                if (ch.pauseMsBefore)
                    std::this_thread::sleep_for(std::chrono::milliseconds(ch.pauseMsBefore));
                // With splitEvery 4, a chunk of 10 bytes goes out as 4, 4 and 2. Empty data gives
                // a step of 0, but the loop is then not entered.
                const size_t step = conn.splitEvery ? size_t(conn.splitEvery) : ch.data.size();
                for (size_t at = 0; at < ch.data.size(); at += step)
                {
                    send(c, ch.data.data() + at, std::min(step, ch.data.size() - at), MSG_NOSIGNAL);
                    if (conn.splitEvery)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            if (conn.keepOpen)
            {
                std::unique_lock lk(m_mx);
                m_cv.wait(lk, [&] { return m_stop; });
            }
            if (conn.reset)
            {
                // Linger switched on with a time of 0 makes close drop unsent data and send RST.
                linger lg{1, 0};
                setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
            }
            close(c);
        }
    }

    std::vector<Conn> m_conns;
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mx;
    std::condition_variable m_cv;
    std::vector<std::string> m_requests;
    bool m_stop = false;
    bool m_released = false;
};
