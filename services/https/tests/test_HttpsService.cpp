#include "services/https/tests/HttpsFixture.h"

#include "base/CBase64.h"
#include "base/net/CLoginGuard.h"

#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "platform/QxMessage.h"
#include "services/servicekit/CHeartBeatPolicy.h"
#include "services/servicekit/CServiceApp.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include <sys/stat.h>

using namespace HttpsTest;

namespace
{
    const char kLive[] = "<html>live page</html>";
    const char kIndex[] = "<html>login page</html>";
    // Bound of a wait for an answer or a close that must come: generous for a loaded machine.
    constexpr int kReplyMs = 30000;

    // What openssl s_client says about one connection to the port.
    std::string SClient(int port, const std::string &args)
    {
        return QxTest::ShellOutput("echo | timeout 20 openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                                   " " + args + " 2>&1");
    }
    // The certificate the port presents, as text.
    std::string ServedCertificate(int port)
    {
        return QxTest::ShellOutput("echo | timeout 20 openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                                   " 2>/dev/null | openssl x509 -noout -text -fingerprint -sha256 2>&1");
    }
    std::string FileCertificate(const std::string &path)
    {
        return QxTest::ShellOutput("openssl x509 -noout -text -fingerprint -sha256 -in '" + path + "' 2>&1");
    }
    int Mode(const std::string &path)
    {
        struct stat st{};
        return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }
    std::string CertDir() { return QxInstance::ConfigDir() + "/https"; }

    // The texts of the system-log records of one type.
    std::vector<std::string> SystemLog(int type)
    {
        CDatabaseRead_System reader({QString::fromStdString(QxInstance::ConfigDir()) + "/"});
        reader.m_S_Search(0, UINT64_MAX, type, -1, 1000, true);
        std::vector<std::string> rows;
        CDatabaseRead_System::POSITION pos = reader.m_F_p_GetFitLogHeadPos();
        while (pos)
            if (const CDatabaseRead_System::stDef_Log *l = reader.m_F_p_GetFitLogNext(pos))
                rows.push_back(l->m_F_s_Text().toStdString());
        return rows;
    }

    // The service with a certificate, three users and the pages.
    class HttpsService : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (!QxTest::HaveProgram("openssl") || !QxTest::HaveProgram("curl"))
                QX_SKIP_MISSING() << "openssl or curl missing";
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
    EXPECT_EQ(second.Wait(30000), CServiceApp::vs_nExitRunning);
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
    EXPECT_EQ(svc.Program().Wait(30000), CServiceApp::vs_nExitOK);
    EXPECT_EQ(hb.hWnd.Load(), HWND(0));
    EXPECT_EQ(hb.dwProcessId.Load(), 0u);
    EXPECT_EQ(hb.dwAlive.Load(), 0u);
}

// A key and certificate in the served folder move out of it at start, and no key or
// certificate material is served, whatever name it has there.
TEST_F(HttpsService, KeyAndCertificateAreNeverServed)
{
    EXPECT_FALSE(fs::exists(svc.Html() + "/server.key"));
    EXPECT_FALSE(fs::exists(svc.Html() + "/server.crt"));
    const std::string key = CertDir() + "/server.key", crt = CertDir() + "/server.crt";
    ASSERT_TRUE(fs::exists(key));
    EXPECT_EQ(Mode(CertDir()), 0700);
    EXPECT_EQ(Mode(key), 0600);
    EXPECT_EQ(Mode(crt), 0600);
    // The service still serves with the moved pair.
    const std::string served = ServedCertificate(port);
    EXPECT_NE(served.find("Fingerprint="), std::string::npos) << served;
    EXPECT_EQ(served, FileCertificate(crt));

    // Key material put into the folder later, under any name.
    const std::string keyPem = ReadFile(key), crtPem = ReadFile(crt);
    const std::string keyLine = keyPem.substr(keyPem.find('\n') + 1, 40);
    svc.WritePage("server.key", keyPem);
    svc.WritePage("server.crt", crtPem);
    svc.WritePage("backup.PEM", keyPem);
    svc.WritePage("sub/site.Key", "binary key bytes");
    svc.WritePage("site.p12", "binary bundle");
    svc.WritePage("site.pfx", "binary bundle");
    svc.WritePage("site.cer", crtPem);
    svc.WritePage("notes.txt", "the key:\n" + keyPem);
    svc.WritePage("keyfile", keyPem);
    svc.WritePage("big.js", std::string(100000, ' ') + keyPem);
    svc.WritePage("split.js", std::string(2 * 16384 - 4, ' ') + keyPem); // armour across two reads
    svc.WritePage("ok.css", "body{}");
    // The key in binary form behind a byte, and its Base64 in a script.
    QxTest::TempDir der;
    ASSERT_EQ(QxTest::Shell("openssl pkey -in '" + key + "' -outform DER -out '" + der.Path("k.der") + "'"), 0);
    const std::string keyDer = ReadFile(der.Path("k.der"));
    ASSERT_GT(keyDer.size(), 40u);
    svc.WritePage("prefixed.bin", "X" + keyDer);
    svc.WritePage("inline.js", "var k='" +
                                   CBase64::s_F_s_Encode(reinterpret_cast<const BYTE *>(keyDer.data()), int(keyDer.size())) +
                                   "';");

    const std::string cookie = Token(Login("web", "webpw"));
    ASSERT_FALSE(cookie.empty());
    std::vector<std::string> names = {"server.key", "server.crt"};
    for (const auto &e : fs::recursive_directory_iterator(svc.Html()))
        if (e.is_regular_file())
            names.push_back(fs::relative(e.path(), svc.Html()).string());
    for (const std::string &name : names)
    {
        const std::string a = Curl("-H 'Cookie: session_id=" + cookie + "' " + Url("/" + name));
        EXPECT_EQ(a.find("-----BEGIN"), std::string::npos) << name;
        EXPECT_EQ(a.find(keyLine), std::string::npos) << name;
        EXPECT_EQ(a.find("binary"), std::string::npos) << name;
        EXPECT_EQ(a.find(keyDer.substr(keyDer.size() - 40)), std::string::npos) << name;
        EXPECT_EQ(a.find("var k="), std::string::npos) << name;
    }
    EXPECT_NE(Curl("-H 'Cookie: session_id=" + cookie + "' " + Url("/ok.css")).find("body{}"), std::string::npos);
    EXPECT_NE(Curl("-H 'Cookie: session_id=" + cookie + "' " + Url("/live.html")).find(kLive), std::string::npos);

    // At the next start the stray pair in the folder replaces the kept one, and is gone.
    svc.Program().Stop(5000);
    ASSERT_GT((port = svc.Start()), 0) << ReadFile(svc.Errors());
    EXPECT_FALSE(fs::exists(svc.Html() + "/server.key"));
    EXPECT_EQ(ServedCertificate(port), FileCertificate(crt));
}

// A JSON body nested far too deep is a bad request, not the end of the service.
TEST_F(HttpsService, DeepJsonIsABadRequest)
{
    const pid_t pid = svc.Program().Pid();
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    std::string deepObject;
    for (int i = 0; i < 1001; ++i)
        deepObject += "{\"a\":";
    deepObject += "1" + std::string(1001, '}');
    for (const std::string &body : {deep, deepObject})
    {
        bool closed = false;
        const std::string a = Once(LoginRequest(body), &closed);
        EXPECT_EQ(a.substr(0, 24), "HTTP/1.1 400 Bad Request") << a.substr(0, 200);
        EXPECT_TRUE(closed);
    }
    // A body far above the reader's size limit, but one the service takes.
    const std::string wide = "{\"uid\":\"web\",\"pwd\":\"" + std::string(2 * 1024 * 1024, 'p') + "\"}";
    EXPECT_EQ(Once(LoginRequest(wide)).substr(0, 24), "HTTP/1.1 400 Bad Request");

    const std::string ok = Login("web", "webpw");
    EXPECT_NE(ok.find("\r\n\r\nOK"), std::string::npos) << ok;
    const std::string search = "POST /cgi-bin/data.cgi?type=eventsearch HTTP/1.1\r\nCookie: session_id=" + Token(ok) +
                               "\r\nContent-Length: " + std::to_string(deep.size()) + "\r\n\r\n" + deep;
    EXPECT_EQ(Once(search).substr(0, 24), "HTTP/1.1 400 Bad Request");
    // Plain bad JSON keeps its old answers.
    EXPECT_NE(Once(LoginRequest("{not json")).find("\r\n\r\nFAIL"), std::string::npos);
    EXPECT_TRUE(svc.Program().Running());
    EXPECT_EQ(svc.Program().Pid(), pid);
    EXPECT_EQ(svc.Beat().dwProcessId.Load(), DWORD(pid));
}

// TLS 1.2 with ECDHE and AEAD suites only, and TLS 1.3; older versions get the
// protocol-version alert (70).
TEST_F(HttpsService, OnlyModernTls)
{
    struct Case
    {
        const char *args;
        bool connects;
    };
    const Case cases[] = {
        {"-tls1_3", true},
        {"-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", true},
        {"-tls1_2 -cipher ECDHE-RSA-AES256-GCM-SHA384", true},
        {"-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305", true},
        {"-tls1_2 -cipher AES128-GCM-SHA256", false},     // RSA key exchange
        {"-tls1_2 -cipher AES256-SHA", false},            // RSA key exchange, CBC
        {"-tls1_2 -cipher ECDHE-RSA-AES128-SHA", false},  // CBC with SHA-1
        {"-tls1_2 -cipher ECDHE-RSA-AES256-SHA384", false}, // CBC
        {"-tls1_2 -cipher DHE-RSA-AES128-GCM-SHA256", false},
    };
    for (const Case &c : cases)
    {
        const std::string out = SClient(port, c.args);
        EXPECT_EQ(out.find("Cipher is (NONE)") == std::string::npos && out.find("Cipher is ") != std::string::npos,
                  c.connects)
            << c.args << "\n" << out;
    }
    for (const char *old : {"-tls1 -cipher DEFAULT:@SECLEVEL=0", "-tls1_1 -cipher DEFAULT:@SECLEVEL=0"})
    {
        const std::string out = SClient(port, old);
        EXPECT_NE(out.find("alert number 70"), std::string::npos) << old << "\n" << out;
    }
}

// Wrong passwords are answered later and later; other connections are served meanwhile and
// the right password still logs in.
// Failed logins are counted in the instance's login guard, which every program that checks
// these passwords shares: its counts and the delay it gives, and a page served meanwhile.
TEST_F(HttpsService, RepeatedFailuresAreSlowed)
{
    const std::string cookie = Token(Login("web", "webpw"));
    ASSERT_FALSE(cookie.empty());
    CLoginGuard guard; // the instance's table, as another program sees it
    ASSERT_TRUE(guard.m_F_b_Shared());
    auto attempt = [&](const std::string &uid, const std::string &pwd) {
        Client c;
        if (!c.Connect(port, 20000))
            return std::string();
        c.Send(LoginRequest(LoginBody(uid, pwd)));
        return c.Answer();
    };
    for (size_t i = 1; i <= 8; ++i)
    {
        const std::string a = attempt("web", "wrong");
        ASSERT_NE(a.find("\r\n\r\nFAIL"), std::string::npos) << a;
        EXPECT_EQ(guard.m_F_n_UserFailures("web"), i);
        EXPECT_EQ(guard.m_F_n_AddrFailures("127.0.0.1"), i);
        // Failures 6 to 9 wait 0.5, 1, 2 and 4 s.
        EXPECT_EQ(guard.m_F_n_NextWait("web", "127.0.0.2"), CLoginGuard::s_F_n_Delay(i)) << i;
    }
    // The ninth counts while it waits; a page meanwhile is served at once.
    auto ninth = std::async(std::launch::async, [&] { return attempt("web", "wrong"); });
    for (int i = 0; i < 3000 && guard.m_F_n_UserFailures("web") < 9; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(guard.m_F_n_UserFailures("web"), 9u);
    const std::string page = Once("GET / HTTP/1.1\r\nCookie: session_id=" + cookie + "\r\n\r\n");
    EXPECT_NE(page.find(kLive), std::string::npos);
    const std::string r = ninth.get();
    EXPECT_NE(r.find("\r\n\r\nFAIL"), std::string::npos) << r;
    EXPECT_EQ(guard.m_F_n_NextWait("web", "127.0.0.2"), CLoginGuard::vs_nMaxDelayMs);
    // The right password after its wait logs in and clears the name.
    const std::string a = attempt("web", "webpw");
    EXPECT_NE(a.find("\r\n\r\nOK"), std::string::npos) << a;
    EXPECT_EQ(guard.m_F_n_UserFailures("web"), 0u);
    EXPECT_TRUE(svc.Program().Running());
}

// Without the key the program stays up, listens nowhere and its tick stands still.
TEST(HttpsServiceNoKey, StaysUpWithoutListener)
{
    if (!QxTest::HaveProgram("openssl"))
        QX_SKIP_MISSING() << "openssl missing";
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

// A fresh install has no key and certificate: the service makes a self-signed pair for this
// host outside the served folder, logs it once and serves with it.
TEST(HttpsServiceFirstStart, MakesASelfSignedCertificate)
{
    QX_REQUIRE_TOOLS("openssl");
    Service svc;
    svc.WriteSystem(SystemXml({{"web", "webpw", Privilege('1')}}));
    QxTest::OutsideProgram log;
    ASSERT_GT(log.Start(QxTest::BesideTest("Kiv_DatabaseService"), {}, {}), -1);
    const int port = svc.Start(20000);
    ASSERT_GT(port, 0) << ReadFile(svc.Errors());

    const std::string crt = CertDir() + "/server.crt";
    EXPECT_EQ(Mode(CertDir()), 0700);
    EXPECT_EQ(Mode(CertDir() + "/server.key"), 0600);
    EXPECT_EQ(Mode(crt), 0600);
    EXPECT_TRUE(fs::is_empty(svc.Html()));
    const std::string served = ServedCertificate(port);
    EXPECT_EQ(served, FileCertificate(crt));
    EXPECT_NE(served.find("IP Address:127.0.0.1"), std::string::npos) << served;
    EXPECT_NE(served.find("DNS:localhost"), std::string::npos) << served;
    const std::string verify = SClient(port, "-CAfile '" + crt + "' -verify_ip 127.0.0.1 -verify_return_error");
    EXPECT_NE(verify.find("Verify return code: 0 (ok)"), std::string::npos) << verify;

    // It beats like any running service and logs the new pair once.
    stDef_HeartBeat &hb = svc.Beat();
    const DWORD tick = hb.dwTick.Load();
    EXPECT_TRUE(QxTest::Await([&] { return hb.dwTick.Load() != tick; }, 5000));
    EXPECT_EQ(hb.dwAlive.Load(), 1u);
    std::vector<std::string> rows;
    ASSERT_TRUE(QxTest::Await([&] { return !(rows = SystemLog(35)).empty(); }, 10000));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].find("self-signed certificate"), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find("127.0.0.1"), std::string::npos) << rows[0];

    // The next start keeps the pair.
    svc.Program().Stop(5000);
    const int again = svc.Start(20000);
    ASSERT_GT(again, 0);
    EXPECT_EQ(ServedCertificate(again), served);
    EXPECT_EQ(SystemLog(35).size(), 1u);
    log.Stop(5000);
}

// A key or certificate that is there but unusable: one clear system-log row, the program
// stays up without a listener, and the watchdog does not restart it over and over.
TEST(HttpsServiceFirstStart, UnusableKeyStaysDownQuietly)
{
    QX_REQUIRE_TOOLS("openssl");
    struct Case
    {
        const char *keyOpts; // openssl genpkey options of a key of another pair; null: text
        const char *crtText; // the certificate's text; null: the pair's own
        const char *row;
    };
    const Case cases[] = {
        {"-algorithm EC -pkeyopt ec_paramgen_curve:P-256", nullptr, "does not match the certificate"},
        {"-algorithm RSA -pkeyopt rsa_keygen_bits:2048", nullptr, "does not match the certificate"},
        {nullptr, nullptr, "cannot be loaded"},
        {"-algorithm EC -pkeyopt ec_paramgen_curve:P-256", "-----BEGIN CERTIFICATE-----\nAAAA\n", "certificate"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.row);
        Service svc;
        svc.WriteSystem(SystemXml({{"web", "webpw", Privilege('1')}}));
        ASSERT_TRUE(svc.MakeCertificate());
        const std::string otherKey = svc.Path("other.key");
        if (c.keyOpts)
            ASSERT_EQ(
                QxTest::Shell(std::string("openssl genpkey ") + c.keyOpts + " -out '" + otherKey + "' 2>/dev/null"), 0);
        else
            std::ofstream(otherKey) << "not a key\n";
        fs::copy_file(otherKey, svc.Html() + "/server.key", fs::copy_options::overwrite_existing);
        if (c.crtText)
            svc.WritePage("server.crt", c.crtText);
        QxTest::OutsideProgram log;
        ASSERT_GT(log.Start(QxTest::BesideTest("Kiv_DatabaseService"), {}, {}), -1);
        EXPECT_EQ(svc.Start(3000), 0);
        ASSERT_TRUE(svc.Program().Running());

        stDef_HeartBeat &hb = svc.Beat();
        ASSERT_TRUE(QxTest::Await([&] { return hb.dwProcessId.Load() == DWORD(svc.Program().Pid()); }, 5000));
        ASSERT_TRUE(QxTest::Await([&] { return hb.dwAlive.Load() == 0; }, 5000));
        // However old its tick gets, the watchdog's rule never finds it due.
        EXPECT_FALSE(
            CHeartBeatPolicy::s_F_b_IsDue(QX_AP_HTTPS, u"Kiv_HTTPSService", hb, hb.dwTick.Load() + 3600000));
        std::vector<std::string> rows;
        ASSERT_TRUE(QxTest::Await([&] { return !(rows = SystemLog(17)).empty(); }, 10000));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_NE(rows[0].find(c.row), std::string::npos) << rows[0];
        // Nothing was replaced: the pair stays for the administrator to fix.
        EXPECT_EQ(ReadFile(CertDir() + "/server.key"), ReadFile(otherKey));
        EXPECT_TRUE(svc.Program().Running());
        log.Stop(5000);
    }
}
