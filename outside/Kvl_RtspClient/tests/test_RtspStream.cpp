// The client against the simulated camera: transports, codecs, audio, credentials, loss
// and reconnection. Frames are read back through a reader of the ring, as the other
// programs read them, and decoded with the codec library.

#include "outside/Kvl_RtspClient/CRtspClient.h"
#include "testkit/RingFrames.h"
#include "testkit/SimCam.h"

#include "codec/video/CFfmpegDec_H264.h"
#include "codec/video/CFfmpegDec_MJPG.h"
#include "codec/video/CHisiDec_H265.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "platform/QxSystem.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

namespace
{
    using namespace RingFrames;
    using Status = CRtspClient::emDef_Status;

    // Owned by SetUpTestSuite and TearDownTestSuite. It stays null when the simulated camera is
    // not available, which SetUp checks before each test.
    SimCam::Clips *g_clips = nullptr;

    uint64_t Tick() { return QxSys::GetTickCount64(); }

    // Errors the decoders report while a GOP is decoded.
    std::atomic<int> g_decodeErrors{0};

    // libavutil numbers its levels downwards with severity, so "at most AV_LOG_ERROR" takes errors
    // and worse but not warnings. The counter is atomic because decoder threads may log too.
    void CountErrors(void *, int level, const char *, va_list)
    {
        if (level <= AV_LOG_ERROR)
            ++g_decodeErrors;
    }


    // Decodes a GOP and counts the decoder's error reports.
    int DecodeErrors(const std::string &codec, const Gop &gop, int &pictures)
    {
        // The callback is global to the process, so the count is cleared before it goes in and the
        // default is put back before the result is read. Calls must not overlap, or they would
        // share one count.
        g_decodeErrors = 0;
        av_log_set_callback(CountErrors);
        pictures = DecodeGop(codec, gop);
        av_log_set_callback(av_log_default_callback);
        return g_decodeErrors.load();
    }

    // The rings of one stream, as a driver creates them, and the client that fills them.
    struct Stream
    {
        // Raw pointers, because the rings are released through their own m_S_DeleteSelf in the
        // destructor and not by delete.
        CShmEncVideo_QX *video;
        CShmEncAudio_QX *audio;
        std::unique_ptr<CRtspClient> client = std::make_unique<CRtspClient>();
        CRtspClient::stDef_RtspConnectInfo info;

        // The last constructor argument is true here, where the rings are made, and false for the
        // readers in the tests. The channel must differ between two streams alive at the same
        // time.
        Stream(int ch, const std::string &url, int protocol, int httpPort, int timeOut2 = 10000)
            : video(new CShmEncVideo_QX(0, ch, 1, true)), audio(new CShmEncAudio_QX(0, ch, 1, true))
        {
            info.sUrl = QString::fromStdString(url);
            info.nHttpPort = httpPort;
            info.nProtocol = protocol;
            info.nTimeOut1 = 5000;
            info.nTimeOut2 = timeOut2;
            info.nBufSize = 1280;
            info.pShmVideo = video;
            info.pShmAudio = audio;
        }
        ~Stream()
        {
            client.reset(); // ends the connection before the rings go
            video->m_S_DeleteSelf(&video);
            audio->m_S_DeleteSelf(&audio);
        }
        void Connect() { client->m_S_Connect(&info); }
        int Status() const { return client->m_F_n_GetConnectStatus(); }
        bool AwaitStreaming(int ms = 8000)
        {
            return Await([this] { return Status() == Status::emVal_Streaming; }, ms);
        }
    };

    // The driver's part: after a failure status it reconnects once the retry time passed.
    struct DriverRetry
    {
        // The last status acted upon; 0 means that the next failure counts as new.
        int stored = 0;
        uint64_t retryAt = 0;
        void Pass(CRtspClient &c)
        {
            const uint64_t now = Tick();
            const int s = c.m_F_n_GetConnectStatus();
            // The retry time is set only when the status changes. A failure that persists over
            // many passes therefore does not push it back: status 5 first seen at tick 20000 is
            // retried from tick 25000, however often Pass runs in between.
            if (s != stored)
            {
                stored = s;
                if (s == 5 || s == 6 || s == 7)
                    retryAt = now + (s == 5 ? 5000 : s == 6 ? 9999 : 10001);
            }
            // Nothing to do while the status is 1 or 2, or while the delay still runs.
            if (stored == 1 || stored == 2 || now < retryAt)
                return;
            // Forgetting the status lets the same failure after this attempt start a fresh delay.
            // The null argument brings no new connect info; the client got its info from
            // Stream::Connect.
            stored = 0;
            c.m_S_Connect(nullptr);
        }
    };

    std::string Url(int port, const std::string &user = "", const std::string &pass = "")
    {
        return "rtsp://" + user + ":" + pass + "@127.0.0.1:" + std::to_string(port) + "/stream";
    }

    class RtspStreamTest : public ::testing::Test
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
        // Members are destroyed in reverse order, so the camera goes before the instance. A Stream
        // local to a test body is gone before either of them.
        QxTest::TempInstance instance;
        SimCam::Process cam;
        // Picked anew for each test. The tests pass it both as the port in the address and as the
        // HTTP port.
        int port = QxTest::FreeTcpPort();
    };

    struct StreamCase
    {
        const char *name;
        const char *codec;   // simcam codec
        // The name the client writes to the ring header, which differs from the camera's: "mjpeg"
        // becomes "JPEG".
        const char *ringCodec;
        int protocol;        // 0 HTTP tunnel, 1 TCP, 2 UDP
        bool audio;
    };

    class RtspStreamCaseTest : public RtspStreamTest, public ::testing::WithParamInterface<StreamCase>
    {
    };
}

TEST_P(RtspStreamCaseTest, StreamsWholeGopsThatDecode)
{
    const StreamCase &c = GetParam();
    const std::string clip = std::string(c.codec) == "h264" ? g_clips->h264
                             : std::string(c.codec) == "h265" ? g_clips->h265 : g_clips->mjpeg;
    std::vector<std::string> args = {"--port", std::to_string(port), "--video", clip, "--codec", c.codec};
    if (c.audio)
        args.insert(args.end(), {"--audio", g_clips->mulaw});
    ASSERT_TRUE(cam.Start(args));

    Stream s(0, Url(port), c.protocol, port);
    s.Connect();
    ASSERT_TRUE(s.AwaitStreaming()) << "status " << s.Status();

    const auto *vh = s.video->m_F_p_GetData();
    // Other programs see only the ring, so the status, codec and picture size must stand in its
    // header as well as in the client.
    EXPECT_EQ(vh->nStatus.Load(), 2);
    EXPECT_EQ(QString::fromUtf16(vh->szCodec).toStdString(), c.ringCodec);
    EXPECT_EQ(vh->nWidth.Load(), 320);
    EXPECT_EQ(vh->nHeight.Load(), 240);
    if (std::string(c.ringCodec) == "H264")
    {
        EXPECT_NE(std::string(vh->szSprop), "");
    }

    CShmEncVideo_QX reader(0, 0, 1, false);
    // Two GOPs suffice for H264 and H265, as each has ten frames and the second shows that a later
    // key frame can start decoding too.
    const size_t want = std::string(c.ringCodec) == "JPEG" ? 5 : 2;
    std::vector<Gop> gops = ReadGops(reader, want, 8000);
    ASSERT_EQ(gops.size(), want);
    // Kept outside the loop, so that time stamps may not step back from one GOP to the next
    // either.
    uint64_t last = 0;
    for (const Gop &g : gops)
    {
        ASSERT_FALSE(g.empty());
        EXPECT_TRUE(g.front().head.byFlag & nsRecord::QX_FRAME_KEY);
        if (std::string(c.ringCodec) != "JPEG")
        {
            // Parameter sets ride with every key frame, so decoding may start at any GOP.
            EXPECT_EQ(g.size(), 10u);
            EXPECT_GT(g.front().head.wExtra, 0);
            EXPECT_EQ(g.front().head.byHasExtra, 1);
        }
        for (const Frame &f : g)
        {
            EXPECT_GE(f.head.nTm, last);
            last = f.head.nTm;
        }
        int pictures = 0;
        EXPECT_EQ(DecodeErrors(c.ringCodec, g, pictures), 0);
        // One picture may be missing at the end of decoding: a GOP of ten frames must give at
        // least nine.
        EXPECT_GE(pictures, int(g.size()) - 1);
    }

    if (c.audio)
    {
        CShmEncAudio_QX areader(0, 0, 1, false);
        EXPECT_STREQ(s.audio->m_F_p_GetData()->szCodec, "PCMU");
        const nsRecord::stDef_FrameHeader *af = nullptr;
        ASSERT_TRUE(Await([&] { return (af = areader.m_F_p_GetFrameNext()) != nullptr; }, 5000));
        nsRecord::stDef_FrameHeader h;
        // Copied out at once, since the pointer leads into the ring, which the client goes on
        // filling.
        std::memcpy(&h, af, sizeof(h));
        // At 8000 one-byte samples a second, 20 ms make 160 bytes.
        EXPECT_EQ(h.nSize, 160u); // 20 ms of G.711 per packet
        EXPECT_GT(h.nTm, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Transports, RtspStreamCaseTest,
    ::testing::Values(StreamCase{"H264_HttpTunnel", "h264", "H264", 0, true},
                      StreamCase{"H264_Tcp", "h264", "H264", 1, true},
                      StreamCase{"H264_Udp", "h264", "H264", 2, true},
                      StreamCase{"H265_Tcp", "h265", "H265", 1, false},
                      StreamCase{"Mjpeg_Udp", "mjpeg", "JPEG", 2, false}),
    [](const auto &info) { return std::string(info.param.name); });

struct AuthCase
{
    const char *name;
    const char *method;
    // Same numbers as StreamCase::protocol.
    int protocol;
};

class RtspAuthTest : public RtspStreamTest, public ::testing::WithParamInterface<AuthCase>
{
};

// The password holds every character that would break a plain address.
TEST_P(RtspAuthTest, RightPasswordStreamsWrongOneNever)
{
    const AuthCase &c = GetParam();
    const std::string pass = "p@ss:w/rd%";
    ASSERT_TRUE(cam.Start({"--port", std::to_string(port), "--video", g_clips->h264, "--codec", "h264", "--auth",
                           c.method, "--user", "adm", "--pass", pass}));

    Stream good(0, Url(port, "adm", pass), c.protocol, port);
    good.Connect();
    EXPECT_TRUE(good.AwaitStreaming()) << "status " << good.Status();

    // Channel 1 gives this client rings of its own, because the good stream still holds channel 0.
    Stream bad(1, Url(port, "adm", "wrong"), c.protocol, port);
    bool sawStreaming = false;
    bad.Connect();
    // Status 0, 1 and 2 keep the wait going and any other ends it. Streaming is noted but does not
    // end the wait, so a client that got in with the wrong password fails the check below, even if
    // its status changes afterwards.
    EXPECT_TRUE(Await(
        [&] {
            int st = bad.Status();
            sawStreaming = sawStreaming || st == 2;
            return st != 0 && st != 1 && st != 2;
        },
        8000));
    EXPECT_FALSE(sawStreaming);
    EXPECT_EQ(bad.Status(), Status::emVal_AuthFail);
    EXPECT_NE(bad.video->m_F_p_GetData()->nStatus.Load(), 2);
}

INSTANTIATE_TEST_SUITE_P(Methods, RtspAuthTest,
                         ::testing::Values(AuthCase{"Basic_Tcp", "basic", 1}, AuthCase{"Digest_Tcp", "digest", 1},
                                           AuthCase{"Basic_HttpTunnel", "basic", 0},
                                           AuthCase{"Digest_Udp", "digest", 2}),
                         [](const auto &info) { return std::string(info.param.name); });

class RtspLossTest : public RtspStreamTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(RtspLossTest, KilledCameraIsLostAndRestartedOneComesBack)
{
    const int protocol = GetParam();
    ASSERT_TRUE(cam.Start({"--port", std::to_string(port), "--video", g_clips->h264, "--codec", "h264"}));
    // The default second time-out of 10000 ms is longer than the 6000 ms allowed below for
    // noticing the loss, so this test passes 2000.
    Stream s(0, Url(port), protocol, port, 2000);
    s.Connect();
    ASSERT_TRUE(s.AwaitStreaming());

    cam.Kill();
    ASSERT_TRUE(Await([&] { return s.Status() == Status::emVal_Lost; }, 6000)) << "status " << s.Status();
    EXPECT_EQ(s.video->m_F_p_GetData()->nStatus.Load(), int(Status::emVal_Lost));

    // The address in the stream is fixed, so the restarted camera has to answer on the same port.
    // The client and its rings live on through the loss.
    ASSERT_TRUE(cam.Restart());
    DriverRetry driver;
    // The longest delay in DriverRetry is 10001 ms, so 12000 leaves about two seconds for the new
    // connection itself.
    EXPECT_TRUE(Await(
        [&] {
            driver.Pass(*s.client);
            return s.Status() == Status::emVal_Streaming;
        },
        12000));
    EXPECT_EQ(s.video->m_F_p_GetData()->nStatus.Load(), 2);
}

// The name function calls every value other than 1 "Udp". Adding protocol 0 needs a name of its
// own, since gtest requires unique names within a suite.
INSTANTIATE_TEST_SUITE_P(Transports, RtspLossTest, ::testing::Values(1, 2),
                         [](const auto &info) { return info.param == 1 ? std::string("Tcp") : std::string("Udp"); });

TEST_F(RtspStreamTest, NothingListeningIsAConnectFailure)
{
    // The camera is not started here, so nothing answers on the free port.
    Stream s(0, Url(port), 1, port);
    s.Connect();
    EXPECT_TRUE(Await([&] { return s.Status() == Status::emVal_ConnectFail; }, 8000)) << "status " << s.Status();
    // A tick other than 0 shows that the client's thread did run and that the failure came from a
    // real attempt.
    EXPECT_NE(s.client->m_F_n_GetThreadRunTick(), 0u);
}

// A camera that holds its first second back and then sends it in a burst before going on at
// its real pace: no frame is stamped ahead of the moment it was read from the ring, after
// 10 s the stamps lie close to the arrivals, and the pace follows the camera's clock (40 ms).
TEST_F(RtspStreamTest, HeldBackStartIsNeverStampedAheadOfArrival)
{
    ASSERT_TRUE(cam.Start({"--port", std::to_string(port), "--video", g_clips->h264, "--codec", "h264",
                           "--hold-first-ms", "1000"}));
    Stream s(0, Url(port), 1, port);
    // Opened after the Stream, which creates the ring, and before Connect, so that the reader is
    // in place when the held-back burst arrives.
    CShmEncVideo_QX reader(0, 0, 1, false);
    s.Connect();
    ASSERT_TRUE(s.AwaitStreaming()) << "status " << s.Status();

    struct Seen
    {
        uint64_t tm, readAt;
    };
    std::vector<Seen> seen;
    // Sized for a whole GOP, as the ring reports it, and reused by every read.
    std::vector<BYTE> buf(size_t(reader.m_F_n_GetGopSize()));
    // The stamps are compared with wall-clock time, so arrivals need the system clock. The
    // deadline only measures a duration and uses Tick.
    const auto wallMs = [] {
        using namespace std::chrono;
        return uint64_t(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    };
    const uint64_t deadline = Tick() + 40000;
    // Runs until the stamps span 13 s: 10 s to settle and 3 s to measure, about 75 frames at 40
    // ms. The deadline of 40 s ends the loop if the stream stalls.
    while (Tick() < deadline && (seen.empty() || seen.back().tm < seen.front().tm + 13000))
    {
        CShmEncVideo::stDef_FrameInfo info;
        const int r = reader.m_F_n_ReadFrameNext(info, true, buf.data(), int(buf.size()));
        if (r != 1)
        {
            // The short pause keeps the arrival times accurate to a few milliseconds without
            // spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        // The stamp is taken out now because the next read overwrites the buffer. The clock is
        // read after the frame, so the arrival is never noted too early.
        seen.push_back({FromCopy(info.pFrame).head.nTm, wallMs()});
    }
    ASSERT_FALSE(seen.empty());
    ASSERT_GE(seen.back().tm, seen.front().tm + 13000) << "the stream did not last";

    std::vector<int64_t> lags, steps;
    for (size_t i = 0; i < seen.size(); ++i)
    {
        EXPECT_LE(seen[i].tm, seen[i].readAt) << "frame " << i << " stamped ahead of its arrival";
        // Frames of the first 10 s are checked only for running ahead; their lag and pace do not
        // count, as the burst still shows in them.
        if (seen[i].tm < seen.front().tm + 10000 || i == 0)
            continue;
        lags.push_back(int64_t(seen[i].readAt) - int64_t(seen[i].tm));
        steps.push_back(int64_t(seen[i].tm) - int64_t(seen[i - 1].tm));
    }
    ASSERT_GE(lags.size(), 50u);
    std::sort(lags.begin(), lags.end());
    // The median, so that a few reads delayed by a busy machine do not fail the test.
    EXPECT_LE(lags[lags.size() / 2], 100) << "stamps lag their arrival";
    size_t exact = 0;
    for (int64_t d : steps)
    {
        EXPECT_GE(d, 0);
        // A step may shrink while the stamps are corrected, but it may neither go back nor exceed
        // the camera's frame interval.
        EXPECT_LE(d, 40);
        exact += d == 40;
    }
    // Nine steps in ten must be exact, compared in whole numbers: of 75 steps at least 68, since
    // 680 >= 675 but 670 is not.
    EXPECT_GE(exact * 10, steps.size() * 9) << exact << " of " << steps.size() << " steps are 40 ms";
}
