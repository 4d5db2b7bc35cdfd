/*
 * Tests a UDP search that sends a probe from the local addresses and queues the replies. The full
 * search runs in a child process inside its own network namespace, where two Responder threads
 * share one port and answer. The child polls m_F_b_GetData, which hands a queued reply to
 * Collector, and waits until both responders have seen both source addresses. Its exit code takes
 * the result back: 0 for success, 77 for a skip and 10 to 13 for the step that failed.
 */
#include "base/net/CBroadcastBast.h"

#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace
{
class Collector : public CBroadcastBast
{
public:
    void m_S_AnalysisData(CMemManage *pl_pReply) override
    {
        // Copied by size, so zero bytes inside a reply are kept and no terminator is needed.
        replies.push_back(std::string(pl_pReply->m_F_p_GetStrCHAR(), size_t(pl_pReply->m_F_n_GetMemSize())));
    }
    std::vector<std::string> replies;
};

// A device on the search port: answers every probe with its name and the probe, and notes
// the address each probe came from.
class Responder
{
public:
    Responder(const std::string &name, int port) : m_name(name)
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        const int one = 1;
        // Needed before bind: both responders use the same port, and the second bind would fail
        // without it. A broadcast is delivered to every socket bound in this way.
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        m_ok = bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        // Started last, when the socket and m_ok are set. It also starts after a failed bind, so
        // the destructor can join in every case.
        m_thread = std::thread([this] { Run(); });
    }
    ~Responder()
    {
        // The descriptor is closed after the join because the thread uses it until then. The 20 ms
        // limit of poll keeps the wait short.
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    bool Ok() const { return m_ok; }
    // Returns a copy made under the lock, since the thread may add an address at any moment.
    std::set<std::string> Senders()
    {
        std::lock_guard lk(m_mx);
        return m_senders;
    }

private:
    void Run()
    {
        char buf[2048];
        while (!m_stop)
        {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
            if (n < 0)
                continue;
            const std::string reply = m_name + ":" + std::string(buf, size_t(n));
            sendto(m_fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&from), len);
            std::lock_guard lk(m_mx);
            // Noted after the reply went out, so an address in the set has already been answered.
            // The text lies in a static buffer and is copied into the set at once.
            m_senders.insert(inet_ntoa(from.sin_addr));
        }
    }
    std::string m_name;
    int m_fd = -1;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mx;
    std::set<std::string> m_senders;
};

constexpr int vs_nSkip = 77;

// Runs inside a network namespace of its own: a veth pair with one address on each end, so
// this namespace has two local IPv4 addresses and nothing reaches the host network.
QX_CHILD(broadcast_in_netns)
{
    const char *setup = "ip link add qxb0 type veth peer name qxb1 && ip addr add 10.77.0.1/24 dev qxb0 && "
                        "ip addr add 10.77.0.2/24 dev qxb1 && ip link set qxb0 up && ip link set qxb1 up && "
                        "ip link set lo up";
    // Lacking rights or kernel support are no fault of the search, so a failed setup is a skip.
    if (QxTest::Shell(std::string("(") + setup + ") >/dev/null 2>&1") != 0)
        return vs_nSkip;

    const int port = 47123;
    Responder r1("R1", port), r2("R2", port);
    if (!r1.Ok() || !r2.Ok())
        return 10;

    Collector c;
    const std::set<QByteArray> addrs(c.m_F_r_GetLocalAddresses().begin(), c.m_F_r_GetLocalAddresses().end());
    // Compared as a set because the order does not matter. The loopback address must be missing
    // although lo is up.
    if (addrs != std::set<QByteArray>{"10.77.0.1", "10.77.0.2"})
    {
        for (auto &a : addrs)
            std::fprintf(stderr, "address %s\n", a.constData());
        return 11;
    }
    c.m_S_BroadcastInfo("255.255.255.255", port, 0, "PROBE", 5);
    c.m_S_Broadcast(1);

    // Each responder answers two probes with the same text, and the set folds these duplicates
    // into one entry.
    std::set<std::string> got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < 2 && std::chrono::steady_clock::now() < until)
    {
        if (!c.m_F_b_GetData())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        got.insert(c.replies.back());
    }
    // One probe from each local address. The replies to the first probe may come before the
    // second probe is sent: the search runs on until both responders saw both.
    const std::set<std::string> want{"10.77.0.1", "10.77.0.2"};
    const bool bothSeen = QxTest::Await([&] { return r1.Senders() == want && r2.Senders() == want; }, 10000);
    // Stopped before the results are judged, so every return below leaves no search running.
    c.m_S_StopThread();
    if (got != std::set<std::string>{"R1:PROBE", "R2:PROBE"})
    {
        for (auto &g : got)
            std::fprintf(stderr, "reply %s\n", g.c_str());
        return 12;
    }
    if (!bothSeen)
        return 13;
    return 0;
}
}

TEST(CBroadcastBast, EmptyQueueCallsNothing)
{
    Collector c;
    EXPECT_FALSE(c.m_F_b_GetData());
    EXPECT_TRUE(c.replies.empty());
}

TEST(CBroadcastBast, TwoRespondersInANetworkNamespace)
{
    if (!QxTest::HaveProgram("unshare") || !QxTest::HaveProgram("ip"))
        QX_SKIP_MISSING() << "unshare or ip is missing";
    // A user other than root needs -r, which maps him to root in a new user namespace; otherwise
    // he could not set up interfaces there.
    const std::string ns = geteuid() == 0 ? "unshare -n" : "unshare -rn";
    // A trial run of "true" tells a system that forbids namespaces from a search that fails.
    if (QxTest::Shell(ns + " true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "network namespaces cannot be made here";
    // A child that hangs is ended after 60 seconds and then returns a code other than 0, which
    // fails the check below.
    const int rc = QxTest::Shell("timeout 60 " + ns + " '" + QxTest::SelfExe() + "' --qx-child broadcast_in_netns");
    if (rc == vs_nSkip)
        GTEST_SKIP() << "a veth pair cannot be made in the namespace";
    EXPECT_EQ(rc, 0);
}
