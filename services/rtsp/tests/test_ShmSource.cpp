// The live source in its own pipeline: where it starts, the marks on its buffers, and the
// JPEG description it relies on.
#include "testkit/DecFeed.h"
#include "services/rtsp/CFrameMarks.h"
#include "services/rtsp/CShmSource.h"
#include "services/rtsp/JpegFrameParser.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include "global/env/CEnvObj.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
    constexpr uint64_t t0 = 1700000000000ULL;

    // Device 9's main ring in a new instance, holding frames 0..12 of an H.264 clip with a
    // key frame every 10 (the newest key frame is frame 10), 40 ms apart from t0.
    class ShmSourceRing : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            gst_init(nullptr, nullptr);
            clip = DecFeed::Make(dir.Path(), "H264", 160, 120, 30, 10);
            ASSERT_TRUE(clip.Ok());
            ring = env.m_F_p_NewShmEncVideo(9, 0, 0, true);
            ASSERT_TRUE(ring && ring->m_F_p_GetData());
            DecFeed::Start(*ring, "H264");
            for (size_t k = 0; k <= 12; ++k)
                ASSERT_TRUE(DecFeed::Add(*ring, clip, k, t0 + k * 40));
        }
        void TearDown() override
        {
            if (ring)
                ring->m_S_DeleteSelf(&ring);
        }

        QxTest::TempInstance inst;
        QxTest::TempDir dir;
        DecFeed::Clip clip;
        CEnvObj env;
        CShmEncVideo_QX *ring = nullptr;
    };
}

TEST_F(ShmSourceRing, StartsAtTheNewestKeyFrameAndMarksEveryBuffer)
{

    GstElement *pipe = gst_parse_launch("appsrc name=src is-live=true format=time ! appsink name=sink sync=false", nullptr);
    ASSERT_NE(pipe, nullptr);
    GstElement *src = gst_bin_get_by_name(GST_BIN(pipe), "src");
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipe), "sink");
    {
        // Connected before the media plays, as the server does: a request made before would
        // find no one to answer it.
        CShmSource source(9, 0, 0, GST_APP_SRC(src));
        gst_element_set_state(pipe, GST_STATE_PLAYING);
        std::vector<CFrameMarks> got;
        while (got.size() < 4)
        {
            GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND);
            ASSERT_NE(sample, nullptr) << got.size();
            CFrameMarks m;
            EXPECT_TRUE(CFrameMarks::s_F_b_Get(gst_sample_get_buffer(sample), m));
            got.push_back(m);
            gst_sample_unref(sample);
            if (got.size() == 3)
                DecFeed::Add(*ring, clip, 13, t0 + 13 * 40); // a new frame while it reads
        }
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ(got[i].nTm, t0 + (10 + i) * 40) << i;
            EXPECT_EQ(got[i].byLive, 1);
            EXPECT_EQ(got[i].byAudio, 0);
            EXPECT_EQ(got[i].byKey, i == 0 ? 1 : 0) << i;
        }
    }
    gst_element_set_state(pipe, GST_STATE_NULL);
    gst_object_unref(src);
    gst_object_unref(sink);
    gst_object_unref(pipe);
}

// A pause that comes while the source waits for the next frame: the play after it starts
// again, at the newest key frame, with none of the frames of the pause.
TEST_F(ShmSourceRing, APauseWhileWaitingForAFrameEndsInAPlayAtTheNewestKeyFrame)
{
    GstElement *pipe = gst_parse_launch("appsrc name=src is-live=true format=time ! appsink name=sink sync=false", nullptr);
    ASSERT_NE(pipe, nullptr);
    GstElement *src = gst_bin_get_by_name(GST_BIN(pipe), "src");
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipe), "sink");
    // Connected before the source's own handler: counts each request as it begins.
    std::atomic<int> asked{0};
    g_signal_connect(src, "need-data", G_CALLBACK(+[](GstAppSrc *, guint, gpointer n) {
                         ++*static_cast<std::atomic<int> *>(n);
                     }), &asked);
    {
        CShmSource source(9, 0, 0, GST_APP_SRC(src));
        gst_element_set_state(pipe, GST_STATE_PLAYING);
        auto pull = [&](uint64_t &tm, bool &key) {
            GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
            if (!sample)
                return false;
            CFrameMarks m;
            const bool ok = CFrameMarks::s_F_b_Get(gst_sample_get_buffer(sample), m);
            gst_sample_unref(sample);
            tm = m.nTm;
            key = m.byKey != 0;
            return ok;
        };
        uint64_t tm = 0;
        bool key = false;
        for (int i = 10; i <= 12; ++i)
        {
            ASSERT_TRUE(pull(tm, key)) << i;
            EXPECT_EQ(tm, t0 + uint64_t(i) * 40);
        }
        // The fourth request is under way: the source waits on the ring for frame 13.
        ASSERT_TRUE(QxTest::Await([&] { return asked.load() >= 4; }, 10000));
        ASSERT_NE(gst_element_set_state(pipe, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
        for (size_t k = 13; k <= 21; ++k) // key frame 20 among them
            ASSERT_TRUE(DecFeed::Add(*ring, clip, k, t0 + k * 40));
        ASSERT_NE(gst_element_set_state(pipe, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        ASSERT_TRUE(pull(tm, key)) << "nothing after the play";
        EXPECT_EQ(tm, t0 + 20 * 40);
        EXPECT_TRUE(key);
    }
    gst_element_set_state(pipe, GST_STATE_NULL);
    gst_object_unref(src);
    gst_object_unref(sink);
    gst_object_unref(pipe);
}

// Readers of one ring in one process share its mapping but each keeps a cursor of its own:
// a reader that starts later starts at its own newest key frame, and the first one goes on
// frame by frame.
TEST_F(ShmSourceRing, ReadersOfOneRingKeepCursorsOfTheirOwn)
{

    struct Reader
    {
        GstElement *pipe, *src, *sink;
        std::unique_ptr<CShmSource> source;
        // The recorded times of the next n buffers.
        std::vector<uint64_t> Next(size_t n)
        {
            std::vector<uint64_t> out;
            while (out.size() < n)
            {
                GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND);
                if (!sample)
                    break;
                CFrameMarks m;
                CFrameMarks::s_F_b_Get(gst_sample_get_buffer(sample), m);
                out.push_back(m.nTm);
                gst_sample_unref(sample);
            }
            return out;
        }
    };
    auto start = [](Reader &r) {
        r.pipe = gst_parse_launch("appsrc name=src is-live=true format=time ! appsink name=sink sync=false", nullptr);
        r.src = gst_bin_get_by_name(GST_BIN(r.pipe), "src");
        r.sink = gst_bin_get_by_name(GST_BIN(r.pipe), "sink");
        r.source = std::make_unique<CShmSource>(9, 0, 0, GST_APP_SRC(r.src));
        gst_element_set_state(r.pipe, GST_STATE_PLAYING);
    };
    auto tm = [&](std::initializer_list<uint64_t> frames) {
        std::vector<uint64_t> out;
        for (uint64_t k : frames)
            out.push_back(t0 + k * 40);
        return out;
    };
    Reader a{}, b{};
    start(a);
    EXPECT_EQ(a.Next(2), tm({10, 11}));
    for (size_t k = 13; k <= 21; ++k)
        ASSERT_TRUE(DecFeed::Add(*ring, clip, k, t0 + k * 40));
    start(b);
    EXPECT_EQ(b.Next(2), tm({20, 21}));
    EXPECT_EQ(a.Next(4), tm({12, 13, 14, 15}));
    for (Reader *r : {&a, &b})
    {
        gst_element_set_state(r->pipe, GST_STATE_NULL);
        r->source.reset();
        gst_object_unref(r->src);
        gst_object_unref(r->sink);
        gst_object_unref(r->pipe);
    }
}

TEST(ShmSource, JpegDescription)
{
    QxTest::TempDir dir;
    struct
    {
        const char *size, *pix;
        int w, h, type, w8, h8;
        bool restart; // a restart interval segment put in after the start of image
    } cases[] = {
        {"320x240", "yuvj420p", 320, 240, 1, 40, 30, false},
        {"2048x64", "yuvj420p", 2048, 64, 1, 0, 8, false},
        {"64x64", "yuvj420p", 64, 64, 65, 8, 8, true},
        // Chroma sampled other than 1x1 is no RTP/JPEG type.
        {"320x240", "yuvj422p", 320, 240, -1, 0, 0, false},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(std::string(c.size) + " " + c.pix);
        const std::string file = dir.Path() + "/i.jpg";
        ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i testsrc=size=" + std::string(c.size) + " -frames:v 1 -pix_fmt " + c.pix + " " + file));
        std::vector<uint8_t> img = ClipKit::ReadFile(file);
        ASSERT_GT(img.size(), 2u);
        if (c.restart)
            img.insert(img.begin() + 2, {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x01});
        JpegFrameParser p;
        const int scan = p.m_F_n_Parse(img.data(), int(img.size()));
        if (c.type < 0)
        {
            EXPECT_EQ(scan, -1);
            continue;
        }
        ASSERT_GT(scan, 0);
        EXPECT_EQ(p.nWidth, c.w);
        EXPECT_EQ(p.nHeight, c.h);
        EXPECT_EQ(p.byType, c.type);
        EXPECT_EQ(p.byWidth8, c.w8);
        EXPECT_EQ(p.byHeight8, c.h8);
        EXPECT_EQ(p.wQTableLen, 128);
        EXPECT_EQ(p.nScanLen, int(img.size()) - scan);
        // Cut short or broken: no scan data, no crash.
        for (size_t cut : {size_t(0), size_t(2), size_t(20), size_t(scan - 1)})
        {
            JpegFrameParser q;
            EXPECT_EQ(q.m_F_n_Parse(img.data(), int(cut)), -1) << cut;
        }
    }
    std::vector<uint8_t> junk(5000);
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = uint8_t(i % 7 == 0 ? 0xFF : i * 31);
    JpegFrameParser q;
    EXPECT_EQ(q.m_F_n_Parse(junk.data(), int(junk.size())), -1);
}
