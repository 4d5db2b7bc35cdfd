#pragma once

// A loopback recorder for the live control's tests: it answers the login information, the
// settings export and import, and keeps the status push open with the text the test gives.
// Every request (head and body) is kept for the test to look at.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace FakeLiveRecorderKit
{
    class FakeLiveRecorder
    {
    public:
        struct Request
        {
            std::string head, body;
        };

        FakeLiveRecorder()
        {
            m_fd = socket(AF_INET, SOCK_STREAM, 0);
            int on = 1;
            setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
            listen(m_fd, 16);
            socklen_t len = sizeof a;
            getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
            m_port = ntohs(a.sin_port);
            m_thread = std::thread([this] { Run(); });
        }
        ~FakeLiveRecorder()
        {
            m_stop = true;
            m_thread.join();
            for (std::thread &t : m_conns)
                t.join();
            close(m_fd);
        }
        int Port() const { return m_port; }

        // What the recorder answers; each may change while it runs.
        void SetLogin(const std::string &vl_s) { std::lock_guard l(m_mx); m_login = vl_s; }
        void SetExport(const std::string &vl_s) { std::lock_guard l(m_mx); m_export = vl_s; }
        // Text pushed once on each new status connection.
        void SetStatus(const std::string &vl_s) { std::lock_guard l(m_mx); m_status = vl_s; }

        std::vector<Request> Requests()
        {
            std::lock_guard l(m_mx);
            return m_requests;
        }
        // Requests whose first line contains the text.
        std::vector<Request> Matching(const std::string &vl_s)
        {
            std::vector<Request> out;
            for (const Request &r : Requests())
                if (r.head.substr(0, r.head.find('\r')).find(vl_s) != std::string::npos)
                    out.push_back(r);
            return out;
        }

    private:
        void Run()
        {
            while (!m_stop)
            {
                pollfd p{m_fd, POLLIN, 0};
                if (poll(&p, 1, 50) <= 0)
                    continue;
                const int c = accept(m_fd, nullptr, nullptr);
                if (c >= 0)
                    m_conns.emplace_back([this, c] { Serve(c); });
            }
        }

        bool ReadSome(int c, std::string &vl_buf)
        {
            while (!m_stop)
            {
                pollfd p{c, POLLIN, 0};
                const int r = poll(&p, 1, 50);
                if (r == 0)
                    continue;
                char b[4096];
                const ssize_t n = r > 0 ? recv(c, b, sizeof b, 0) : -1;
                if (n <= 0)
                    return false;
                vl_buf.append(b, size_t(n));
                return true;
            }
            return false;
        }

        static void Send(int c, const std::string &vl_s)
        {
            size_t done = 0;
            while (done < vl_s.size())
            {
                const ssize_t n = send(c, vl_s.data() + done, vl_s.size() - done, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                done += size_t(n);
            }
        }

        void Serve(int c)
        {
            std::string buf;
            size_t end = std::string::npos;
            while ((end = buf.find("\r\n\r\n")) == std::string::npos)
                if (!ReadSome(c, buf))
                {
                    close(c);
                    return;
                }
            Request req;
            req.head = buf.substr(0, end + 4);
            size_t want = 0;
            if (const size_t at = req.head.find("Content-Length:"); at != std::string::npos)
                want = std::strtoul(req.head.c_str() + at + 15, nullptr, 10);
            req.body = buf.substr(end + 4);
            while (req.body.size() < want && ReadSome(c, req.body))
            {
            }
            std::string login, exported, status;
            {
                std::lock_guard l(m_mx);
                m_requests.push_back(req);
                login = m_login;
                exported = m_export;
                status = m_status;
            }
            const std::string line = req.head.substr(0, req.head.find('\r'));
            auto ok = [](const std::string &body) {
                return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            };
            if (line.find("GetStatus.cgi") != std::string::npos)
            {
                Send(c, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n" + status);
                std::string ignore;
                while (ReadSome(c, ignore))
                {
                }
            }
            else if (line.find("logininfo.cgi") != std::string::npos)
                Send(c, ok(login));
            else if (line.find("ExportSetting") != std::string::npos)
                Send(c, ok(exported));
            else
                Send(c, ok("OK"));
            close(c);
        }

        int m_fd = -1;
        int m_port = 0;
        std::atomic<bool> m_stop{false};
        std::mutex m_mx;
        std::string m_login, m_export, m_status;
        std::vector<Request> m_requests;
        std::thread m_thread;
        std::vector<std::thread> m_conns;
    };
}
