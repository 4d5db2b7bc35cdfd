// The client's RTP reader beside FFmpeg's, against the simulated camera (every client
// gets the clip from its first picture): over TCP and UDP, for H.264 and H.265, the first
// frames in the ring are byte for byte those the FFmpeg reader puts there (H.265: unit for
// unit), with the same marks, and the ring's frames are, unit for unit and in order, what ffmpeg itself
// extracts from a session of the same camera ("-c copy" into a file).

#include "outside/Kvl_RtspClient/tests/ClientRings.h"
#include "outside/Kvl_RtspClient/tests/LossyRtspRelay.h"
#include "testkit/SimCam.h"

#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmEncVideo_QX.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace RtpConformanceTests
{
    using Status = CRtspClient::emDef_Status;
    using ClientRings::Bytes;
    using ClientRings::Nals;
    using ClientRings::Stream;

    SimCam::Clips *g_clips = nullptr;

    struct Case
    {
        const char *name;
        const char *codec;    // simcam codec
        const char *format;   // ffmpeg's raw format
        int protocol;         // 1 TCP, 2 UDP
    };

    class RtpConformance : public ::testing::TestWithParam<Case>
    {
    public:
        static void SetUpTestSuite()
        {
            if (SimCam::Available())
                g_clips = new SimCam::Clips;
        }
        static void TearDownTestSuite()
        {
            delete g_clips;
            g_clips = nullptr;
        }

    protected:
        void SetUp() override
        {
            if (!g_clips || !g_clips->ok)
                QX_SKIP_MISSING() << "simulated camera or ffmpeg missing";
        }
        QxTest::TempInstance instance;
        SimCam::Process cam;
        int port = QxTest::FreeTcpPort();
    };
}

using namespace RtpConformanceTests;

TEST_P(RtpConformance, FirstFramesAreFfmpegsFrames)
{
    const Case &c = GetParam();
    const std::string clip = std::string(c.codec) == "h264"   ? g_clips->h264
                             : std::string(c.codec) == "h265" ? g_clips->h265
                                                               : g_clips->mjpeg;
    const bool jpeg = std::string(c.codec) == "mjpeg";
    ASSERT_TRUE(cam.Start({"--port", std::to_string(port), "--video", clip, "--codec", c.codec}));
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/stream";

    constexpr size_t kFrames = 30; // three GOPs
    constexpr size_t kSame = 10;   // the first GOP
    Stream ours(0, url, c.protocol, 0), theirs(1, url, c.protocol, 1);
    const std::vector<RingFrames::Frame> a = ours.First(kFrames, 10000), b = theirs.First(kSame, 10000);
    ASSERT_EQ(a.size(), kFrames) << "status " << ours.client->m_F_n_GetConnectStatus();
    // Every JPEG picture is a GOP of its own: FFmpeg's reader, which holds back what it
    // reads while it probes the stream, overruns the ring with them, and over UDP on a
    // loaded machine it drops pictures that lost a packet; the pictures it does hand on
    // carry the same rebuilt header as every one of ours.
    if (jpeg)
        ASSERT_GE(b.size(), 1u) << "status " << theirs.client->m_F_n_GetConnectStatus();
    else
        ASSERT_EQ(b.size(), kSame) << "status " << theirs.client->m_F_n_GetConnectStatus();
    const bool hevc = std::string(c.codec) == "h265";
    if (jpeg)
    {
        auto head = [](const Bytes &d) {
            for (size_t i = 0; i + 3 < d.size(); ++i)
                if (d[i] == 0xFF && d[i + 1] == 0xDA)
                    return Bytes(d.begin(), d.begin() + long(i + 2 + ((d[i + 2] << 8) | d[i + 3])));
            return Bytes();
        };
        EXPECT_FALSE(head(a[0].data).empty());
        for (size_t i = 0; i < kSame; ++i)
            EXPECT_EQ(head(a[i].data), head(a[0].data)) << "our picture " << i;
        for (size_t i = 0; i < b.size(); ++i)
            EXPECT_EQ(head(b[i].data), head(a[0].data)) << "FFmpeg's picture " << i;
    }
    for (size_t i = 0; i < kSame && !jpeg; ++i)
    {
        // FFmpeg's H.265 parser cuts its frames at three-byte start codes, leaving the
        // fourth byte (a zero) at the end of the frame before; the units are the same.
        if (hevc)
            EXPECT_EQ(Nals(a[i].data), Nals(b[i].data)) << "frame " << i;
        else
            EXPECT_TRUE(a[i].data == b[i].data) << "frame " << i << ": " << a[i].data.size() << " and "
                                                << b[i].data.size() << " bytes, first difference at byte "
                                                << std::mismatch(a[i].data.begin(), a[i].data.end(), b[i].data.begin(),
                                                                 b[i].data.end()).first - a[i].data.begin();
        EXPECT_EQ(a[i].head.byFlag, b[i].head.byFlag) << "frame " << i;
        EXPECT_EQ(a[i].head.wExtra, b[i].head.wExtra) << "frame " << i;
        EXPECT_EQ(a[i].head.byHasExtra, b[i].head.byHasExtra) << "frame " << i;
    }
    EXPECT_TRUE(a.front().head.byFlag & nsRecord::QX_FRAME_KEY);
    const auto *va = ours.video->m_F_p_GetData(), *vb = theirs.video->m_F_p_GetData();
    EXPECT_EQ(QString::fromUtf16(va->szCodec), QString::fromUtf16(vb->szCodec));
    EXPECT_EQ(va->nWidth.Load(), vb->nWidth.Load());
    EXPECT_EQ(va->nHeight.Load(), vb->nHeight.Load());
    EXPECT_STREQ(va->szSprop, vb->szSprop);
    EXPECT_EQ(va->nProfileLevelId, vb->nProfileLevelId);

    // ffmpeg's own extraction of a session, from its first picture as well: the ring's
    // frames are its access units in order, each whole. A key frame in the ring holds the
    // parameter sets once, at its head, where the camera may have sent them twice.
    QxTest::TempDir dir;
    const std::string file = dir.Path(std::string("copy.") + c.format);
    ASSERT_TRUE(QxTest::Ffmpeg(std::string("-rtsp_transport ") + (c.protocol == 2 ? "udp" : "tcp") + " -i " + url +
                               " -map 0:v -c copy -frames:v 40 -f " + c.format + " " + file));
    std::ifstream in(file, std::ios::binary);
    const Bytes copy((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(copy.empty());
    if (jpeg)
    {
        // Each picture whole, header and all, as ffmpeg's reader rebuilt it.
        for (size_t i = 0; i < kFrames; ++i)
            EXPECT_NE(std::search(copy.begin(), copy.end(), a[i].data.begin(), a[i].data.end()), copy.end())
                << "picture " << i << " is not in ffmpeg's copy";
        return;
    }
    const std::vector<Bytes> theirNals = Nals(copy);
    ASSERT_FALSE(theirNals.empty());
    size_t at = 0; // where the search in ffmpeg's units goes on
    for (size_t i = 0; i < kFrames; ++i)
        for (const Bytes &nal : Nals(a[i].data))
        {
            const int type = hevc ? (nal[0] >> 1) & 0x3F : nal[0] & 0x1F;
            const bool param = hevc ? type >= 32 && type <= 34 : type == 7 || type == 8;
            const auto it = std::find(theirNals.begin() + long(param ? 0 : at), theirNals.end(), nal);
            ASSERT_NE(it, theirNals.end()) << "frame " << i << ": a unit of type " << type << " is not in ffmpeg's copy";
            if (!param)
                at = size_t(it - theirNals.begin()) + 1;
        }
}

INSTANTIATE_TEST_SUITE_P(Transports, RtpConformance,
                         ::testing::Values(Case{"H264_Tcp", "h264", "h264", 1}, Case{"H264_Udp", "h264", "h264", 2},
                                           Case{"H265_Tcp", "h265", "hevc", 1}, Case{"H265_Udp", "h265", "hevc", 2},
                                           Case{"Jpeg_Tcp", "mjpeg", "mjpeg", 1}, Case{"Jpeg_Udp", "mjpeg", "mjpeg", 2}),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

namespace RtpConformanceTests
{
    struct RelayCase
    {
        const char *name;
        int dropEvery;
        int swapEvery;
    };
    class RtpUdpRelay : public RtpConformance
    {
    };
    class RtpUdpSpoiled : public ::testing::TestWithParam<RelayCase>
    {
    protected:
        void SetUp() override
        {
            if (!g_clips)
                RtpConformance::SetUpTestSuite();
            if (!g_clips || !g_clips->ok)
                QX_SKIP_MISSING() << "simulated camera or ffmpeg missing";
        }
        static void TearDownTestSuite() { RtpConformance::TearDownTestSuite(); }
        QxTest::TempInstance instance;
        SimCam::Process cam;
        int port = QxTest::FreeTcpPort();
    };
}

// RTP over UDP through a relay that reorders packets, and drops some: reordered packets
// are put back in order (the frames are those of a clean session); around a lost packet
// whole frames are left out, and every frame that reaches the ring is whole.
TEST_P(RtpUdpSpoiled, FramesStayWholeWhenPacketsComeOutOfOrderOrNotAtAll)
{
    const RelayCase &c = GetParam();
    ASSERT_TRUE(cam.Start({"--port", std::to_string(port), "--video", g_clips->h264, "--codec", "h264"}));
    LossyRtspRelay relay(port, c.dropEvery, c.swapEvery);
    Stream clean(0, "rtsp://127.0.0.1:" + std::to_string(port) + "/stream", 1, 0);
    Stream spoiled(1, "rtsp://127.0.0.1:" + std::to_string(relay.Port()) + "/stream", 2, 0);
    const std::vector<RingFrames::Frame> ref = clean.First(60, 15000), got = spoiled.First(c.dropEvery ? 20 : 40, 15000);
    ASSERT_EQ(ref.size(), 60u);
    ASSERT_EQ(got.size(), c.dropEvery ? 20u : 40u) << "status " << spoiled.client->m_F_n_GetConnectStatus();
    EXPECT_GT(relay.Swapped(), 10);
    EXPECT_EQ(spoiled.client->m_F_n_GetConnectStatus(), Status::emVal_Streaming);
    // Every frame in the ring is one of the clean session's (the clip repeats every 50
    // pictures, so 60 of them hold every picture); with reordering alone none is left out.
    size_t matched = 0;
    std::vector<Bytes> whole;
    for (const RingFrames::Frame &f : ref)
        whole.push_back(f.data);
    for (size_t i = 0; i < got.size(); ++i)
        if (std::find(whole.begin(), whole.end(), got[i].data) != whole.end())
            ++matched;
        else
            ADD_FAILURE() << "frame " << i << " of " << got[i].data.size() << " bytes is no frame of the clean session";
    EXPECT_EQ(matched, got.size());
    if (c.dropEvery)
    {
        EXPECT_GT(relay.Dropped(), 3);
        return;
    }
    // Nothing was left out: every GOP between two key frames is whole (10 pictures).
    std::vector<size_t> keys;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i].head.byFlag & nsRecord::QX_FRAME_KEY)
            keys.push_back(i);
    ASSERT_GE(keys.size(), 3u);
    for (size_t k = 0; k + 1 < keys.size(); ++k)
        EXPECT_EQ(keys[k + 1] - keys[k], 10u) << "GOP " << k;
}

INSTANTIATE_TEST_SUITE_P(Relay, RtpUdpSpoiled,
                         ::testing::Values(RelayCase{"Reordered", 0, 7}, RelayCase{"ReorderedAndLost", 23, 7}),
                         [](const ::testing::TestParamInfo<RelayCase> &i) { return std::string(i.param.name); });
