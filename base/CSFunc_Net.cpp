/*
 * Covers TCP connects with a time limit, worker threads that can be given up on, and queries about
 * the host and its ports. A worker reports its end through a ThreadDone that it shares with its
 * handle; s_S_ForceCloseThread waits on that, wakes the worker through its socket if need be, and
 * then joins or detaches it. Sockets travel as 64-bit values, checked by ValidFd before they are
 * narrowed to a descriptor. A handle from s_F_p_BeginThread is owned by the caller until
 * s_S_ForceCloseThread takes it and sets it to null.
 */
#include "base/CSFunc.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
constexpr uint64_t kInvalidSocket = ~uint64_t(0);

// Grace given to a worker after its socket was shut down, before it is left to end alone.
constexpr int kWakeGraceMs = 500;

// std::thread has no join with a time limit, so the worker's end is signalled here. Worker and
// handle share ownership, which keeps it alive after a detach.
struct ThreadDone
{
    std::mutex mx;
    std::condition_variable cv;
    bool done = false;
    unsigned long code = 0;

    bool WaitFor(int ms)
    {
        std::unique_lock lk(mx);
        return cv.wait_for(lk, std::chrono::milliseconds(ms < 0 ? 0 : ms), [this] { return done; });
    }
};

bool ValidFd(uint64_t s)
{
    return s != kInvalidSocket && s <= uint64_t(INT32_MAX);
}
}

// th must be joined or detached before this is freed, because destroying a joinable std::thread
// ends the program.
struct CSFunc::stDef_Thread
{
    std::thread th;
    std::shared_ptr<ThreadDone> state;
};

CSFunc::HTHREAD CSFunc::s_F_p_BeginThread(unsigned long (*pl_proc)(void *), void *pl_arg)
{
    if (!pl_proc)
        return nullptr;
    try
    {
        auto h = std::make_unique<stDef_Thread>();
        h->state = std::make_shared<ThreadDone>();
        h->th = std::thread([proc = pl_proc, arg = pl_arg, st = h->state] {
            // Runs without the lock; holding it would block WaitFor on the mutex past its time
            // limit.
            const unsigned long code = proc(arg);
            std::lock_guard lk(st->mx);
            st->code = code;
            st->done = true;
            st->cv.notify_all();
        });
        return h.release();
    }
    catch (...)
    {
        return nullptr;
    }
}

bool CSFunc::s_F_n_ConnectTimeOut(uint64_t vl_socket, const struct sockaddr *pl_addr, int vl_nAddrLen,
                                  int vl_nTimeOutMs)
{
    if (!ValidFd(vl_socket) || !pl_addr || vl_nAddrLen <= 0)
        return false;
    const int fd = int(vl_socket);
    if (vl_nTimeOutMs > 0)
    {
        const int fl = fcntl(fd, F_GETFL, 0);
        if (fl < 0 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) < 0)
            return false;
    }
    int rc;
    do
        rc = connect(fd, pl_addr, socklen_t(vl_nAddrLen));
    while (rc < 0 && errno == EINTR && vl_nTimeOutMs <= 0);
    if (rc == 0)
        return true;
    if (errno != EINPROGRESS && errno != EAGAIN && !(errno == EINTR && vl_nTimeOutMs > 0))
        return false;
    // Without a time limit this point means the attempt is under way, not that the peer answered.
    if (vl_nTimeOutMs <= 0)
        return true;

    pollfd p{fd, POLLOUT, 0};
    // A fixed deadline keeps signals from stretching the wait: interrupted after 300 of 1000 ms,
    // the next poll gets about 700.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(vl_nTimeOutMs);
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        rc = poll(&p, 1, int(std::max<int64_t>(0, left.count())));
        if (rc < 0 && errno == EINTR)
            continue;
        break;
    }
    if (rc <= 0)
        return false;
    // Writable also means "the attempt failed": a refused connect is a failure, not a success.
    int err = 0;
    socklen_t len = sizeof(err);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0 || err != 0)
        return false;
    return true;
}

void CSFunc::s_S_ForceCloseSocket(uint64_t &vl_socket)
{
    if (!ValidFd(vl_socket))
        return;
    const int fd = int(vl_socket);
    // Lingering for zero seconds makes close reset the connection and drop unsent data instead of
    // going through the normal shutdown.
    linger lg{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
    close(fd);
    vl_socket = kInvalidSocket;
}

void CSFunc::s_S_ForceCloseThread(HTHREAD &vl_hThread, int vl_nTimeOutMs, uint64_t *pl_socket)
{
    if (!vl_hThread)
        return;
    // Takes ownership, so the handle is freed on each path out and the caller is left with null.
    std::unique_ptr<stDef_Thread> h(vl_hThread);
    vl_hThread = nullptr;
    if (!h->th.joinable())
        return;

    bool ended = h->state->WaitFor(vl_nTimeOutMs);
    // shutdown, unlike close, keeps the descriptor number reserved while it wakes a blocked read.
    // With a limit of 2000 ms the whole wait lasts at most about 2500.
    if (!ended)
    {
        // Threads cannot be killed safely: wake what the worker blocks on and give it a moment.
        if (pl_socket && ValidFd(*pl_socket))
            shutdown(int(*pl_socket), SHUT_RDWR);
        ended = h->state->WaitFor(kWakeGraceMs);
        s_S_Debug("TerminateThread hThread = 0x%08x, TIMEOUT = %d", unsigned(uintptr_t(h.get())), vl_nTimeOutMs);
    }
    if (ended)
    {
        // The socket is closed only after the join, when the worker can no longer be using it.
        h->th.join();
        if (pl_socket)
            s_S_ForceCloseSocket(*pl_socket);
        return;
    }
    // The worker may still use the descriptor: leave it open rather than let the number be
    // reused under it, and let the worker end on its own.
    h->th.detach();
    // The caller loses the number although the descriptor stays open, so it cannot close it under
    // the worker.
    if (pl_socket)
        *pl_socket = kInvalidSocket;
}

QString CSFunc::s_F_s_GetHostName()
{
    char name[261] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return QString();
    return QString::fromLocal8Bit(name);
}

QString CSFunc::s_F_s_GetMacAddress()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return QString();
    QString mac;
    for (ifaddrs *it = list; it; it = it->ifa_next)
    {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET || (it->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto *ll = reinterpret_cast<const sockaddr_ll *>(it->ifa_addr);
        if (ll->sll_halen == 0)
            continue;
        // sll_addr has room for 8 bytes, while sll_halen may name more.
        for (int i = 0; i < ll->sll_halen && i < 8; ++i)
        {
            if (i)
                mac += QLatin1Char(':');
            mac += QStringLiteral("%1").arg(ll->sll_addr[i], 2, 16, QLatin1Char('0')).toUpper();
        }
        break;
    }
    freeifaddrs(list);
    return mac;
}

namespace
{
// 1 bound, 2 the address is taken, 0 any other failure (a port we may not bind is not "in use").
int TryBind(const sockaddr *addr, socklen_t len, int family)
{
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return 0;
    // Only a live socket on the port counts: connections of an earlier listener that linger
    // in TIME_WAIT do not (the listener itself binds with SO_REUSEADDR too).
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int rc = 1;
    // errno is read before close, which could overwrite it.
    if (bind(fd, addr, len) != 0)
        rc = (errno == EADDRINUSE) ? 2 : 0;
    close(fd);
    return rc;
}
}

// Tries the wildcard address first, then the IPv4 address of the host name; the second is reached
// only if the first could be bound, and its result is then the answer.
int CSFunc::s_F_n_ChkPort(const QString &vl_strPort)
{
    bool ok = false;
    const int port = vl_strPort.trimmed().toInt(&ok);
    if (!ok || port < 0 || port > 65535)
        return 0;
    const QByteArray service = QByteArray::number(port);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_PASSIVE;
    addrinfo *res = nullptr;
    if (getaddrinfo(nullptr, service.constData(), &hints, &res) != 0 || !res)
        return 0;
    int rc = TryBind(res->ai_addr, res->ai_addrlen, res->ai_family);
    freeaddrinfo(res);
    if (rc != 1)
        return rc;

    char host[261] = {};
    if (gethostname(host, sizeof(host) - 1) != 0)
        return 0;
    hints = addrinfo{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    res = nullptr;
    if (getaddrinfo(host, service.constData(), &hints, &res) != 0 || !res)
        return 0;
    rc = TryBind(res->ai_addr, res->ai_addrlen, AF_INET);
    freeaddrinfo(res);
    return rc;
}
