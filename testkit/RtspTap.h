/*
 * Relays bytes between clients and a camera port on one background thread, noting what each client
 * says first. Serve polls the listener and both sockets of each pair, lets Pass move one chunk at
 * a time, and accepts new clients last. The mutex guards the pair list, which FirstRequests reads
 * from the caller's thread. Closed pairs stay in the list, so their requests can still be read.
 */
#pragma once

// A pass-through in front of an RTSP camera on 127.0.0.1 that keeps the first request of
// every connection (say, to see which client spoke); all bytes pass unchanged both ways.

#include "testkit/QxTestKit.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class RtspTap
{
public:
    explicit RtspTap(int vl_nCameraPort) : m_cameraPort(vl_nCameraPort)
    {
        m_listen = QxTest::ListenLoopback(&m_port, 8);
        // Started last, because Serve uses the listener at once.
        m_thread = std::thread([this] { Serve(); });
    }
    ~RtspTap()
    {
        m_stop = true;
        // The join comes before the close, since Serve polls the listener until it ends.
        m_thread.join();
        ::close(m_listen);
    }
    RtspTap(const RtspTap &) = delete;
    RtspTap &operator=(const RtspTap &) = delete;

    int Port() const { return m_port; }
    // The first request head of each connection so far, in order.
    std::vector<std::string> FirstRequests()
    {
        std::lock_guard<std::mutex> l(m_mx);
        std::vector<std::string> out;
        // Connections whose head is still incomplete are left out; bytes after the blank line are
        // cut off.
        for (const Pair &p : m_pairs)
            if (p.head.find("\r\n\r\n") != std::string::npos)
                out.push_back(p.head.substr(0, p.head.find("\r\n\r\n")));
        return out;
    }

private:
    struct Pair
    {
        int client = -1, cam = -1;
        std::string head;
    };

    void Serve()
    {
        std::vector<pollfd> fds;
        while (!m_stop)
        {
            fds.assign(1, pollfd{m_listen, POLLIN, 0});
            {
                std::lock_guard<std::mutex> l(m_mx);
                for (const Pair &p : m_pairs)
                {
                    // A closed side is -1, which poll skips with revents 0, so pair i keeps slots
                    // 1+2i and 2+2i: pair 1 has 3 and 4.
                    fds.push_back({p.client, short(p.client >= 0 ? POLLIN : 0), 0});
                    fds.push_back({p.cam, short(p.cam >= 0 ? POLLIN : 0), 0});
                }
            }
            // The 50 ms limit lets the loop notice m_stop when no traffic comes.
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            std::lock_guard<std::mutex> l(m_mx);
            for (size_t i = 0; i < m_pairs.size(); ++i)
            {
                Pair &p = m_pairs[i];
                if (fds[1 + 2 * i].revents && !Pass(p, p.client, p.cam, true))
                    Close(p);
                // The check on p.cam matters when the client side has just closed the pair:
                // revents is then out of date.
                if (p.cam >= 0 && fds[2 + 2 * i].revents && !Pass(p, p.cam, p.client, false))
                    Close(p);
            }
            // Accepting after the loop keeps m_pairs in step with the fds built for this round.
            if (fds[0].revents & POLLIN)
            {
                Pair p;
                p.client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                p.cam = p.client >= 0 ? QxTest::ConnectLoopback(m_cameraPort) : -1;
                if (p.cam < 0)
                    Close(p);
                else
                    m_pairs.push_back(p);
            }
        }
        for (Pair &p : m_pairs)
            Close(p);
    }

    bool Pass(Pair &p, int from, int to, bool up)
    {
        char buf[65536];
        const ssize_t n = ::recv(from, buf, sizeof buf, 0);
        // An end or error on one side makes Serve close both.
        if (n <= 0)
            return false;
        // Collects a head split over several reads, and stops adding once 8192 bytes are held
        // without a blank line.
        if (up && p.head.size() < 8192 && p.head.find("\r\n\r\n") == std::string::npos)
            p.head.append(buf, size_t(n));
        // send may take only part: of 1000 bytes it may accept 600, and the next turn sends the
        // other 400.
        for (ssize_t done = 0; done < n;)
        {
            const ssize_t k = ::send(to, buf + done, size_t(n - done), MSG_NOSIGNAL);
            if (k <= 0)
                return false;
            done += k;
        }
        return true;
    }

    static void Close(Pair &p)
    {
        for (int *fd : {&p.client, &p.cam})
            if (*fd >= 0)
            {
                ::close(*fd);
                *fd = -1;
            }
    }

    int m_cameraPort;
    int m_listen = -1, m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mx;
    std::vector<Pair> m_pairs;
    std::thread m_thread;
};
