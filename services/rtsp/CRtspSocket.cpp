/*
 * Opens, tunes and queries the IPv4 TCP sockets on which clients connect. Listening runs in a
 * fixed order, socket, options, bind, listen, and a failure after the descriptor exists closes it
 * before returning -1. Nothing is kept between calls, so the caller owns each descriptor returned.
 */
#include "services/rtsp/CRtspSocket.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    // A failed query reads as 0, so raising the buffer then starts from the lowest possible base.
    int SendBuffer(int fd)
    {
        int v = 0;
        socklen_t n = sizeof v;
        return getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &v, &n) == 0 ? v : 0;
    }
}

int CRtspSocket::s_F_n_Listen(int vl_nPort, std::string &vl_sErr)
{
    if (vl_nPort < 1 || vl_nPort > 65535)
    {
        vl_sErr = "invalid port " + std::to_string(vl_nPort);
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        vl_sErr = std::string("socket: ") + strerror(errno);
        return -1;
    }
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Done before listen() because accepted connections inherit this size; a smaller result does
    // not stop the listener.
    s_F_n_RaiseSendBuffer(fd, vs_nListenSendBuf);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(uint16_t(vl_nPort));
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
    {
        vl_sErr = "bind() error (port number: " + std::to_string(vl_nPort) + "): " + strerror(errno);
        close(fd);
        return -1;
    }
    if (listen(fd, vs_nBacklog) != 0)
    {
        vl_sErr = std::string("listen() failed: ") + strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

int CRtspSocket::s_F_n_LocalPort(int vl_nFd)
{
    sockaddr_in addr{};
    socklen_t n = sizeof addr;
    if (getsockname(vl_nFd, reinterpret_cast<sockaddr *>(&addr), &n) != 0 || addr.sin_family != AF_INET)
        return 0;
    return ntohs(addr.sin_port);
}

int CRtspSocket::s_F_n_Accept(int vl_nListenFd, sockaddr_in &vl_stPeer)
{
    socklen_t n = sizeof vl_stPeer;
    int fd;
    // A signal only restarts the call; with a non-blocking listener an empty queue ends the loop
    // with EAGAIN.
    do
        fd = accept4(vl_nListenFd, reinterpret_cast<sockaddr *>(&vl_stPeer), &n, SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool CRtspSocket::s_F_b_SetNonBlocking(int vl_nFd)
{
    // F_SETFL replaces the whole flag set, so the current flags are read first and kept.
    const int fl = fcntl(vl_nFd, F_GETFL);
    return fl >= 0 && fcntl(vl_nFd, F_SETFL, fl | O_NONBLOCK) == 0;
}

int CRtspSocket::s_F_n_RaiseSendBuffer(int vl_nFd, int vl_nWanted)
{
    int cur = SendBuffer(vl_nFd);
    if (cur >= vl_nWanted)
        return cur;
    // Linux halves what it reports against what it was given and caps at its maximum;
    // step down from the wanted size until the system takes one.
    for (int size = vl_nWanted; size > cur; size = cur + (size - cur) / 2)
    {
        if (setsockopt(vl_nFd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) == 0)
            return SendBuffer(vl_nFd);
        if (size - cur <= 1)
            break;
    }
    return SendBuffer(vl_nFd);
}

std::string CRtspSocket::s_F_s_PeerIp(const sockaddr_in &vl_stPeer)
{
    char buf[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &vl_stPeer.sin_addr, buf, sizeof buf))
        return "0.0.0.0";
    return buf;
}
