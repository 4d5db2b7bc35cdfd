/*
 * Runs two threads that meet at one value, the client's UDP port. Serve carries the RTSP
 * connection both ways and, when a request names client ports, stores the first of them in
 * m_clientPort and puts the relay's own in its place. Udp then takes the packets the camera sends
 * to that port and passes them on to m_clientPort, losing or delaying some by count. Until a port
 * is stored, arriving packets are thrown away uncounted. Both threads poll in steps of 50 ms so
 * that the destructor's stop flag is soon seen.
 */
#include "outside/Kvl_RtspClient/tests/LossyRtspRelay.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    // The port is given in host order; port 0 leaves the choice to the kernel at bind.
    sockaddr_in Loopback(int port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        return a;
    }

    // Works after bind: for a socket bound to port 0 this is where the chosen port becomes known.
    int BoundPort(int fd)
    {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        return ntohs(a.sin_port);
    }
}

// Both sockets are bound, and their ports read, before the threads start, so Port() is usable once
// the constructor returns and Serve can already write m_udpPort into a request.
LossyRtspRelay::LossyRtspRelay(int vl_nCameraPort, int vl_nDropEvery, int vl_nSwapEvery)
    : m_cameraPort(vl_nCameraPort), m_dropEvery(vl_nDropEvery), m_swapEvery(vl_nSwapEvery)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 here serves both binds below; bind leaves the address as it was, so the UDP socket
    // gets a port of its own too.
    sockaddr_in a = Loopback(0);
    ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(m_listen, 4);
    m_port = BoundPort(m_listen);
    m_udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ::bind(m_udp, reinterpret_cast<sockaddr *>(&a), sizeof a);
    m_udpPort = BoundPort(m_udp);
    m_tcp = std::thread([this] { Serve(); });
    m_rtp = std::thread([this] { Udp(); });
}

// The threads are joined before the sockets are closed, since both poll them until they see
// m_stop.
LossyRtspRelay::~LossyRtspRelay()
{
    m_stop = true;
    m_tcp.join();
    m_rtp.join();
    ::close(m_listen);
    ::close(m_udp);
}

// Serves a single client: the first one accepted is paired with one camera connection, and the end
// of either connection ends both.
void LossyRtspRelay::Serve()
{
    int client = -1;
    while (!m_stop && client < 0)
    {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0)
            client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    }
    // The relay was stopped before a client came, so there is nothing to close.
    if (client < 0)
        return;
    int cam = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(m_cameraPort);
    if (::connect(cam, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
    {
        ::close(cam);
        ::close(client);
        return;
    }
    std::string up; // the client's bytes not yet passed on: requests go whole
    while (!m_stop)
    {
        pollfd p[2] = {{client, POLLIN, 0}, {cam, POLLIN, 0}};
        if (::poll(p, 2, 50) <= 0)
            continue;
        char buf[65536];
        // Hang-ups and errors also set revents; recv then gives 0 or less and the loop ends.
        if (p[1].revents)
        {
            const ssize_t n = ::recv(cam, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            ::send(client, buf, size_t(n), MSG_NOSIGNAL);
        }
        if (p[0].revents)
        {
            const ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            up.append(buf, size_t(n));
            // One read may hold several requests or part of one. Those whose blank line has
            // arrived are passed on; the rest waits in up for more bytes.
            for (size_t end; (end = up.find("\r\n\r\n")) != std::string::npos;)
            {
                std::string req = up.substr(0, end + 4);
                up.erase(0, end + 4);
                const size_t cp = req.find("client_port=");
                if (cp != std::string::npos)
                {
                    // The 12 is the length of "client_port=". The port range ends at the first
                    // character that is neither a digit nor a dash; the closing line break
                    // guarantees there is one.
                    const size_t stop = req.find_first_not_of("0123456789-", cp + 12);
                    // atoi stops at the dash, so "5000-5001" stores 5000, the RTP port. It is
                    // stored before the request goes on, so that Udp knows the target when the
                    // camera starts sending.
                    m_clientPort = std::atoi(req.c_str() + cp + 12);
                    req.replace(cp + 12, stop - cp - 12, std::to_string(m_udpPort) + "-" + std::to_string(m_udpPort + 1));
                }
                ::send(cam, req.data(), req.size(), MSG_NOSIGNAL);
            }
        }
    }
    ::close(cam);
    ::close(client);
}

// With a drop every 5 and a swap every 3, packets 1 to 11 leave as 1, 2, 4, 3, 7, 6, 8, 11, 9: 5
// and 10 are dropped, and 9 waits past the dropped 10 for the next packet that is sent.
void LossyRtspRelay::Udp()
{
    std::vector<char> held;
    int count = 0;
    while (!m_stop)
    {
        pollfd p{m_udp, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buf[65536];
        const ssize_t n = ::recv(m_udp, buf, sizeof buf, 0);
        if (n <= 0 || !m_clientPort)
            continue;
        const sockaddr_in to = Loopback(m_clientPort);
        // Held packets go through here as well, so m_relayed plus m_dropped equals count whenever
        // nothing is held.
        auto send = [&](const char *d, size_t len) {
            ::sendto(m_udp, d, len, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
            ++m_relayed;
        };
        ++count;
        // The zero test also keeps the modulo from dividing by zero. Dropping comes first: a
        // packet due for both is dropped.
        if (m_dropEvery && count % m_dropEvery == 0)
        {
            ++m_dropped;
            continue;
        }
        // One packet at most is held. With a swap every 1, packet 2 finds 1 still held and is sent
        // ahead of it, giving 2, 1, 4, 3.
        if (m_swapEvery && count % m_swapEvery == 0 && held.empty())
        {
            held.assign(buf, buf + n); // goes after the next one
            ++m_swapped;
            continue;
        }
        send(buf, size_t(n));
        if (!held.empty())
        {
            send(held.data(), held.size());
            held.clear();
        }
    }
}
