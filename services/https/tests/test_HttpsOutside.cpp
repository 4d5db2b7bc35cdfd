// The HTTPS service as a hostile client meets it: connections that only wait, password
// guesses on connections closed at once, and key material in binary form in the pages.
#include "services/https/tests/HttpsFixture.h"

#include "services/https/CHttpsServer.h"
#include "services/https/CLoginGuard.h"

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

// A hundred wrong passwords on connections closed at once do not hold the right password,
// sent from another address, past one capped delay.
TEST_F(HttpsOutside, GuessesDoNotHoldTheRightPassword)
{
    for (int i = 0; i < 100; ++i)
    {
        Client c;
        ASSERT_TRUE(c.Connect(port, kOutsideReplyMs));
        ASSERT_TRUE(c.Send(LoginRequest(LoginBody("web", "guess" + std::to_string(i)))));
        c.Close();
    }
    // Answered OK within curl's bound, which no capped delay and no busy machine reaches.
    const std::string a = Login("web", "webpw", "127.0.0.2");
    EXPECT_NE(a.find("\r\n\r\nOK"), std::string::npos) << a;
    // What the right password waits for: the guard's delay for its user after every one of
    // the guesses failed, which is one capped delay and no place behind them.
    constexpr uint64_t now = 1000000;
    CLoginGuard guard([] { return now; });
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_LE(guard.m_F_n_Reserve("web", "127.0.0.1"), now + CLoginGuard::vs_nMaxDelayMs);
        guard.m_S_Failed("web", "127.0.0.1");
    }
    EXPECT_EQ(guard.m_F_n_Reserve("web", "127.0.0.2"), now + CLoginGuard::vs_nMaxDelayMs);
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
