// Receiver reports of the client's RTP reader: the reception figures of one source
// (sequence numbers past their wrap, losses in all and since the last report, a new source,
// interarrival jitter, the last sender report) and, against a scripted camera, the reports themselves: RR and
// SDES with CNAME to the camera's RTCP port over UDP, on the odd interleaved channel over
// TCP, about the packets the camera sent and the ones the test kept back.

#include "outside/Kvl_RtspClient/CRtcpReceiver.h"
#include "outside/Kvl_RtspClient/CRtspClient.h"
#include "testkit/RingFrames.h"
#include "outside/Kvl_RtspClient/tests/RtpPackets.h"
#include "outside/Kvl_RtspClient/tests/ScriptedRtspServer.h"

#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace RtcpReportTests
{
    using RtpPackets::Bytes;
    constexpr uint32_t kCamSsrc = 0x11223344; // the packets' source (RtpPackets)

    uint32_t Be32(const uint8_t *p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

    // A receiver report as a camera reads it.
    struct Report
    {
        bool ok = false;
        uint32_t sender = 0, source = 0, extMax = 0, jitter = 0, lsr = 0, dlsr = 0;
        int fraction = 0;
        int32_t lost = 0;
        bool block = false;
        uint32_t sdesSsrc = 0;
        std::string cname;
    };

    // RR first, then SDES with the CNAME item, as a compound packet must be.
    Report Parse(const uint8_t *p, size_t n)
    {
        Report r;
        size_t off = 0;
        bool rr = false, sdes = false;
        while (off + 4 <= n)
        {
            const uint8_t *q = p + off;
            const size_t len = (size_t((q[2] << 8) | q[3]) + 1) * 4;
            if ((q[0] >> 6) != 2 || off + len > n)
                return r;
            if (q[1] == 201 && off == 0 && len >= 8)
            {
                rr = true;
                r.sender = Be32(q + 4);
                r.block = (q[0] & 0x1F) >= 1 && len >= 32;
                if (r.block)
                {
                    r.source = Be32(q + 8);
                    r.fraction = q[12];
                    r.lost = int32_t(Be32(q + 12) << 8) >> 8;
                    r.extMax = Be32(q + 16);
                    r.jitter = Be32(q + 20);
                    r.lsr = Be32(q + 24);
                    r.dlsr = Be32(q + 28);
                }
            }
            if (q[1] == 202 && len >= 12 && q[8] == 1 && size_t(10 + q[9]) <= len)
            {
                sdes = true;
                r.sdesSsrc = Be32(q + 4);
                r.cname.assign(reinterpret_cast<const char *>(q + 10), q[9]);
            }
            off += len;
        }
        r.ok = rr && sdes && off == n;
        return r;
    }

    Bytes Rtp(uint16_t seq, uint32_t ts) { return RtpPackets::Packet(seq, ts, true, {0x41, 0x9A, uint8_t(seq), 0x55}); }

    // The receiver's figures after a table of arrivals.
    struct StatsCase
    {
        const char *name;
        std::vector<int> seqs; // arrival order; -1 marks a new source (another SSRC) from here on
        uint32_t extMax;
        int32_t lost;
        int fraction;
    };

    class RtcpReceiverStats : public ::testing::TestWithParam<StatsCase>
    {
    };
}

using namespace RtcpReportTests;

TEST_P(RtcpReceiverStats, FiguresOfTheReportBlock)
{
    const StatsCase &c = GetParam();
    CRtcpReceiver rx(0xCAFE, "me@127.0.0.1", 90000);
    EXPECT_FALSE(rx.m_F_b_HasSource());
    uint32_t ssrc = kCamSsrc;
    uint64_t now = 1000;
    for (int s : c.seqs)
    {
        if (s < 0)
        {
            ssrc = 0x55667788;
            continue;
        }
        Bytes p = Rtp(uint16_t(s), uint32_t(s) * 3600);
        p[8] = uint8_t(ssrc >> 24), p[9] = uint8_t(ssrc >> 16), p[10] = uint8_t(ssrc >> 8), p[11] = uint8_t(ssrc);
        // Each arrives at its own picture time: no jitter, in whatever order they come.
        now = 1000 + uint64_t(s) * 40;
        rx.m_S_OnRtp(p.data(), p.size(), now);
    }
    const std::vector<uint8_t> bytes = rx.m_F_v_Report(now);
    const Report r = Parse(bytes.data(), bytes.size());
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(r.block);
    EXPECT_EQ(r.sender, 0xCAFEu);
    EXPECT_EQ(r.sdesSsrc, 0xCAFEu);
    EXPECT_EQ(r.cname, "me@127.0.0.1");
    EXPECT_EQ(r.source, ssrc);
    EXPECT_EQ(r.extMax, c.extMax);
    EXPECT_EQ(r.lost, c.lost);
    EXPECT_EQ(r.fraction, c.fraction);
    EXPECT_EQ(r.jitter, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtcpReceiverStats,
    ::testing::Values(StatsCase{"InOrder", {10, 11, 12, 13}, 13, 0, 0},
                      StatsCase{"TwoLostOfEight", {10, 11, 13, 14, 16, 17}, 17, 2, 2 * 256 / 8},
                      StatsCase{"PastTheWrap", {65533, 65534, 65535, 0, 2}, 0x10002, 1, 256 / 6},
                      StatsCase{"LateOneIsNoLoss", {20, 22, 21, 23}, 23, 0, 0},
                      StatsCase{"RepeatedOneCountsTwice", {20, 21, 21, 22}, 22, -1, 0},
                      StatsCase{"NewSourceStartsAnew", {100, 105, -1, 7, 8, 9}, 9, 0, 0},
                      StatsCase{"JumpTakenOnceItGoesOn", {100, 101, 30000, 30001, 30002}, 30002, 0, 0}),
    [](const ::testing::TestParamInfo<StatsCase> &i) { return std::string(i.param.name); });

TEST(RtcpReceiver, FractionCountsSinceTheLastReportAndTheSenderReportIsEchoed)
{
    CRtcpReceiver rx(1, "me", 90000);
    uint64_t now = 5000;
    // A sender report may come before its source's first packet (NTP time 0x01020304.05060708).
    const Bytes early = {0x80, 200, 0, 6, 0x11, 0x22, 0x33, 0x44, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    rx.m_S_OnRtcp(early.data(), early.size(), now);
    for (int s : {1, 2, 4})
    {
        const Bytes p = Rtp(uint16_t(s), uint32_t(s) * 3600);
        rx.m_S_OnRtp(p.data(), p.size(), now += 40);
    }
    std::vector<uint8_t> b = rx.m_F_v_Report(now);
    Report r = Parse(b.data(), b.size());
    EXPECT_EQ(r.lost, 1);
    EXPECT_EQ(r.fraction, 256 / 4);
    // Packet 4 came 40 ms after packet 2 but is stamped 80 ms later: a transit change of
    // 3600 ticks, a sixteenth of it in the estimate.
    EXPECT_EQ(r.jitter, 3600u / 16);
    EXPECT_EQ(r.lsr, 0x03040506u);
    EXPECT_EQ(r.dlsr, uint32_t(120 * 65536 / 1000));
    // A sender report of the source (NTP time 0x0A0B0C0D.0E0F1011), then more packets.
    const Bytes sr = {0x80, 200, 0, 6, 0x11, 0x22, 0x33, 0x44, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11,
                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    rx.m_S_OnRtcp(sr.data(), sr.size(), now);
    // A malformed one (its length runs past the bytes) changes nothing.
    const Bytes bad = {0x80, 200, 0, 60, 0x11, 0x22, 0x33, 0x44, 0xFF, 0xFF, 0xFF, 0xFF};
    rx.m_S_OnRtcp(bad.data(), bad.size(), now);
    for (int s : {5, 6, 7, 8})
    {
        const Bytes p = Rtp(uint16_t(s), uint32_t(s) * 3600);
        rx.m_S_OnRtp(p.data(), p.size(), now += 40);
    }
    now += 500;
    b = rx.m_F_v_Report(now);
    r = Parse(b.data(), b.size());
    EXPECT_EQ(r.lost, 1);
    EXPECT_EQ(r.fraction, 0) << "nothing was lost since the last report";
    EXPECT_EQ(r.extMax, 8u);
    EXPECT_EQ(r.lsr, 0x0C0D0E0Fu);
    EXPECT_EQ(r.dlsr, uint32_t(660 * 65536 / 1000)); // 160 + 500 ms
}

namespace RtcpReportTests
{
    std::string Describe()
    {
        const std::string sdp = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\n"
                                "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\na=control:track1\r\n";
        return "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Type: application/sdp\r\nContent-Length: " +
               std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
    }
    const std::string kPlay = "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: 12345678\r\n\r\n";

    int UdpSocket(int port)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    int PortOf(int fd)
    {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        return ntohs(a.sin_port);
    }

    // Two neighbouring UDP ports of the camera: RTP and RTCP.
    bool CameraPorts(int &rtp, int &rtcp)
    {
        for (int tries = 0; tries < 50; ++tries)
        {
            rtp = UdpSocket(0);
            const int port = rtp >= 0 ? PortOf(rtp) : 0;
            rtcp = port > 0 && port < 65535 ? UdpSocket(port + 1) : -1;
            if (rtcp >= 0)
                return true;
            if (rtp >= 0)
                ::close(rtp);
        }
        return false;
    }

    // The camera's stream: rings and a client on the RTP reader that waits long for packets.
    struct Client
    {
        CShmEncVideo_QX *video = new CShmEncVideo_QX(0, 0, 1, true);
        CShmEncAudio_QX *audio = new CShmEncAudio_QX(0, 0, 1, true);
        std::unique_ptr<CRtspClient> client = std::make_unique<CRtspClient>();
        Client(int port, int protocol)
        {
            CRtspClient::stDef_RtspConnectInfo info;
            info.sUrl = QString::fromStdString("rtsp://127.0.0.1:" + std::to_string(port) + "/cam");
            info.nProtocol = protocol;
            info.nTimeOut1 = 5000;
            info.nTimeOut2 = 60000;
            info.pShmVideo = video;
            info.pShmAudio = audio;
            client->m_S_Connect(&info);
        }
        ~Client()
        {
            client.reset();
            video->m_S_DeleteSelf(&video);
            audio->m_S_DeleteSelf(&audio);
        }
    };

    // The packets from seq on, n of them, without those in `drop`.
    std::vector<Bytes> Packets(uint16_t seq, int n, const std::set<int> &drop)
    {
        std::vector<Bytes> out;
        for (int i = 0; i < n; ++i)
            if (!drop.count(i))
                out.push_back(Rtp(uint16_t(seq + i), uint32_t(seq + i) * 3600));
        return out;
    }
}

// Over UDP: the reports go from the client's RTCP port to the camera's, about the packets
// that came, across the sequence number's wrap; the losses since the last report and in
// all; the camera's sender report echoed; and again after a second round of packets.
TEST(RtcpReports, UdpCameraHearsWhatCameAndWhatWasLost)
{
    int rtp = -1, rtcp = -1;
    ASSERT_TRUE(CameraPorts(rtp, rtcp));
    const int serverPort = PortOf(rtp);
    const std::string setup = "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: 12345678;timeout=60\r\n"
                              "Transport: RTP/AVP;unicast;server_port=" + std::to_string(serverPort) + "-" +
                              std::to_string(serverPort + 1) + "\r\n\r\n";
    ScriptedRtspServer cam({Describe(), setup, kPlay});
    Client c(cam.Port(), 2);
    ASSERT_TRUE(RingFrames::Await([&] { return cam.Requests() >= 3; }, 10000));
    const std::string sent = cam.Received();
    const size_t cp = sent.find("client_port=");
    ASSERT_NE(cp, std::string::npos) << sent;
    const int clientPort = std::atoi(sent.c_str() + cp + 12);
    ASSERT_GT(clientPort, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto send = [&](int fd, int port, const Bytes &b) {
        to.sin_port = htons(uint16_t(port));
        ::sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    };
    // The next report from the client's RTCP port that covers up to `extMax`.
    auto awaitReport = [&](uint32_t extMax) {
        Report r;
        const uint64_t end = QxSys::GetTickCount64() + 30000;
        while (QxSys::GetTickCount64() < end)
        {
            pollfd p{rtcp, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0)
                continue;
            uint8_t buf[1500];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(rtcp, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
            if (n <= 0)
                continue;
            r = Parse(buf, size_t(n));
            EXPECT_TRUE(r.ok) << n << " bytes";
            EXPECT_EQ(ntohs(from.sin_port), clientPort + 1);
            if (r.block && r.extMax == extMax)
                return r;
        }
        ADD_FAILURE() << "no report up to " << extMax;
        return Report();
    };

    // 200 packets from 65500 on (past the wrap), 7 kept back; then the camera's sender report.
    const std::set<int> drop1 = {3, 50, 51, 52, 99, 140, 180};
    for (const Bytes &p : Packets(65500, 200, drop1))
        send(rtp, clientPort, p);
    const Bytes sr = {0x80, 200, 0, 6, 0x11, 0x22, 0x33, 0x44, 0xE0, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC,
                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    send(rtcp, clientPort + 1, sr);
    const uint32_t last1 = 0x10000 + uint32_t(uint16_t(65500 + 199));
    const Report r1 = awaitReport(last1);
    EXPECT_EQ(r1.source, kCamSsrc);
    EXPECT_EQ(r1.lost, 7);
    EXPECT_EQ(r1.fraction, 7 * 256 / 200);
    EXPECT_NE(r1.sender, 0u);
    EXPECT_EQ(r1.sdesSsrc, r1.sender);
    EXPECT_NE(r1.cname.find("@127.0.0.1"), std::string::npos) << r1.cname;
    EXPECT_EQ(r1.lsr, 0x12345678u);

    // A second round: 100 more, 10 of them kept back.
    std::set<int> drop2;
    for (int i = 5; i < 100; i += 10)
        drop2.insert(i);
    for (const Bytes &p : Packets(uint16_t(65500 + 200), 100, drop2))
        send(rtp, clientPort, p);
    const Report r2 = awaitReport(last1 + 100);
    EXPECT_EQ(r2.sender, r1.sender);
    EXPECT_EQ(r2.lost, 17);
    EXPECT_EQ(r2.fraction, 10 * 256 / 100);
    ::close(rtp);
    ::close(rtcp);
}

// Over TCP the report goes on the odd interleaved channel of the RTSP connection.
TEST(RtcpReports, InterleavedCameraHearsOnTheOddChannel)
{
    const std::set<int> drop = {10, 11, 30};
    std::string play = kPlay;
    for (const Bytes &p : Packets(1000, 60, drop))
        play += RtpPackets::Interleaved(p, 0);
    const std::string setup = "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: 12345678;timeout=60\r\n"
                              "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n";
    ScriptedRtspServer cam({Describe(), setup, play});
    Client c(cam.Port(), 1);
    Report r;
    ASSERT_TRUE(RingFrames::Await(
        [&] {
            const std::string in = cam.Received();
            for (size_t at = 0; (at = in.find("$\x01", at)) != std::string::npos; ++at)
            {
                if (at + 4 > in.size())
                    break;
                const size_t len = (size_t(uint8_t(in[at + 2])) << 8) | uint8_t(in[at + 3]);
                if (at + 4 + len > in.size())
                    break;
                r = Parse(reinterpret_cast<const uint8_t *>(in.data() + at + 4), len);
                if (r.ok)
                    return true;
            }
            return false;
        },
        30000, 100));
    ASSERT_TRUE(r.block);
    EXPECT_EQ(r.source, kCamSsrc);
    EXPECT_EQ(r.extMax, 1059u);
    EXPECT_EQ(r.lost, 3);
    EXPECT_EQ(r.fraction, 3 * 256 / 60);
    EXPECT_NE(r.cname.find("@127.0.0.1"), std::string::npos) << r.cname;
}
