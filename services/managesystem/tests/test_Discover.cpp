#include "services/managesystem/CDiscover.h"

#include "base/CStdThread.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "services/managesystem/tests/DiscoverAnswerCheck.h"
#include "testkit/QxTestKit.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    constexpr int vs_nSkip = 77;

    uint32_t Ip(const char *s)
    {
        in_addr a{};
        inet_pton(AF_INET, s, &a);
        return ntohl(a.s_addr);
    }

    // A UDP socket of the test, bound to the given local address and a free port.
    class UdpClient
    {
    public:
        explicit UdpClient(const char *bindAddr = "127.0.0.1", int port = 0)
        {
            m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(port));
            inet_pton(AF_INET, bindAddr, &a.sin_addr);
            socklen_t len = sizeof a;
            m_ok = m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
                   getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) == 0;
            m_port = ntohs(a.sin_port);
        }
        ~UdpClient()
        {
            if (m_fd >= 0)
                close(m_fd);
        }
        bool Ok() const { return m_ok; }
        int Port() const { return m_port; }
        bool Send(const std::string &data, const char *to, int port)
        {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(port));
            inet_pton(AF_INET, to, &a.sin_addr);
            return sendto(m_fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a) ==
                   ssize_t(data.size());
        }
        // One datagram within the time; false when none came.
        bool Receive(std::string &out, int timeoutMs)
        {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0)
                return false;
            std::vector<char> buf(70000);
            const ssize_t n = recv(m_fd, buf.data(), buf.size(), 0);
            if (n < 0)
                return false;
            out.assign(buf.data(), size_t(n));
            return true;
        }

    private:
        int m_fd = -1;
        int m_port = 0;
        bool m_ok = false;
    };

    // The responder on a free port with its receive worker, in a test instance whose
    // system document and system block hold the given host name and HTTP port.
    class Responder
    {
    public:
        Responder(const std::string &host, int httpPort)
        {
            QxInstance::Reset();
            QFile f(QString::fromStdString(QxInstance::ConfigDir()) + QStringLiteral("/system.xml"));
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(("<root><System HostName=\"" + host + "\" UseQORV=\"0\"/></root>").c_str());
            f.close();
            m_env = std::make_unique<CEnvObj>();
            CShmSystem *shm = m_env->m_F_p_GetShmSystem(true);
            if (shm && shm->m_F_p_GetData())
                shm->m_F_p_GetData()->nHttpPort = httpPort;
            m_disc = std::make_unique<CDiscover>(m_env.get(), 0);
            m_thread.m_F_n_CreaetThread([](void *p) { return static_cast<CDiscover *>(p)->m_F_n_Receive(); },
                                        m_disc.get());
        }
        ~Responder()
        {
            m_disc->m_S_Close();
            m_thread.m_F_n_CloseThread(3000);
            m_disc.reset();
            m_env.reset();
            QxInstance::Reset();
        }
        CDiscover &Disc() { return *m_disc; }
        std::string Qorv() const
        {
            return std::to_string(static_cast<long long>(m_env->m_F_n_GetQorvID())).substr(0, 10);
        }

    private:
        std::unique_ptr<CEnvObj> m_env;
        std::unique_ptr<CDiscover> m_disc;
        CStdThread m_thread;
    };

    std::string Probe(size_t size)
    {
        std::string s(size, 'x');
        std::memcpy(s.data(), "DaVe", std::min<size_t>(4, size));
        return s;
    }
}

TEST(CDiscover, AnswersDaVeOnLoopbackAndIgnoresTheRest)
{
    QxTest::TempInstance inst;
    Responder r("Lab-NVR-01", 8080);
    ASSERT_TRUE(r.Disc().m_F_b_IsBound());
    const int port = r.Disc().m_F_n_GetPort();

    // Wrong requests first from one socket; the good one from a second socket is handled
    // after them, so once it is answered the first socket has had every answer it will get.
    UdpClient bad, good;
    ASSERT_TRUE(bad.Ok() && good.Ok());
    for (const std::string &req : {std::string(), std::string("DAVE") + std::string(16, 'x'), std::string("DaV"),
                                   Probe(65000), Probe(301)})
        ASSERT_TRUE(bad.Send(req, "127.0.0.1", port)) << req.size();
    ASSERT_TRUE(good.Send(Probe(20), "127.0.0.1", port));

    std::string answer;
    ASSERT_TRUE(good.Receive(answer, 5000));
    DiscoverAnswerCheck::Expect e;
    e.sHost = "Lab-NVR-01";
    e.nHttpPort = 8080;
    e.sQorv = r.Qorv();
    EXPECT_EQ(DiscoverAnswerCheck::Check(answer, e), "");
    std::string none;
    EXPECT_FALSE(bad.Receive(none, 0)) << "answered a wrong request, " << none.size() << " bytes";
    // Over loopback the answer comes once, also to a requester that would hear a broadcast:
    // a copy would have come before the next request's answer.
    UdpClient any("0.0.0.0", 0), next;
    ASSERT_TRUE(any.Ok() && next.Ok());
    ASSERT_TRUE(any.Send(Probe(20), "127.0.0.1", port));
    ASSERT_TRUE(any.Receive(answer, 5000));
    ASSERT_TRUE(next.Send(Probe(20), "127.0.0.1", port));
    std::string nextAnswer;
    ASSERT_TRUE(next.Receive(nextAnswer, 5000));
    EXPECT_FALSE(any.Receive(none, 0)) << "a second answer over loopback";

    // A request at exactly the buffer size is still answered (after the one-second rest).
    ASSERT_TRUE(good.Send(Probe(CDiscover::vs_nRequestSize), "127.0.0.1", port));
    ASSERT_TRUE(good.Receive(answer, 5000));
    EXPECT_EQ(answer.size(), size_t(CDiscover::vs_nAnswerSize));

    // The ORBX camera search's probe: the same answer, marked as a camera reply.
    UdpClient driver;
    ASSERT_TRUE(driver.Ok());
    ASSERT_TRUE(driver.Send(std::string("\x41\x76\x43\x6D\x31\x30\x14\x00", 8), "127.0.0.1", port));
    std::string marked;
    ASSERT_TRUE(driver.Receive(marked, 5000));
    ASSERT_EQ(marked.size(), answer.size());
    EXPECT_EQ(marked[0], '7');
    EXPECT_EQ(marked.substr(1), answer.substr(1));
}

TEST(CDiscover, HostNameAndIdFields)
{
    CDiscover::stDef_NetInfo net;
    BYTE out[CDiscover::vs_nAnswerSize];
    const struct
    {
        QString host;
        uint64_t id;
        std::string wantHost, wantId;
    } cases[] = {
        {QString(), 11, "Velmorant Kiv", "11"},
        {QStringLiteral("A-very-long-recorder-name-0123456789"), 123456789012345ULL, "A-very-long-recorder-name-0123456789",
         "1234567890"},
    };
    for (const auto &c : cases)
    {
        CDiscover::s_S_FillAnswer(out, net, c.host, 0x12345, c.id);
        DiscoverAnswerCheck::Expect e;
        e.sHost = c.wantHost;
        e.nHttpPort = 0x12345;
        e.sQorv = c.wantId;
        e.bAdapter = true; // no adapters: zero fields
        // The DNS fields are those of the machine; the net info here has none.
        uint32_t dns[2];
        CDiscover::s_S_ReadDns("/etc/resolv.conf", dns);
        std::memcpy(out + 293, &dns[0], 4);
        std::memcpy(out + 297, &dns[1], 4);
        EXPECT_EQ(DiscoverAnswerCheck::Check(std::string(reinterpret_cast<char *>(out), sizeof out), e), "") << c.wantHost;
    }
}

TEST(CDiscover, DnsServersFromResolvConf)
{
    QxTest::TempDir dir;
    const struct
    {
        const char *text;
        uint32_t dns0, dns1;
    } cases[] = {
        {"", 0, 0},
        {"# none\nsearch example\n", 0, 0},
        {"nameserver 10.0.0.53\n", Ip("10.0.0.53"), 0},
        {"nameserver ::1\nnameserver 1.1.1.1\nnameserver 8.8.8.8\nnameserver 9.9.9.9\n", Ip("1.1.1.1"), Ip("8.8.8.8")},
        {"nameserver 999.1.1.1\nnameserver 1.2.3.4<x>\nnameserver\n", 0, 0},
    };
    for (const auto &c : cases)
    {
        std::ofstream(dir.Path("resolv.conf"), std::ios::trunc) << c.text;
        uint32_t dns[2] = {7, 7};
        CDiscover::s_S_ReadDns(dir.Path("resolv.conf").c_str(), dns);
        EXPECT_EQ(dns[0], c.dns0) << c.text;
        EXPECT_EQ(dns[1], c.dns1) << c.text;
    }
    uint32_t dns[2] = {7, 7};
    CDiscover::s_S_ReadDns(dir.Path("missing").c_str(), dns);
    EXPECT_EQ(dns[0] | dns[1], 0u);
}

TEST(CDiscover, MatchingAdapterAndConnectedSubnets)
{
    auto adapter = [](const char *name, const char *addr, const char *mask, bool ether) {
        CDiscover::stDef_Adapter a;
        a.sName = name;
        a.nAddr = Ip(addr);
        a.nMask = Ip(mask);
        a.bEthernet = ether;
        return a;
    };
    CDiscover::stDef_NetInfo net;
    net.adapters = {adapter("lo", "127.0.0.1", "255.0.0.0", false), adapter("eth0", "192.168.1.10", "255.255.255.0", true),
                    adapter("wg0", "10.9.0.2", "255.255.255.0", false), adapter("eth1", "172.16.0.5", "255.255.0.0", true)};

    net.hostAddrs = {Ip("127.0.1.1")};
    EXPECT_EQ(CDiscover::s_F_p_MatchAdapter(net), nullptr);
    net.hostAddrs = {Ip("10.9.0.2")}; // not Ethernet
    EXPECT_EQ(CDiscover::s_F_p_MatchAdapter(net), nullptr);
    net.hostAddrs = {Ip("172.16.0.5"), Ip("192.168.1.10")}; // the last in adapter order wins
    ASSERT_NE(CDiscover::s_F_p_MatchAdapter(net), nullptr);
    EXPECT_EQ(CDiscover::s_F_p_MatchAdapter(net)->sName, "eth1");

    const struct
    {
        const char *addr;
        bool on;
    } cases[] = {{"127.0.0.1", true},    {"192.168.1.77", true}, {"192.168.2.77", false}, {"172.16.200.1", true},
                 {"10.9.0.200", true},   {"8.8.8.8", false},     {"0.0.0.0", false}};
    for (const auto &c : cases)
        EXPECT_EQ(CDiscover::s_F_b_OnConnectedSubnet(net, Ip(c.addr)), c.on) << c.addr;
}

TEST(CDiscover, BindFailureLeavesItClosed)
{
    UdpClient holder;
    ASSERT_TRUE(holder.Ok());
    // Port taken on every address by a socket bound to any address.
    UdpClient any("0.0.0.0", 0);
    ASSERT_TRUE(any.Ok());
    CDiscover d(nullptr, any.Port());
    EXPECT_FALSE(d.m_F_b_IsBound());
    // With nothing ever to read, the worker's pass sleeps until the responder closes.
    std::thread closer([&d] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        d.m_S_Close();
    });
    EXPECT_EQ(d.m_F_n_Receive(), 0ul);
    closer.join();
    EXPECT_EQ(d.m_F_n_Receive(), 0ul); // closed: returns at once
}

// Sends one UDP datagram with a made-up source address through a raw socket.
static bool SendSpoofed(const char *from, int fromPort, const char *to, int toPort, const std::string &payload)
{
    const int fd = socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
    if (fd < 0)
        return false;
    std::vector<unsigned char> pkt(sizeof(iphdr) + sizeof(udphdr) + payload.size());
    auto *ip = reinterpret_cast<iphdr *>(pkt.data());
    auto *udp = reinterpret_cast<udphdr *>(pkt.data() + sizeof(iphdr));
    ip->version = 4;
    ip->ihl = 5;
    ip->ttl = 16;
    ip->protocol = IPPROTO_UDP;
    ip->tot_len = htons(uint16_t(pkt.size()));
    inet_pton(AF_INET, from, &ip->saddr);
    inet_pton(AF_INET, to, &ip->daddr);
    udp->source = htons(uint16_t(fromPort));
    udp->dest = htons(uint16_t(toPort));
    udp->len = htons(uint16_t(sizeof(udphdr) + payload.size()));
    udp->check = 0; // optional over IPv4
    std::memcpy(pkt.data() + sizeof(iphdr) + sizeof(udphdr), payload.data(), payload.size());
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_addr.s_addr = ip->daddr;
    const bool ok = sendto(fd, pkt.data(), pkt.size(), 0, reinterpret_cast<sockaddr *>(&dst), sizeof dst) ==
                    ssize_t(pkt.size());
    close(fd);
    return ok;
}

static std::string ReadLine(const std::string &path)
{
    std::ifstream in(path);
    std::string s;
    std::getline(in, s);
    return s;
}

// Runs in network, user, mount and host-name namespaces of its own (sysfs mounted anew
// shows this network namespace's interfaces): a veth pair with 10.77.0.1/24
// (and a default route through 10.77.0.254) and 10.77.0.2/24, and the host name
// "10.77.0.1", which resolves to the first end.
QX_CHILD(discover_in_netns)
{
    const char *setup = "ip link add qxd0 type veth peer name qxd1 && ip addr add 10.77.0.1/24 dev qxd0 && "
                        "ip addr add 10.77.0.2/24 dev qxd1 && ip link set qxd0 up && ip link set qxd1 up && "
                        "ip link set lo up && ip route add default via 10.77.0.254 dev qxd0 && hostname 10.77.0.1 && "
                        "mount -t sysfs sysfs /sys";
    if (QxTest::Shell(std::string("(") + setup + ") >/dev/null 2>&1") != 0)
        return vs_nSkip;

    QxTest::TempInstance inst;
    Responder r("", 554);
    if (!r.Disc().m_F_b_IsBound())
        return 10;
    const int port = r.Disc().m_F_n_GetPort();

    // A requester outside every connected subnet, with a listener for a broadcast copy.
    UdpClient outside("0.0.0.0", 0);
    if (!outside.Ok() || !SendSpoofed("192.0.2.9", outside.Port(), "10.77.0.1", port, Probe(20)))
        return 11;
    // The same spoofed request from inside the subnet is answered by broadcast, which shows
    // that the spoofed path reaches the responder at all.
    UdpClient inside("0.0.0.0", 0);
    if (!inside.Ok() || !SendSpoofed("10.77.0.9", inside.Port(), "10.77.0.1", port, Probe(20)))
        return 12;
    std::string answer;
    if (!inside.Receive(answer, 5000) || answer.size() != 431)
        return 13;

    UdpClient req("0.0.0.0", 0);
    if (!req.Ok() || !req.Send(Probe(20), "10.77.0.1", port))
        return 14;
    std::string first, second;
    if (!req.Receive(first, 5000) || !req.Receive(second, 5000))
        return 15;
    if (first != second)
        return 16;
    DiscoverAnswerCheck::Expect e;
    e.sHost = "Velmorant Kiv";
    e.nHttpPort = 554;
    e.sQorv = r.Qorv();
    e.bAdapter = true;
    e.sMac = ReadLine("/sys/class/net/qxd0/address");
    e.sAddr = "10.77.0.1";
    e.sMask = "255.255.255.0";
    e.sGateway = "10.77.0.254";
    const std::string bad = DiscoverAnswerCheck::Check(first, e);
    if (!bad.empty())
    {
        std::fprintf(stderr, "%s\n", bad.c_str());
        return 17;
    }
    std::string none;
    if (outside.Receive(none, 0))
        return 18;
    return 0;
}

TEST(CDiscover, TwoAnswersInANetworkNamespace)
{
    if (!QxTest::HaveProgram("unshare") || !QxTest::HaveProgram("ip") || !QxTest::HaveProgram("hostname"))
        QX_SKIP_MISSING() << "unshare, ip or hostname is missing";
    const std::string ns = geteuid() == 0 ? "unshare -num" : "unshare -rnum";
    if (QxTest::Shell(ns + " true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "network namespaces cannot be made here";
    const int rc = QxTest::Shell("timeout 60 " + ns + " '" + QxTest::SelfExe() + "' --qx-child discover_in_netns");
    if (rc == vs_nSkip)
        GTEST_SKIP() << "a veth pair cannot be made in the namespace";
    EXPECT_EQ(rc, 0);
}
