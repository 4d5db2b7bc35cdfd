/*
 * Carries bytes over TCP for the three socket types, using poll to bound its waits. A client
 * publishes its descriptor in vm_socket once connected; a listener's thread posts accepted
 * descriptors to a window, and a type 2 object can then adopt one. Sending and receiving hold a
 * CUse while they work, and closing the object's own socket waits for them. The destructor stops
 * the listener thread first and closes the socket last.
 */
#include "base/net/CStdSocket.h"

#include "platform/QxMessage.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace
{
// An out-of-range value must be refused before it is narrowed to int: 0x100000003 would become
// descriptor 3, which belongs to something else.
bool IsFd(SOCKET s)
{
    return s != INVALID_SOCKET && s <= SOCKET(INT32_MAX);
}

// Readiness wait on one socket; true when it became ready within the time.
bool WaitReady(SOCKET s, short events, int ms)
{
    // INVALID_SOCKET narrows to -1, an entry poll ignores, so without this test the call would sit
    // out the full time before failing.
    if (!IsFd(s))
        return false;
    pollfd p{int(s), events, 0};
    int rc;
    // A signal restarts the wait with the full time. Negative times become 0 because poll takes
    // them as no limit.
    do
        rc = poll(&p, 1, ms < 0 ? 0 : ms);
    while (rc < 0 && errno == EINTR);
    // Hang-up and error count as ready, so the send or recv that follows gets to report the
    // failure.
    return rc > 0 && (p.revents & (events | POLLHUP | POLLERR));
}

unsigned long ListenTrampoline(void *obj)
{
    return CStdSocket::m_S_ListenThreadProc(obj);
}
}

CStdSocket::CStdSocket(int vl_nSocketType) : vm_nSocketType(vl_nSocketType)
{
}

// The stop is set under vm_mxListen, so the listener thread either sees it before making a socket
// or has already published one that the shutdown reaches.
CStdSocket::~CStdSocket()
{
    {
        std::lock_guard lk(vm_mxListen);
        vm_bStop = true;
        // A blocked accept wakes on shutdown, not on close.
        if (vm_hListenThread && m_F_b_CheckSocketValid())
            shutdown(int(vm_socket.load()), SHUT_RDWR);
    }
    // Waits with vm_mxListen released, since the thread may itself need that lock to get past its
    // setup.
    if (vm_hListenThread)
        m_S_ForceCloseThread(vm_hListenThread, 5000);
    m_S_CloseSocket(nullptr, 1);
}

int CStdSocket::m_S_SetSocketType(int vl_nType)
{
    // As unsigned, -1 turns into 4294967295, so one comparison refuses negative values too.
    if (unsigned(vl_nType) > 3u)
        return 0;
    vm_nSocketType = vl_nType;
    return 1;
}

uint32_t CStdSocket::GetIPAddress(const QString &vl_strHost)
{
    if (vl_strHost.isEmpty())
        return 0xFFFFFFFFu;
    const QByteArray host = vl_strHost.toLocal8Bit().left(255);
    in_addr a{};
    if (inet_pton(AF_INET, host.constData(), &a) == 1)
        return ntohl(a.s_addr);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    if (getaddrinfo(host.constData(), nullptr, &hints, &res) != 0 || !res)
        return 0xFFFFFFFFu;
    const uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in *>(res->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(res);
    return ip;
}

// Returns 1 when connected, else 0. The timeout is handed to the connect step alone; a name lookup
// before it takes its own time.
int CStdSocket::m_F_n_ConnectTo(const QString &vl_strHost, int vl_nPort, int vl_nTimeOutMs, int vl_nProtocol)
{
    if (vm_nSocketType != 0 || m_F_b_CheckSocketValid() || vl_nPort < 0 || vl_nPort > 65535)
        return 0;

    sockaddr_storage addr{};
    socklen_t len = 0;
    int family;
    // A colon marks an IPv6 literal, which is parsed without any name lookup.
    if (vl_strHost.contains(QLatin1Char(':')))
    {
        family = AF_INET6;
        auto *a6 = reinterpret_cast<sockaddr_in6 *>(&addr);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(uint16_t(vl_nPort));
        if (inet_pton(AF_INET6, vl_strHost.toLocal8Bit().constData(), &a6->sin6_addr) != 1)
            return 0;
        len = sizeof(sockaddr_in6);
    }
    else
    {
        family = AF_INET;
        auto *a4 = reinterpret_cast<sockaddr_in *>(&addr);
        a4->sin_family = AF_INET;
        a4->sin_port = htons(uint16_t(vl_nPort));
        a4->sin_addr.s_addr = htonl(GetIPAddress(vl_strHost));
        len = sizeof(sockaddr_in);
    }
    const int fd = socket(family, SOCK_STREAM, vl_nProtocol);
    if (fd < 0)
        return 0;
    SOCKET s = SOCKET(fd);
    if (!m_F_n_ConnectTimeOut(s, reinterpret_cast<sockaddr *>(&addr), int(len), vl_nTimeOutMs))
    {
        // The descriptor is not in vm_socket yet, so neither m_S_CloseSocket nor the destructor
        // would find it.
        CSFunc::s_S_ForceCloseSocket(s);
        return 0;
    }
    vm_socket = s;
    return 1;
}

bool CStdSocket::m_F_n_ConnectTimeOut(SOCKET vl_socket, const struct sockaddr *pl_addr, int vl_nAddrLen, int vl_nTimeOutMs)
{
    return CSFunc::s_F_n_ConnectTimeOut(vl_socket, pl_addr, vl_nAddrLen, vl_nTimeOutMs);
}

// A result of 1 means the thread was started; binding happens later on that thread, and a failure
// there shows in vm_bListenFailed.
int CStdSocket::m_F_n_CreateListenThread(int vl_nPort, HWND vl_hWnd, int vl_nProtocol)
{
    if (vm_nSocketType != 1)
        return 0;
    std::lock_guard lk(vm_mxListen);
    if (vm_hListenThread)
    {
        // A thread that ended on a failed bind left its handle: reap it and start again.
        if (!vm_bListenFailed || vm_bStop)
            return 0;
        // Waiting with the lock held cannot deadlock here: the thread raises vm_bListenFailed
        // under this same lock and does not take it again.
        m_S_ForceCloseThread(vm_hListenThread, 5000);
    }
    vm_bListenFailed = false;
    vm_nProtocol = vl_nProtocol;
    vm_nListenPort = vl_nPort;
    vm_hWndNotify = vl_hWnd;
    vm_hListenThread = CSFunc::s_F_p_BeginThread(ListenTrampoline, this);
    return vm_hListenThread ? 1 : 0;
}

unsigned int CStdSocket::m_S_ListenThreadProc(void *pl_obj)
{
    auto *self = static_cast<CStdSocket *>(pl_obj);
    if (!self)
        return 0;
    SOCKET s = INVALID_SOCKET;
    {
        // Setup up to publishing vm_socket is one locked step; the accept loop runs unlocked so
        // that the destructor can get the lock to stop it.
        std::lock_guard lk(self->vm_mxListen);
        if (self->vm_bStop)
            return 1;
        const int fd = socket(AF_INET, SOCK_STREAM, self->vm_nProtocol);
        if (fd < 0)
        {
            self->vm_bListenFailed = true;
            return 0;
        }
        s = SOCKET(fd);
        // Rebinding a port whose last connections linger in TIME_WAIT is allowed, as on the
        // system this protocol first ran on; a port in active use still fails.
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(uint16_t(self->vm_nListenPort));
        if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || listen(fd, SOMAXCONN) != 0)
        {
            CSFunc::s_S_ForceCloseSocket(s);
            self->vm_bListenFailed = true;
            return 0;
        }
        self->vm_socket = s;
    }
    while (!self->vm_bStop)
    {
        const int c = accept(int(s), nullptr, nullptr);
        if (c < 0)
        {
            if (!self->vm_bStop)
                std::this_thread::yield();
            // Woken by the stop: the window hears of it once, with the invalid socket.
            else if (self->vm_hWndNotify)
                QxMsg::PostMessage(self->vm_hWndNotify, WM_SOCKET_MSG, 0, LPARAM(INVALID_SOCKET));
            continue;
        }
        // A successful post passes the descriptor on to the window's handler, which must close or
        // adopt it; wParam 0 is SOCKET_ACCEPTED.
        SOCKET accepted = SOCKET(c);
        const bool posted = self->vm_hWndNotify &&
                            QxMsg::PostMessage(self->vm_hWndNotify, WM_SOCKET_MSG, 0, LPARAM(accepted));
        // Nobody took the connection: do not leak it.
        if (!posted)
            CSFunc::s_S_ForceCloseSocket(accepted);
    }
    return 1;
}

int CStdSocket::m_S_SetConnectedSocket(SOCKET vl_socket)
{
    if (vm_nSocketType != 2)
        return 0;
    vm_socket = vl_socket;
    return 1;
}

// Returns vl_nLen once everything is out, or -3 after five failures in a row, when the caller
// cannot tell how much had already gone. The time applies to each wait, so 1000 ms against a peer
// that stopped reading adds up to five seconds.
long CStdSocket::m_F_n_SendSocket(const char *pl_data, long vl_nLen, int vl_nTimeOutMs)
{
    if (vm_nSocketType != 0 && vm_nSocketType != 2)
        return -2;
    if (!pl_data)
        return -4;
    if (vl_nLen <= 0)
        return 0;
    const CUse use(*this);
    const SOCKET s = use.m_F_n_Socket();
    long sent = 0;
    int failures = 0;
    while (failures < 5)
    {
        if (sent >= vl_nLen)
            return sent;
        if (!WaitReady(s, POLLOUT, vl_nTimeOutMs))
        {
            ++failures;
            continue;
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process.
        const ssize_t n = send(int(s), pl_data + sent, size_t(vl_nLen - sent), MSG_NOSIGNAL);
        if (n >= 1)
        {
            sent += long(n);
            failures = 0;
        }
        else
            ++failures;
    }
    return -3;
}

// Returns the bytes read, -5 when nothing arrives in the first 100 ms, whatever vl_nTimeOutMs
// says, and -3 for a negative time. The buffer is cleared before these two checks, so it holds no
// old data then.
long CStdSocket::m_F_n_ReceviceSocket(char *pl_buf, long vl_nSize, int vl_nTimeOutMs, bool vl_bPeek)
{
    if (vm_nSocketType != 0 && vm_nSocketType != 2)
        return -2;
    if (!pl_buf)
        return -4;
    if (vl_nSize > 0)
        memset(pl_buf, 0, size_t(vl_nSize));
    const CUse use(*this);
    const SOCKET s = use.m_F_n_Socket();
    bool readable = WaitReady(s, POLLIN, 100);
    if (!readable)
        return -5;
    if (vl_nTimeOutMs < 0)
        return -3;
    // Limits consecutive rounds without data: 250 ms allows 2. A wait of 100 ms that finds nothing
    // ends the loop earlier.
    const int budget = vl_nTimeOutMs / 100;
    long received = 0;
    int retries = 0;
    while (readable && retries < budget && received < vl_nSize)
    {
        const ssize_t n = recv(int(s), pl_buf + received, size_t(vl_nSize - received), vl_bPeek ? MSG_PEEK : 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        {
            readable = WaitReady(s, POLLIN, 100);
            ++retries;
            continue;
        }
        retries = 0;
        // An orderly close (0) and a hard error both end the loop, and what came before is still
        // returned.
        if (n <= 0)
            break;
        received += long(n);
        // Peeked bytes stay queued, so another round would copy the same ones again behind the
        // first.
        if (vl_bPeek)
            break;
    }
    return received;
}

// With a pointer it closes the caller's descriptor directly, without vm_mxUse; with null it closes
// the object's own.
void CStdSocket::m_S_CloseSocket(SOCKET *pl_socket, int vl_nMode)
{
    if (pl_socket)
    {
        if (!IsFd(*pl_socket))
            return;
        if (vl_nMode == 1)
            CSFunc::s_S_ForceCloseSocket(*pl_socket);
        else
        {
            shutdown(int(*pl_socket), SHUT_RDWR);
            close(int(*pl_socket));
            *pl_socket = INVALID_SOCKET;
        }
        return;
    }
    // The exchange lets just one of several closers get the descriptor, and a CUse taken
    // afterwards sees INVALID_SOCKET.
    SOCKET s = vm_socket.exchange(INVALID_SOCKET);
    if (!IsFd(s))
        return;
    // A thread still sending or receiving on it is woken and let go before the descriptor's
    // number can be reused, so its bytes never reach another connection.
    std::unique_lock lk(vm_mxUse, std::try_to_lock);
    if (!lk.owns_lock())
    {
        shutdown(int(s), SHUT_RDWR);
        lk.lock();
    }
    m_S_CloseSocket(&s, vl_nMode);
}

void CStdSocket::m_S_ForceCloseThread(CSFunc::HTHREAD &vl_hThread, int vl_nWaitMs)
{
    CSFunc::s_S_ForceCloseThread(vl_hThread, vl_nWaitMs, nullptr);
}

void CStdSocket::m_S_PostSocketMsg(SOCKET_NOTIFICATION_MSG vl_emKind, int64_t vl_nValue)
{
    if (vm_hWndNotify)
        QxMsg::PostMessage(vm_hWndNotify, WM_SOCKET_MSG, WPARAM(vl_emKind), LPARAM(vl_nValue));
}
