// Replay of a recording from an ONVIF device against a fake recording server that checks
// the requests and streams a real H.264 clip, and against broken servers.

#include "outside/Kvl_RtspClient/CRtspClient.h"
#include "outside/Kvl_RtspClient/CRtspReplay.h"
#include "outside/Kvl_RtspClient/tests/FakeReplayServer.h"
#include "testkit/RingFrames.h"
#include "outside/Kvl_RtspClient/tests/ScriptedRtspServer.h"

#include "codec/video/CFfmpegDec_H264.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "platform/QxSystem.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    using namespace RingFrames;
    using Status = CRtspClient::emDef_Status;

    // 2024-02-29 23:59:59.500 UTC: a leap day whose replay runs into the next month.
    constexpr uint64_t vs_nStart = 1709251199500ULL;

    uint64_t Tick() { return QxSys::GetTickCount64(); }

    using Request = FakeReplayServer::Request;

    // Every frame in the ring from its oldest GOP on, once the client has ended.
    template <class R>
    std::vector<Frame> Collect(CShmEncVideo_QX &ring, const R &replay, int timeoutMs)
    {
        std::vector<Frame> out;
        if (!Await([&] { return replay.Status() > 2; }, timeoutMs))
            return out;
        CShmEncVideo::stDef_GetPeriodFrame req, prev;
        req.nEndTm = UINT64_MAX;
        std::vector<BYTE> buf(size_t(ring.m_F_n_GetGopSize()));
        for (const CShmEncVideo::stDef_GetPeriodFrame *p = nullptr;;)
        {
            const int r = ring.m_F_n_ReadPeriodFrame(req, p, true, buf.data(), int(buf.size()));
            if (r <= 0)
                break;
            out.push_back(RingFrames::FromCopy(req.pFrame));
            prev = req;
            p = &prev;
            req = CShmEncVideo::stDef_GetPeriodFrame();
            req.nEndTm = UINT64_MAX;
        }
        return out;
    }

    std::vector<Gop> Gops(const std::vector<Frame> &frames)
    {
        std::vector<Gop> gops;
        for (const Frame &f : frames)
        {
            if (f.head.byFlag & nsRecord::QX_FRAME_KEY)
                gops.emplace_back();
            if (!gops.empty())
                gops.back().push_back(f);
        }
        return gops;
    }


    struct Media
    {
        QxTest::TempDir dir;
        std::string clip = dir.Path("rec.h264");
        std::string sdp;
        bool ok = false;
        Media()
        {
            // 2 s at 25 pictures a second, a key frame every 10.
            const std::string f = "ffmpeg -nostdin -y -loglevel error ";
            ok = QxTest::Shell(f + "-f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v libx264 -bf 0 -g 10 "
                                   "-pix_fmt yuv420p -f h264 " + clip) == 0 &&
                 QxTest::Shell(f + "-i " + clip + " -c copy -frames:v 1 -f rtp -sdp_file " + dir.Path("rec.sdp") +
                               " rtp://127.0.0.1:9 >/dev/null") == 0;
            std::ifstream in(dir.Path("rec.sdp"));
            std::stringstream ss;
            ss << in.rdbuf();
            sdp = ss.str();
            ok = ok && sdp.find("m=video") != std::string::npos;
        }
    };
    Media *g_media = nullptr;

    // Diagnostics go to stderr while it lives (set before any client thread runs).
    struct DebugToStderr
    {
        const bool had = std::getenv("QX_DEBUG") != nullptr;
        DebugToStderr() { ::setenv("QX_DEBUG", "1", 0); }
        ~DebugToStderr()
        {
            if (!had)
                ::unsetenv("QX_DEBUG");
        }
    };

    // The replay slot as the ONVIF driver sets it up: device 65, channel 0, main stream.
    struct Replay
    {
        CShmEncVideo_QX *video = new CShmEncVideo_QX(65, 0, 0, true);
        CShmEncAudio_QX *audio = new CShmEncAudio_QX(65, 0, 0, true);
        std::unique_ptr<CRtspClient> client = std::make_unique<CRtspClient>();
        CRtspClient::stDef_RtspConnectInfo info;

        Replay(int port, const std::string &user, const std::string &pass, uint64_t endTm)
        {
            info.sUrl = QString::fromStdString("rtsp://" + user + ":" + pass + "@127.0.0.1:" + std::to_string(port) +
                                               "/rec");
            info.nTimeOut1 = 5000;
            info.nTimeOut2 = 10000;
            info.pShmVideo = video;
            info.pShmAudio = audio;
            info.nReplay = 1;
            info.nReplayStartTm = vs_nStart;
            info.nReplayEndTm = endTm;
        }
        ~Replay()
        {
            client.reset();
            video->m_S_DeleteSelf(&video);
            audio->m_S_DeleteSelf(&audio);
        }
        int Status() const { return client->m_F_n_GetConnectStatus(); }
        bool AwaitStatus(int s, int ms) { return Await([&] { return Status() == s; }, ms); }
    };

    class RtspReplayTest : public ::testing::Test
    {
    public:
        static void SetUpTestSuite()
        {
            if (QxTest::HaveProgram("ffmpeg"))
                g_media = new Media;
        }
        static void TearDownTestSuite()
        {
            delete g_media;
            g_media = nullptr;
        }

    protected:
        void SetUp() override
        {
            if (!g_media || !g_media->ok)
                QX_SKIP_MISSING() << "ffmpeg missing";
        }
        FakeReplayServer::Config Config(const std::string &auth, const std::string &pass)
        {
            FakeReplayServer::Config c;
            c.sdp = g_media->sdp;
            c.clip = g_media->clip;
            c.auth = auth;
            c.pass = pass;
            return c;
        }
        QxTest::TempInstance instance;
    };
}

TEST(RtspReplayText, ClockRangeIsUtcWithMilliseconds)
{
    struct Case
    {
        uint64_t start, end;
        const char *text;
    } cases[] = {
        {vs_nStart, vs_nStart + 10000, "clock=20240229T235959.500Z-20240301T000009.500Z"},
        {0, 1, "clock=19700101T000000.000Z-19700101T000000.001Z"},
        {vs_nStart, 0, "clock=20240229T235959.500Z-"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CRtspReplay::s_F_s_ClockRange(c.start, c.end), c.text);
}

TEST(RtspReplayText, TracksResolveAgainstTheBaseVideoFirst)
{
    const std::string sdp = "v=0\r\ns=x\r\na=control:rtsp://cam/rec/all\r\n"
                            "m=audio 0 RTP/AVP 0\r\na=control:track2\r\n"
                            "m=application 0 RTP/AVP 107\r\na=control:meta\r\n"
                            "m=video 0 RTP/AVP 96\r\nc=IN IP4 10.0.0.1\r\na=rtpmap:96 H264/90000\r\n"
                            "a=fmtp:96 packetization-mode=1\r\na=control:track1\r\n";
    std::vector<CRtspReplay::stDef_Track> tracks;
    std::string aggregate;
    ASSERT_TRUE(CRtspReplay::s_F_b_ParseSdp(sdp, "rtsp://cam/rec/", true, tracks, aggregate));
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(aggregate, "rtsp://cam/rec/all");
    EXPECT_EQ(tracks[0].sMedia, "video");
    EXPECT_EQ(tracks[0].sControl, "rtsp://cam/rec/track1");
    EXPECT_EQ(tracks[0].nClock, 90000);
    EXPECT_EQ(tracks[1].sControl, "rtsp://cam/rec/track2");
    EXPECT_EQ(tracks[1].nClock, 8000);
    for (const std::string &l : tracks[0].vLines)
        EXPECT_TRUE(l.rfind("c=", 0) != 0 && l.find("control") == std::string::npos) << l;

    ASSERT_TRUE(CRtspReplay::s_F_b_ParseSdp(sdp, "rtsp://cam/rec/", false, tracks, aggregate));
    EXPECT_EQ(tracks.size(), 1u);
    // No video, or an address that would split a request line: nothing to replay.
    EXPECT_FALSE(CRtspReplay::s_F_b_ParseSdp("v=0\r\nm=audio 0 RTP/AVP 0\r\n", "rtsp://cam/", true, tracks, aggregate));
    EXPECT_FALSE(CRtspReplay::s_F_b_ParseSdp("m=video 0 RTP/AVP 96\r\na=control:a b\r\n", "rtsp://cam/", true, tracks,
                                             aggregate));

    // A lone CR or another control character inside a line adds no line to the local description.
    const std::string odd = "m=video 0 RTP/AVP 96\na=fmtp:96 x=1\rc=IN IP4 10.9.9.9\r\na=x\x01y\r\n"
                            "a=rtpmap:96 H264/90000\n";
    ASSERT_TRUE(CRtspReplay::s_F_b_ParseSdp(odd, "rtsp://cam/", true, tracks, aggregate));
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].vLines,
              (std::vector<std::string>{"m=video %PORT% RTP/AVP 96", "a=fmtp:96 x=1", "a=rtpmap:96 H264/90000"}));
}

// The whole replay with Digest: exact requests, whole decodable GOPs at the recording's
// times, the end the server announces, and the teardown.
TEST_F(RtspReplayTest, ReplaysTheRangeAsWholeGopsAndEndsWithTheServer)
{
    const std::string pass = "p@ss:w/rd";
    FakeReplayServer server(Config("digest", pass));
    Replay r(server.Port(), "adm", pass, vs_nStart + 10000);
    CShmEncVideo_QX reader(65, 0, 0, false);
    r.client->m_S_Connect(&r.info);
    const std::vector<Gop> gops = Gops(Collect(reader, r, 60000));
    ASSERT_EQ(r.Status(), Status::emVal_ReplayEnd);
    EXPECT_EQ(r.video->m_F_p_GetData()->nStatus.Load(), int(Status::emVal_ReplayEnd));
    ASSERT_TRUE(Await([&] { return server.Has("TEARDOWN"); }, 30000));

    const auto all = server.Requests();
    const Request *setup = server.Find(all, "SETUP");
    const Request *play = server.Find(all, "PLAY");
    const Request *teardown = server.Find(all, "TEARDOWN");
    ASSERT_TRUE(setup && play && teardown);
    EXPECT_EQ(setup->url, server.Base() + "trackID=0");
    EXPECT_NE(setup->Header("transport").find("RTP/AVP/TCP;unicast;interleaved=0-1"), std::string::npos);
    EXPECT_EQ(play->url, server.Base()); // the aggregate control "*"
    EXPECT_EQ(play->Header("range"), "clock=20240229T235959.500Z-20240301T000009.500Z");
    for (const Request *q : {setup, play, teardown})
    {
        EXPECT_EQ(q->Header("require"), "onvif-replay") << q->method;
        EXPECT_NE(q->Header("authorization").find("Digest "), std::string::npos) << q->method;
    }
    EXPECT_EQ(play->Header("session"), "4711");
    EXPECT_EQ(teardown->Header("session"), "4711");

    ASSERT_GE(gops.size(), 4u);
    uint64_t last = 0;
    for (size_t i = 0; i < gops.size(); ++i)
    {
        const Gop &g = gops[i];
        EXPECT_TRUE(g.front().head.byFlag & nsRecord::QX_FRAME_KEY);
        EXPECT_GT(g.front().head.wExtra, 0);
        if (i + 1 < gops.size())
        {
            EXPECT_EQ(g.size(), 10u);
        }
        for (const Frame &f : g)
        {
            EXPECT_GE(f.head.nTm, last);
            last = f.head.nTm;
        }
        EXPECT_GE(DecodeGop("H264", g), int(g.size()) - 1);
    }
    // Without the NTP extension the RTP time counts from the replay start.
    EXPECT_EQ(gops.front().front().head.nTm, vs_nStart);
    EXPECT_NEAR(double(gops.back().back().head.nTm), double(vs_nStart + 1960), 80.0);
}

// The server's end is the end of the data: the reader ends once it has read everything the
// relay passed on, and every picture reaches the ring, also when the clip is sent at once.
TEST_F(RtspReplayTest, EveryPictureBeforeTheServersEndReachesTheRing)
{
    for (const bool burst : {false, true})
    {
        FakeReplayServer::Config c = Config("none", "");
        c.burst = burst;
        FakeReplayServer server(c);
        Replay r(server.Port(), "adm", "x", vs_nStart + 10000);
        CShmEncVideo_QX reader(65, 0, 0, false);
        r.client->m_S_Connect(&r.info);
        const std::vector<Frame> frames = Collect(reader, r, 60000);
        ASSERT_EQ(r.Status(), Status::emVal_ReplayEnd) << "burst " << burst;
        const std::vector<Gop> gops = Gops(frames);
        ASSERT_EQ(frames.size(), 50u) << "burst " << burst;
        ASSERT_EQ(gops.size(), 5u) << "burst " << burst;
        for (const Gop &g : gops)
            EXPECT_EQ(g.size(), 10u) << "burst " << burst;
        EXPECT_EQ(frames.back().head.nTm, vs_nStart + 1960) << "burst " << burst;
    }
}

namespace ReaderBehind
{
    namespace fs = std::filesystem;

    // The reader's thread, held in a signal handler for kHoldMs: what the relay passes on
    // meanwhile waits for it. The clip (2 s, sent at its own pace) ends well inside the hold.
    constexpr long kHoldMs = 4000;

    void Hold(int)
    {
        timespec left{kHoldMs / 1000, (kHoldMs % 1000) * 1000000};
        while (nanosleep(&left, &left) != 0 && errno == EINTR)
        {
        }
    }

    // The thread of this process with the given name; 0 when there is none or several.
    pid_t ThreadNamed(const std::string &name)
    {
        pid_t found = 0;
        int count = 0;
        for (const auto &e : fs::directory_iterator("/proc/self/task"))
        {
            std::string comm;
            std::getline(std::ifstream(e.path() / "comm"), comm);
            if (comm == name)
            {
                found = pid_t(std::atoi(e.path().filename().c_str()));
                ++count;
            }
        }
        return count == 1 ? found : 0;
    }
}

// The server ends while the reader is far behind it (its thread held): the reader still reads
// everything the relay passed on, however long after the server's end it comes to it.
TEST_F(RtspReplayTest, AServerThatEndsWhileTheReaderIsBehindLosesNoPicture)
{
    FakeReplayServer server(Config("none", ""));
    Replay r(server.Port(), "adm", "x", vs_nStart + 10000);
    CShmEncVideo_QX reader(65, 0, 0, false);
    r.client->m_S_Connect(&r.info);
    ASSERT_TRUE(Await([&] { return r.Status() == Status::emVal_Streaming; }, 60000)) << r.Status();
    const pid_t tid = ReaderBehind::ThreadNamed("rtsp-client");
    ASSERT_GT(tid, 0);
    struct sigaction sa{}, old{};
    sa.sa_handler = &ReaderBehind::Hold;
    sa.sa_flags = SA_RESTART;
    ASSERT_EQ(sigaction(SIGUSR2, &sa, &old), 0);
    ASSERT_EQ(syscall(SYS_tgkill, getpid(), tid, SIGUSR2), 0);
    const std::vector<Frame> frames = Collect(reader, r, 60000);
    sigaction(SIGUSR2, &old, nullptr);
    ASSERT_EQ(r.Status(), Status::emVal_ReplayEnd);
    EXPECT_EQ(frames.size(), 50u);
    EXPECT_EQ(Gops(frames).size(), 5u);
}

// The reader is done only when its loopback socket holds nothing more, however long ago the
// relay ended (a fixed grace cut off a reader that lagged behind).
TEST(RtspReplayEnd, TheReaderIsDoneOnlyWhenItsSocketsAreEmpty)
{
    const int rx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0), tx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(rx, 0);
    ASSERT_GE(tx, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ASSERT_EQ(::bind(rx, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    ASSERT_EQ(::getsockname(rx, reinterpret_cast<sockaddr *>(&sa), &len), 0);
    EXPECT_TRUE(CRtspReplay::s_F_b_Drained({rx}));
    for (const size_t size : {size_t(1400), size_t(0)})
    {
        const std::string packet(size, 'x');
        ASSERT_EQ(::sendto(tx, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&sa), sizeof sa),
                  ssize_t(size));
        EXPECT_FALSE(CRtspReplay::s_F_b_Drained({rx})) << size << "-byte packet waiting";
        char buf[2048];
        ASSERT_EQ(::recv(rx, buf, sizeof buf, 0), ssize_t(size));
        EXPECT_TRUE(CRtspReplay::s_F_b_Drained({rx}));
    }
    ::close(rx);
    ::close(tx);
}

// A server that goes quiet between a GOP's parameter sets and its key frame, longer than
// the set-up time-out but shorter than the silence time-out, while the reader still studies
// the stream: the replay goes on, and the parameter sets stay with their key frame.
TEST_F(RtspReplayTest, AQuietServerBeforeAKeyFrameKeepsItsParameterSets)
{
    FakeReplayServer::Config c = Config("none", "");
    c.holdAtParams = 2;
    c.holdMs = 2500;
    FakeReplayServer server(c);
    Replay r(server.Port(), "adm", "x", vs_nStart + 10000);
    r.info.nTimeOut1 = 1200;
    CShmEncVideo_QX reader(65, 0, 0, false);
    r.client->m_S_Connect(&r.info);
    const std::vector<Gop> gops = Gops(Collect(reader, r, 60000));
    ASSERT_EQ(r.Status(), Status::emVal_ReplayEnd);
    ASSERT_GE(gops.size(), 4u);
    for (size_t i = 0; i < gops.size(); ++i)
    {
        if (i + 1 < gops.size())
        {
            EXPECT_EQ(gops[i].size(), 10u) << "GOP " << i;
        }
        for (const Frame &f : gops[i])
        {
            // Every frame holds a picture: a slice after a start code.
            bool slice = false;
            for (size_t k = 0; k + 4 < f.data.size() && !slice; ++k)
                slice = f.data[k] == 0 && f.data[k + 1] == 0 && f.data[k + 2] == 1 &&
                        ((f.data[k + 3] & 0x1f) == 1 || (f.data[k + 3] & 0x1f) == 5);
            EXPECT_TRUE(slice) << "GOP " << i << ": a frame of " << f.data.size() << " bytes without a picture";
        }
        EXPECT_GE(DecodeGop("H264", gops[i]), int(gops[i].size()) - 1) << "GOP " << i;
    }
}

// The server's NTP extension gives the frame times; the first frame past the end time
// ends the replay while the server still sends.
TEST_F(RtspReplayTest, NtpExtensionTimesFramesAndTheEndTimeStopsTheReplay)
{
    FakeReplayServer::Config c = Config("basic", "secret");
    c.ntpBaseMs = vs_nStart + 60000; // the recording begins a minute into the range
    FakeReplayServer server(c);
    const uint64_t end = vs_nStart + 60000 + 800;
    Replay r(server.Port(), "adm", "secret", end);
    CShmEncVideo_QX reader(65, 0, 0, false);
    r.client->m_S_Connect(&r.info);
    const std::vector<Frame> frames = Collect(reader, r, 60000);
    ASSERT_EQ(r.Status(), Status::emVal_ReplayEnd);
    ASSERT_TRUE(Await([&] { return server.Has("TEARDOWN"); }, 30000));
    const auto all = server.Requests();
    EXPECT_FALSE(server.Find(all, "TEARDOWN")->afterBye) << "ended only with the server";
    ASSERT_GE(frames.size(), 15u);
    EXPECT_NEAR(double(frames.front().head.nTm), double(vs_nStart + 60000), 2.0);
    EXPECT_LE(frames.back().head.nTm, end);
    EXPECT_GE(frames.back().head.nTm, end - 80);
}

// A refused password never reaches SETUP or PLAY, and never appears in the diagnostics.
TEST_F(RtspReplayTest, WrongPasswordNeverStreams)
{
    for (const char *auth : {"basic", "digest"})
    {
        DebugToStderr debug;
        FakeReplayServer server(Config(auth, "right"));
        QxTest::TempDir logDir;
        const std::string log = logDir.Path("stderr");
        const int saved = ::dup(2);
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        {
            Replay r(server.Port(), "adm", "Wr0ngSecret", vs_nStart + 10000);
            bool sawStreaming = false;
            r.client->m_S_Connect(&r.info);
            Await(
                [&] {
                    sawStreaming = sawStreaming || r.Status() == 2;
                    return r.Status() > 2;
                },
                5000);
            EXPECT_EQ(r.Status(), Status::emVal_AuthFail) << auth;
            EXPECT_FALSE(sawStreaming);
            EXPECT_NE(r.video->m_F_p_GetData()->nStatus.Load(), 2);
        }
        ::dup2(saved, 2);
        ::close(saved);
        ::close(fd);
        EXPECT_FALSE(server.Has("SETUP") || server.Has("PLAY")) << auth;
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str().find("Wr0ngSecret"), std::string::npos) << text.str();
    }
}

TEST_F(RtspReplayTest, StopTearsTheSessionDown)
{
    FakeReplayServer server(Config("none", ""));
    auto r = std::make_unique<Replay>(server.Port(), "", "", vs_nStart + 10000);
    r->info.nTimeOut1 = 120000;
    r->client->m_S_Connect(&r->info);
    ASSERT_TRUE(r->AwaitStatus(Status::emVal_Streaming, 60000)) << "status " << r->Status();
    const uint64_t t0 = Tick();
    r->client.reset();
    EXPECT_LT(Tick() - t0, 60000u) << "the stop waited for the server";
    ASSERT_TRUE(Await([&] { return server.Has("TEARDOWN"); }, 30000));
    const auto all = server.Requests();
    const Request *teardown = server.Find(all, "TEARDOWN");
    EXPECT_EQ(teardown->Header("require"), "onvif-replay");
    EXPECT_EQ(teardown->Header("session"), "4711");
}

// Whatever a broken server answers, the replay fails with status 6 within its time-out,
// writes nothing into the rings and never names the password; a stop while the server
// stalls ends at once.
TEST(RtspReplayHostile, BrokenAnswersFailCleanly)
{
    QxTest::TempInstance instance;
    const std::string ok = "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n";
    const std::string sdp = "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:t1\r\n";
    const std::string describe = ok + "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
    struct Case
    {
        const char *name;
        std::vector<std::string> replies;
    } cases[] = {
        {"huge Content-Length", {ok + "Content-Length: 99999999999\r\n\r\n"}},
        {"negative Content-Length", {ok + "Content-Length: -5\r\n\r\n"}},
        {"endless header", {ok + "X-Pad: " + std::string(100000, 'a')}},
        {"not RTSP", {std::string("\x16\x03\x01 hello\r\n\r\n")}},
        {"interleaved packet cut short", {std::string("$\x00\xff\xff", 4) + "0123456789"}},
        {"no answer", {}},
        {"no video track", {ok + "Content-Length: 26\r\n\r\nv=0\r\nm=audio 0 RTP/AVP 0\r\n"}},
        {"channel out of range", {describe, ok + "Session: 1\r\nTransport: RTP/AVP/TCP;interleaved=300-301\r\n\r\n"}},
        {"no session", {describe, ok + "Transport: RTP/AVP/TCP;interleaved=0-1\r\n\r\n"}},
        {"session splits a line", {describe, ok + "Session: a\x01" "b\r\nTransport: RTP/AVP/TCP;interleaved=0-1\r\n\r\n"}},
    };

    DebugToStderr debug;
    QxTest::TempDir logDir;
    const std::string log = logDir.Path("stderr");
    const int saved = ::dup(2);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedRtspServer server(c.replies);
        Replay r(server.Port(), "adm", "S3cretPw", vs_nStart + 10000);
        r.info.nTimeOut1 = 1500;
        r.client->m_S_Connect(&r.info);
        EXPECT_TRUE(r.AwaitStatus(Status::emVal_ConnectFail, 5000)) << "status " << r.Status();
        EXPECT_EQ(r.video->m_F_p_GetData()->nNewestTm.Load(), 0u);
    }
    {
        // A stop while the server stalls.
        ScriptedRtspServer server({});
        Replay r(server.Port(), "adm", "S3cretPw", vs_nStart + 10000);
        r.info.nTimeOut1 = 300000;
        r.client->m_S_Connect(&r.info);
        ASSERT_TRUE(Await([&] { return server.Requests() > 0; }, 30000));
        const uint64_t t0 = Tick();
        r.client.reset();
        EXPECT_LT(Tick() - t0, 60000u) << "the stop waited for the server";
    }
    ::dup2(saved, 2);
    ::close(saved);
    ::close(fd);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("S3cretPw"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("RtspReplay"), std::string::npos) << "the failures were reported";
}
