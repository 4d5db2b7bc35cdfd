// The client's RTP reader beside FFmpeg's against the suite's own RTSP service, run as a
// real process re-serving a ring that the test fills from an ffmpeg-made clip: over TCP and
// UDP, for H.264 and H.265, the RTP reader's ring holds the clip's pictures in their order,
// none left out, and each picture that FFmpeg's reader put into its ring too is the same,
// byte for byte (H.265: unit for unit), with the same marks.

#include "outside/Kvl_RtspClient/tests/ClientRings.h"
#include "testkit/DecFeed.h"
#include "testkit/RtspServiceFixture.h"

#include "global/shm/CShmDev_QX.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace RtpServedRingTests
{
    using ClientRings::Bytes;
    using ClientRings::Nals;
    using ClientRings::Units;

    struct Case
    {
        const char *name;
        const char *codec; // the ring's codec text
        int protocol;      // 1 TCP, 2 UDP
    };

    // Device 1's ring of channel 0, main stream (served as "CH001"), fed with a clip at 25
    // pictures a second, round and round, for as long as this lives.
    class RingFeed
    {
    public:
        RingFeed(const DecFeed::Clip &clip, const std::string &sprop) : m_clip(clip)
        {
            m_blk = m_env.m_F_p_GetShmDevInfo(1, true);
            m_ring = m_env.m_F_p_NewShmEncVideo(1, 0, 0, true);
            if (!m_blk || !m_blk->m_F_p_GetData() || !m_ring || !m_ring->m_F_p_GetData())
                return;
            m_blk->m_F_p_GetData()->nEnabledCh = 0;
            std::strncpy(m_ring->m_F_p_GetData()->szSprop, sprop.c_str(), 255);
            DecFeed::Start(*m_ring, clip.codec);
            m_thread = std::thread([this] {
                const uint64_t t0 = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::system_clock::now().time_since_epoch()).count());
                for (uint64_t n = 0; !m_stop; ++n)
                {
                    DecFeed::Add(*m_ring, m_clip, size_t(n % m_clip.units.size()), t0 + n * 40);
                    std::this_thread::sleep_for(std::chrono::milliseconds(40));
                }
            });
        }
        ~RingFeed()
        {
            m_stop = true;
            if (m_thread.joinable())
                m_thread.join();
        }
        bool Ok() const { return m_thread.joinable(); }

    private:
        const DecFeed::Clip &m_clip;
        CEnvObj m_env;
        CShmDev_QX *m_blk = nullptr;
        CShmEncVideo_QX *m_ring = nullptr;
        std::atomic<bool> m_stop{false};
        std::thread m_thread;
    };

    // The clip's parameter sets as the ring header gives them to the service (H.264 only).
    std::string Sprop(const DecFeed::Clip &clip)
    {
        std::string sps, pps;
        for (const Bytes &nal : Nals(clip.data))
        {
            const QByteArray b64 = QByteArray(reinterpret_cast<const char *>(nal.data()), qsizetype(nal.size())).toBase64();
            if ((nal[0] & 0x1F) == 7 && sps.empty())
                sps = b64.toStdString();
            if ((nal[0] & 0x1F) == 8 && pps.empty())
                pps = b64.toStdString();
        }
        return sps.empty() ? std::string() : sps + "," + pps;
    }

    class RtpServedRing : public RtspTest::Service, public ::testing::WithParamInterface<Case>
    {
    };
}

using namespace RtpServedRingTests;

TEST_P(RtpServedRing, BothReadersWriteTheSameFramesAndEveryPictureOfTheRing)
{
    QX_REQUIRE_TOOLS("ffmpeg");
    const Case &c = GetParam();
    const bool hevc = std::string(c.codec) == "H265";
    QxTest::TempDir dir;
    const DecFeed::Clip clip = DecFeed::Make(dir.Path(), c.codec, 320, 240, 50, 10);
    ASSERT_TRUE(clip.Ok());
    RingFeed feed(clip, hevc ? std::string() : Sprop(clip));
    ASSERT_TRUE(feed.Ok());
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string url = "rtsp://admin:@127.0.0.1:" + std::to_string(m_rtsp) + "/CH001";

    constexpr size_t kFrames = 40; // four GOPs
    ClientRings::Stream ours(0, url, c.protocol, 0), theirs(1, url, c.protocol, 1);
    const std::vector<RingFrames::Frame> a = ours.First(kFrames, 20000), b = theirs.First(kFrames, 20000);
    ASSERT_EQ(a.size(), kFrames) << "status " << ours.client->m_F_n_GetConnectStatus() << "\n" << Log();
    ASSERT_EQ(b.size(), kFrames) << "status " << theirs.client->m_F_n_GetConnectStatus() << "\n" << Log();
    ASSERT_TRUE(a.front().head.byFlag & nsRecord::QX_FRAME_KEY);
    ASSERT_TRUE(b.front().head.byFlag & nsRecord::QX_FRAME_KEY);

    // The RTP reader's frames are the clip's pictures in order from a key frame on, none left
    // out. The service starts a session at the newest key frame and, once the client plays,
    // again at the newest key frame: the ring may go on at another key frame once.
    std::vector<std::vector<Bytes>> clipUnits;
    for (const ClipKit::Unit &u : clip.units)
        clipUnits.push_back(Units(Bytes(clip.data.begin() + long(u.offset), clip.data.begin() + long(u.offset + size_t(u.length))), hevc));
    const int n = int(clipUnits.size());
    auto picture = [&](const RingFrames::Frame &f) {
        const auto it = std::find(clipUnits.begin(), clipUnits.end(), Units(f.data, hevc));
        return it == clipUnits.end() ? -1 : int(it - clipUnits.begin());
    };
    std::vector<int> pa(kFrames);
    int jumps = 0;
    for (size_t k = 0; k < kFrames; ++k)
    {
        pa[k] = picture(a[k]);
        ASSERT_GE(pa[k], 0) << "RTP reader, frame " << k << " is no picture of the clip";
        const bool key = a[k].head.byFlag & nsRecord::QX_FRAME_KEY;
        EXPECT_EQ(key, clip.IsKey(size_t(pa[k]))) << "RTP reader, frame " << k;
        if (k > 0 && pa[k] != (pa[k - 1] + 1) % n)
        {
            ++jumps;
            EXPECT_TRUE(key) << "RTP reader, frame " << k << ": picture " << pa[k] << " after " << pa[k - 1];
        }
    }
    EXPECT_LE(jumps, 1);

    // Each picture that both rings hold is the same bytes with the same marks.
    size_t common = 0;
    for (size_t k = 0; k < kFrames; ++k)
    {
        const int pic = picture(b[k]);
        ASSERT_GE(pic, 0) << "FFmpeg's reader, frame " << k << " is no picture of the clip";
        const auto at = std::find(pa.begin(), pa.end(), pic);
        if (at == pa.end())
            continue;
        const size_t j = size_t(at - pa.begin());
        ++common;
        const RingFrames::Frame &x = a[j], &y = b[k];
        if (hevc)
            EXPECT_EQ(Nals(x.data), Nals(y.data)) << "picture " << pic;
        else
            EXPECT_TRUE(x.data == y.data) << "picture " << pic << ": " << x.data.size() << " and " << y.data.size() << " bytes";
        EXPECT_EQ(x.head.byFlag, y.head.byFlag) << "picture " << pic;
        EXPECT_EQ(x.head.wExtra, y.head.wExtra) << "picture " << pic;
        EXPECT_EQ(x.head.byHasExtra, y.head.byHasExtra) << "picture " << pic;
    }
    EXPECT_GE(common, 10u) << "the two rings share too few pictures";
    const auto *va = ours.video->m_F_p_GetData(), *vb = theirs.video->m_F_p_GetData();
    EXPECT_EQ(QString::fromUtf16(va->szCodec), QString::fromUtf16(vb->szCodec));
    EXPECT_EQ(va->nWidth.Load(), vb->nWidth.Load());
    EXPECT_EQ(va->nHeight.Load(), vb->nHeight.Load());
    EXPECT_STREQ(va->szSprop, vb->szSprop);
    EXPECT_EQ(va->nProfileLevelId, vb->nProfileLevelId);
}

INSTANTIATE_TEST_SUITE_P(Transports, RtpServedRing,
                         ::testing::Values(Case{"H264_Tcp", "H264", 1}, Case{"H264_Udp", "H264", 2},
                                           Case{"H265_Tcp", "H265", 1}, Case{"H265_Udp", "H265", 2}),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });
