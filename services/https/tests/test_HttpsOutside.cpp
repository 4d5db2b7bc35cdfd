// The HTTPS service as a hostile client meets it: connections that only wait, password
// guesses on connections closed at once, and key material in binary form in the pages.
#include "services/https/tests/HttpsFixture.h"

#include "base/net/CLoginGuard.h"

#include "services/https/CHttpsServer.h"

#include <gtest/gtest.h>

#include <memory>

#include <poll.h>
#include <sys/stat.h>

using namespace HttpsTest;

namespace HttpsOutsideTest
{
    const char kOutsideIndex[] = "<html>login page</html>";
    // Bound of a wait for an answer or a close that must come: generous for a loaded machine.
    constexpr int kOutsideReplyMs = 30000;

    class HttpsOutside : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (!QxTest::HaveProgram("openssl") || !QxTest::HaveProgram("curl"))
                QX_SKIP_MISSING() << "openssl or curl missing";
            ASSERT_TRUE(svc.MakeCertificate());
            svc.WriteSystem(SystemXml({{"web", "webpw", Privilege('1')}}));
            svc.WritePage("index.html", kOutsideIndex);
            svc.WritePage("live.html", "<html>live</html>");
            port = svc.Start();
            ASSERT_GT(port, 0) << ReadFile(svc.Errors());
        }
        std::string Url(const std::string &path) { return "'https://127.0.0.1:" + std::to_string(port) + path + "'"; }
        // A login by curl from the given local address; the answer with its head.
        std::string Login(const std::string &uid, const std::string &pwd, const std::string &from = "127.0.0.1")
        {
            return QxTest::ShellOutput("curl -sk -i --max-time 120 --interface " + from + " -X POST --data-binary '" +
                                       LoginBody(uid, pwd) + "' " + Url("/cgi-bin/data.cgi?type=access") + " 2>&1");
        }
        std::string CertDir() const { return QxInstance::ConfigDir() + "/https"; }

        Service svc;
        int port = 0;
    };

    // Reads and drops raw bytes; true once the peer has closed (end of stream or reset).
    bool DrainedToEnd(int fd)
    {
        char b[4096];
        for (;;)
        {
            const ssize_t n = recv(fd, b, sizeof b, MSG_DONTWAIT);
            if (n > 0)
                continue;
            return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        }
    }
}
using namespace HttpsOutsideTest;

// As many connections as the service holds, all past the handshake: a third silent, a third
// with half a request head that trickles on, a third idle after one answer. A new client is
// served while they are held, and every one of them is closed by the service.
TEST_F(HttpsOutside, WaitingConnectionsEndAndMakeRoom)
{
    const int total = CHttpsServer::vs_nMaxConnections;
    std::vector<std::unique_ptr<Client>> conns;
    std::vector<int> kind; // 0 silent, 1 half head, 2 idle keep-alive
    for (int i = 0; i < total; ++i)
    {
        auto c = std::make_unique<Client>();
        ASSERT_TRUE(c->Connect(port, kOutsideReplyMs)) << i;
        const int k = i % 3;
        if (k == 1)
            ASSERT_TRUE(c->Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
        else if (k == 2)
        {
            ASSERT_TRUE(c->Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
            ASSERT_NE(c->Answer().find(kOutsideIndex), std::string::npos) << i;
        }
        conns.push_back(std::move(c));
        kind.push_back(k);
    }
    // While all of them are held, a new client logs in.
    const std::string a = Login("web", "webpw");
    EXPECT_NE(a.find("\r\n\r\nOK"), std::string::npos) << a;

    // Every held connection ends; the half heads trickle a byte a second meanwhile.
    std::vector<bool> closed(conns.size(), false);
    size_t left = conns.size();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOutsideReplyMs + 10000);
    auto nextTrickle = std::chrono::steady_clock::now();
    while (left > 0 && std::chrono::steady_clock::now() < until)
    {
        const bool trickle = std::chrono::steady_clock::now() >= nextTrickle;
        if (trickle)
            nextTrickle += std::chrono::seconds(1);
        std::vector<pollfd> fds;
        for (size_t i = 0; i < conns.size(); ++i)
        {
            if (closed[i])
                continue;
            if (trickle && kind[i] == 1)
                conns[i]->Send("X");
            fds.push_back({conns[i]->Fd(), POLLIN | POLLRDHUP, 0});
        }
        poll(fds.data(), fds.size(), 200);
        for (size_t i = 0; i < conns.size(); ++i)
            if (!closed[i] && DrainedToEnd(conns[i]->Fd()))
            {
                closed[i] = true;
                --left;
            }
    }
    int open[3] = {0, 0, 0};
    for (size_t i = 0; i < conns.size(); ++i)
        open[kind[i]] += !closed[i];
    EXPECT_EQ(open[0], 0) << "silent connections still open";
    EXPECT_EQ(open[1], 0) << "half heads still open";
    EXPECT_EQ(open[2], 0) << "idle keep-alive connections still open";
    // The service is free again.
    const std::string b = Login("web", "webpw");
    EXPECT_NE(b.find("\r\n\r\nOK"), std::string::npos) << b;
    EXPECT_TRUE(svc.Program().Running());
}

// A hundred wrong passwords on connections closed at once count as they arrive, and do not
// hold the right password, sent from another address, past one capped delay.
TEST_F(HttpsOutside, GuessesDoNotHoldTheRightPassword)
{
    for (int i = 0; i < 100; ++i)
    {
        Client c;
        ASSERT_TRUE(c.Connect(port, kOutsideReplyMs));
        ASSERT_TRUE(c.Send(LoginRequest(LoginBody("web", "guess" + std::to_string(i)))));
        c.Close();
    }
    CLoginGuard guard; // the instance's table
    EXPECT_TRUE(QxTest::Await([&] { return guard.m_F_n_UserFailures("web") >= 100; }, kOutsideReplyMs))
        << guard.m_F_n_UserFailures("web");
    EXPECT_EQ(guard.m_F_n_NextWait("web", "127.0.0.2"), CLoginGuard::vs_nMaxDelayMs);
    const std::string a = Login("web", "webpw", "127.0.0.2");
    EXPECT_NE(a.find("\r\n\r\nOK"), std::string::npos) << a;
}

// A flood of silent connects from a few addresses fills the service; room is made from the
// addresses holding the most waiting connections, so a slow client that connected first
// keeps its connection and is served.
TEST_F(HttpsOutside, AFloodMakesRoomFromItselfNotFromASlowClient)
{
    Client slow;
    ASSERT_TRUE(slow.Connect(port, kOutsideReplyMs));
    std::vector<int> flood;
    const int perAddress = CHttpsServer::vs_nAddrShare;
    for (int a = 0; a < 4; ++a)
        for (int i = 0; i < perAddress; ++i)
        {
            const std::string from = "127.0.0." + std::to_string(2 + a);
            const int fd = Client::TcpFrom(port, from.c_str());
            ASSERT_GE(fd, 0);
            flood.push_back(fd);
        }
    // The service is full now; each new connect makes room.
    for (int i = 0; i < 40; ++i)
    {
        const int fd = Client::TcpFrom(port, "127.0.0.6");
        ASSERT_GE(fd, 0);
        flood.push_back(fd);
    }
    // Once the service has made room forty times (forty flood connections closed) ...
    std::vector<bool> ended(flood.size(), false);
    size_t closed = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOutsideReplyMs);
    while (closed < 40 && std::chrono::steady_clock::now() < until)
    {
        std::vector<pollfd> fds;
        for (size_t i = 0; i < flood.size(); ++i)
            if (!ended[i])
                fds.push_back({flood[i], POLLIN | POLLRDHUP, 0});
        poll(fds.data(), fds.size(), 200);
        for (size_t i = 0; i < flood.size(); ++i)
            if (!ended[i] && DrainedToEnd(flood[i]))
            {
                ended[i] = true;
                ++closed;
            }
    }
    EXPECT_GE(closed, 40u);
    // ... the slow client is still there.
    ASSERT_TRUE(slow.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_NE(slow.Answer().find(kOutsideIndex), std::string::npos);
    for (int fd : flood)
        close(fd);
}

// One address holds at most its share of the connections, and one logged-in user its share
// of the streams: everybody else still gets in.
TEST_F(HttpsOutside, OneClientsConnectionsLeaveRoomForOthers)
{
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < CHttpsServer::vs_nAddrShare + 20; ++i)
    {
        auto c = std::make_unique<Client>();
        if (c->Connect(port, kOutsideReplyMs, "127.0.0.7"))
            held.push_back(std::move(c));
    }
    const std::string a = Login("web", "webpw");
    EXPECT_NE(a.find("\r\n\r\nOK"), std::string::npos) << a;
    held.clear();

    const std::string cookie = Token(Login("web", "webpw"));
    ASSERT_FALSE(cookie.empty());
    const std::string upgrade = "GET /cgi-bin/stream.cgi?type=state HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nCookie: session_id=" +
                                cookie + "\r\n\r\n";
    std::vector<std::unique_ptr<Client>> streams;
    for (int i = 0; i < CHttpsServer::vs_nUserShare; ++i)
    {
        auto c = std::make_unique<Client>();
        const std::string from = "127.0.1." + std::to_string(1 + i % 4);
        ASSERT_TRUE(c->Connect(port, kOutsideReplyMs, from.c_str())) << i;
        ASSERT_TRUE(c->Send(upgrade));
        const std::string head = c->Answer();
        ASSERT_EQ(head.rfind("HTTP/1.1 101 ", 0), 0u) << i << head;
        streams.push_back(std::move(c));
    }
    // The user's share is taken: one more is refused, from any address.
    Client more;
    ASSERT_TRUE(more.Connect(port, kOutsideReplyMs, "127.0.1.9"));
    ASSERT_TRUE(more.Send(upgrade));
    EXPECT_EQ(more.Answer().rfind("HTTP/1.1 503 ", 0), 0u);
    // Others are served: a new login, and the page without a login.
    const std::string b = Login("web", "webpw", "127.0.0.8");
    EXPECT_NE(b.find("\r\n\r\nOK"), std::string::npos) << b;
    Client page;
    ASSERT_TRUE(page.Connect(port, kOutsideReplyMs));
    ASSERT_TRUE(page.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_NE(page.Answer().find(kOutsideIndex), std::string::npos);
    EXPECT_TRUE(svc.Program().Running());
}

// Keys and certificates in binary form are not served from the pages, whatever their name;
// other binary files are.
TEST_F(HttpsOutside, DerKeyMaterialIsNotServed)
{
    const std::string key = CertDir() + "/server.key", crt = CertDir() + "/server.crt";
    ASSERT_TRUE(fs::exists(key));
    struct stat st{};
    ASSERT_EQ(stat(CertDir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    const std::string html = svc.Html();
    const std::pair<const char *, std::string> made[] = {
        {"keybackup.bin", "openssl pkey -in '" + key + "' -outform DER -out '" + html + "/keybackup.bin'"},
        {"rsa.dat", "openssl rsa -in '" + key + "' -traditional -outform DER -out '" + html + "/rsa.dat'"},
        {"p8.bin", "openssl pkcs8 -topk8 -nocrypt -in '" + key + "' -outform DER -out '" + html + "/p8.bin'"},
        {"p8enc.bin", "openssl pkcs8 -topk8 -passout pass:x -in '" + key + "' -outform DER -out '" + html +
                          "/p8enc.bin'"},
        {"cert.bin", "openssl x509 -in '" + crt + "' -outform DER -out '" + html + "/cert.bin'"},
        {"bundle.bin", "openssl pkcs12 -export -passout pass:x -inkey '" + key + "' -in '" + crt + "' -out '" + html +
                           "/bundle.bin'"},
    };
    for (const auto &[name, cmd] : made)
        ASSERT_EQ(QxTest::Shell(cmd + " 2>/dev/null"), 0) << name;
    // A binary file that starts like DER but is none.
    svc.WritePage("data.bin", std::string("\x30\x82\x01\x00", 4) + std::string(256, 'z'));

    const std::string cookie = Token(Login("web", "webpw"));
    ASSERT_FALSE(cookie.empty());
    auto get = [&](const std::string &name) {
        return QxTest::ShellOutput("curl -sk -i --max-time 60 -H 'Cookie: session_id=" + cookie + "' " +
                                   Url("/" + name) + " 2>&1");
    };
    for (const auto &[name, cmd] : made)
    {
        const std::string a = get(name);
        EXPECT_EQ(a.rfind("HTTP/1.1 404", 0), 0u) << name << "\n" << a.substr(0, 200);
        const std::string der = ReadFile(html + "/" + name);
        EXPECT_EQ(a.find(der.substr(0, 64)), std::string::npos) << name;
    }
    EXPECT_NE(get("data.bin").find(std::string(256, 'z')), std::string::npos);
}
