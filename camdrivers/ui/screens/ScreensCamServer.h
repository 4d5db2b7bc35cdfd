/*
 * Serves canned HTTP answers from a thread of its own, one connection at a time. The constructor
 * opens the listening socket and starts Serve, which reads a request, looks up its path, answers
 * and closes the connection. Port gives the number to connect to, or 0 when the set-up failed. The
 * destructor wakes the thread and waits for it before the socket is closed.
 */
#pragma once

// A camera for the screens program: answers every HTTP request on 127.0.0.1 with the body
// given for its path (the empty body for any other), so that drivers can detect a camera
// without a network. Requests are read up to the end of their head and their body.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace CamScreens
{
    class FixtureServer
    {
    public:
        // Path (with its query, no leading '/') to the answer body.
        explicit FixtureServer(std::map<std::string, std::string> vl_answers) : m_answers(std::move(vl_answers))
        {
            m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // The port is left at 0, so the system picks a free one; getsockname then reads back
            // which.
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof a;
            // On failure no thread is started and the port stays 0; the destructor still closes a
            // socket that was opened.
            if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(m_fd, 8) != 0 ||
                getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
                return;
            m_port = ntohs(a.sin_port);
            m_thread = std::thread([this]() { Serve(); });
        }
        ~FixtureServer()
        {
            m_stop = true;
            // Makes a blocked accept4 return with an error, so the join below can finish. The
            // descriptor is closed only after the join, as the thread uses it until then.
            if (m_fd >= 0)
                shutdown(m_fd, SHUT_RDWR);
            if (m_thread.joinable())
                m_thread.join();
            if (m_fd >= 0)
                close(m_fd);
        }
        int Port() const { return m_port; }

    private:
        void Serve()
        {
            while (!m_stop)
            {
                const int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                    return;
                // A silent client holds the thread for at most two seconds per read; after that
                // the request is answered with what has arrived.
                timeval tv{2, 0};
                setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                std::string req;
                char buf[4096];
                // Total request length, unknown until the blank line after the head is found. With
                // that line at offset 100 and a body of 20 bytes it becomes 124.
                size_t need = std::string::npos;
                while (need == std::string::npos || req.size() < need)
                {
                    const ssize_t n = recv(c, buf, sizeof buf, 0);
                    if (n <= 0)
                        break;
                    req.append(buf, size_t(n));
                    const size_t head = req.find("\r\n\r\n");
                    if (head != std::string::npos && need == std::string::npos)
                    {
                        size_t body = 0;
                        const size_t cl = req.find("Content-Length:");
                        // A match beyond the head belongs to the body and is ignored. The 15 skips
                        // the header name and its colon.
                        if (cl != std::string::npos && cl < head)
                            body = std::strtoul(req.c_str() + cl + 15, nullptr, 10);
                        need = head + 4 + body;
                    }
                }
                std::string path;
                const size_t sp = req.find(' ');
                if (sp != std::string::npos)
                    path = req.substr(sp + 2, req.find(' ', sp + 1) - sp - 2);
                auto it = m_answers.find(path);
                // This path needs a second key, because the stream number may be in the request
                // body. The search covers the whole request, and the key is the path followed by "
                // 1" or " 0".
                if (it == m_answers.end() && path.rfind("cgi-bin/realstream.cgi", 0) == 0)
                    it = m_answers.find(path + (req.find("stream=1") != std::string::npos ? " 1" : " 0"));
                const std::string body = it == m_answers.end() ? std::string() : it->second;
                const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
                // With MSG_NOSIGNAL a client that has already gone causes an error return, not a
                // SIGPIPE that would end the program.
                send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
                close(c);
            }
        }

        // Read by the serving thread without a lock, which works because it is not changed after
        // construction.
        std::map<std::string, std::string> m_answers;
        int m_fd = -1;
        int m_port = 0;
        // Atomic because the destructor sets it while the serving thread reads it.
        std::atomic<bool> m_stop{false};
        std::thread m_thread;
    };
}
