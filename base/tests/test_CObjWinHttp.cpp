/*
 * Checks CObjWinHttp over the loopback against a small Python peer: plain requests, the login
 * cycles of server and proxy, certificate checks over TLS, and downloads that must arrive whole.
 * The fixture clears the proxy variables and writes the peer's script into a directory of its own;
 * each test of the fixture then starts the script through PyServer and talks to the port that came
 * up. Results are numeric codes, and the calls that fill a caller's string use other failure codes
 * than the direct calls, which keep the answer in the object. The caller's string is appended to,
 * so it is cleared between compared answers.
 */
#include "base/net/CObjWinHttp.h"

#include "testkit/QxTestKit.h"
#include "testkit/PyServer.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdlib>
#include <fstream>

namespace
{
// HTTP or HTTPS peer ("tls cert key" as arguments). Routes: /hello, /echo (POST), /item
// (DELETE), /file/N (N bytes), /cut/N (a 200 that ends before its N bytes), /basic (Basic u:p), /digest (offers Basic and Digest, takes
// only Digest u:p); a proxy request (absolute URL) is answered with its Proxy-Authorization
// or a 407 when it has none.
const char *const vs_szServer = R"PY(
import hashlib, http.server, re, ssl, sys, base64
NONCE = "n0nce42"
def md5(s): return hashlib.md5(s.encode()).hexdigest()
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def send(self, code, body=b"", hdrs=()):
        self.send_response(code)
        for k, v in hdrs: self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def digest_ok(self):
        auth = self.headers.get("Authorization", "")
        if not auth.startswith("Digest "): return False
        p = {k: a or b for k, a, b in re.findall(r'(\w+)=(?:"([^"]*)"|([^,]*))', auth[7:])}
        ha1 = md5("u:r:p"); ha2 = md5(f"{self.command}:{p.get('uri')}")
        if p.get("qop") == "auth":
            want = md5(f"{ha1}:{p.get('nonce')}:{p.get('nc')}:{p.get('cnonce')}:auth:{ha2}")
        else:
            want = md5(f"{ha1}:{p.get('nonce')}:{ha2}")
        return p.get("username") == "u" and p.get("response") == want
    def route(self):
        n = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(n) if n else b""
        if self.path.startswith("http://"):
            pa = self.headers.get("Proxy-Authorization")
            if not pa: return self.send(407, b"", [("Proxy-Authenticate", 'Basic realm="proxy"')])
            return self.send(200, pa.encode())
        if self.path == "/hello": return self.send(200, "h\u00e9llo w\u00f6rld".encode())
        if self.path == "/echo" and self.command == "POST":
            return self.send(200, body + b"|" + self.headers.get("Content-Type", "").encode())
        if self.path == "/item" and self.command == "DELETE": return self.send(200, b"deleted:" + body)
        if self.path.startswith("/cut/"):
            self.send_response(200)
            self.send_header("Content-Length", self.path[5:])
            self.end_headers()
            self.close_connection = True
            return
        if self.path.startswith("/file/"):
            size = int(self.path[6:])
            return self.send(200, bytes(i % 251 for i in range(size)))
        if self.path == "/basic":
            if self.headers.get("Authorization") == "Basic " + base64.b64encode(b"u:p").decode():
                return self.send(200, b"basic-ok")
            return self.send(401, b"", [("WWW-Authenticate", 'Basic realm="r"')])
        if self.path == "/digest":
            if self.digest_ok(): return self.send(200, b"digest-ok")
            return self.send(401, b"", [("WWW-Authenticate", 'Basic realm="r"'),
                                        ("WWW-Authenticate", f'Digest realm="r", qop="auth", nonce="{NONCE}"')])
        self.send(404, b"no")
    do_GET = do_POST = do_DELETE = route
srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
srv.handle_error = lambda *a: None
if len(sys.argv) > 3 and sys.argv[1] == "tls":
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(sys.argv[2], sys.argv[3])
    srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
print("READY", srv.server_address[1], flush=True)
srv.serve_forever()
)PY";

bool Exists(const std::string &path)
{
    // F_OK asks for existence alone, whatever the file's size or mode, so a partly written
    // download counts as existing too.
    return access(path.c_str(), F_OK) == 0;
}

// Proxy variables of the environment would reroute the loopback requests.
class CObjWinHttpTest : public ::testing::Test
{
protected:
    // Runs before each test of the fixture, since googletest builds a new fixture object every
    // time; the script therefore has to be written anew into the new directory.
    void SetUp() override
    {
        for (const char *v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            unsetenv(v);
        PyServer::WriteScript(dir.Path("srv.py"), vs_szServer);
    }
    // Belongs to the fixture and so outlives the PyServer objects, which are locals of the test
    // bodies: the script stays in place while a server runs.
    QxTest::TempDir dir;
};
}

// The argument is a mask of offered schemes and the answer a single bit of it. Together the cases
// fix one order of preference: 0x10, 0x2, 0x4, 0x8, 0x1. For example 0x2|0x4|0x1 gives 0x2, and
// 0x4|0x8 gives 0x4. An empty mask, or one with just the unknown bit 0x20, gives 0.
TEST(CObjWinHttpAuth, ChooseAuthSchemeOrder)
{
    struct
    {
        unsigned long offered, want;
    } cases[] = {
        {0x1 | 0x8, 0x8}, {0x10 | 0x2, 0x10}, {0x2 | 0x4 | 0x1, 0x2}, {0x4 | 0x8, 0x4}, {0x1, 0x1}, {0, 0}, {0x20, 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(CObjWinHttp::m_F_n_ChooseAuthScheme(c.offered), c.want) << std::hex << c.offered;
}

TEST_F(CObjWinHttpTest, PlainRequestsAndStatusCodes)
{
    // With no arguments the script speaks plain HTTP. It binds port 0 and prints the port the
    // system chose, so no fixed port has to be free.
    PyServer srv(dir.Path("srv.py"), {});
    ASSERT_GT(srv.Port(), 0);
    CObjWinHttp c;
    // The text put in beforehand shows that the body is appended to the caller's string and does
    // not replace it.
    QString answer = "pre:";
    // After the path come the answer, the TLS switch (0 is plain HTTP), extra header lines and the
    // limit on attempts.
    EXPECT_EQ(c.m_F_n_HTTPGetData("127.0.0.1", "", "", srv.Port(), "/hello", answer, 0, "", 3), 1);
    // The body is 13 bytes of UTF-8 but 11 characters, so this also fails if the bytes are taken
    // one by one as characters.
    EXPECT_EQ(answer, QString::fromUtf8("pre:h\u00e9llo w\u00f6rld"));

    answer.clear();
    // The peer sends back the body, a bar and the Content-Type it received, so one comparison
    // covers both the body and the extra header. The header is passed with its line end.
    EXPECT_EQ(c.m_F_n_HTTPPostData("127.0.0.1", "", "", srv.Port(), "/echo", answer, "<a>1</a>",
                                   "Content-Type: text/xml\r\n", 0, 3), 1);
    EXPECT_EQ(answer, "<a>1</a>|text/xml");
    answer.clear();
    // The peer puts the request body behind "deleted:", which shows that a DELETE carries its body
    // as well.
    EXPECT_EQ(c.m_F_n_HTTPDeleteData("127.0.0.1", "", "", srv.Port(), "/item", answer, "x", "", 0, 3), 1);
    EXPECT_EQ(answer, "deleted:x");

    EXPECT_EQ(c.m_F_n_HTTPGetDataDirect("127.0.0.1", "", "", srv.Port(), "/hello", "", 0, 3), 1);
    // The direct calls hand out no string; their answer stays in the object until it is fetched
    // here.
    EXPECT_EQ(c.m_F_s_GetHTTPData(), QString::fromUtf8("h\u00e9llo w\u00f6rld"));
    // A copy has to take the stored answer along with it.
    CObjWinHttp copy(c);
    EXPECT_EQ(copy.m_F_s_GetHTTPData(), c.m_F_s_GetHTTPData());

    // 404: -7 for the caller family, -1 for the direct family; one attempt sends nothing.
    EXPECT_EQ(c.m_F_n_HTTPGetData("127.0.0.1", "", "", srv.Port(), "/none", answer, 0, "", 3), -7);
    EXPECT_EQ(c.m_F_n_HTTPPostData("127.0.0.1", "", "", srv.Port(), "/none", answer, "", "", 0, 3), -7);
    EXPECT_EQ(c.m_F_n_HTTPGetDataDirect("127.0.0.1", "", "", srv.Port(), "/none", "", 0, 3), -1);
    EXPECT_EQ(c.m_F_n_HTTPGetData("127.0.0.1", "", "", srv.Port(), "/hello", answer, 0, "", 1), -7);
    // Nothing listens on a free port, so the connection itself fails: -2, as opposed to -7 for an
    // answer with a bad status.
    EXPECT_EQ(c.m_F_n_HTTPGetData("127.0.0.1", "", "", QxTest::FreeTcpPort(), "/hello", answer, 0, "", 3), -2);
    // In a URL the part before "@" is user information, so this host name would send the request
    // to "evil". The code -4 differs from that of a failed connection, which shows that the name
    // itself was refused.
    EXPECT_EQ(c.m_F_n_HTTPGetData("127.0.0.1@evil", "", "", srv.Port(), "/hello", answer, 0, "", 3), -4);
}

TEST_F(CObjWinHttpTest, ServerAuthenticationCycles)
{
    PyServer srv(dir.Path("srv.py"), {});
    ASSERT_GT(srv.Port(), 0);
    CObjWinHttp c;
    QString a;
    // The first request is answered with 401 and a Basic challenge, and the next one carries the
    // credentials; the limit of 5 leaves room for both.
    EXPECT_EQ(c.m_F_n_HTTPGetData("127.0.0.1", "u", "p", srv.Port(), "/basic", a, 0, "", 5), 1);
    EXPECT_EQ(a, "basic-ok");
    // A limit of 1 sends nothing, so 2 is enough to meet the 401 but not to answer it. The result
    // is the same -5 as for a wrong password.
    EXPECT_EQ(c.m_F_n_HTTPGetData("127.0.0.1", "u", "p", srv.Port(), "/basic", a, 0, "", 2), -5);
    EXPECT_EQ(c.m_F_n_HTTPGetData("127.0.0.1", "u", "bad", srv.Port(), "/basic", a, 0, "", 5), -5);
    // The direct family reports a refused login as -2, which in the other family means that no
    // connection was made. The codes must not be compared across the two.
    EXPECT_EQ(c.m_F_n_HTTPGetDataDirect("127.0.0.1", "u", "bad", srv.Port(), "/basic", "", 0, 5), -2);
    // Basic and Digest offered: Digest is chosen and answered.
    a.clear();
    // The peer lists Basic first and takes a Digest response alone, whose hash it recomputes from
    // the password. Choosing by position in the list would end in another 401.
    EXPECT_EQ(c.m_F_n_HTTPGetData("127.0.0.1", "u", "p", srv.Port(), "/digest", a, 0, "", 5), 1);
    EXPECT_EQ(a, "digest-ok");
}

TEST_F(CObjWinHttpTest, ProxyGetsOnlyTheProxySettingsCredentials)
{
    PyServer proxy(dir.Path("srv.py"), {});
    ASSERT_GT(proxy.Port(), 0);
    CObjWinHttp c;
    QString a;
    // The same script plays the proxy: a request line with an absolute URL takes the proxy branch
    // of its route.
    const std::string base = "127.0.0.1:" + std::to_string(proxy.Port());
    setenv("http_proxy", ("http://" + base).c_str(), 1);
    // An exemption list inherited from the environment could let the request go round the proxy,
    // so it is emptied.
    setenv("no_proxy", "", 1);
    // The peer answers 200 to any Proxy-Authorization at all, so -6 proves that none was sent: the
    // login meant for the target server was not offered to the proxy.
    EXPECT_EQ(c.m_F_n_HTTPGetData("192.0.2.1", "rec", "recpass", 80, "/x", a, 0, "", 5), -6);
    setenv("http_proxy", ("http://puser:ppass@" + base).c_str(), 1);
    EXPECT_EQ(c.m_F_n_HTTPGetData("192.0.2.1", "rec", "recpass", 80, "/x", a, 0, "", 5), 1);
    // The peer returns the header it got. The string was not cleared after the 407, so the
    // comparison also shows that the failed call added nothing to it.
    EXPECT_EQ(a, "Basic cHVzZXI6cHBhc3M="); // puser:ppass
    unsetenv("http_proxy");
    // The environment belongs to the whole process, and SetUp does not clear this variable for the
    // tests that follow.
    unsetenv("no_proxy");
}

namespace
{
// Builds, with the openssl program, an authority, a server certificate signed by it, a second
// unrelated authority, and the SHA-256 fingerprint of the server certificate. All files go into
// the test's directory and vanish with it.
struct TestPki
{
    // File names are joined straight to dir here and in the test, so Path("") has to end in a
    // slash.
    explicit TestPki(const QxTest::TempDir &d) : dir(d.Path(""))
    {
        // With -nodes the keys are stored unencrypted; otherwise openssl, and later the Python
        // server, would stop to ask for a pass phrase.
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
        const std::string cmd =
            "cd '" + dir + "' && "
            "openssl req -x509" + ec + "-keyout ca.key -out ca.crt -days 2 -subj /CN=TestCA && "
            "openssl req" + ec + "-keyout srv.key -out srv.csr -subj /CN=localhost && "
            "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > ext.cnf && "
            "openssl x509 -req -in srv.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out srv.crt -days 2 "
            "-extfile ext.cnf && "
            "openssl req -x509" + ec + "-keyout other.key -out other.crt -days 2 -subj /CN=OtherCA && "
            "openssl x509 -in srv.crt -noout -fingerprint -sha256 > fp.txt";
        // The brackets make the redirection cover the whole chain and not just its last command.
        ok = QxTest::Shell("(" + cmd + ") >/dev/null 2>&1") == 0;
        const std::string fp = QxTest::ReadFile(dir + "fp.txt");
        // openssl prints a label, "=", and then the digest as pairs of hex digits parted by
        // colons; what follows the sign is kept and its line end trimmed. Without a sign the
        // fingerprint stays empty, which the test checks for.
        const size_t eq = fp.find('=');
        if (eq != std::string::npos)
            fingerprint = QString::fromStdString(fp.substr(eq + 1)).trimmed();
    }
    std::string dir;
    bool ok = false;
    QString fingerprint;
};
}

TEST_F(CObjWinHttpTest, HttpsVerifiesTheServer)
{
    TestPki pki(dir);
    ASSERT_TRUE(pki.ok);
    ASSERT_FALSE(pki.fingerprint.isEmpty());
    PyServer srv(dir.Path("srv.py"), {"tls", pki.dir + "srv.crt", pki.dir + "srv.key"});
    ASSERT_GT(srv.Port(), 0);
    const QString local = QString::fromStdString(dir.Path("dl.bin"));
    int cancel = 0;

    CObjWinHttp trusted;
    trusted.m_S_SetCAFile(QString::fromStdString(pki.dir + "ca.crt"));
    QString a;
    EXPECT_EQ(trusted.m_F_n_HTTPGetData("127.0.0.1", "", "", srv.Port(), "/hello", a, 1, "", 3), 1);
    EXPECT_EQ(trusted.m_F_n_HTTPPostData("127.0.0.1", "", "", srv.Port(), "/echo", a, "b", "", 1, 3), 1);
    // The download goes through the same certificate check as the other requests and must deliver
    // the expected 3000 bytes.
    EXPECT_EQ(trusted.m_F_n_HTTPGetBackupFile("127.0.0.1", "", "", srv.Port(), "/file/3000", local, 3000, cancel,
                                              1, "", 3), 1);
    EXPECT_EQ(QxTest::ReadFile(dir.Path("dl.bin")).size(), 3000u);

    // One client knows no extra authority and the other knows the wrong one. Both end in -2, the
    // code of a failed connection, so the caller cannot tell a rejected certificate from an
    // unreachable server.
    CObjWinHttp systemOnly, otherCa;
    otherCa.m_S_SetCAFile(QString::fromStdString(pki.dir + "other.crt"));
    EXPECT_EQ(systemOnly.m_F_n_HTTPGetData("127.0.0.1", "", "", srv.Port(), "/hello", a, 1, "", 3), -2);
    EXPECT_EQ(otherCa.m_F_n_HTTPGetData("127.0.0.1", "", "", srv.Port(), "/hello", a, 1, "", 3), -2);
    EXPECT_EQ(otherCa.m_F_n_HTTPGetDataDirect("127.0.0.1", "", "", srv.Port(), "/hello", "", 1, 3), -1);

    // Pinned: accepted without any authority, but only that certificate.
    CObjWinHttp pinned;
    // The setter takes the colon-separated form that openssl prints as well as 64 bare hex digits,
    // as used for the wrong pin below.
    ASSERT_TRUE(pinned.m_F_b_SetPinnedCertSha256(pki.fingerprint)) << pki.fingerprint.toStdString();
    a.clear();
    EXPECT_EQ(pinned.m_F_n_HTTPGetData("127.0.0.1", "", "", srv.Port(), "/hello", a, 1, "", 3), 1);
    EXPECT_EQ(a, QString::fromUtf8("h\u00e9llo w\u00f6rld"));
    EXPECT_EQ(pinned.m_F_n_HTTPPostData("127.0.0.1", "", "", srv.Port(), "/echo", a, "b", "", 1, 3), 1);
    CObjWinHttp wrongPin;
    // A well-formed pin is accepted here even though it matches no certificate; the mismatch shows
    // up when connecting. A malformed one is turned down at once.
    ASSERT_TRUE(wrongPin.m_F_b_SetPinnedCertSha256(QString(64, QLatin1Char('a'))));
    EXPECT_EQ(wrongPin.m_F_n_HTTPGetData("127.0.0.1", "", "", srv.Port(), "/hello", a, 1, "", 3), -2);
    EXPECT_FALSE(wrongPin.m_F_b_SetPinnedCertSha256("abc"));
}

TEST_F(CObjWinHttpTest, DownloadKeepsOnlyAVerifiedFile)
{
    PyServer srv(dir.Path("srv.py"), {});
    ASSERT_GT(srv.Port(), 0);
    CObjWinHttp c;
    const std::string path = dir.Path("rec.img");
    const QString local = QString::fromStdString(path);
    int cancel = 0;

    ASSERT_EQ(c.m_F_n_HTTPGetBackupFile("127.0.0.1", "", "", srv.Port(), "/file/70000", local, 70000, cancel, 0, "", 3), 1);
    const std::string got = QxTest::ReadFile(path);
    ASSERT_EQ(got.size(), 70000u);
    bool same = true;
    // The pattern repeats every 251 bytes, which is no divisor of usual block sizes: a lost block
    // of 4096 bytes would shift it by 80 and be noticed. The cast is needed because char may be
    // signed and the values reach 250.
    for (size_t i = 0; i < got.size(); ++i)
        same = same && uint8_t(got[i]) == i % 251;
    EXPECT_TRUE(same);

    // The peer offers 70000 bytes in each case, yet the call must return 0 and leave no file. The
    // second size shares its low 32 bits with 70000, so a comparison cut to 32 bits would wrongly
    // pass it.
    struct
    {
        const char *name;
        uint64_t expected;
        int cancel;
    } cases[] = {
        {"one byte more", 70001, 0},
        {"size beyond 32 bits", (uint64_t(1) << 32) + 70000, 0},
        {"cancelled", 70000, 1},
    };
    for (auto &tc : cases)
    {
        // Clears what the previous step left, so that the check below speaks of this download
        // alone.
        std::remove(path.c_str());
        cancel = tc.cancel;
        EXPECT_EQ(c.m_F_n_HTTPGetBackupFile("127.0.0.1", "", "", srv.Port(), "/file/70000", local, tc.expected, cancel,
                                            0, "", 3), 0) << tc.name;
        EXPECT_FALSE(Exists(path)) << tc.name;
    }
    // A download that stops before its first byte must not leave an older file of the
    // expected size in place as if it had arrived.
    struct
    {
        const char *path;
        int cancel;
    } overOld[] = {{"/file/70000", 1}, {"/cut/70000", 0}};
    for (auto &tc : overOld)
    {
        // The old file has just the expected size, so a check of the size alone would take it for
        // the download. The temporary stream is closed at the end of the statement, before the
        // request starts.
        std::ofstream(path, std::ios::binary) << std::string(70000, 'x');
        cancel = tc.cancel;
        EXPECT_EQ(c.m_F_n_HTTPGetBackupFile("127.0.0.1", "", "", srv.Port(), tc.path, local, 70000, cancel, 0, "", 3), 0)
            << tc.path;
        EXPECT_FALSE(Exists(path)) << tc.path;
    }
    cancel = 0;
    // An expected size of 0 and an empty local path are both refused, although the peer would
    // deliver the 10 bytes.
    EXPECT_EQ(c.m_F_n_HTTPGetBackupFile("127.0.0.1", "", "", srv.Port(), "/file/10", local, 0, cancel, 0, "", 3), 0);
    EXPECT_EQ(c.m_F_n_HTTPGetBackupFile("127.0.0.1", "", "", srv.Port(), "/file/10", "", 10, cancel, 0, "", 3), 0);
    EXPECT_FALSE(Exists(path));
}
