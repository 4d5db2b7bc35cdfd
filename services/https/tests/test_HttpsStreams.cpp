// The state and live WebSocket streams through the real service, with device blocks and
// rings written here and a hand-made TLS WebSocket client.
#include "testkit/DecFeed.h"
#include "services/https/tests/HttpsFixture.h"
#include "services/https/tests/WsClient.h"

#include "base/CBase64.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmEncVideo_QX.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>

using namespace HttpsTest;

namespace
{
    std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); }
    std::string U64(uint64_t v) { return std::string(reinterpret_cast<const char *>(&v), 8); }
    std::string Bytes(std::initializer_list<int> b)
    {
        std::string s;
        for (int c : b)
            s += char(c);
        return s;
    }

    const std::string kPreview0 = "1" + std::string(63, '0');

    // The service with camera 0 (its device block made here), the proxy and the camera
    // played by sinks; "op" holds every right for camera 0, "viewer" sees camera 0 without
    // the output, PTZ and talk rights, "blind" sees no camera.
    class HttpsStreams : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (!QxTest::HaveProgram("openssl"))
                QX_SKIP_MISSING() << "openssl missing";
            ASSERT_TRUE(svc.MakeCertificate());
            ASSERT_EQ(dev.m_F_n_Init(0, true), 1);
            for (int i = 0; i < 5; ++i)
                dev.m_F_p_GetData()->chInfo[0].nWantDO[i] = -1;
            std::string viewer(14, '1');
            viewer[6] = viewer[9] = viewer[10] = '0';
            svc.WriteSystem(SystemXml({{"op", "oppw", std::string(14, '1'), 0, kPreview0},
                                       {"viewer", "viewerpw", viewer, 0, kPreview0},
                                       {"blind", "blindpw", std::string(14, '1'), 0, ""}},
                                      CameraSetup(proxy.Port(), camera.Port())));
            port = svc.Start();
            ASSERT_GT(port, 0) << ReadFile(svc.Errors());
        }

        static std::string Auth(const std::string &pair)
        {
            return "Authorization: Basic " +
                   CBase64::s_F_s_Encode(reinterpret_cast<const BYTE *>(pair.data()), int(pair.size())) + "\r\n";
        }
        // An upgraded stream of the user; null (with a failure) when the upgrade fails.
        std::unique_ptr<WsTest::Client> Open(const std::string &pair, const std::string &type)
        {
            auto c = std::make_unique<WsTest::Client>();
            EXPECT_TRUE(c->Connect(port));
            const std::string head = c->Upgrade("/cgi-bin/stream.cgi?type=" + type, Auth(pair));
            EXPECT_EQ(head.substr(0, 12), "HTTP/1.1 101") << head;
            if (head.substr(0, 12) != "HTTP/1.1 101")
                return nullptr;
            return c;
        }
        // The next binary message, or empty at the end or after the time.
        static std::string Next(WsTest::Client &c, int timeoutMs = 5000)
        {
            c.SetTimeout(timeoutMs);
            auto f = c.ReadSkipping(10);
            return f && f->opcode == 2 ? f->payload : std::string();
        }
        // The next message of the type; messages of other types are kept for later calls.
        std::string NextOf(WsTest::Client &c, int type, int timeoutMs = 5000)
        {
            auto &mine = pending[&c][type];
            if (!mine.empty())
            {
                std::string m = mine.front();
                mine.pop_front();
                return m;
            }
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            while (std::chrono::steady_clock::now() < end)
            {
                const std::string m = Next(c, 500);
                if (!m.empty() && m[0] == char(type))
                    return m;
                if (!m.empty())
                    pending[&c][uint8_t(m[0])].push_back(m);
                if (m.empty() && c.Ended())
                    break;
            }
            return {};
        }
        // Forgets the kept messages of a type.
        void Drop(WsTest::Client &c, int type) { pending[&c][type].clear(); }
        // Messages of the type that come within the time.
        std::vector<std::string> AllOf(WsTest::Client &c, int type, int ms)
        {
            std::vector<std::string> out(pending[&c][type].begin(), pending[&c][type].end());
            Drop(c, type);
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            while (std::chrono::steady_clock::now() < end && !c.Ended())
            {
                const std::string m = Next(c, 100);
                if (!m.empty() && m[0] == char(type))
                    out.push_back(m);
                else if (!m.empty())
                    pending[&c][uint8_t(m[0])].push_back(m);
            }
            return out;
        }

        std::map<WsTest::Client *, std::map<int, std::deque<std::string>>> pending;
        Sink proxy, camera;
        Service svc;
        CShmDev_QX dev;
        int port = 0;
    };
}

TEST_F(HttpsStreams, UpgradeNeedsKeyAndLogin)
{
    // No key line: no answer at all, the connection closes.
    WsTest::Client c;
    ASSERT_TRUE(c.Connect(port));
    EXPECT_EQ(c.Upgrade("/cgi-bin/stream.cgi?type=state", Auth("op:oppw"), ""), "");
    EXPECT_TRUE(c.Ended());
    // No login: the route is not served (no upgrade).
    WsTest::Client n;
    ASSERT_TRUE(n.Connect(port));
    EXPECT_EQ(n.Upgrade("/cgi-bin/stream.cgi?type=live").substr(0, 12), "HTTP/1.1 401");
    // The accept value of the key.
    WsTest::Client k;
    ASSERT_TRUE(k.Connect(port));
    EXPECT_NE(k.Upgrade("/cgi-bin/stream.cgi?type=state", Auth("op:oppw")).find(
                  "\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"),
              std::string::npos);
}

TEST_F(HttpsStreams, StateMessagesAndCommands)
{
    stDef_SystemInfo *sys = svc.System();
    sys->qwTotalMB = 4000;
    sys->qwFreeMB = 1500;
    sys->qwSpareMB = 900;
    sys->byRecError[2] = 7;
    auto &ev = dev.m_F_p_GetData()->chInfo[0].byEvent;
    ev[nsBase::QX_EV_DI0 + 1] = 1; // active before the start
    auto c = Open("op:oppw", "state");
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->SendFrame(2, Bytes({0})));
    // First pass: the active input, then the disks although nothing changed.
    EXPECT_EQ(Next(*c), Bytes({1}) + U32(1) + Bytes({0, 1, 1}));
    EXPECT_EQ(Next(*c), Bytes({4}) + U64(4000) + U64(1500) + U64(900) + Bytes({1, 0}));

    // One input flip, one message of one entry; an output as type 2.
    ev[nsBase::QX_EV_DI0 + 3] = 1;
    EXPECT_EQ(NextOf(*c, 1), Bytes({1}) + U32(1) + Bytes({0, 3, 1}));
    ev[nsBase::QX_EV_DO0 + 0] = 1;
    EXPECT_EQ(NextOf(*c, 2), Bytes({2}) + U32(1) + Bytes({0, 0, 1}));
    sys->byScheduleMonitor = 1;
    EXPECT_EQ(NextOf(*c, 5), Bytes({5, 1}));
    sys->byAlarmMonitor = 3;
    EXPECT_EQ(NextOf(*c, 6), Bytes({6, 1}));

    // Output commands: output 5 changes nothing, output 2 is set, off is 0.
    auto &want = dev.m_F_p_GetData()->chInfo[0].nWantDO;
    ASSERT_TRUE(c->SendFrame(2, Bytes({2, 0, 5, 1})));
    ASSERT_TRUE(c->SendFrame(2, Bytes({2, 0, 2, 1})));
    ASSERT_TRUE(c->SendFrame(2, Bytes({2, 0, 4, -3})));
    EXPECT_TRUE(QxTest::Await([&] { return want[2].Load() == 1 && want[4].Load() == 0; }, 3000));
    for (int i : {0, 1, 3})
        EXPECT_EQ(want[i].Load(), -1) << i;

    // A viewer without the rights: output and PTZ messages are dropped.
    auto v = Open("viewer:viewerpw", "state");
    ASSERT_TRUE(v);
    ASSERT_TRUE(v->SendFrame(2, Bytes({0})));
    EXPECT_EQ(NextOf(*v, 1), Bytes({1}) + U32(2) + Bytes({0, 1, 1, 0, 3, 1}));
    ASSERT_TRUE(v->SendFrame(2, Bytes({2, 0, 1, 1})));
    ASSERT_TRUE(v->SendFrame(2, Bytes({3, 0, 6, 0, 0, 50})));
    // PTZ of the operator, without waiting for the proxy.
    ASSERT_TRUE(c->SendFrame(2, Bytes({3, 0, 6, 0, 0, 50})));
    ASSERT_TRUE(QxTest::Await([&] { return proxy.Bytes().find("</root>") != std::string::npos; }, 5000))
        << proxy.Bytes();
    EXPECT_NE(proxy.Bytes().find("<Device ip=\"127.0.0.1\" uid=\"cam\" pwd=\"campw\" functype=\"5\">"),
              std::string::npos);
    EXPECT_EQ(proxy.Connections(), 1);
    EXPECT_EQ(want[1].Load(), -1);

    // Every 300th pass the disks again.
    sys->qwFreeMB = 1400;
    EXPECT_EQ(NextOf(*c, 4, 10000), Bytes({4}) + U64(4000) + U64(1400) + U64(900) + Bytes({1, 0}));

    // A second start ends the stream; the viewer's goes on.
    ASSERT_TRUE(c->SendFrame(2, Bytes({0})));
    EXPECT_TRUE(c->Ends(5000));
    ev[nsBase::QX_EV_DI0 + 4] = 1;
    EXPECT_EQ(NextOf(*v, 1), Bytes({1}) + U32(1) + Bytes({0, 4, 1}));
}

namespace
{
    // Camera 0's sub-stream ring and audio ring, written by the test from an H.264 clip:
    // each GOP as a parameter-set frame, the key picture and plain pictures.
    class HttpsLive : public HttpsStreams
    {
    protected:
        void SetUp() override
        {
            HttpsStreams::SetUp();
            if (IsSkipped() || HasFatalFailure())
                return;
            if (!QxTest::HaveProgram("ffmpeg") || !QxTest::HaveProgram("ffprobe"))
                QX_SKIP_MISSING() << "ffmpeg missing";
            clip = DecFeed::Make(clipDir.Path(), "H264", 320, 240, 40, 10);
            ASSERT_TRUE(clip.Ok());
            video = std::make_unique<CShmEncVideo_QX>(0, 0, 1, true);
            audio = std::make_unique<CShmEncAudio_QX>(0, 0, 0, true);
            ASSERT_TRUE(video->m_F_p_GetData() && audio->m_F_p_GetData());
            DecFeed::Start(*video, "H264");
            std::strcpy(audio->m_F_p_GetData()->szCodec, "PCMU");
            audio->m_F_p_GetData()->nStatus = 2;
        }
        // Unit k of the clip (k counts on past the clip's end).
        void AddUnit(size_t k)
        {
            const size_t u = k % clip.units.size();
            const ClipKit::Unit &unit = clip.units[u];
            const BYTE *d = clip.data.data() + unit.offset;
            CShmEncVideo::stDef_AddFrame f;
            f.nWidth = 320;
            f.nHeight = 240;
            f.nTm = 1000000 + 40 * k;
            if (clip.IsKey(u))
            {
                f.bNewGop = true;
                f.nFrameType = 1;
                f.pData = d;
                f.nLen = unit.paramLen;
                ASSERT_TRUE(video->m_F_n_AddFrame(f));
                f.bNewGop = false;
                f.nFrameType = 4;
                f.pData = d + unit.paramLen;
                f.nLen = unit.length - unit.paramLen;
                ASSERT_TRUE(video->m_F_n_AddFrame(f));
            }
            else
            {
                f.nFrameType = 1;
                f.pData = d;
                f.nLen = unit.length;
                ASSERT_TRUE(video->m_F_n_AddFrame(f));
            }
        }
        static std::string AudioFrame(int i) { return std::string(160, char('a' + i)); }
        void AddAudio(int i)
        {
            const std::string a = AudioFrame(i);
            ASSERT_TRUE(audio->m_F_n_Add(2000000 + 20 * uint64_t(i), reinterpret_cast<const BYTE *>(a.data()),
                                         int(a.size())));
        }
        std::string Unit(size_t k) const
        {
            const ClipKit::Unit &u = clip.units[k % clip.units.size()];
            return std::string(reinterpret_cast<const char *>(clip.data.data() + u.offset), size_t(u.length));
        }

        QxTest::TempDir clipDir;
        DecFeed::Clip clip;
        std::unique_ptr<CShmEncVideo_QX> video;
        std::unique_ptr<CShmEncAudio_QX> audio;
    };
}

TEST_F(HttpsLive, VideoAudioStatusAndTalk)
{
    // Two GOPs and a half before the start; the stream begins at the newest GOP.
    for (size_t k = 0; k < 25; ++k)
        AddUnit(k);
    for (int i = 0; i < 3; ++i)
        AddAudio(i);
    dev.m_F_p_GetData()->byRecordNow = 1;
    dev.m_F_p_GetData()->byRecordType = 2;
    auto c = Open("op:oppw", "live");
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->SendFrame(2, Bytes({0, 0, 1}))); // camera 0, sub stream
    EXPECT_EQ(Next(*c), Bytes({2, 2}));
    EXPECT_EQ(Next(*c), Bytes({3, 2}));

    // Video: the key picture with its parameter sets in front, then the plain pictures.
    std::string stream;
    for (size_t k = 20; k < 25; ++k)
    {
        const std::string m = NextOf(*c, 4);
        ASSERT_GE(m.size(), 11u) << k;
        EXPECT_EQ(m.substr(0, 2), Bytes({4, 2}));
        EXPECT_EQ(m.substr(2, 8), U64(1000000 + 40 * k));
        EXPECT_EQ(m[10], k == 20 ? 1 : 0) << k;
        EXPECT_TRUE(m.substr(11) == Unit(k)) << k;
        stream += m.substr(11);
    }
    const std::string file = clipDir.Path("got.h264");
    std::ofstream(file, std::ios::binary) << stream;
    EXPECT_EQ(QxTest::ShellOutput("ffprobe -v error -count_frames -show_entries stream=codec_name,width,height,"
                                  "nb_read_frames -of csv=p=0 '" +
                                  file + "'"),
              "h264,320,240,5\n");

    // Audio of stream 0 in order: the newest readable frame at the start, then each one.
    for (int i = 3; i < 7; ++i)
        AddAudio(i);
    std::vector<std::string> got;
    while (got.size() < 5)
    {
        const std::string m = NextOf(*c, 5);
        ASSERT_FALSE(m.empty());
        got.push_back(m);
    }
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], Bytes({5, 4}) + AudioFrame(int(i) + 1)) << i;

    // Talk reaches the camera while the stream runs.
    ASSERT_TRUE(c->SendFrame(2, Bytes({1}) + U32(5) + "TALK!"));
    ASSERT_TRUE(QxTest::Await([&] { return camera.Bytes().ends_with("TALK!"); }, 5000)) << camera.Bytes();
    EXPECT_NE(camera.Bytes().find("POST /audio/toserver.cgi HTTP/1.0\r\nContent-Type: audio/basic\r\n"),
              std::string::npos);
    // Too long a talk message is refused.
    ASSERT_TRUE(c->SendFrame(2, Bytes({1}) + U32(70000) + std::string(70000, 'x')));

    // The camera stops: status 5, no video, talk thrown away; back: status 2 and a key picture.
    video->m_F_p_GetData()->nStatus = 5;
    EXPECT_EQ(NextOf(*c, 2), Bytes({2, 5}));
    Drop(*c, 4);
    ASSERT_TRUE(c->SendFrame(2, Bytes({1}) + U32(4) + "LOST"));
    for (size_t k = 25; k < 28; ++k)
        AddUnit(k);
    EXPECT_TRUE(AllOf(*c, 4, 600).empty());
    video->m_F_p_GetData()->nStatus = 2;
    EXPECT_EQ(NextOf(*c, 2), Bytes({2, 2}));
    EXPECT_EQ(NextOf(*c, 3), Bytes({3, 2}));
    // The stream starts again at the newest GOP's key picture.
    const std::string first = NextOf(*c, 4);
    ASSERT_GE(first.size(), 11u);
    EXPECT_EQ(first[10], 1);
    EXPECT_TRUE(first.substr(11) == Unit(20));
    EXPECT_EQ(camera.Bytes().find("LOST"), std::string::npos);
    EXPECT_EQ(camera.Bytes().find("xxxx"), std::string::npos);

    // The recording state follows the block: event recording is 4, none is 0.
    dev.m_F_p_GetData()->byEventForced = 1;
    EXPECT_EQ(NextOf(*c, 3), Bytes({3, 4}));
    dev.m_F_p_GetData()->byRecordNow = 0;
    EXPECT_EQ(NextOf(*c, 3), Bytes({3, 0}));

    // A second start ends the stream.
    ASSERT_TRUE(c->SendFrame(2, Bytes({0, 0, 1})));
    EXPECT_TRUE(c->Ends(5000));
}

TEST_F(HttpsLive, FramesStoredTogetherAllArriveInOrder)
{
    AddUnit(0);
    AddUnit(1);
    AddAudio(0);
    AddAudio(1);
    auto c = Open("op:oppw", "live");
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->SendFrame(2, Bytes({0, 0, 1})));
    EXPECT_TRUE(NextOf(*c, 4).substr(11) == Unit(0));
    EXPECT_TRUE(NextOf(*c, 4).substr(11) == Unit(1));
    EXPECT_EQ(NextOf(*c, 5), Bytes({5, 4}) + AudioFrame(0));

    // The rest of the GOP and six audio frames at once: every one, in order, none skipped.
    for (size_t k = 2; k < 10; ++k)
        AddUnit(k);
    for (int i = 2; i < 8; ++i)
        AddAudio(i);
    for (size_t k = 2; k < 10; ++k)
    {
        const std::string m = NextOf(*c, 4);
        ASSERT_GE(m.size(), 11u) << k;
        EXPECT_EQ(m.substr(2, 8), U64(1000000 + 40 * k)) << k;
        EXPECT_TRUE(m.substr(11) == Unit(k)) << k;
    }
    for (int i = 1; i < 7; ++i)
        EXPECT_EQ(NextOf(*c, 5), Bytes({5, 4}) + AudioFrame(i)) << i;
}

TEST_F(HttpsLive, BadInputEndsOnlyThatStream)
{
    for (size_t k = 0; k < 10; ++k)
        AddUnit(k);
    AddAudio(0);
    AddAudio(1);
    auto good = Open("op:oppw", "live");
    ASSERT_TRUE(good);
    ASSERT_TRUE(good->SendFrame(2, Bytes({0, 0, 1})));
    ASSERT_FALSE(NextOf(*good, 4).empty());

    struct Case
    {
        const char *name, *user;
        std::string bytes;
    } const cases[] = {
        {"missing device", "op:oppw", WsTest::MakeFrame(2, Bytes({0, 7, 0}))},
        {"not previewed", "blind:blindpw", WsTest::MakeFrame(2, Bytes({0, 0, 1}))},
        {"talk before start", "op:oppw", WsTest::MakeFrame(2, Bytes({1}) + U32(3) + "abc")},
        {"unmasked", "op:oppw", WsTest::MakeFrame(2, Bytes({0, 0, 1}), false)},
        {"2^40 length", "op:oppw", WsTest::Head64(2, uint64_t(1) << 40)},
        {"10 MiB", "op:oppw", WsTest::Head64(2, 10u << 20) + std::string(100000, 'z')},
        {"noise", "op:oppw", std::string("\x82\xFE\x0B\xB8\x01\x02\x03\x04", 8) + std::string(3000, '\x5A')},
    };
    for (const Case &bad : cases)
    {
        auto c = Open(bad.user, "live");
        ASSERT_TRUE(c) << bad.name;
        c->Send(bad.bytes);
        EXPECT_TRUE(c->Ends(5000)) << bad.name;
    }
    // The good stream and the service go on.
    for (size_t k = 10; k < 12; ++k)
        AddUnit(k);
    bool more = false;
    for (std::string m = NextOf(*good, 4); !m.empty() && !more; m = NextOf(*good, 4))
        more = m.substr(11) == Unit(11);
    EXPECT_TRUE(more);
    EXPECT_TRUE(svc.Program().Running());
}

TEST_F(HttpsLive, SystemStampEndsTheStream)
{
    for (size_t k = 0; k < 10; ++k)
        AddUnit(k);
    AddAudio(0);
    AddAudio(1);
    auto c = Open("op:oppw", "live");
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->SendFrame(2, Bytes({0, 0, 1})));
    ASSERT_FALSE(NextOf(*c, 4).empty());
    // The service looks at the stamp every second.
    svc.System()->qwStampSystem = svc.System()->qwStampSystem.Load() + 1;
    EXPECT_TRUE(c->Ends(4000));
}
