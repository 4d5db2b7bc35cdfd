#include "base/net/CHttpAuth.h"

#include "base/tests/ScriptedHttpServer.h"
#include "testkit/OutsideProgram.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace std::string_literals;

namespace
{
struct ChallengeCase
{
    const char *name;
    std::string head; // the 401 answer's head
    const char *user, *pass, *method, *uri, *body;
    std::string want; // the Authorization line of the first request, empty: none
};

const std::string vs_sHead = "HTTP/1.1 401 Unauthorized\r\n";
const char *const vs_szCNonce = "c0ffee";

// Expected responses computed with an independent MD5 implementation.
const ChallengeCase vs_aCases[] = {
    {"RFC 2617 example",
     vs_sHead + "WWW-Authenticate: Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"\r\n\r\n",
     "Mufasa", "Circle Of Life", "GET", "/dir/index.html", "",
     "Authorization: Digest username=\"Mufasa\",realm=\"testrealm@host.com\",nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\","
     "uri=\"/dir/index.html\",qop=auth,nc=00000001,cnonce=\"0a4f113b\",response=\"6629fae49393a05397450978507c4ef1\","
     "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"\r\n"},
    {"RFC 7616 MD5 example",
     vs_sHead + "WWW-Authenticate: Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=MD5, "
                "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
                "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"\r\n\r\n",
     "Mufasa", "Circle of Life", "GET", "/dir/index.html", "",
     "Authorization: Digest username=\"Mufasa\",realm=\"http-auth@example.org\","
     "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\",uri=\"/dir/index.html\",qop=auth,nc=00000001,"
     "cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\",response=\"8ca523f5e9506fed4657c9700eebdbec\","
     "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\",algorithm=MD5\r\n"},
    {"no qop: the short form",
     vs_sHead + "WWW-Authenticate: Digest realm=\"r\", nonce=\"n1\"\r\n\r\n", "u", "p", "GET", "/a", "",
     "Authorization: Digest username=\"u\",realm=\"r\",nonce=\"n1\",uri=\"/a\","
     "response=\"fc75c2c23bd81c0757cb57651b2e61ad\"\r\n"},
    {"names and scheme in any case, token values",
     vs_sHead + "www-authenticate: DIGEST Realm=R, NONCE=N, QOP=AUTH\r\n\r\n", "u", "p", "GET", "/ci", "",
     "Authorization: Digest username=\"u\",realm=\"R\",nonce=\"N\",uri=\"/ci\",qop=auth,nc=00000001,"
     "cnonce=\"c0ffee\",response=\"27e89aee79342fcf33f73879ee5d126d\"\r\n"},
    {"escapes in quoted strings, full address as uri",
     vs_sHead + "WWW-Authenticate: Digest realm=\"a\\\"b\\\\c\", nonce=\"n\", qop=\"auth\"\r\n\r\n", "u", "p",
     "DESCRIBE", "rtsp://h/x", "",
     "Authorization: Digest username=\"u\",realm=\"a\\\"b\\\\c\",nonce=\"n\",uri=\"rtsp://h/x\",qop=auth,nc=00000001,"
     "cnonce=\"c0ffee\",response=\"314deee1f5eb6b9d2361f82e9751e60c\"\r\n"},
    {"auth-int alone signs the body",
     vs_sHead + "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"\r\n\r\n", "u", "p", "POST",
     "/ptz.cgi", "<xml/>",
     "Authorization: Digest username=\"u\",realm=\"r\",nonce=\"n\",uri=\"/ptz.cgi\",qop=auth-int,nc=00000001,"
     "cnonce=\"c0ffee\",response=\"1c2b07831262c2d4222920a31e2caa02\"\r\n"},
    {"MD5-sess",
     vs_sHead + "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=auth, algorithm=md5-sess\r\n\r\n", "u", "p",
     "GET", "/s", "",
     "Authorization: Digest username=\"u\",realm=\"r\",nonce=\"n\",uri=\"/s\",qop=auth,nc=00000001,cnonce=\"c0ffee\","
     "response=\"2300b97e45c8f242fa2b4050bcbe21c8\",algorithm=MD5-sess\r\n"},
    {"several challenges in one line: Digest wins",
     vs_sHead + "WWW-Authenticate: Basic realm=\"b\", Digest realm=\"d\", nonce=\"n\", Negotiate\r\n\r\n", "u", "p",
     "GET", "/m", "",
     "Authorization: Digest username=\"u\",realm=\"d\",nonce=\"n\",uri=\"/m\","
     "response=\"e082b894a88ada782d4490ca374a550f\"\r\n"},
    {"Basic", vs_sHead + "WWW-Authenticate: Basic realm=\"cam\"\r\n\r\n", "Mufasa", "Circle Of Life", "GET", "/", "",
     "Authorization: Basic TXVmYXNhOkNpcmNsZSBPZiBMaWZl\r\n"},
    {"unknown algorithm: the Basic offer is taken",
     vs_sHead + "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256\r\n"
                "WWW-Authenticate: Basic realm=\"r\"\r\n\r\n",
     "u", "p", "GET", "/", "", "Authorization: Basic dTpw\r\n"},
    {"malformed line ignored, the next one used",
     vs_sHead + "WWW-Authenticate: Digest realm=\"r\" nonce=\"n\"\r\nWWW-Authenticate: Basic realm=\"r\"\r\n\r\n", "u",
     "p", "GET", "/", "", "Authorization: Basic dTpw\r\n"},

    // Hostile or unusable challenges are not answered.
    {"unknown algorithm only", vs_sHead + "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256\r\n\r\n",
     "u", "p", "GET", "/", "", ""},
    {"header line injected through an open quote",
     vs_sHead + "WWW-Authenticate: Digest realm=\"a\r\nX-Evil: 1\", nonce=\"n\"\r\n\r\n", "u", "p", "GET", "/", "", ""},
    {"bare CR inside a value",
     vs_sHead + "WWW-Authenticate: Digest realm=\"a\rX-Evil: 1\", nonce=\"n\"\r\n\r\n", "u", "p", "GET", "/", "", ""},
    {"escaped LF inside a value",
     vs_sHead + "WWW-Authenticate: Digest realm=\"a\\\nb\", nonce=\"n\"\r\n\r\n", "u", "p", "GET", "/", "", ""},
    {"zero byte inside a value",
     vs_sHead + "WWW-Authenticate: Digest realm=\"a\0b\", nonce=\"n\"\r\n\r\n"s, "u", "p", "GET",
     "/", "", ""},
    {"nonce given twice",
     vs_sHead + "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", nonce=\"m\"\r\n\r\n", "u", "p", "GET", "/", "", ""},
    {"no nonce", vs_sHead + "WWW-Authenticate: Digest realm=\"r\", qop=\"auth\"\r\n\r\n", "u", "p", "GET", "/", "", ""},
    {"only an unknown qop",
     vs_sHead + "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth-conf\"\r\n\r\n", "u", "p", "GET", "/",
     "", ""},
    {"MD5-sess without qop",
     vs_sHead + "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=MD5-sess\r\n\r\n", "u", "p", "GET", "/",
     "", ""},
    {"unterminated quote at the end",
     vs_sHead + "WWW-Authenticate: Digest nonce=\"n\", realm=\"r\r\n\r\n", "u", "p", "GET", "/", "", ""},
    {"only unknown schemes", vs_sHead + "WWW-Authenticate: Negotiate abc==, NTLM\r\n\r\n", "u", "p", "GET", "/", "", ""},
    {"challenge in the status line only", "HTTP/1.1 401 WWW-Authenticate: Basic realm=\"x\"\r\n\r\n", "u", "p", "GET",
     "/", "", ""},
    {"user name with a line break",
     vs_sHead + "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n\r\n", "u\r\nX-Evil: 1", "p", "GET", "/", "",
     ""},
};
}

TEST(CHttpAuth, ChallengeToAuthorizationTable)
{
    for (const auto &c : vs_aCases)
    {
        CHttpAuth auth;
        const bool took = auth.m_F_b_TakeChallenge(c.head);
        if (std::string(c.name).rfind("RFC 2617", 0) == 0)
            auth.m_S_SetCNonce("0a4f113b");
        else if (std::string(c.name).rfind("RFC 7616", 0) == 0)
            auth.m_S_SetCNonce("f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ");
        else
            auth.m_S_SetCNonce(vs_szCNonce);
        EXPECT_EQ(auth.m_F_s_Authorization(c.user, c.pass, c.method, c.uri, c.body), c.want) << c.name;
        if (c.want.empty() && std::string(c.user) == "u")
        {
            EXPECT_FALSE(took) << c.name;
        }
    }
}

TEST(CHttpAuth, NonceCountAndRetries)
{
    const std::string challenge = vs_sHead + "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=auth\r\n\r\n";
    CHttpAuth auth;
    EXPECT_EQ(auth.m_F_s_Authorization("u", "p", "GET", "/a"), "");
    ASSERT_TRUE(auth.m_F_b_TakeChallenge(challenge));
    auth.m_S_SetCNonce(vs_szCNonce);
    EXPECT_NE(auth.m_F_s_Authorization("u", "p", "GET", "/a").find(",nc=00000001,"), std::string::npos);
    // The next request under the same nonce counts on and signs anew.
    EXPECT_EQ(auth.m_F_s_NextNc(), "00000002");
    EXPECT_NE(auth.m_F_s_Authorization("u", "p", "GET", "/a").find(
                  ",nc=00000002,cnonce=\"c0ffee\",response=\"ffd060e5ab32789925960cddea8ea358\""),
              std::string::npos);

    // The same nonce refused again: wrong credentials, no further try, state kept.
    EXPECT_FALSE(auth.m_F_b_TakeChallenge(challenge));
    EXPECT_EQ(auth.m_F_n_Scheme(), CHttpAuth::emDef_Digest);
    EXPECT_EQ(auth.m_F_s_NextNc(), "00000003");
    // A new nonce (the old one went stale): try again, counting from 1.
    EXPECT_TRUE(auth.m_F_b_TakeChallenge(
        vs_sHead + "WWW-Authenticate: Digest realm=\"r\", nonce=\"n2\", qop=auth, stale=true\r\n\r\n"));
    EXPECT_EQ(auth.m_F_s_NextNc(), "00000001");
    EXPECT_EQ(auth.m_F_s_Nonce(), "n2");

    // Basic refused after a Basic answer: no further try.
    CHttpAuth basic;
    const std::string b = vs_sHead + "WWW-Authenticate: Basic realm=\"r\"\r\n\r\n";
    EXPECT_TRUE(basic.m_F_b_TakeChallenge(b));
    EXPECT_FALSE(basic.m_F_b_TakeChallenge(b));
}

TEST(CHttpAuth, ClientNonceIsRandomPerChallenge)
{
    CHttpAuth auth;
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i)
    {
        auth.m_F_b_TakeChallenge(vs_sHead + "WWW-Authenticate: Digest realm=\"r\", nonce=\"n" + std::to_string(i) +
                                 "\", qop=auth\r\n\r\n");
        ASSERT_EQ(auth.m_F_s_CNonce().size(), 16u);
        EXPECT_EQ(auth.m_F_s_CNonce().find_first_not_of("0123456789abcdef"), std::string::npos);
        seen.insert(auth.m_F_s_CNonce());
    }
    EXPECT_EQ(seen.size(), 8u);
}

TEST(CHttpAuth, ServerVerifiesWhatTheClientSends)
{
    struct Case
    {
        const char *challenge;
        const char *method, *uri, *body;
    } cases[] = {
        {"Digest realm=\"cam\", nonce=\"abc\", qop=\"auth\", opaque=\"o\"", "GET", "/cgi-bin/x?a=1", ""},
        {"Digest realm=\"cam\", nonce=\"abc\"", "DESCRIBE", "rtsp://10.0.0.1/ch1", ""},
        {"Digest realm=\"cam\", nonce=\"abc\", qop=auth-int", "POST", "/p", "body"},
        {"Digest realm=\"cam\", nonce=\"abc\", qop=auth, algorithm=MD5-sess", "GET", "/s", ""},
        {"Basic realm=\"cam\"", "GET", "/", ""},
    };
    for (const auto &c : cases)
    {
        CHttpAuth client;
        ASSERT_TRUE(client.m_F_b_TakeChallenges({c.challenge})) << c.challenge;
        for (const char *pass : {"right", "wrong"})
        {
            const std::string line = client.m_F_s_Authorization("admin", pass, c.method, c.uri, c.body);
            ASSERT_EQ(line.rfind("Authorization: ", 0), 0u);
            CHttpAuth::stDef_Credentials cred;
            ASSERT_TRUE(CHttpAuth::s_F_b_ParseAuthorization(line.substr(15, line.size() - 17), cred)) << line;
            EXPECT_EQ(cred.sUser, "admin");
            const bool right = std::string(pass) == "right";
            EXPECT_EQ(CHttpAuth::s_F_b_Verify(cred, "right", c.method, c.uri, "cam", "abc", c.body), right) << line;
            if (cred.nScheme != CHttpAuth::emDef_Digest)
                continue;
            // Signed for another target, realm, nonce, method or body: refused.
            EXPECT_FALSE(CHttpAuth::s_F_b_Verify(cred, "right", c.method, "/other", "cam", "abc", c.body));
            EXPECT_FALSE(CHttpAuth::s_F_b_Verify(cred, "right", c.method, c.uri, "cam2", "abc", c.body));
            EXPECT_FALSE(CHttpAuth::s_F_b_Verify(cred, "right", c.method, c.uri, "cam", "abd", c.body));
            EXPECT_FALSE(CHttpAuth::s_F_b_Verify(cred, "right", "PUT", c.uri, "cam", "abc", c.body));
            if (std::string(c.challenge).find("auth-int") != std::string::npos)
            {
                EXPECT_FALSE(CHttpAuth::s_F_b_Verify(cred, "right", c.method, c.uri, "cam", "abc", "other"));
            }
        }
    }
}

TEST(CHttpAuth, ServerReadsKnownAndRefusesMalformedCredentials)
{
    CHttpAuth::stDef_Credentials cred;
    ASSERT_TRUE(CHttpAuth::s_F_b_ParseAuthorization(
        "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
        "uri=\"/dir/index.html\", qop=auth, nc=00000001, cnonce=\"0a4f113b\", "
        "response=\"6629fae49393a05397450978507c4ef1\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
        cred));
    EXPECT_TRUE(CHttpAuth::s_F_b_Verify(cred, "Circle Of Life", "GET", "/dir/index.html", "testrealm@host.com",
                                        "dcd98b7102dd2f0e8b11d0f600bfb0c093"));
    EXPECT_FALSE(CHttpAuth::s_F_b_Verify(cred, "Circle of Life", "GET", "/dir/index.html", "testrealm@host.com",
                                         "dcd98b7102dd2f0e8b11d0f600bfb0c093"));

    ASSERT_TRUE(CHttpAuth::s_F_b_ParseAuthorization("basic TXVmYXNhOkNpcmNsZSBPZiBMaWZl", cred));
    EXPECT_EQ(cred.sUser, "Mufasa");
    EXPECT_TRUE(CHttpAuth::s_F_b_Verify(cred, "Circle Of Life", "GET", "/", "", ""));
    EXPECT_FALSE(CHttpAuth::s_F_b_Verify(cred, "Circle Of Lif", "GET", "/", "", ""));

    for (const char *bad : {
             "",
             "Bearer abc",
             "Basic",
             "Basic !!!",
             "Basic dXNlcg==",                               // no colon
             "Basic dXNlcgo6cA==, Basic dTpw",               // two credentials
             "Digest username=\"u\", realm=\"r\", nonce=\"n\", uri=\"/\"", // no response
             "Digest username=\"u\", username=\"v\", realm=\"r\", nonce=\"n\", uri=\"/\", response=\"x\"",
             "Digest username=\"u, realm=\"r\"",
         })
        EXPECT_FALSE(CHttpAuth::s_F_b_ParseAuthorization(bad, cred)) << bad;

    // Parsed but not provable: qop without a proper count, no qop with a count, or an
    // unknown algorithm.
    for (const char *weak : {
             "Digest username=\"u\", realm=\"r\", nonce=\"n\", uri=\"/\", response=\"x\", qop=auth, nc=1, cnonce=\"c\"",
             "Digest username=\"u\", realm=\"r\", nonce=\"n\", uri=\"/\", response=\"x\", nc=00000001",
             "Digest username=\"u\", realm=\"r\", nonce=\"n\", uri=\"/\", response=\"x\", algorithm=SHA-256",
         })
    {
        ASSERT_TRUE(CHttpAuth::s_F_b_ParseAuthorization(weak, cred)) << weak;
        EXPECT_FALSE(CHttpAuth::s_F_b_Verify(cred, "p", "GET", "/", "r", "n")) << weak;
    }
}

// curl as the peer: what a real client sends passes the server check, with the right
// password only.
TEST(CHttpAuth, ServerAcceptsCurlsCredentials)
{
    const char *const pass = "pa ss\"w:rd";
    for (const char *challenge : {
             "Digest realm=\"cam\", nonce=\"abc123\", qop=\"auth\", opaque=\"op\"",
             "Digest realm=\"cam\", nonce=\"abc123\"",
             "Digest realm=\"cam\", nonce=\"abc123\", qop=\"auth\", algorithm=MD5-sess",
             "Basic realm=\"cam\"",
         })
    {
        const std::string deny = std::string("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: ") + challenge +
                                 "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ScriptServer srv({{{{deny}}}, {{{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"}}}});
        std::string url = "http://127.0.0.1:" + std::to_string(srv.Port()) + "/cgi-bin/x.cgi?a=1&b=%20";
        std::string cred = std::string("admin:") + pass;
        QxTest::OutsideProgram curl;
        ASSERT_EQ(curl.Start("curl", {"-s", "-o", "/dev/null", "--max-time", "5", "--anyauth", "-u", cred, url}), 0)
            << curl.Failure();
        EXPECT_EQ(curl.Wait(30000), 0) << challenge;
        ASSERT_TRUE(srv.WaitRequests(2)) << challenge;

        const std::string req = srv.Requests()[1];
        const auto values = CHttpAuth::s_F_v_HeaderValues(req, "Authorization");
        ASSERT_EQ(values.size(), 1u) << req;
        CHttpAuth::stDef_Credentials got;
        ASSERT_TRUE(CHttpAuth::s_F_b_ParseAuthorization(values[0], got)) << values[0];
        EXPECT_EQ(got.sUser, "admin");
        const std::string target = req.substr(4, req.find(' ', 4) - 4);
        EXPECT_TRUE(CHttpAuth::s_F_b_Verify(got, pass, "GET", target, "cam", "abc123")) << values[0];
        EXPECT_FALSE(CHttpAuth::s_F_b_Verify(got, "pa ss\"w:rD", "GET", target, "cam", "abc123")) << values[0];
    }
}
