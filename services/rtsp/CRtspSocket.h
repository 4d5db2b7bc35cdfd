#pragma once

#include <string>

#include <netinet/in.h>

// The plain sockets of the streaming service: its IPv4 listening sockets and the set-up of
// accepted connections. Every descriptor made here is close-on-exec, so a worker started
// for one connection inherits nothing else.
class CRtspSocket
{
public:
    static constexpr int vs_nBacklog = 100;
    static constexpr int vs_nListenSendBuf = 51200;

    // A non-blocking listening socket on every local IPv4 address: send buffer 51200
    // bytes, backlog 100. -1 with a reason in vl_sErr when the port is not 1..65535 or the
    // socket cannot be made, bound or put to listen.
    static int s_F_n_Listen(int vl_nPort, std::string &vl_sErr);
    // The port a listening socket is bound to; 0 when unknown.
    static int s_F_n_LocalPort(int vl_nFd);
    // One pending connection (blocking, close-on-exec); -1 with errno set when none.
    static int s_F_n_Accept(int vl_nListenFd, sockaddr_in &vl_stPeer);
    static bool s_F_b_SetNonBlocking(int vl_nFd);
    // Raises the send buffer towards vl_nWanted: the largest size up to it the system
    // takes. The size in effect afterwards.
    static int s_F_n_RaiseSendBuffer(int vl_nFd, int vl_nWanted);
    // The peer address as dotted text.
    static std::string s_F_s_PeerIp(const sockaddr_in &vl_stPeer);
};
