#include "outside/Kvl_RtspClient/CRtspUrl.h"

#include <gtest/gtest.h>

namespace
{
    struct UrlCase
    {
        const char *url;
        const char *user, *pass, *host;
        int port;
        const char *path;
        const char *network; // address handed to the network layer
    };

    const UrlCase kCases[] = {
        {"rtsp://admin:1234@10.0.0.5:554/live/ch0", "admin", "1234", "10.0.0.5", 554, "/live/ch0",
         "rtsp://admin:1234@10.0.0.5:554/live/ch0"},
        {"rtsp://admin:p@ss@cam.local:8554/s", "admin", "p@ss", "cam.local", 8554, "/s",
         "rtsp://admin:p%40ss@cam.local:8554/s"},
        {"rtsp://admin:a:b/c@10.0.0.5:554/x/y", "admin", "a:b/c", "10.0.0.5", 554, "/x/y",
         "rtsp://admin:a%3Ab%2Fc@10.0.0.5:554/x/y"},
        {"rtsp://u:p@[fe80::1]:554/", "u", "p", "[fe80::1]", 554, "/", "rtsp://u:p@[fe80::1]:554/"},
        {"rtsp://:@10.0.0.5:554/", "", "", "10.0.0.5", 554, "/", "rtsp://10.0.0.5:554/"},
        {"rtsp://10.0.0.5/s", "", "", "10.0.0.5", 554, "/s", "rtsp://10.0.0.5:554/s"},
        {"RTSP://u:%41 b@h:1", "u", "%41 b", "h", 1, "", "rtsp://u:%2541%20b@h:1"},
        // RTSP over TLS: its own scheme and default port.
        {"rtsps://u:p@cam.local/s", "u", "p", "cam.local", 322, "/s", "rtsps://u:p@cam.local:322/s"},
        {"RTSPS://10.0.0.5:8322/x", "", "", "10.0.0.5", 8322, "/x", "rtsps://10.0.0.5:8322/x"},
    };
}

TEST(CRtspUrl, SplitsCredentialsThatHoldSeparators)
{
    for (const UrlCase &c : kCases)
    {
        SCOPED_TRACE(c.url);
        CRtspUrl u;
        ASSERT_TRUE(u.m_F_b_Parse(c.url));
        EXPECT_EQ(u.m_F_s_User(), c.user);
        EXPECT_EQ(u.m_F_s_Pass(), c.pass);
        EXPECT_EQ(u.m_F_s_Host(), c.host);
        EXPECT_EQ(u.m_F_n_Port(), c.port);
        EXPECT_EQ(u.m_F_s_Path(), c.path);
        EXPECT_EQ(u.m_F_s_Network(), c.network);
        const bool tls = std::string(c.network).rfind("rtsps://", 0) == 0;
        EXPECT_EQ(u.m_F_b_Secure(), tls);
        EXPECT_EQ(u.m_F_s_Redacted(), std::string(tls ? "rtsps://" : "rtsp://") + c.host + ":" + std::to_string(c.port) + c.path);
    }
}

TEST(CRtspUrl, RefusesWhatIsNoRtspAddress)
{
    // Host and path go into request lines: a line break or blank there could add header lines.
    for (const char *bad : {"", "rtsp://", "rtsps://", "rtspx://h/x", "http://h/x", "rtsp://u:p@/x", "rtsp://h:99999/x", "rtsp://h:x/y",
                            "rtsp://h/a\r\nX-Injected: 1", "rtsp://h/a b", "rtsp://[::1\r\nX: 1]/x", "rtsp://[::1 ]/x",
                            "rtsp://h/a\x7f"})
    {
        CRtspUrl u;
        EXPECT_FALSE(u.m_F_b_Parse(bad)) << bad;
    }
}

TEST(CRtspUrl, AcceptsAnIpv6AddressWithAZone)
{
    CRtspUrl u;
    ASSERT_TRUE(u.m_F_b_Parse("rtsp://u:p@[fe80::1%eth0]:8554/live/ch0?x=1"));
    EXPECT_EQ(u.m_F_s_Host(), "[fe80::1%eth0]");
    EXPECT_EQ(u.m_F_n_Port(), 8554);
    EXPECT_EQ(u.m_F_s_Path(), "/live/ch0?x=1");
}

TEST(CRtspUrl, TunnelUsesTheHttpPort)
{
    CRtspUrl u;
    ASSERT_TRUE(u.m_F_b_Parse("rtsp://a:b@h:554/p"));
    EXPECT_EQ(u.m_F_s_Network(8080), "rtsp://a:b@h:8080/p");
}

TEST(CRtspUrl, RedactHidesCredentialsInText)
{
    EXPECT_EQ(CRtspUrl::s_F_s_Redact("open rtsp://admin:se@cret@h:554/p failed"), "open rtsp://***@h:554/p failed");
    EXPECT_EQ(CRtspUrl::s_F_s_Redact("rtsp://h:554/p"), "rtsp://h:554/p");
    // A blank in the password, and a second address in the same line.
    EXPECT_EQ(CRtspUrl::s_F_s_Redact("bad rtsp://admin:pa ss@h/p"), "bad rtsp://***@h/p");
    EXPECT_EQ(CRtspUrl::s_F_s_Redact("rtsp://a:b@h1/x to rtsp://c:d@h2/y"), "rtsp://***@h1/x to rtsp://***@h2/y");
}
