#include "services/managesystem/CDiscover.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "camdrivers/orbx/CBroadcast_ORBX.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    // Two forms of the search probe: the text "DaVe" of other search tools, and the first
    // bytes of the probe the suite's own ORBX camera search sends (CBroadcast_ORBX).
    const char kMagic[4] = {'D', 'a', 'V', 'e'};
    const char kProduct[] = "Velmorant Kiv";
    const char kMaker[] = "ORBX";
    const char kVersion[] = "7,0,0,4229";

    void Put16(BYTE *p, uint16_t v)
    {
        p[0] = BYTE(v);
        p[1] = BYTE(v >> 8);
    }
    void Put32(BYTE *p, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = BYTE(v >> (8 * i));
    }
    // Text cut to its field; the rest of the field stays zero.
    void PutText(BYTE *p, size_t field, const QByteArray &text)
    {
        std::memcpy(p, text.constData(), std::min<size_t>(field, size_t(text.size())));
    }
    void PutText(BYTE *p, size_t field, const char *text)
    {
        std::memcpy(p, text, std::min(field, std::strlen(text)));
    }

    std::string ReadLine(const std::string &path)
    {
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);
        return line;
    }

    bool ParseMac(const std::string &text, BYTE out[6])
    {
        unsigned v[6];
        char tail;
        if (text.size() != 17 ||
            std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
            return false;
        for (int i = 0; i < 6; ++i)
            out[i] = BYTE(v[i]);
        return true;
    }

    // Default gateway per interface from the kernel's IPv4 routing table.
    uint32_t DefaultGateway(const std::string &ifName)
    {
        std::ifstream in("/proc/net/route");
        std::string line;
        std::getline(in, line); // heading
        while (std::getline(in, line))
        {
            std::istringstream ss(line);
            std::string name;
            unsigned long dest = 0, gw = 0, flags = 0;
            ss >> name >> std::hex >> dest >> gw >> flags;
            if (!ss || name != ifName || dest != 0 || !(flags & 0x2 /* RTF_GATEWAY */))
                continue;
            return ntohl(uint32_t(gw)); // the table holds network byte order
        }
        return 0;
    }

    std::vector<uint32_t> HostAddresses()
    {
        std::vector<uint32_t> out;
        char name[256] = {};
        if (gethostname(name, sizeof name - 1) != 0)
            return out;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo *res = nullptr;
        if (getaddrinfo(name, nullptr, &hints, &res) != 0)
            return out;
        for (addrinfo *a = res; a; a = a->ai_next)
            out.push_back(ntohl(reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr.s_addr));
        freeaddrinfo(res);
        return out;
    }
}

CDiscover::CDiscover(CEnvObj *pl_pEnv, int vl_nPort) : vm_pEnv(pl_pEnv)
{
    vm_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (vm_fd < 0)
    {
        CSFunc::s_S_Debug("ipd socket error\n");
        return;
    }
    timeval tv{vs_nReceiveTimeoutMs / 1000, (vs_nReceiveTimeoutMs % 1000) * 1000};
    const int on = 1;
    setsockopt(vm_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(vm_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    setsockopt(vm_fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(uint16_t(vl_nPort));
    socklen_t len = sizeof a;
    if (bind(vm_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(vm_fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
    {
        CSFunc::s_S_Debug("ipd socket error\n");
        close(vm_fd);
        vm_fd = -1;
        return;
    }
    vm_nPort = ntohs(a.sin_port);
    vm_bBound = true;
}

CDiscover::~CDiscover()
{
    m_S_Close();
    if (vm_fd >= 0)
        close(vm_fd);
}

void CDiscover::m_S_Close()
{
    {
        std::lock_guard<std::mutex> lock(vm_csStop);
        vm_bStop = true;
    }
    vm_cvStop.notify_all();
    vm_bBound = false;
    // The descriptor itself is closed with the object, once the worker is gone; shutting it
    // down wakes a receive in progress.
    if (vm_fd >= 0)
        shutdown(vm_fd, SHUT_RDWR);
}

unsigned long CDiscover::m_F_n_Receive()
{
    if (!vm_bBound)
    {
        // Nothing to read, ever (the socket is bound only when the responder is made): the
        // worker sleeps until the responder closes instead of spinning or waking for nothing.
        std::unique_lock<std::mutex> lock(vm_csStop);
        vm_cvStop.wait_for(lock, std::chrono::seconds(5), [this] { return vm_bStop.load(); });
        return 0;
    }
    BYTE buf[vs_nRequestSize];
    while (!vm_bStop)
    {
        sockaddr_in from{};
        char ctrl[CMSG_SPACE(sizeof(in_pktinfo))];
        iovec iov{buf, sizeof buf};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = ctrl;
        msg.msg_controllen = sizeof ctrl;
        const ssize_t n = recvmsg(vm_fd, &msg, 0);
        if (n <= 0 || vm_bStop)
            return 0;
        // The kernel drops the rest of a longer datagram; the request is dropped with it.
        if (msg.msg_flags & MSG_TRUNC)
            continue;
        if (n < 4 || from.sin_family != AF_INET)
            continue;
        const bool driverProbe = std::memcmp(buf, CBroadcast_ORBX::vs_szProbe, 4) == 0;
        if (!driverProbe && std::memcmp(buf, kMagic, 4) != 0)
            continue;
        // The interface the request came in on, and our address it reached there.
        int ifIndex = 0;
        in_addr local{};
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
            {
                in_pktinfo pi;
                std::memcpy(&pi, CMSG_DATA(c), sizeof pi);
                ifIndex = pi.ipi_ifindex;
                local = pi.ipi_spec_dst;
            }

        stDef_NetInfo net;
        if (!s_F_b_ReadNetInfo(net))
            continue;
        const uint32_t requester = ntohl(from.sin_addr.s_addr);
        if (!s_F_b_OnConnectedSubnet(net, requester))
            continue;
        BYTE answer[vs_nAnswerSize];
        m_S_BuildAnswer(net, answer);
        if (driverProbe)
            s_S_MarkDriverAnswer(answer);
        m_S_Answer(answer, requester, ntohs(from.sin_port), ifIndex, local.s_addr);
        m_S_Rest();
    }
    return 0;
}

namespace
{
    // True when the interface sends broadcasts (not a loopback or point-to-point link).
    bool Broadcasts(int fd, int ifIndex)
    {
        ifreq ifr{};
        if (ifIndex <= 0 || !if_indextoname(unsigned(ifIndex), ifr.ifr_name) || ioctl(fd, SIOCGIFFLAGS, &ifr) != 0)
            return false;
        return (ifr.ifr_flags & IFF_BROADCAST) && !(ifr.ifr_flags & IFF_LOOPBACK);
    }

    // Sends from the given local address through the given interface (0: the system's choice).
    void SendFrom(int fd, const BYTE *data, size_t len, const sockaddr_in &to, int ifIndex, uint32_t localNet)
    {
        iovec iov{const_cast<BYTE *>(data), len};
        char ctrl[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        msghdr msg{};
        msg.msg_name = const_cast<sockaddr_in *>(&to);
        msg.msg_namelen = sizeof to;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        if (ifIndex > 0 || localNet)
        {
            msg.msg_control = ctrl;
            msg.msg_controllen = sizeof ctrl;
            cmsghdr *c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = IPPROTO_IP;
            c->cmsg_type = IP_PKTINFO;
            c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
            in_pktinfo pi{};
            pi.ipi_ifindex = ifIndex;
            pi.ipi_spec_dst.s_addr = localNet;
            std::memcpy(CMSG_DATA(c), &pi, sizeof pi);
        }
        sendmsg(fd, &msg, 0);
    }
}

void CDiscover::m_S_Answer(const BYTE *pl_pAnswer, uint32_t vl_nTo, uint16_t vl_nPort, int vl_nIfIndex,
                           uint32_t vl_nLocalNet)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(vl_nPort);
    to.sin_addr.s_addr = htonl(vl_nTo);
    // Both copies come from the address the request reached.
    SendFrom(vm_fd, pl_pAnswer, vs_nAnswerSize, to, 0, vl_nLocalNet);
    // The broadcast copy leaves through the interface the request came in on, and only
    // when that one broadcasts: over loopback it would be a second copy to the requester,
    // sent from another of our addresses.
    if (!Broadcasts(vm_fd, vl_nIfIndex))
        return;
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    SendFrom(vm_fd, pl_pAnswer, vs_nAnswerSize, to, vl_nIfIndex, vl_nLocalNet);
}

void CDiscover::m_S_Rest()
{
    // One wait that the stop ends at once.
    std::unique_lock<std::mutex> lock(vm_csStop);
    vm_cvStop.wait_for(lock, std::chrono::seconds(1), [this] { return vm_bStop.load(); });
}

void CDiscover::m_S_BuildAnswer(const stDef_NetInfo &vl_stNet, BYTE *pl_pOut)
{
    QString host;
    int httpPort = 0;
    uint64_t qorv = 0;
    if (vm_pEnv)
    {
        host = vm_pEnv->m_F_p_GetSystemXML()->m_F_s_GetValue(QStringLiteral("/root/System"), QStringLiteral("HostName"));
        CShmSystem *shm = vm_pEnv->m_F_p_GetShmSystem(false);
        if (shm && shm->m_F_p_GetData())
            httpPort = shm->m_F_p_GetData()->nHttpPort;
        qorv = vm_pEnv->m_F_n_GetQorvID();
    }
    s_S_FillAnswer(pl_pOut, vl_stNet, host, httpPort, qorv);
}

void CDiscover::s_S_FillAnswer(BYTE *p, const stDef_NetInfo &vl_stInfo, const QString &vl_sHostName, int vl_nHttpPort,
                               uint64_t vl_nQorv)
{
    std::memset(p, 0, vs_nAnswerSize);
    std::memcpy(p + 0, "N   ", 4);
    std::memcpy(p + 4, "02", 2);
    Put16(p + 6, vs_nAnswerSize);
    std::memcpy(p + 8, "CF31", 4);
    Put16(p + 12, 1);
    Put16(p + 14, 1);
    Put16(p + 16, 0);
    Put16(p + 18, 1);
    std::memcpy(p + 20, "50", 2);

    const QByteArray host = vl_sHostName.isEmpty() ? QByteArray(kProduct) : vl_sHostName.toLocal8Bit();
    PutText(p + 28, 16, host);
    PutText(p + 44, 32, kProduct);
    Put16(p + 81, uint16_t(vl_nHttpPort));
    if (const stDef_Adapter *a = s_F_p_MatchAdapter(vl_stInfo))
    {
        std::memcpy(p + 22, a->byMac, 6);
        Put32(p + 77, a->nAddr);
        Put32(p + 83, a->nMask);
        Put32(p + 87, a->nGateway);
    }
    Put16(p + 179, 14);
    Put32(p + 293, vl_stInfo.nDns[0]);
    Put32(p + 297, vl_stInfo.nDns[1]);
    PutText(p + 306, 32, kMaker);
    PutText(p + 338, 32, host);
    p[370] = '1';
    char id[32];
    std::snprintf(id, sizeof id, "%lld", static_cast<long long>(vl_nQorv));
    PutText(p + 371, 10, id);
    std::memcpy(p + 381, "no", 2);
    Put16(p + 397, 0xFFFF);
    PutText(p + 399, 32, kVersion);
}

void CDiscover::s_S_MarkDriverAnswer(BYTE *pl_pAnswer)
{
    // The driver takes a datagram for a camera's reply only when it begins with '6' or '7';
    // every field it reads (MAC 22, name 44, address 77, HTTP port 81, host name 338) is
    // where the answer has it.
    pl_pAnswer[0] = '7';
}

const CDiscover::stDef_Adapter *CDiscover::s_F_p_MatchAdapter(const stDef_NetInfo &vl_stInfo)
{
    const stDef_Adapter *match = nullptr;
    for (const stDef_Adapter &a : vl_stInfo.adapters)
    {
        if (!a.bEthernet)
            continue;
        for (uint32_t h : vl_stInfo.hostAddrs)
            if (h == a.nAddr)
                match = &a; // the last one in the system's order
    }
    return match;
}

bool CDiscover::s_F_b_OnConnectedSubnet(const stDef_NetInfo &vl_stInfo, uint32_t vl_nAddr)
{
    for (const stDef_Adapter &a : vl_stInfo.adapters)
        if (a.nMask && (a.nAddr & a.nMask) == (vl_nAddr & a.nMask))
            return true;
    return false;
}

void CDiscover::s_S_ReadDns(const char *pl_szResolvConf, uint32_t pl_nDns[2])
{
    pl_nDns[0] = pl_nDns[1] = 0;
    std::ifstream in(pl_szResolvConf);
    std::string line;
    int n = 0;
    while (n < 2 && std::getline(in, line))
    {
        std::istringstream ss(line);
        std::string key, value;
        ss >> key >> value;
        in_addr a{};
        if (key == "nameserver" && inet_pton(AF_INET, value.c_str(), &a) == 1)
            pl_nDns[n++] = ntohl(a.s_addr);
    }
}

bool CDiscover::s_F_b_ReadNetInfo(stDef_NetInfo &vl_stInfo, const char *pl_szResolvConf)
{
    vl_stInfo = stDef_NetInfo{};
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    for (ifaddrs *i = list; i; i = i->ifa_next)
    {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_name)
            continue;
        bool seen = false;
        for (const stDef_Adapter &a : vl_stInfo.adapters)
            seen = seen || a.sName == i->ifa_name;
        if (seen)
            continue; // the first IPv4 address of each adapter
        stDef_Adapter a;
        a.sName = i->ifa_name;
        a.nAddr = ntohl(reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr);
        if (i->ifa_netmask)
            a.nMask = ntohl(reinterpret_cast<sockaddr_in *>(i->ifa_netmask)->sin_addr.s_addr);
        // The name comes from the kernel; it is still kept out of the path's folders.
        if (a.sName.find('/') == std::string::npos && a.sName != "." && a.sName != "..")
        {
            const std::string sys = "/sys/class/net/" + a.sName + "/";
            a.bEthernet = ReadLine(sys + "type") == "1" && ParseMac(ReadLine(sys + "address"), a.byMac);
        }
        a.nGateway = DefaultGateway(a.sName);
        vl_stInfo.adapters.push_back(a);
    }
    freeifaddrs(list);
    vl_stInfo.hostAddrs = HostAddresses();
    s_S_ReadDns(pl_szResolvConf, vl_stInfo.nDns);
    return true;
}
