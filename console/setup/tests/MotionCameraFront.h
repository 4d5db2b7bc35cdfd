#pragma once

// One HTTP port for a simulated ORBX camera made of two programs: connections whose request
// line names "media.amp" (the RTSP-over-HTTP tunnel) go to the RTSP camera, every other one
// to the ORBX configuration camera. Bytes are passed through unchanged both ways.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace MotionCameraFront
{
    class Front
    {
    public:
        Front(int vl_nTunnelPort, int vl_nConfigPort) : m_tunnel(vl_nTunnelPort), m_config(vl_nConfigPort)
        {
            m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int one = 1;
            setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t n = sizeof(a);
            if (bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || listen(m_listen, 16) != 0 ||
                getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &n) != 0)
                return;
            m_port = ntohs(a.sin_port);
            m_accept = std::thread([this]() { AcceptLoop(); });
        }
        ~Front()
        {
            m_stop = true;
            shutdown(m_listen, SHUT_RDWR);
            if (m_accept.joinable())
                m_accept.join();
            {
                std::lock_guard<std::mutex> lock(m_mtx);
                for (int fd : m_open)
                    shutdown(fd, SHUT_RDWR);
            }
            for (std::thread &t : m_pipes)
                t.join();
            close(m_listen);
        }
        int Port() const { return m_port; }
        int TunnelConnections() const { return m_nTunnel.load(); }

    private:
        static int Connect(int vl_nPort)
        {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(uint16_t(vl_nPort));
            if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0)
            {
                close(fd);
                return -1;
            }
            return fd;
        }

        void AcceptLoop()
        {
            while (!m_stop)
            {
                const int c = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                    return;
                std::lock_guard<std::mutex> lock(m_mtx);
                m_open.push_back(c);
                m_pipes.emplace_back([this, c]() { Serve(c); });
            }
        }

        void Serve(int vl_nClient)
        {
            // The request line decides the peer.
            std::string head;
            char buf[16384];
            while (head.find('\n') == std::string::npos && head.size() < 8192)
            {
                pollfd p{vl_nClient, POLLIN, 0};
                if (poll(&p, 1, 10000) <= 0)
                    break;
                const ssize_t r = recv(vl_nClient, buf, sizeof(buf), 0);
                if (r <= 0)
                    break;
                head.append(buf, size_t(r));
            }
            const std::string line = head.substr(0, head.find('\n'));
            const bool tunnel = line.find("media.amp") != std::string::npos;
            if (tunnel)
                ++m_nTunnel;
            const int peer = head.empty() ? -1 : Connect(tunnel ? m_tunnel : m_config);
            if (peer >= 0)
            {
                {
                    std::lock_guard<std::mutex> lock(m_mtx);
                    m_open.push_back(peer);
                }
                bool ok = send(peer, head.data(), head.size(), MSG_NOSIGNAL) == ssize_t(head.size());
                while (ok && !m_stop)
                {
                    pollfd p[2] = {{vl_nClient, POLLIN, 0}, {peer, POLLIN, 0}};
                    if (poll(p, 2, 200) < 0)
                        break;
                    for (int i = 0; i < 2 && ok; ++i)
                    {
                        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                            continue;
                        const ssize_t r = recv(p[i].fd, buf, sizeof(buf), 0);
                        ok = r > 0 && send(p[1 - i].fd, buf, size_t(r), MSG_NOSIGNAL) == r;
                    }
                }
                shutdown(peer, SHUT_RDWR);
            }
            shutdown(vl_nClient, SHUT_RDWR);
            std::lock_guard<std::mutex> lock(m_mtx);
            // Closed only here, so the destructor's shutdown never meets a reused number.
            for (auto it = m_open.begin(); it != m_open.end();)
                it = (*it == vl_nClient || *it == peer) ? m_open.erase(it) : it + 1;
            close(vl_nClient);
            if (peer >= 0)
                close(peer);
        }

        int m_tunnel;
        int m_config;
        int m_listen = -1;
        int m_port = 0;
        std::atomic<bool> m_stop{false};
        std::atomic<int> m_nTunnel{0};
        std::mutex m_mtx;
        std::vector<int> m_open;
        std::vector<std::thread> m_pipes;
        std::thread m_accept;
    };
}
