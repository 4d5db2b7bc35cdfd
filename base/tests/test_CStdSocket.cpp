/*
 * Tests CStdSocket in its three roles, connecting, listening and accepted, and the port, host and
 * thread helpers of CSFunc, using real sockets on the loopback interface. Most socket tests open a
 * plain listening peer, connect a client to it and drive the other end with raw system calls, so
 * that each side is checked independently. Data tests wait until bytes are readable before they
 * receive, which keeps the results free of timing luck. The listener test follows an accepted
 * socket from the accept thread through a posted message to the object that adopts it.
 */
#include "base/net/CStdSocket.h"
#include "base/CSFunc.h"
#include "platform/QxMessage.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <thread>
#include <regex>

namespace
{
// A plain listening socket on a loopback address; Accept() hands out the peer descriptor.
struct Peer
{
    int fd = -1;
    int port = 0;
    explicit Peer(bool v6 = false)
    {
        fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        // Zeroed storage leaves the port at 0, so the kernel picks a free one; getsockname below
        // reads it back.
        sockaddr_storage st{};
        socklen_t len;
        if (v6)
        {
            auto *a = reinterpret_cast<sockaddr_in6 *>(&st);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            len = sizeof(*a);
        }
        else
        {
            auto *a = reinterpret_cast<sockaddr_in *>(&st);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof(*a);
        }
        bind(fd, reinterpret_cast<sockaddr *>(&st), len);
        // The kernel completes connections into this queue by itself, so a test can connect and
        // then call Accept on the same thread.
        listen(fd, 4);
        getsockname(fd, reinterpret_cast<sockaddr *>(&st), &len);
        port = ntohs(v6 ? reinterpret_cast<sockaddr_in6 *>(&st)->sin6_port : reinterpret_cast<sockaddr_in *>(&st)->sin_port);
    }
    ~Peer() { close(fd); }
    // Blocks until a connection is waiting. The caller must close the result, as the destructor
    // closes just the listening socket.
    int Accept() { return accept(fd, nullptr, nullptr); }
};

void SendAll(int fd, const std::string &s)
{
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the test program. A failed ASSERT leaves this helper, not the calling test.
    ASSERT_EQ(send(fd, s.data(), s.size(), MSG_NOSIGNAL), ssize_t(s.size()));
}

// Waits until the connected peer's bytes are readable on the client side.
void AwaitReadable(SOCKET s)
{
    // A close by the peer also counts as readable, which ReceiveWaitsAndPeeks relies on.
    pollfd p{int(s), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
}
}

class CStdSocketFamily : public testing::TestWithParam<const char *>
{
};

TEST_P(CStdSocketFamily, ConnectSendReceive)
{
    const bool v6 = std::string(GetParam()).find(':') != std::string::npos;
    Peer peer(v6);
    CStdSocket s;
    ASSERT_EQ(s.m_F_n_ConnectTo(QString::fromLatin1(GetParam()), peer.port, 2000), 1);
    ASSERT_TRUE(s.m_F_b_CheckSocketValid());
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    getsockname(int(s.m_F_n_GetSocket()), reinterpret_cast<sockaddr *>(&local), &len);
    EXPECT_EQ(local.ss_family, v6 ? AF_INET6 : AF_INET);
    // A second connect leaves the connection alone.
    EXPECT_EQ(s.m_F_n_ConnectTo(QString::fromLatin1(GetParam()), peer.port, 2000), 0);

    const int c = peer.Accept();
    ASSERT_GE(c, 0);
    EXPECT_EQ(s.m_F_n_SendSocket("hello", 5, 1000), 5);
    char got[8] = {};
    ASSERT_EQ(recv(c, got, 5, MSG_WAITALL), 5);
    EXPECT_STREQ(got, "hello");

    SendAll(c, std::string(3000, 'x'));
    AwaitReadable(s.m_F_n_GetSocket());
    std::vector<char> buf(2048);
    // 3000 bytes were sent, but a receive never returns more than the buffer holds; the other 952
    // stay unread.
    EXPECT_EQ(s.m_F_n_ReceviceSocket(buf.data(), 2048, 10000), 2048);
    close(c);
}

INSTANTIATE_TEST_SUITE_P(Loopback, CStdSocketFamily, testing::Values("127.0.0.1", "::1", "localhost"));

TEST(CStdSocket, ReceiveWaitsAndPeeks)
{
    Peer peer;
    CStdSocket s;
    ASSERT_EQ(s.m_F_n_ConnectTo("127.0.0.1", peer.port, 2000), 1);
    const int c = peer.Accept();
    char buf[1024];
    EXPECT_EQ(s.m_F_n_ReceviceSocket(buf, sizeof buf, 1000), -5); // nothing sent yet

    SendAll(c, std::string(300, 'p'));
    AwaitReadable(s.m_F_n_GetSocket());
    EXPECT_EQ(s.m_F_n_ReceviceSocket(buf, sizeof buf, 50), 0); // budget below one step: no read
    // Fills the buffer with a visible value, so the zeros found behind the 300 bytes must have
    // been written by the call.
    memset(buf, 'z', sizeof buf);
    EXPECT_EQ(s.m_F_n_ReceviceSocket(buf, sizeof buf, 1000, true), 300);
    EXPECT_EQ(std::string(buf, 300), std::string(300, 'p'));
    EXPECT_EQ(buf[300], 0);
    EXPECT_EQ(buf[1023], 0);
    EXPECT_EQ(s.m_F_n_ReceviceSocket(buf, sizeof buf, 1000), 300); // still there after the peek
    close(c);
    // The peer closed: readable, but nothing to read.
    AwaitReadable(s.m_F_n_GetSocket());
    // A closed peer gives 0, while a wait without data gives -5. The too small budget above also
    // gave 0, so 0 alone does not prove a close.
    EXPECT_EQ(s.m_F_n_ReceviceSocket(buf, sizeof buf, 1000), 0);
}

TEST(CStdSocket, RoleAndArgumentChecks)
{
    // The constructor argument is the role: 1 listens, 2 holds an accepted socket, and the default
    // 0 connects. Calls that do not fit the role are turned down.
    CStdSocket listener(1);
    char b[4];
    EXPECT_EQ(listener.m_F_n_SendSocket("x", 1, 100), -2);
    EXPECT_EQ(listener.m_F_n_ReceviceSocket(b, 4, 100), -2);
    CStdSocket client;
    EXPECT_EQ(client.m_F_n_SendSocket(nullptr, 1, 100), -4);
    EXPECT_EQ(client.m_F_n_ReceviceSocket(nullptr, 4, 100), -4);
    // A length of zero is no error, even without a connection.
    EXPECT_EQ(client.m_F_n_SendSocket("x", 0, 100), 0);
    // An unknown role is refused and the old one stays.
    EXPECT_EQ(client.m_S_SetSocketType(4), 0);
    EXPECT_EQ(client.m_F_n_GetSocketType(), 0);
    EXPECT_EQ(client.m_S_SetConnectedSocket(5), 0);
    EXPECT_EQ(client.m_F_n_CreateListenThread(0, 0), 0);
    CStdSocket accepted(2);
    EXPECT_EQ(accepted.m_F_n_ConnectTo("127.0.0.1", 80, 100), 0);
}

// A send blocked on a peer that does not read, when another thread closes the socket and a new
// connection takes over the descriptor's number: none of the send's bytes may reach it.
TEST(CStdSocket, ACloseWaitsForASendSoItsBytesNeverReachTheNextSocket)
{
    Peer peer;
    CStdSocket client(0);
    ASSERT_EQ(client.m_F_n_ConnectTo("127.0.0.1", peer.port, 5000), 1);
    const int silent = peer.Accept();
    ASSERT_GE(silent, 0);
    // Keeps the number, because the test must recognise it when the kernel hands it out again.
    const int oldFd = int(client.m_F_n_GetSocket());

    // 16 MiB, meant to be far more than the socket buffers take, so the send stays blocked. The
    // future below is declared after this string and the client, so its destructor waits for the
    // thread before either is destroyed, even when an ASSERT leaves early.
    const std::string big(16 << 20, 'x');
    auto sending = std::async(std::launch::async, [&] { return client.m_F_n_SendSocket(big.data(), long(big.size()), 2000); });
    // The send is under way once the kernel holds bytes the peer has not taken.
    ASSERT_TRUE(QxTest::Await([&] {
        int queued = 0;
        return ioctl(oldFd, SIOCOUTQ, &queued) == 0 && queued > 64 * 1024;
    }, 20000));

    client.m_S_CloseSocket();
    // The next socket of this process gets the lowest free number: the one just closed.
    std::vector<int> opened;
    int reused = -1;
    for (int i = 0; i < 64 && reused < 0; ++i)
    {
        // Misses stay open on purpose: closing one would make the kernel offer the same lower
        // number again and the loop would never reach oldFd.
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd == oldFd)
            reused = fd;
        else
            opened.push_back(fd);
    }
    ASSERT_EQ(reused, oldFd);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(peer.port));
    ASSERT_EQ(connect(reused, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
    const int next = peer.Accept();
    ASSERT_GE(next, 0);

    // The old send must have ended before the check below, otherwise its bytes could still arrive
    // after the look.
    ASSERT_EQ(sending.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_LT(sending.get(), long(big.size()));
    char c;
    // On an open connection with nothing to read, MSG_DONTWAIT gives -1 at once. A stray byte
    // would give 1, and a closed connection 0.
    EXPECT_EQ(recv(next, &c, 1, MSG_DONTWAIT), -1) << "bytes of the old send reached the new connection";
    for (int fd : opened)
        close(fd);
    close(reused);
    close(next);
    close(silent);
}

TEST(CStdSocket, RefusedConnectFailsAndLeavesNoSocket)
{
    CStdSocket s;
    const auto t0 = std::chrono::steady_clock::now();
    // The time-out is five minutes, so finishing within the 60 seconds allowed below shows that
    // the refusal itself ended the wait.
    EXPECT_EQ(s.m_F_n_ConnectTo("127.0.0.1", QxTest::FreeTcpPort(), 300000), 0);
    EXPECT_FALSE(s.m_F_b_CheckSocketValid());
    // A refusal is known at once; it does not cost the whole time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
    // The .invalid domain is reserved and does not resolve, so this covers a failed name lookup.
    EXPECT_EQ(s.m_F_n_ConnectTo("no-such-host.invalid", 80, 500), 0);
}

TEST(CStdSocket, ListenerPostsAcceptedSocketsAndStopsOnDestruction)
{
    QxTest::TempInstance inst;
    std::promise<SOCKET> got;
    std::promise<void> stopped; // the stop is announced once with the invalid socket
    // The promises are declared before the endpoint and so outlive it. A second set_value would
    // throw, so the handler counts on one accepted connection and one stop message.
    QxMsg::Endpoint ep("SocketOwner", [&](const QxMsg::Message &m) -> LRESULT {
        if (m.msg == CStdSocket::WM_SOCKET_MSG && SOCKET(m.lParam) != INVALID_SOCKET)
            got.set_value(SOCKET(m.lParam));
        else if (m.msg == CStdSocket::WM_SOCKET_MSG && m.wParam == 0)
            stopped.set_value();
        return 0;
    });
    ASSERT_TRUE(ep.IsValid());
    const int port = QxTest::FreeTcpPort();
    auto listener = std::make_unique<CStdSocket>(1);
    ASSERT_EQ(listener->m_F_n_CreateListenThread(port, ep.Handle()), 1);
    EXPECT_EQ(listener->m_F_n_CreateListenThread(port, ep.Handle()), 0);

    CStdSocket client;
    bool connected = false;
    // A failed connect leaves no socket behind, so the same client can try again; 250 tries with
    // 20 ms pauses allow at least 5 seconds.
    for (int i = 0; i < 250 && !connected; ++i) // until the accept thread listens
    {
        connected = client.m_F_n_ConnectTo("127.0.0.1", port, 1000) == 1;
        if (!connected)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(connected);
    auto f = got.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);

    CStdSocket adopted(2);
    ASSERT_EQ(adopted.m_S_SetConnectedSocket(f.get()), 1);
    EXPECT_EQ(adopted.m_F_n_SendSocket("ping", 4, 1000), 4);
    AwaitReadable(client.m_F_n_GetSocket());
    char buf[8];
    EXPECT_EQ(client.m_F_n_ReceviceSocket(buf, sizeof buf - 1, 1000), 4);

    const auto t0 = std::chrono::steady_clock::now();
    // The accept thread is still waiting for connections here, so the destructor has to wake and
    // end it. The endpoint is still alive to receive the stop message.
    listener.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    EXPECT_EQ(stopped.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST(CSFuncNet, PortCheck)
{
    Peer busy;
    // The wildcard bind collides with the loopback listener.
    EXPECT_EQ(CSFunc::s_F_n_ChkPort(QString::number(busy.port)), 2);
    // The results are 2 for a taken port, 1 for a free one and 0 when the check cannot be made.
    EXPECT_EQ(CSFunc::s_F_n_ChkPort(QString::number(QxTest::FreeTcpPort())), 1);
    EXPECT_EQ(CSFunc::s_F_n_ChkPort("not a port"), 0);
    // Root may bind port 1, so the refusal can be tested only for other users.
    if (geteuid() != 0)
    {
        EXPECT_EQ(CSFunc::s_F_n_ChkPort("1"), 0); // no permission is not "in use"
    }
}

// A port whose listener has gone is free even while its closed connections linger in
// TIME_WAIT: a service restarting on its port must not see it as taken.
TEST(CSFuncNet, PortCheckIgnoresTimeWait)
{
    const int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(lfd, 0);
    const int one = 1;
    // Linux lets a later bind pass a connection in TIME_WAIT only if both sockets have this
    // option; the accepted socket inherits it from the listener.
    setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(lfd, 4), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(lfd, reinterpret_cast<sockaddr *>(&a), &len), 0);
    const int port = ntohs(a.sin_port);

    const int cfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(cfd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    const int sfd = accept(lfd, nullptr, nullptr);
    ASSERT_GE(sfd, 0);
    EXPECT_EQ(CSFunc::s_F_n_ChkPort(QString::number(port)), 2);
    // The server side closes first, so its end of the connection stays in TIME_WAIT.
    close(sfd);
    char c;
    // A result of 0 means the server's close has arrived, so the client's close is certain to come
    // second.
    EXPECT_EQ(recv(cfd, &c, 1, 0), 0);
    close(cfd);
    close(lfd);
    EXPECT_EQ(CSFunc::s_F_n_ChkPort(QString::number(port)), 1);
}

TEST(CSFuncNet, HostNameAndMacAddress)
{
    EXPECT_FALSE(CSFunc::s_F_s_GetHostName().isEmpty());
    const QString mac = CSFunc::s_F_s_GetMacAddress();
    // An empty address is accepted, as a machine may have no suitable interface. Otherwise it is
    // upper-case hex pairs joined by colons.
    if (!mac.isEmpty())
    {
        EXPECT_TRUE(std::regex_match(mac.toStdString(), std::regex("([0-9A-F]{2}:)+[0-9A-F]{2}"))) << mac.toStdString();
    }
}

TEST(CSFuncNet, ForceCloseThreadWakesAWorkerBlockedOnItsSocket)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // Static, because a lambda without captures can still reach it, and the thread procedure has
    // to be a plain function.
    static int blockedFd;
    blockedFd = sv[0];
    CSFunc::HTHREAD h = CSFunc::s_F_p_BeginThread(
        [](void *) -> unsigned long {
            char c;
            return (unsigned long)recv(blockedFd, &c, 1, 0);
        },
        nullptr);
    ASSERT_NE(h, nullptr);
    uint64_t sock = uint64_t(sv[0]);
    // The other end stays open and silent, so the worker's recv cannot return by itself. The call
    // clears both the handle and the socket variable, and the test then closes just sv[1].
    CSFunc::s_S_ForceCloseThread(h, 100, &sock);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(sock, INVALID_SOCKET);
    close(sv[1]);
}
