// Where the first request head of a connection's bytes ends, and how later ones are tracked.
#include "services/rtsp/CRtspHeadGuard.h"

#include <QByteArray>
#include "services/rtsp/QXRTSPServer.h"

#include <gtest/gtest.h>

#include <string>

TEST(RequestHead, EndsAtTheFirstEmptyLine)
{
    struct
    {
        const char *bytes;
        size_t end;
    } cases[] = {
        {"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n", 31}, {"OPTIONS * RTSP/1.0\nCSeq: 1\n\n", 28},
        {"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n", 0},      {"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\nGET_PARAMETER", 31},
        {"", 0},                                       {"\r\n\r", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QXRTSPServer::s_F_n_HeadEnd(c.bytes), c.end) << c.bytes;
    // Searching on from where the last piece ended finds an end that spans both.
    const std::string head = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n";
    EXPECT_EQ(QXRTSPServer::s_F_n_HeadEnd(head, head.size() - 5), head.size());
}

// The framing of a client's later messages: heads are limited in size and time, interleaved
// data and announced bodies pass.
TEST(RequestHead, LaterHeadsAreTrackedAcrossDataAndBodies)
{
    using T = CRtspHeadGuard::CTracker;
    const std::string options = "OPTIONS * RTSP/1.0\r\nCSeq: 2\r\n\r\n";
    const std::string withBody = "SET_PARAMETER * RTSP/1.0\r\nCSeq: 3\r\nContent-Length: 5\r\n\r\nab\r\n\r";
    const std::string data = std::string("$\x01\x00\x04", 4) + std::string(4, 'x');
    const struct
    {
        const char *name;
        std::string first, bytes;
        T::emDef_Result result;
    } cases[] = {
        {"heads, data and a body", options, options + data + withBody + options, T::emVal_Ok},
        {"the first head's body", "ANNOUNCE * RTSP/1.0\r\ncontent-length:  3\r\n\r\n", "x\r\n" + options,
         T::emVal_Ok},
        {"a head of the limit", options, "OPTIONS * RTSP/1.0\r\nX: " + std::string(65536 - 27, 'a') + "\r\n\r\n",
         T::emVal_Ok},
        {"a head over the limit", options, "OPTIONS * RTSP/1.0\r\nX: " + std::string(65536, 'a'), T::emVal_TooLarge},
        {"an oversized head after data", options, data + "GET_PARAMETER " + std::string(70000, 'b'),
         T::emVal_TooLarge},
        {"a body beyond reason", options, "ANNOUNCE * RTSP/1.0\r\nContent-Length: 4000000000\r\n\r\n",
         T::emVal_TooLarge},
        {"a first body beyond reason", "ANNOUNCE * RTSP/1.0\r\nContent-Length: 4000000000\r\n\r\n", "v=0",
         T::emVal_TooLarge},
    };
    for (const auto &c : cases)
    {
        T t(c.first);
        T::emDef_Result r = T::emVal_Ok;
        // Byte by byte, as the server reads a head.
        for (size_t i = 0; i < c.bytes.size() && r == T::emVal_Ok; ++i)
            r = t.m_F_e_Feed(&c.bytes[i], 1, 1000);
        EXPECT_EQ(r, c.result) << c.name;
        T whole(c.first);
        EXPECT_EQ(whole.m_F_e_Feed(c.bytes.data(), c.bytes.size(), 1000), c.result) << c.name;
    }
    // A head open too long, and one that came whole in time.
    T slow(options);
    EXPECT_EQ(slow.m_F_e_Feed("OPTIONS * RTSP/1.0\r\n", 20, 1000), T::emVal_Ok);
    EXPECT_EQ(slow.m_F_e_Check(1000 + CRtspHeadGuard::vs_nHeadMs), T::emVal_Ok);
    EXPECT_EQ(slow.m_F_e_Check(1001 + CRtspHeadGuard::vs_nHeadMs), T::emVal_TooSlow);
    T quick(options);
    EXPECT_EQ(quick.m_F_e_Feed(options.data(), options.size(), 1000), T::emVal_Ok);
    EXPECT_EQ(quick.m_F_e_Check(1000000), T::emVal_Ok);
}

// Inside a tunnel: the POST half's Base64 is decoded, in any pieces, and its heads keep the
// limits; a GET half waits for its POST no longer than a head may take.
TEST(RequestHead, TunnelHalvesKeepTheLimits)
{
    using T = CRtspHeadGuard::CTracker;
    auto b64 = [](const std::string &s) { return QByteArray::fromStdString(s).toBase64().toStdString(); };
    const std::string options = "OPTIONS * RTSP/1.0\r\nCSeq: 2\r\n\r\n";
    const struct
    {
        const char *name;
        std::string bytes;
        T::emDef_Result result;
    } cases[] = {
        {"messages each in its own Base64", b64(options) + b64(options) + "\r\n" + b64(options), T::emVal_Ok},
        {"an oversized head", b64("OPTIONS * RTSP/1.0\r\nX: " + std::string(70000, 'a')), T::emVal_TooLarge},
        {"a body beyond reason", b64("ANNOUNCE * RTSP/1.0\r\nContent-Length: 4000000000\r\n\r\n"), T::emVal_TooLarge},
    };
    for (const auto &c : cases)
    {
        T whole(CRtspHeadGuard::emVal_TunnelPost, nullptr, 1000);
        EXPECT_EQ(whole.m_F_e_Feed(c.bytes.data(), c.bytes.size(), 1000), c.result) << c.name;
        T pieces(CRtspHeadGuard::emVal_TunnelPost, nullptr, 1000);
        T::emDef_Result r = T::emVal_Ok;
        for (size_t i = 0; i < c.bytes.size() && r == T::emVal_Ok; i += 3)
            r = pieces.m_F_e_Feed(c.bytes.data() + i, std::min<size_t>(3, c.bytes.size() - i), 1000);
        EXPECT_EQ(r, c.result) << c.name;
    }
    // A head dripped through the tunnel is open too long.
    T drip(CRtspHeadGuard::emVal_TunnelPost, nullptr, 1000);
    const std::string half = b64("OPTIONS * RTSP/1.0\r\nCSeq: 3\r\n");
    EXPECT_EQ(drip.m_F_e_Feed(half.data(), half.size(), 1000), T::emVal_Ok);
    EXPECT_EQ(drip.m_F_e_Check(1001 + CRtspHeadGuard::vs_nHeadMs), T::emVal_TooSlow);

    // A GET half without its POST, and one whose POST came.
    const std::string get = "GET /stream/CH001 HTTP/1.1\r\nx-sessioncookie: abc123\r\n\r\n";
    T alone(CRtspHeadGuard::emVal_TunnelGet, CRtspHeadGuard::s_F_p_AwaitPost("GET / HTTP/1.0\r\n\r\n"), 1000);
    EXPECT_EQ(alone.m_F_e_Check(1000 + CRtspHeadGuard::vs_nHeadMs), T::emVal_Ok);
    EXPECT_EQ(alone.m_F_e_Check(1001 + CRtspHeadGuard::vs_nHeadMs), T::emVal_TooSlow);
    T paired(CRtspHeadGuard::emVal_TunnelGet, CRtspHeadGuard::s_F_p_AwaitPost(get), 1000);
    CRtspHeadGuard::s_S_PostCame("POST /stream/CH001 HTTP/1.1\r\nX-SessionCookie:  abc123 \r\n\r\n");
    EXPECT_EQ(paired.m_F_e_Check(1000000), T::emVal_Ok);
    EXPECT_EQ(CRtspHeadGuard::s_F_s_Cookie(get), "abc123");
}
