#include "services/https/tests/HttpsFixture.h"

#include "platform/QxMessage.h"
#include "services/servicekit/CServiceApp.h"

#include <gtest/gtest.h>

#include <set>

using namespace HttpsTest;

namespace
{
    const char kLive[] = "<html>live page</html>";
    const char kIndex[] = "<html>login page</html>";
    // Bound of a wait for an answer or a close that must come: generous for a loaded machine.
    constexpr int kReplyMs = 30000;

    // The service with a certificate, three users and the pages.
    class HttpsService : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (!QxTest::HaveProgram("openssl") || !QxTest::HaveProgram("curl"))
                GTEST_SKIP() << "openssl or curl missing";
            ASSERT_TRUE(svc.MakeCertificate());
            svc.WriteSystem(SystemXml({{"admin", "adminpw", ""},
                                       {"web", "webpw", Privilege('1')},
                                       {"noweb", "nowebpw", Privilege('0')},
                                       {"gone", "gonepw", Privilege('1'), 1}}));
            svc.WritePage("live.html", kLive);
            svc.WritePage("pb.html", "<html>pb</html>");
            svc.WritePage("index.html", kIndex);
            svc.WritePage("login.png", "PNG");
            svc.WritePage("other.png", "OTHER");
            svc.WritePage("app.js", "var x;");
            port = svc.Start();
            ASSERT_GT(port, 0) << ReadFile(svc.Errors());
        }

        // curl over the service with the cookie jar; -i shows the head.
        std::string Curl(const std::string &args)
        {
            return QxTest::ShellOutput("curl -sk -i --max-time 60 -c '" + svc.Path("jar") + "' -b '" + svc.Path("jar") +
                                       "' " + args + " 2>&1");
        }
        std::string Url(const std::string &path) { return "'https://127.0.0.1:" + std::to_string(port) + path + "'"; }
        std::string Login(const std::string &uid, const std::string &pwd)
        {
            return Curl("-X POST --data-binary '" + LoginBody(uid, pwd) + "' " + Url("/cgi-bin/data.cgi?type=access"));
        }
        // One request on a new connection: the answer and whether the service closed after it.
        std::string Once(const std::string &request, bool *closed = nullptr)
        {
            Client c;
            if (!c.Connect(port, kReplyMs))
                return "no connection";
            c.Send(request);
            std::string a = c.Answer();
            if (closed)
                *closed = c.Closed(kReplyMs);
            return a;
        }

        Service svc;
        int port = 0;
    };
}

TEST_F(HttpsService, LoginCookieAndPages)
{
    // Without a cookie: the login page, 401 with a close for a command.
    std::string a = Curl(Url("/"));
    EXPECT_NE(a.find(kIndex), std::string::npos) << a;
    EXPECT_NE(a.find("Cross-Origin-Embedder-Policy: require-corp"), std::string::npos);
    bool closed = false;
    a = Once("GET /cgi-bin/data.cgi?type=system HTTP/1.1\r\nHost: x\r\n\r\n", &closed);
    EXPECT_EQ(a, "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(closed);
    EXPECT_NE(Curl(Url("/login.png")).find("Content-Type: image/png\r\n\r\nPNG"), std::string::npos);
    a = Curl(Url("/other.png"));
    EXPECT_NE(a.find("Content-Type: text/html"), std::string::npos) << a;
    EXPECT_NE(a.find(kIndex), std::string::npos);

    // Users without the web right, disabled or with a wrong password fail.
    for (auto [uid, pwd] : {std::pair{"noweb", "nowebpw"}, {"gone", "gonepw"}, {"web", "wrong"}})
        EXPECT_NE(Login(uid, pwd).find("\r\n\r\nFAIL"), std::string::npos) << uid;

    a = Login("web", "webpw");
    EXPECT_NE(a.find("\r\n\r\nOK"), std::string::npos) << a;
    const std::string token = Token(a);
    EXPECT_GE(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    EXPECT_NE(a.find("; Path=/; HttpOnly; Secure; SameSite=Strict\r\n"), std::string::npos) << a;

    a = Curl(Url("/"));
    EXPECT_NE(a.find(kLive), std::string::npos) << a;
    EXPECT_NE(a.find("Cross-Origin-Opener-Policy: same-origin\r\nCross-Origin-Embedder-Policy: require-corp\r\n"),
              std::string::npos);
    EXPECT_NE(Curl(Url("/x/pbview/y")).find("<html>pb</html>"), std::string::npos);
    EXPECT_NE(Curl(Url("/app.js")).find("Content-Type: application/javascript"), std::string::npos);
    // A query part is part of the name; ".." and absolute paths stay out.
    for (const char *path : {"/live.html?a=1", "/../service.err", "/html/../live.html", "//etc/passwd", "/nothing"})
        EXPECT_NE(Curl("--path-as-is " + Url(path)).find("HTTP/1.1 404 Not Found"), std::string::npos) << path;
    fs::create_symlink(svc.Errors(), svc.Html() + "/out.txt");
    EXPECT_NE(Curl(Url("/out.txt")).find("404 Not Found"), std::string::npos);

    // The cookie works on a raw connection too; a GET of the login route is refused.
    a = Once("GET / HTTP/1.1\r\nCookie: x=1; session_id=" + token + "\r\n\r\n");
    EXPECT_NE(a.find(kLive), std::string::npos);
    a = Once("GET /cgi-bin/data.cgi?type=access HTTP/1.1\r\n\r\n", &closed);
    EXPECT_EQ(a, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(closed);

    // Basic credentials need the web right too and never fall back to the cookie.
    EXPECT_NE(Once("GET / HTTP/1.1\r\nAuthorization: Basic d2ViOndlYnB3\r\n\r\n").find(kLive), std::string::npos);
    EXPECT_NE(Once("GET / HTTP/1.1\r\nAuthorization: Basic bm93ZWI6bm93ZWJwdw==\r\nCookie: session_id=" + token +
                   "\r\n\r\n")
                  .find(kIndex),
              std::string::npos);

    // After a logout the old cookie has no user.
    a = Curl("-X POST " + Url("/cgi-bin/data.cgi?type=access&action=logout"));
    EXPECT_NE(a.find("Max-Age=0"), std::string::npos) << a;
    EXPECT_NE(Once("GET / HTTP/1.1\r\nCookie: session_id=" + token + "\r\n\r\n").find(kIndex), std::string::npos);
    EXPECT_TRUE(svc.Program().Running());
}

TEST_F(HttpsService, RequestFramingAndKeepAlive)
{
    Client c;
    ASSERT_TRUE(c.Connect(port, kReplyMs));
    // A head one byte per record, answered once.
    ASSERT_TRUE(c.SendByteRecords(LoginRequest(LoginBody("web", "webpw"))));
    std::string a = c.Answer();
    EXPECT_NE(a.find("\r\n\r\nOK"), std::string::npos) << a;
    const std::string token = Token(a);
    // A body that comes after the head is waited for.
    const std::string body = LoginBody("web", "webpw");
    ASSERT_TRUE(c.Send("POST /cgi-bin/data.cgi?type=access HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\n\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(c.Send(body));
    EXPECT_NE(c.Answer().find("\r\n\r\nOK"), std::string::npos);
    // HTTP/1.1 without a Connection line stays open: two answers on one connection, and
    // nothing more (each request answered once).
    ASSERT_TRUE(c.Send("GET /index.html HTTP/1.1\r\nCookie: session_id=" + token + "\r\n\r\n"));
    EXPECT_NE(c.Answer().find("200 OK"), std::string::npos);
    EXPECT_FALSE(c.Closed(300));

    // HTTP/1.0 without keep-alive is closed after its answer; with it, it stays.
    bool closed = false;
    a = Once("GET /index.html HTTP/1.0\r\nCookie: session_id=" + token + "\r\n\r\n", &closed);
    EXPECT_NE(a.find("200 OK"), std::string::npos);
    EXPECT_TRUE(closed);
    Client k;
    ASSERT_TRUE(k.Connect(port, kReplyMs));
    k.Send("GET /index.html HTTP/1.0\r\nConnection: keep-alive\r\nCookie: session_id=" + token + "\r\n\r\n");
    EXPECT_NE(k.Answer().find("200 OK"), std::string::npos);
    EXPECT_FALSE(k.Closed(300));
}

TEST_F(HttpsService, BadInputGetsClearAnswers)
{
    bool closed = false;
    const std::string big = "GET / HTTP/1.1\r\nX-Fill: " + std::string(20000, 'a') + "\r\n\r\n";
    EXPECT_NE(Once(big, &closed).find("400 Bad Request"), std::string::npos);
    EXPECT_TRUE(closed);
    closed = false;
    EXPECT_NE(Once("POST /cgi-bin/data.cgi?type=access HTTP/1.1\r\nContent-Length: -5\r\n\r\n", &closed)
                  .find("400 Bad Request"),
              std::string::npos);
    EXPECT_TRUE(closed);
    closed = false;
    EXPECT_NE(Once("POST /cgi-bin/data.cgi?type=access HTTP/1.1\r\nContent-Length: 1000000000000\r\n\r\n", &closed)
                  .find("413"),
              std::string::npos);
    EXPECT_TRUE(closed);
    EXPECT_NE(Once("GET /cgi-bin/data.cgi?type=live HTTP/1.1\r\nAuthorization: Basic %%%%!!==\r\n\r\n").find("401"),
              std::string::npos);
    EXPECT_NE(Once(LoginRequest("{not json")).find("\r\n\r\nFAIL"), std::string::npos);
    EXPECT_NE(Once(LoginRequest("[\"web\",\"webpw\"]")).find("\r\n\r\nFAIL"), std::string::npos);
    // Bytes that are no TLS: the connection ends.
    const int fd = Client::Tcp(port);
    ASSERT_GE(fd, 0);
    std::string junk;
    for (int i = 0; i < 4096; ++i)
        junk += char((i * 7919 + 13) & 0xFF);
    send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char b[512];
    while (recv(fd, b, sizeof b, 0) > 0)
    {
    }
    close(fd);
    EXPECT_NE(Login("web", "webpw").find("\r\n\r\nOK"), std::string::npos);
}

TEST_F(HttpsService, SilentConnectionsDoNotHoldLogins)
{
    std::vector<int> silent;
    for (int i = 0; i < 50; ++i)
        silent.push_back(Client::Tcp(port));
    for (int fd : silent)
        ASSERT_GE(fd, 0);
    // Handshakes run per connection; a login meanwhile is answered at once (the time-out
    // is generous for a loaded machine; a serial handshake would take minutes).
    const std::string a = QxTest::ShellOutput("curl -sk -i --max-time 30 -X POST --data-binary '" +
                                              LoginBody("web", "webpw") + "' " + Url("/cgi-bin/data.cgi?type=access"));
    EXPECT_NE(a.find("\r\n\r\nOK"), std::string::npos) << a;
    for (int fd : silent)
        close(fd);
}

TEST_F(HttpsService, HeartbeatReloadAndClose)
{
    stDef_HeartBeat &hb = svc.Beat();
    EXPECT_EQ(hb.dwTimeOut.Load(), 15000u);
    EXPECT_EQ(hb.dwAlive.Load(), 1u);
    EXPECT_EQ(hb.dwProcessId.Load(), DWORD(svc.Program().Pid()));
    std::set<DWORD> ticks;
    EXPECT_TRUE(QxTest::Await(
        [&] {
            ticks.insert(hb.dwTick.Load());
            return ticks.size() >= 3;
        },
        kReplyMs));

    // A second start ends at once; the first keeps its slot.
    QxTest::OutsideProgram second;
    QxTest::OutsideProgram::Options opt;
    opt.env = {"QX_PROGRAM_DIR=" + svc.Prog()};
    opt.stderrFile = svc.Path("second.err");
    ASSERT_GE(second.Start(QxTest::BesideTest("Kiv_HTTPSService"), {}, opt), 0);
    EXPECT_EQ(second.Wait(10000), CServiceApp::vs_nExitRunning);
    EXPECT_EQ(hb.dwProcessId.Load(), DWORD(svc.Program().Pid()));

    // A raised system stamp drops a keep-alive connection; the next login sees new users.
    Client c;
    ASSERT_TRUE(c.Connect(port, kReplyMs));
    c.Send(LoginRequest(LoginBody("web", "webpw")));
    ASSERT_NE(c.Answer().find("OK"), std::string::npos);
    svc.WriteSystem(SystemXml({{"newbie", "newpw", Privilege('1')}}));
    svc.System()->qwStampSystem = svc.System()->qwStampSystem.Load() + 1;
    EXPECT_TRUE(c.Closed(kReplyMs));
    EXPECT_NE(Login("newbie", "newpw").find("\r\n\r\nOK"), std::string::npos);
    EXPECT_NE(Login("web", "webpw").find("\r\n\r\nFAIL"), std::string::npos);
    // The division-group stamp does the same.
    svc.WriteSystem(SystemXml({{"web", "webpw", Privilege('1')}}));
    svc.System()->qwStampDivGroup = svc.System()->qwStampDivGroup.Load() + 5;
    EXPECT_TRUE(QxTest::Await([&] { return Login("web", "webpw").find("\r\n\r\nOK") != std::string::npos; }, kReplyMs));

    // WM_CLOSE clears the slot.
    ASSERT_TRUE(QxMsg::PostMessage(hb.hWnd.Load(), QxMsg::WM_CLOSE, 0, 0));
    EXPECT_EQ(svc.Program().Wait(10000), CServiceApp::vs_nExitOK);
    EXPECT_EQ(hb.hWnd.Load(), HWND(0));
    EXPECT_EQ(hb.dwProcessId.Load(), 0u);
    EXPECT_EQ(hb.dwAlive.Load(), 0u);
}

// Without the key the program stays up, listens nowhere and its tick stands still.
TEST(HttpsServiceNoKey, StaysUpWithoutListener)
{
    if (!QxTest::HaveProgram("openssl"))
        GTEST_SKIP() << "openssl missing";
    Service svc;
    ASSERT_TRUE(svc.MakeCertificate());
    fs::remove(svc.Html() + "/server.key");
    svc.WriteSystem(SystemXml({{"web", "webpw", Privilege('1')}}));
    EXPECT_EQ(svc.Start(1500), 0);
    ASSERT_TRUE(svc.Program().Running());
    stDef_HeartBeat &hb = svc.Beat();
    ASSERT_TRUE(QxTest::Await([&] { return hb.dwProcessId.Load() == DWORD(svc.Program().Pid()); }, 5000));
    const DWORD tick = hb.dwTick.Load();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(hb.dwTick.Load(), tick);
    EXPECT_TRUE(svc.Program().Running());
    EXPECT_NE(ReadFile(svc.Errors()).find("no listener"), std::string::npos);
}
