/*
 * Runs the HTTP client against canned 401 heads, scripted loopback peers and a small Python server
 * that checks digests itself. The digest tests hand a challenge straight to the client, without a
 * connection, and compare the header it builds with values worked out separately. The others send
 * whole requests and check the return value, which is the body length on success and an emDef code
 * on failure. A client keeps the challenge it has learnt, so the order of calls matters: init
 * first, then the challenge or first request, then whatever relies on it.
 */
#include "base/net/CStdHTTP.h"

#include "testkit/QxTestKit.h"
#include "base/tests/ScriptedHttpServer.h"
#include "testkit/PyServer.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <set>

namespace
{
// Reaches the challenge and head building of the client.
class DigestProbe : public CStdHTTP
{
public:
    using CStdHTTP::m_F_n_GetHeader_Digest;
    using CStdHTTP::m_S_Analyze401;
    // Sets what a real request would have set before the header is built. Both values enter the
    // hash, and the path comes without its leading slash: "dir/index.html" is expected back as
    // uri="/dir/index.html".
    void Prepare(const char *method, const char *path)
    {
        vm_szMethod = method;
        vm_szPath = path;
    }
    QByteArray CNonce() const { return QByteArray::fromStdString(vm_objAuth.m_F_s_CNonce()); }
    // Replaces the random client nonce so the response can be compared with a fixed value. Call it
    // after m_S_Analyze401, because each analysis is expected to give a new nonce.
    void SetCNonce(const char *c) { vm_objAuth.m_S_SetCNonce(c); }
    QByteArray Qop() const { return QByteArray::fromStdString(vm_objAuth.m_F_s_Qop()); }
    // Reading the count here does not use it up: the first test reads 00000001 and still finds
    // nc=00000001 in the header built afterwards.
    QByteArray Nc() const { return QByteArray::fromStdString(vm_objAuth.m_F_s_NextNc()); }
    QByteArray Nonce() const { return QByteArray::fromStdString(vm_objAuth.m_F_s_Nonce()); }
};

// Computes expected digests through OpenSSL, so the client's own hashing is not used to check
// itself.
std::string Md5(const std::string &s)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(s.data(), s.size(), md, &n, EVP_md5(), nullptr);
    static const char *hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i)
    {
        // High half first, in lower case: byte 0x6f becomes "6f". The case matters because the
        // inner digests are hashed again as text.
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

const char *const vs_szRfcChallenge =
    "HTTP/1.1 401 Unauthorized\r\n"
    "WWW-Authenticate: Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
    "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"\r\n\r\n";
}

TEST(CStdHTTP, DigestMatchesTheRfcExample)
{
    DigestProbe p;
    p.m_S_Init("127.0.0.1", "Mufasa", "Circle Of Life", 80);
    p.m_S_Analyze401(vs_szRfcChallenge);
    EXPECT_EQ(p.m_F_n_GetScheme(), CStdHTTP::emDef_Digest);
    EXPECT_EQ(p.Qop(), "auth"); // auth-int listed second is not chosen
    EXPECT_EQ(p.Nc(), "00000001");
    p.SetCNonce("0a4f113b");
    p.Prepare("GET", "dir/index.html");
    const QByteArray head = p.m_F_n_GetHeader_Digest();
    // The response covers user, realm, password, method, path, nonce, count, client nonce and qop,
    // so a slip in any of them changes this one value.
    EXPECT_TRUE(head.contains("response=\"6629fae49393a05397450978507c4ef1\"")) << head.constData();
    EXPECT_TRUE(head.contains("uri=\"/dir/index.html\",qop=auth,nc=00000001,cnonce=\"0a4f113b\""));
    EXPECT_TRUE(head.contains("opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""));
}

TEST(CStdHTTP, DigestWithoutQopUsesTheShortForm)
{
    DigestProbe p;
    p.m_S_Init("127.0.0.1", "u", "p", 80);
    p.m_S_Analyze401("HTTP/1.0 401 X\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n1\"\r\n\r\n");
    p.Prepare("GET", "a");
    const QByteArray head = p.m_F_n_GetHeader_Digest();
    // Without qop the response is the hash of HA1, nonce and HA2 alone; count and client nonce
    // play no part and must not be sent.
    const std::string ha1 = Md5("u:r:p"), ha2 = Md5("GET:/a");
    const std::string want = "Authorization: Digest username=\"u\",realm=\"r\",nonce=\"n1\",uri=\"/a\",response=\"" +
                             Md5(ha1 + ":n1:" + ha2) + "\"\r\n";
    // Comparing the end of the head fixes the field order and the closing line break, while
    // leaving room for other lines before Authorization.
    EXPECT_TRUE(head.endsWith(QByteArray::fromStdString(want))) << head.constData();
    EXPECT_FALSE(head.contains("cnonce"));
}

TEST(CStdHTTP, ChallengeValuesStayOnTheirLineAndClientNonceIsRandom)
{
    DigestProbe p;
    std::set<QByteArray> seen;
    for (int i = 0; i < 4; ++i)
    {
        // The realm's closing quote comes after a line break. A parser that looked for it beyond
        // the line would copy the break and the X-Evil line into the next request.
        p.m_S_Analyze401("HTTP/1.1 401 X\r\nWWW-Authenticate: Digest realm=\"a\r\nX-Evil: 1\", nonce=\"n\"\r\n\r\n");
        EXPECT_EQ(p.CNonce().size(), 16);
        seen.insert(p.CNonce());
    }
    // The set drops duplicates, so four entries mean that four analyses gave four different
    // nonces.
    EXPECT_EQ(seen.size(), 4u);
    p.Prepare("GET", "x");
    EXPECT_FALSE(p.m_F_n_GetHeader_Digest().contains("X-Evil"));
    // Both schemes offered, the Digest offer unusable (no nonce): Basic is taken.
    p.m_S_Analyze401("HTTP/1.1 401 X\r\nWWW-Authenticate: Digest realm=\"a\"\r\nWWW-Authenticate: Basic realm=\"a\"\r\n\r\n");
    EXPECT_EQ(p.m_F_n_GetScheme(), CStdHTTP::emDef_Basic);
}

TEST(CStdHTTP, BodyIsReadByContentLength)
{
    ScriptServer srv({{{{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}}, false, false, true}});
    CStdHTTP c;
    c.m_S_Init("127.0.0.1", "", "", srv.Port());
    ASSERT_EQ(c.m_F_n_HttpGet("x/y.cgi?a=1", 3000), 5);
    // One more than the returned length: the body is stored with a terminating zero, which the
    // comparison below includes.
    EXPECT_EQ(c.vm_objBody.m_F_n_GetMemSize(), 6u);
    EXPECT_EQ(std::memcmp(c.vm_objBody.m_F_p_GetMemPoint(), "hello\0", 6), 0);
    EXPECT_EQ(c.vm_nStatus, 200);
    ASSERT_TRUE(srv.WaitRequests(1));
    // The path gains its leading slash, the query is kept, and no Authorization line is sent
    // before a challenge has been seen.
    EXPECT_EQ(srv.Requests()[0], "GET /x/y.cgi?a=1 HTTP/1.1\r\nConnection: Keep-Alive\r\nHost:127.0.0.1\r\n\r\n");
}

TEST(CStdHTTP, BasicChallengeIsAnsweredAndKept)
{
    const std::string deny = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\nContent-Length: 0\r\n\r\n";
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    // Three connections serve two calls: the first call uses the refusal and the repeat, the
    // second needs just one.
    ScriptServer srv({{{{deny}}}, {{{ok}}}, {{{ok}}}});
    CStdHTTP c;
    c.m_S_Init("127.0.0.1", "user", "pass", srv.Port());
    EXPECT_EQ(c.m_F_n_HttpGet("a", 3000), 2);
    EXPECT_EQ(c.m_F_n_HttpGet("b", 3000), 2);
    ASSERT_TRUE(srv.WaitRequests(3));
    const auto req = srv.Requests();
    EXPECT_EQ(req[0].find("Authorization"), std::string::npos);
    // The Base64 text is "user:pass".
    EXPECT_NE(req[1].find("Authorization: Basic dXNlcjpwYXNz\r\n"), std::string::npos);
    EXPECT_NE(req[2].find("GET /b HTTP/1.1"), std::string::npos);
    EXPECT_NE(req[2].find("Authorization: Basic dXNlcjpwYXNz\r\n"), std::string::npos);
}

TEST(CStdHTTP, FailuresGiveTheirCodes)
{
    CStdHTTP none;
    EXPECT_EQ(none.m_F_n_HttpGet("a", 500), CStdHTTP::emDef_NoHost);

    CStdHTTP refused;
    // Nothing listens on this port, so the connection is refused; that is reported as a failed
    // send.
    refused.m_S_Init("127.0.0.1", "", "", QxTest::FreeTcpPort());
    EXPECT_EQ(refused.m_F_n_HttpGet("a", 500), CStdHTTP::emDef_SendFailed);

    const std::string deny = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n";
    // Each entry in conns scripts one connection. "two 401" needs two, since the client answers
    // the first refusal and gives up on the second. The length 99999999999 does not fit a 32-bit
    // int and makes the head bad.
    struct Case
    {
        const char *name;
        std::vector<ScriptServer::Conn> conns;
        int want;
    } cases[] = {
        {"head never ends", {{{{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"}}, false, false, true}}, CStdHTTP::emDef_BadHead},
        {"not http", {{{{"SSH-2.0-x\r\n\r\n"}}}}, CStdHTTP::emDef_BadHead},
        {"length too large", {{{{"HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n"}}}}, CStdHTTP::emDef_BadHead},
        {"two 401", {{{{deny}}}, {{{deny}}}}, CStdHTTP::emDef_NotOK},
        {"404", {{{{"HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnop"}}}}, CStdHTTP::emDef_NotOK},
    };
    for (auto &tc : cases)
    {
        ScriptServer srv(tc.conns);
        CStdHTTP c;
        c.m_S_Init("127.0.0.1", "u", "p", srv.Port());
        EXPECT_EQ(c.m_F_n_HttpGet("a", 800), tc.want) << tc.name;
    }
}

namespace
{
// Digest-protected peer: checks every response with hashlib, qop auth, and reports how many
// challenges it has sent so far in each answer.
const char *const vs_szDigestServer = R"PY(
import hashlib, http.server, re, sys, secrets
USER, PASS, REALM = "admin", "s3cret", "cam@test"
state = {"challenges": 0, "nonce": secrets.token_hex(16)}
def md5(s): return hashlib.md5(s.encode()).hexdigest()
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def check(self):
        auth = self.headers.get("Authorization", "")
        if not auth.startswith("Digest "): return False
        p = {k: a or b for k, a, b in re.findall(r'(\w+)=(?:"([^"]*)"|([^,]*))', auth[7:])}
        if p.get("username") != USER or p.get("nonce") != state["nonce"] or p.get("qop") != "auth": return False
        if p.get("uri") != self.path: return False
        ha1 = md5(f"{USER}:{REALM}:{PASS}"); ha2 = md5(f"{self.command}:{p['uri']}")
        want = md5(f"{ha1}:{p['nonce']}:{p['nc']}:{p['cnonce']}:auth:{ha2}")
        return p.get("response") == want
    def answer(self, body):
        n = int(self.headers.get("Content-Length", "0"))
        got = self.rfile.read(n) if n else b""
        if not self.check():
            state["challenges"] += 1
            self.send_response(401)
            self.send_header("WWW-Authenticate", f'Digest realm="{REALM}", qop="auth", nonce="{state["nonce"]}", opaque="op1"')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        out = (body + got.decode() + f" challenges={state['challenges']}").encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(out)))
        self.end_headers()
        self.wfile.write(out)
    def do_GET(self): self.answer("get")
    def do_POST(self): self.answer("post:")
srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
srv.handle_error = lambda *a: None
print("READY", srv.server_address[1], flush=True)
srv.serve_forever()
)PY";
}

TEST(CStdHTTP, DigestAgainstARealServer)
{
    QxTest::TempDir dir;
    PyServer::WriteScript(dir.Path("digest.py"), vs_szDigestServer);
    PyServer srv(dir.Path("digest.py"), {});
    ASSERT_GT(srv.Port(), 0);

    CStdHTTP c;
    c.m_S_Init("127.0.0.1", "admin", "s3cret", srv.Port());
    const int n = c.m_F_n_HttpGet("cgi-bin/status.cgi", 5000);
    ASSERT_GT(n, 0) << "status " << c.vm_nStatus;
    // The server counts its refusals: one for the bare first request, none for the authenticated
    // repeat.
    EXPECT_STREQ(c.vm_objBody.m_F_p_GetStrCHAR(), "get challenges=1");

    // The learnt challenge authenticates the next request at once, also after a new m_S_Init.
    c.m_S_Init("127.0.0.1", "admin", "s3cret", srv.Port());
    const char body[] = "<xml>ptz</xml>";
    // The caller supplies Content-Length itself. 14 is 5 for the opening tag, 3 for "ptz" and 6
    // for the closing tag, without the array's terminating zero; the server reads exactly that
    // many bytes.
    c.m_S_SetOtherField("Content-Type: application/xml\r\nContent-Length: 14");
    ASSERT_GT(c.m_F_n_HttpPost("ptz.cgi", body, 14, 5000), 0);
    EXPECT_STREQ(c.vm_objBody.m_F_p_GetStrCHAR(), "post:<xml>ptz</xml> challenges=1");

    // A fresh client has no learnt challenge, so it meets one 401 for the bare request and another
    // for the wrong digest, then stops.
    CStdHTTP wrong;
    wrong.m_S_Init("127.0.0.1", "admin", "bad", srv.Port());
    EXPECT_EQ(wrong.m_F_n_HttpGet("a", 5000), CStdHTTP::emDef_NotOK);
    EXPECT_EQ(wrong.vm_nStatus, 401);
}
