/*
 * Exchanges the HTTP heads that switch a connection to remote playback: builds the request, sends
 * it, reads a head and extracts its status. Sending and reading share one wait helper and turn
 * their timeout into a fixed deadline, so it limits the whole call, not each wait.
 */
#include "record/rpb/RPBUpgrade.h"

#include "platform/QxSystem.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>

namespace
{
bool WaitFd(int fd, short ev, uint64_t deadline)
{
    for (;;)
    {
        const uint64_t now = QxSys::GetTickCount64();
        if (now >= deadline)
            return false;
        pollfd p{fd, ev, 0};
        const int rc = poll(&p, 1, int(deadline - now));
        // Also true for a hang-up or socket error; the caller's recv or send then reports it.
        if (rc > 0)
            return true;
        if (rc < 0 && errno != EINTR)
            return false;
    }
}
}

namespace RPBUpgrade
{
bool s_F_b_ReadHead(int vl_fd, std::string &vl_sHead, int vl_nTimeOutMs)
{
    vl_sHead.clear();
    const uint64_t deadline = QxSys::GetTickCount64() + uint64_t(vl_nTimeOutMs);
    while (vl_sHead.size() < vs_nMaxHead)
    {
        if (!WaitFd(vl_fd, POLLIN, deadline))
            return false;
        // Reading single bytes leaves whatever follows the blank line in the socket for the next
        // reader.
        char c;
        const ssize_t n = recv(vl_fd, &c, 1, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        vl_sHead.push_back(c);
        if (vl_sHead.size() >= 4 && vl_sHead.compare(vl_sHead.size() - 4, 4, "\r\n\r\n") == 0)
            return true;
    }
    // The head reached vs_nMaxHead without a blank line.
    return false;
}

bool s_F_b_WriteAll(int vl_fd, const std::string &vl_sData, int vl_nTimeOutMs)
{
    const uint64_t deadline = QxSys::GetTickCount64() + uint64_t(vl_nTimeOutMs);
    size_t done = 0;
    while (done < vl_sData.size())
    {
        if (!WaitFd(vl_fd, POLLOUT, deadline))
            return false;
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; a partial send
        // continues from done.
        const ssize_t n = send(vl_fd, vl_sData.data() + done, vl_sData.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// A non-empty vl_sAuthLine must end with its own CRLF, because the one added here forms the
// closing blank line.
std::string s_F_s_Request(const std::string &vl_sHost, const std::string &vl_sAuthLine)
{
    std::string r = "GET ";
    r.append(vs_szPath).append(" HTTP/1.1\r\nHost: ").append(vl_sHost);
    r.append("\r\nConnection: Upgrade\r\nUpgrade: RemotePlayback\r\n").append(vl_sAuthLine).append("\r\n");
    return r;
}

int s_F_n_Status(const std::string &vl_sHead)
{
    if (vl_sHead.compare(0, 9, "HTTP/1.1 ") != 0 && vl_sHead.compare(0, 9, "HTTP/1.0 ") != 0)
        return 0;
    // "HTTP/1.1 101 Switching" yields 101, as atoi stops at the space.
    return std::atoi(vl_sHead.c_str() + 9);
}
}
