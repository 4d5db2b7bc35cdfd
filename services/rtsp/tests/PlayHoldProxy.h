#pragma once

// A relay on 127.0.0.1 between one RTSP client and the service that holds the client's PLAY
// for a while before passing it on, as a slow client or network would. Bytes are relayed
// unchanged both ways.
#include "testkit/QxTestKit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace RtspTest
{
    class PlayHoldProxy
    {
    public:
        PlayHoldProxy(int targetPort, int holdMs) : m_target(targetPort), m_holdMs(holdMs)
        {
            m_listen = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof a;
            if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(m_listen, 4) != 0 ||
                getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) != 0)
                return;
            m_port = ntohs(a.sin_port);
            m_thread = std::thread([this] { Run(); });
        }
        ~PlayHoldProxy()
        {
            m_stop = true;
            if (m_thread.joinable())
                m_thread.join();
            if (m_listen >= 0)
                close(m_listen);
        }
        PlayHoldProxy(const PlayHoldProxy &) = delete;
        PlayHoldProxy &operator=(const PlayHoldProxy &) = delete;

        int Port() const { return m_port; }
        int PlaysHeld() const { return m_held.load(); }
        // How long the last PLAY was really kept back (a busy machine keeps it longer).
        double HeldMs() const { return m_heldMs.load(); }

    private:
        void Run()
        {
            int client = -1, server = -1;
            while (!m_stop)
            {
                pollfd p[3] = {{m_listen, POLLIN, 0}, {client, POLLIN, 0}, {server, POLLIN, 0}};
                if (poll(p, 3, 100) <= 0)
                    continue;
                if (p[0].revents & POLLIN)
                {
                    const int c = accept(m_listen, nullptr, nullptr);
                    if (client >= 0)
                        close(c); // one client at a time
                    else
                    {
                        client = c;
                        server = QxTest::ConnectLoopback(m_target);
                    }
                }
                if ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) && !Pass(client, server, true))
                    Close(client, server);
                if ((p[2].revents & (POLLIN | POLLHUP | POLLERR)) && !Pass(server, client, false))
                    Close(client, server);
            }
            Close(client, server);
        }
        bool Pass(int from, int to, bool fromClient)
        {
            char b[65536];
            const ssize_t n = recv(from, b, sizeof b, 0);
            if (n <= 0 || to < 0)
                return false;
            if (fromClient && std::string(b, size_t(n)).find("PLAY rtsp://") != std::string::npos)
            {
                ++m_held;
                const auto from = std::chrono::steady_clock::now();
                std::this_thread::sleep_for(std::chrono::milliseconds(m_holdMs));
                m_heldMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
            }
            for (ssize_t off = 0; off < n;)
            {
                const ssize_t w = send(to, b + off, size_t(n - off), MSG_NOSIGNAL);
                if (w <= 0)
                    return false;
                off += w;
            }
            return true;
        }
        static void Close(int &a, int &b)
        {
            if (a >= 0)
                close(a);
            if (b >= 0)
                close(b);
            a = b = -1;
        }

        int m_target, m_holdMs;
        int m_listen = -1, m_port = 0;
        std::atomic<bool> m_stop{false};
        std::atomic<int> m_held{0};
        std::atomic<double> m_heldMs{0};
        std::thread m_thread;
    };
}
