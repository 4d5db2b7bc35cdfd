/*
 * Sends one UDP probe from each local address and gathers the answers. The constructor lists the
 * addresses and makes one thread object for each; m_S_BroadcastInfo stores the target and probe,
 * and m_S_Broadcast starts the threads, which run m_S_SearchOn and queue copies of the replies in
 * vm_lstReply. m_F_b_GetData takes them out on its caller's thread. The search threads read the
 * target and probe without a lock, so these must be set before a search starts and left alone
 * while it runs.
 */
#include "base/net/CBroadcastBast.h"

#include "base/CSFunc.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <new>
#include <utility>

namespace
{
// How long one wait for a reply lasts; short enough that a stop is seen at once.
constexpr int vs_nPollMs = 20;
}

// vm_arrThread, vm_arrArg and vm_lstLocalAddr share one index, so the address list must not shrink
// after this without the other two being rebuilt.
CBroadcastBast::CBroadcastBast()
{
    m_S_GetNetworkInterfaceInfo();
    const size_t n = size_t(vm_lstLocalAddr.size());
    vm_arrArg.resize(n);
    vm_arrThread.reserve(n);
    for (size_t i = 0; i < n; ++i)
        vm_arrThread.push_back(std::make_unique<CStdThread>());
}

// The threads are closed before the queue is emptied, as they append to it. The list holds untyped
// pointers, so the cast is needed for the CMemManage destructor to run.
CBroadcastBast::~CBroadcastBast()
{
    vm_bStop = true;
    for (auto &t : vm_arrThread)
        t->m_F_n_CloseThread(1000);
    vm_arrThread.clear();
    while (void *p = vm_lstReply.m_F_p_RemoveHead())
        delete static_cast<CMemManage *>(p);
}

void CBroadcastBast::m_S_AnalysisData(CMemManage *)
{
}

// Loopback is skipped, and an adapter without an IPv4 address still gets one entry, the any
// address. An adapter with two addresses and one with none thus give three entries. If the system
// list cannot be read, the result stays empty and no search thread is made.
void CBroadcastBast::m_S_GetNetworkInterfaceInfo()
{
    vm_lstLocalAddr.clear();
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    // Adapters in the system's order, each with its IPv4 addresses in order.
    std::vector<std::pair<QByteArray, QList<QByteArray>>> adapters;
    // The system list repeats an adapter's name for each of its addresses, so entries are grouped
    // by name. The returned reference is valid only until the next new adapter is added.
    auto adapter = [&](const char *name) -> QList<QByteArray> & {
        for (auto &a : adapters)
            if (a.first == name)
                return a.second;
        adapters.emplace_back(QByteArray(name), QList<QByteArray>());
        return adapters.back().second;
    };
    for (ifaddrs *it = list; it; it = it->ifa_next)
    {
        if (!it->ifa_name || (it->ifa_flags & IFF_LOOPBACK))
            continue;
        QList<QByteArray> &addrs = adapter(it->ifa_name);
        if (it->ifa_addr && it->ifa_addr->sa_family == AF_INET)
        {
            char text[INET_ADDRSTRLEN] = {};
            const auto *sin = reinterpret_cast<const sockaddr_in *>(it->ifa_addr);
            if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text))
                addrs.push_back(QByteArray(text));
        }
    }
    freeifaddrs(list);
    for (const auto &a : adapters)
    {
        if (a.second.isEmpty())
            vm_lstLocalAddr.push_back(QByteArrayLiteral("0.0.0.0"));
        else
            vm_lstLocalAddr.append(a.second);
    }
}

void CBroadcastBast::m_S_BroadcastInfo(const QByteArray &vl_szDestAddr, int vl_nDestPort, int vl_nLocalPort,
                                       const char *pl_pProbe, int vl_nProbeLen)
{
    vm_szDestAddr = vl_szDestAddr;
    vm_nDestPort = vl_nDestPort;
    vm_nLocalPort = vl_nLocalPort;
    // A null probe or a length of zero or less counts as no probe and drops the stored one.
    const uint64_t len = pl_pProbe && vl_nProbeLen > 0 ? uint64_t(vl_nProbeLen) : 0;
    if (len == 0)
    {
        vm_objProbe.m_S_DelMem();
        return;
    }
    if (vm_objProbe.m_F_n_GetMemSize() != len)
        vm_objProbe.m_F_p_MemAlloc(len);
    vm_objProbe.m_F_n_MemCopy(pl_pProbe, len, 0);
}

void CBroadcastBast::m_S_Broadcast(int vl_nSeconds)
{
    // An earlier search is stopped before vm_bStop is cleared, or its threads could carry on.
    // Replies it left in vm_lstReply stay there.
    m_S_StopThread();
    vm_nSearchSec = vl_nSeconds;
    vm_bStop = false;
    for (size_t i = 0; i < vm_arrThread.size(); ++i)
    {
        vm_arrThread[i]->m_F_n_CloseThread(3000);
        // The thread is given a pointer to this element, so it lives in the member array, which
        // must not be resized during a search.
        vm_arrArg[i].pl_pOwner = this;
        vm_arrArg[i].vm_szLocalAddr = vm_lstLocalAddr[qsizetype(i)];
        if (!vm_arrThread[i]->m_F_n_CreaetThreadByCount(1, s_F_n_ThreadRun, &vm_arrArg[i]))
            CSFunc::s_S_Debug("m_F_n_CreaetThreadByCount error");
    }
}

void CBroadcastBast::m_S_StopThread()
{
    vm_bStop = true;
    for (auto &t : vm_arrThread)
        t->m_F_n_CloseThread(1000);
}

// Handles at most one reply and answers false when none is queued, so a caller repeats it until
// then.
bool CBroadcastBast::m_F_b_GetData()
{
    auto *reply = static_cast<CMemManage *>(vm_lstReply.m_F_p_RemoveHead());
    if (!reply)
        return false;
    m_S_AnalysisData(reply);
    delete reply;
    return true;
}

unsigned long CBroadcastBast::s_F_n_ThreadRun(void *pl_pArg)
{
    const auto *arg = static_cast<const stDef_ThreadArg *>(pl_pArg);
    if (!arg || !arg->pl_pOwner)
        return 0;
    arg->pl_pOwner->m_S_SearchOn(arg->vm_szLocalAddr);
    return 0;
}

void CBroadcastBast::m_S_SearchOn(const QByteArray &vl_szLocalAddr)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    const int one = 1;
    // Without this option the system refuses to send to a broadcast address.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // A fixed local port (a search answered to it) may be shared with another listener.
    if (vm_nLocalPort != 0)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);

    // A bound source address also picks the adapter for broadcast and multicast probes.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(uint16_t(vm_nLocalPort));
    // An empty or unreadable local address falls back to any address, leaving the choice of
    // adapter to the system.
    if (vl_szLocalAddr.isEmpty() || inet_pton(AF_INET, vl_szLocalAddr.constData(), &local.sin_addr) != 1)
        local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
    {
        close(fd);
        return;
    }

    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_port = htons(uint16_t(vm_nDestPort));
    const bool destOk = inet_pton(AF_INET, vm_szDestAddr.constData(), &dest.sin_addr) == 1;
    // A multicast probe leaves through the adapter of its source address.
    if (destOk && IN_MULTICAST(ntohl(dest.sin_addr.s_addr)) && local.sin_addr.s_addr != htonl(INADDR_ANY))
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &local.sin_addr, sizeof local.sin_addr);
    // With an unreadable destination nothing is sent, but the thread still listens for the whole
    // search time.
    if (destOk)
        sendto(fd, vm_objProbe.m_F_p_GetMemPoint(), size_t(vm_objProbe.m_F_n_GetMemSize()), 0,
               reinterpret_cast<sockaddr *>(&dest), sizeof dest);

    CMemManage buf(vs_nReplyBufSize);
    if (!buf.m_F_p_GetMemPoint())
    {
        close(fd);
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::seconds(vm_nSearchSec.load());
    do
    {
        pollfd p{fd, POLLIN, 0};
        // In a do-while loop, continue goes to the condition, so stop and time limit are checked
        // after every silent wait too. A search time of 0 still gets one wait.
        if (poll(&p, 1, vs_nPollMs) <= 0 || !(p.revents & POLLIN))
            continue;
        // A datagram longer than vs_nReplyBufSize is cut to that size.
        const ssize_t n = recv(fd, buf.m_F_p_GetMemPoint(), vs_nReplyBufSize, 0);
        if (n < 1)
            continue;
        // A copy that cannot be allocated is queued empty.
        auto *reply = new (std::nothrow) CMemManage(uint64_t(n));
        if (!reply)
            continue;
        reply->m_F_n_MemCopy(buf.m_F_p_GetMemPoint(), uint64_t(n), 0);
        // The queue owns the reply only once it has accepted it; otherwise it is freed here.
        if (!vm_lstReply.m_F_n_AddTail(reply))
            delete reply;
    } while (!vm_bStop && std::chrono::steady_clock::now() - start < limit);
    close(fd);
}
