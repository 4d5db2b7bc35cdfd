// The ONVIF driver's refresh against the simulated ONVIF camera (Digest, canned SOAP 1.2):
// device information, hardware address, profile choice, stream addresses and RTSP port;
// bad answers; the user message after detection; and a live stream from the stored address.

#include "camdrivers/CDriverUiHook.h"
#include "camdrivers/onvif/CCam_ONVIF.h"
#include "testkit/SimOnvif.h"

#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "testkit/RingFrames.h"
#include "testkit/SimCam.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <fstream>
#include <thread>

namespace
{
    using SimOnvif::Fixture;
    using SimOnvif::Profile;

    const std::string g_user = "adm";
    const std::string g_pass = "s3c@r:/pw";
    const QString g_dev = QStringLiteral("/root/Device/D000");
    const QString g_ch = QStringLiteral("/root/Device/D000/C000");

    struct LogEntry
    {
        std::string action, auth, userAgent, token, stream, protocol;
    };

    std::vector<LogEntry> Entries(const SimOnvif::Process &cam)
    {
        std::vector<LogEntry> out;
        for (const std::string &line : cam.Log())
        {
            const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            auto s = [&](const char *k) { return o.value(QLatin1String(k)).toString().toStdString(); };
            out.push_back({s("action"), s("auth"), s("user_agent"), s("token"), s("stream"), s("protocol")});
        }
        return out;
    }

    class OnvifTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (!SimOnvif::Available())
                QX_SKIP_MISSING() << "python3 or simonvif missing";
        }
        void TearDown() override { CDevice::s_S_DeleteSelf(&dev); }

        // Starts the camera with the fixture and makes a driver for device 0 pointing at it.
        void Start(const Fixture &fx)
        {
            CDevice::s_S_DeleteSelf(&dev);
            const int port = cam.Start(dir, fx, g_user, g_pass);
            ASSERT_GT(port, 0) << cam.Failure();
            doc.m_F_b_Close();
            ASSERT_TRUE(doc.m_F_b_LoadXML(QStringLiteral("<root/>")));
            doc.m_F_b_SetValue(g_dev, QStringLiteral("DevType"), 3);
            doc.m_F_b_SetValue(g_dev, QStringLiteral("Name"), QStringLiteral("Front door"));
            doc.m_F_b_SetValue(g_dev, QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
            doc.m_F_b_SetValue(g_dev, QStringLiteral("HttpPort"), port);
            doc.m_F_b_SetValue(g_dev, QStringLiteral("UID"), QString::fromStdString(g_user));
            doc.m_F_b_SetValue(g_dev, QStringLiteral("PWD"), CWinAES_QX::s_F_sz_Encrypt(QString::fromStdString(g_pass)));
            dev = CDevice::s_F_p_CreateNew(3);
            ASSERT_NE(dev, nullptr);
            ASSERT_EQ(dev->m_F_n_Init(nsBase::stDef_DevInit{0, &doc, slice, nullptr, nullptr}), 1);
            onvif = static_cast<CCam_ONVIF *>(dev);
        }
        QString Dev(const char *key) { return doc.m_F_s_GetValue(g_dev, QLatin1String(key), QStringLiteral("<none>")); }
        QString Ch(const char *key) { return doc.m_F_s_GetValue(g_ch, QLatin1String(key), QStringLiteral("<none>")); }

        QxTest::TempInstance instance;
        QxTest::TempDir dir;
        SimOnvif::Process cam;
        CXmlObj doc;
        BYTE slice[CDevice::vs_nSliceSize] = {};
        CDevice *dev = nullptr;
        CCam_ONVIF *onvif = nullptr;
    };
}

TEST_F(OnvifTest, RefreshWritesDeviceProfilesAndPortAfterDigest)
{
    Fixture fx;
    fx.profiles = {{"Profile_1", 1920, 1080, "rtsp://someone:secret@127.0.0.1:8554/main?x=1", true, 30, 6144, 4},
                   {"Profile_2", 640, 360, "rtsp://127.0.0.1:8554/sub", true, 15, 512, 3}};
    ASSERT_NO_FATAL_FAILURE(Start(fx));
    ASSERT_EQ(onvif->m_F_n_GetParam(), 1);

    EXPECT_EQ(Dev("Manufacturer"), "Simcorp");
    EXPECT_EQ(Dev("Model"), "SIM-100");
    EXPECT_EQ(Dev("FirmwareVersion"), "1.2.3");
    EXPECT_EQ(Dev("SerialNumber"), "SN0001");
    EXPECT_EQ(Dev("MAC"), "00:11:22:33:44:55");
    EXPECT_EQ(Dev("RtspPort"), "8554");

    EXPECT_EQ(onvif->m_F_n_GetMainIndex(), 0);
    EXPECT_EQ(onvif->m_F_n_GetSecondIndex(), 1);
    EXPECT_EQ(Ch("ProfileMainToken"), "Profile_1");
    EXPECT_EQ(Ch("ProfileMainName"), "Profile_1Name");
    EXPECT_EQ(Ch("ProfileMainQuality"), "4");
    EXPECT_EQ(Ch("ProfileMainWidth"), "1920");
    EXPECT_EQ(Ch("ProfileMainHeight"), "1080");
    EXPECT_EQ(Ch("ProfileMainResolution"), "1920 x 1080");
    EXPECT_EQ(Ch("ProfileMainFPS"), "30");
    EXPECT_EQ(Ch("MaxFPS"), "30");
    EXPECT_EQ(Ch("MinFPS"), "30");
    EXPECT_EQ(Ch("ProfileMainBitrate"), "6144");
    // No scheme, and the camera's user part never reaches the store.
    EXPECT_EQ(Ch("ProfileMainURL"), "127.0.0.1:8554/main?x=1");
    EXPECT_EQ(Ch("ProfileSecondToken"), "Profile_2");
    EXPECT_EQ(Ch("ProfileSecondResolution"), "640 x 360");
    EXPECT_EQ(Ch("ProfileSecondFPS"), "15");
    EXPECT_EQ(Ch("ProfileSecondBitrate"), "512");
    EXPECT_EQ(Ch("ProfileSecondURL"), "127.0.0.1:8554/sub");

    // Every call goes out without credentials first, then once more with Digest.
    const std::vector<LogEntry> log = Entries(cam);
    const std::vector<std::string> actions{"GetDeviceInformation", "GetNetworkInterfaces", "GetProfiles",
                                           "GetStreamUri", "GetStreamUri"};
    ASSERT_EQ(log.size(), actions.size() * 2);
    for (size_t i = 0; i < log.size(); ++i)
    {
        EXPECT_EQ(log[i].action, actions[i / 2]) << i;
        EXPECT_EQ(log[i].auth, i % 2 ? "digest" : "none") << i;
        EXPECT_EQ(log[i].userAgent, "Velmorant") << i;
    }
    EXPECT_EQ(log[7].token, "Profile_1");
    EXPECT_EQ(log[9].token, "Profile_2");
    EXPECT_EQ(log[7].stream, "RTP-Unicast");
    EXPECT_EQ(log[7].protocol, "RTSP");

    // The writer of the chosen numbers works on the device index's node.
    onvif->m_S_WriteInfoToXml();
    EXPECT_EQ(Ch("ProfileMainID"), "0");
    EXPECT_EQ(Ch("ProfileSecondID"), "1");
    EXPECT_EQ(Ch("ProfileSecondQuality"), "3");
}

TEST_F(OnvifTest, ProfileSetsDecideMainAndSecond)
{
    struct Case
    {
        const char *name;
        std::vector<Profile> profiles;
        int rc, main, second;
        const char *rtspPort;
    };
    const std::vector<Case> cases = {
        {"one 1280x720 is both", {{"P1", 1280, 720, "rtsp://127.0.0.1:8554/a"}}, 1, 0, 0, "8554"},
        {"one 704x576 is the second, the main takes it", {{"P1", 704, 576, "rtsp://127.0.0.1/a"}}, 1, 0, 0, "554"},
        {"unusable before usable", {{"P0", 1920, 1080, "rtsp://127.0.0.1:8554/x", false}, {"P1", 640, 360, "rtsp://127.0.0.1:9000/b"}},
         1, 1, 1, "9000"},
        {"another host gives 554", {{"P1", 1920, 1080, "rtsp://10.9.9.9:8554/a"}}, 1, 0, 0, "554"},
        {"no profile", {}, 0, -1, -1, "<none>"},
        {"no usable profile", {{"P0", 1920, 1080, "rtsp://127.0.0.1/x", false}}, 0, -1, -1, "<none>"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture fx;
        fx.profiles = c.profiles;
        ASSERT_NO_FATAL_FAILURE(Start(fx));
        EXPECT_EQ(onvif->m_F_n_GetParam(), c.rc);
        EXPECT_EQ(onvif->m_F_n_GetMainIndex(), c.main);
        EXPECT_EQ(onvif->m_F_n_GetSecondIndex(), c.second);
        EXPECT_EQ(Dev("RtspPort"), c.rtspPort);
        if (c.rc == 0)
        {
            EXPECT_EQ(Ch("ProfileMainURL"), "<none>");
            EXPECT_EQ(Ch("ProfileSecondURL"), "<none>");
            EXPECT_EQ(Ch("ProfileMainToken"), "<none>");
            continue;
        }
        EXPECT_EQ(Ch("ProfileMainToken"), QString::fromStdString(c.profiles[size_t(c.main)].token));
        EXPECT_EQ(Ch("ProfileSecondToken"), QString::fromStdString(c.profiles[size_t(c.second)].token));
    }
}

TEST_F(OnvifTest, BadAnswersFailTheRefreshAndWriteNothing)
{
    for (const char *action : {"GetDeviceInformation", "GetProfiles"})
        for (const char *kind : {"truncate", "huge", "foreign", "http500"})
        {
            SCOPED_TRACE(std::string(action) + " " + kind);
            Fixture fx;
            fx.profiles = {{"P1", 1920, 1080, "rtsp://127.0.0.1:8554/a"}};
            fx.bad = {{action, kind}};
            ASSERT_NO_FATAL_FAILURE(Start(fx));
            EXPECT_EQ(onvif->m_F_n_GetParam(), 0);
            EXPECT_EQ(Ch("ProfileMainToken"), "<none>");
            EXPECT_EQ(Ch("ProfileMainURL"), "<none>");
            EXPECT_EQ(Dev("RtspPort"), "<none>");
            if (std::string(action) == "GetDeviceInformation")
            {
                EXPECT_EQ(Dev("Manufacturer"), "<none>");
                EXPECT_EQ(Dev("MAC"), "<none>");
            }
        }
}

TEST_F(OnvifTest, QualityNoIntegerHoldsIsWrittenAsZero)
{
    Fixture fx;
    fx.profiles = {{"P1", 1920, 1080, "rtsp://127.0.0.1/a", true, 25, 4096, 1e30}};
    ASSERT_NO_FATAL_FAILURE(Start(fx));
    ASSERT_EQ(onvif->m_F_n_GetParam(), 1);
    EXPECT_EQ(Ch("ProfileMainQuality").size(), 31);
    onvif->m_S_WriteInfoToXml();
    EXPECT_EQ(Ch("ProfileMainQuality"), "0");
}

TEST_F(OnvifTest, WrongPasswordOrNoCameraFailsTheRefresh)
{
    Fixture fx;
    fx.profiles = {{"P1", 1920, 1080, "rtsp://127.0.0.1:8554/a"}};
    ASSERT_NO_FATAL_FAILURE(Start(fx));
    doc.m_F_b_SetValue(g_dev, QStringLiteral("PWD"), CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("wrong")));
    EXPECT_EQ(onvif->m_F_n_GetParam(), 0);
    const std::vector<LogEntry> log = Entries(cam);
    ASSERT_EQ(log.size(), 2u); // one retry, no more
    EXPECT_EQ(log[1].auth, "bad");
    EXPECT_EQ(Dev("Manufacturer"), "<none>");

    doc.m_F_b_SetValue(g_dev, QStringLiteral("HttpPort"), QxTest::FreeTcpPort());
    EXPECT_EQ(onvif->m_F_n_GetParam(), 0);
    doc.m_F_b_SetValue(g_dev, QStringLiteral("IP"), QString());
    EXPECT_EQ(onvif->m_F_n_GetParam(), 0);
}

namespace
{
    // Records the message boxes and sheets the driver asks for; answers No.
    class Hook : public CDriverUiHook
    {
    public:
        bool m_F_b_AdvSettingPage(CDevice *, void *parent, bool close) override
        {
            sheets.push_back(close);
            lastParent = parent;
            return true;
        }
        void *m_F_p_GetMotionSettingBase(CDevice *, void *) override { return nullptr; }
        int m_F_n_MessageBox(void *parent, const QString &, const QString &, unsigned type) override
        {
            boxes.push_back(type);
            lastParent = parent;
            return 7; // No
        }
        std::vector<unsigned> boxes;
        std::vector<bool> sheets;
        void *lastParent = nullptr;
    };
}

TEST_F(OnvifTest, DetectionTellsWhetherTheCameraChanged)
{
    Fixture fx;
    fx.profiles = {{"P1", 1920, 1080, "rtsp://127.0.0.1:8554/a"}};
    fx.mac = ""; // an interface without information: empty MAC
    ASSERT_NO_FATAL_FAILURE(Start(fx));
    Hook hook;
    CDevice::s_S_SetUiHook(&hook);
    int parent = 0;
    dev->m_S_SetParentWnd(&parent);
    ASSERT_TRUE(dev->m_F_b_Init(nsBase::stDef_DevInit_For_Setting{0, 0, &doc, slice}));
    doc.m_F_b_SetValue(g_dev, QStringLiteral("MAC"), QStringLiteral("aa:bb:cc:dd:ee:ff"));
    doc.m_F_b_SetValue(g_ch, QStringLiteral("Stale"), QStringLiteral("1"));

    // Changed: a Yes/No box, and No opens the setting sheet.
    EXPECT_EQ(dev->m_F_n_DetectDev(1), 1);
    EXPECT_EQ(Dev("MAC"), "");
    EXPECT_EQ(Ch("Name"), "Front door");
    EXPECT_EQ(Ch("Stale"), "<none>");
    ASSERT_EQ(hook.boxes.size(), 1u);
    EXPECT_EQ(hook.boxes[0] & 0xF, 4u);
    EXPECT_EQ(hook.sheets, std::vector<bool>{false});
    EXPECT_EQ(hook.lastParent, &parent);

    // Unchanged: the success box only.
    EXPECT_EQ(dev->m_F_n_DetectDev(1), 1);
    ASSERT_EQ(hook.boxes.size(), 2u);
    EXPECT_EQ(hook.boxes[1] & 0xF, 0u);
    EXPECT_EQ(hook.sheets.size(), 1u);
    EXPECT_EQ(dev->m_F_n_DetectDev(3), -1);
    CDevice::s_S_SetUiHook(nullptr);
}

TEST(CCam_ONVIF, StreamUrisLoseSchemeAndUserPart)
{
    const std::pair<const char *, const char *> cases[] = {
        {"rtsp://10.0.0.5:8554/live/ch1", "10.0.0.5:8554/live/ch1"},
        {"rtsp://10.0.0.5/live", "10.0.0.5/live"},
        {"rtsp://user:p@ss@10.0.0.5:554/a?b=c", "10.0.0.5:554/a?b=c"},
        {"rtsp://[fe80::1]:8554/x", "[fe80::1]:8554/x"},
        {"10.0.0.5:8554/x", "10.0.0.5:8554/x"},
        {"rtsp://", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CCam_ONVIF::s_F_sz_StoredUrl(c.first), c.second) << c.first;
}

namespace
{
    uint64_t Now()
    {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count());
    }
}

TEST_F(OnvifTest, LiveStreamFromTheStoredAddressFillsTheRing)
{
    if (!SimCam::Available())
        QX_SKIP_MISSING() << "simulated camera or ffmpeg missing";
    const std::string clip = dir.Path("a.h264");
    ASSERT_TRUE(SimCam::Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v libx264 -bf 0 -g 10 "
                               "-pix_fmt yuv420p -f h264 " + clip));
    const int rtspPort = QxTest::FreeTcpPort();
    SimCam::Process simcam;
    ASSERT_TRUE(simcam.Start({"--port", std::to_string(rtspPort), "--video", clip, "--codec", "h264", "--auth",
                              "digest", "--user", g_user, "--pass", g_pass}));
    // The camera hands out addresses with someone else's user part in them.
    Fixture fx;
    const std::string base = "127.0.0.1:" + std::to_string(rtspPort) + "/stream";
    fx.profiles = {{"P1", 1920, 1080, "rtsp://viewer:view@" + base}, {"P2", 640, 360, "rtsp://" + base}};
    ASSERT_NO_FATAL_FAILURE(Start(fx));
    ASSERT_EQ(onvif->m_F_n_GetParam(), 1);
    EXPECT_EQ(Ch("ProfileMainURL"), QString::fromStdString(base));

    for (int stream : {0, 1})
    {
        SCOPED_TRACE(stream);
        ASSERT_TRUE(RingFrames::Await(
            [&] {
                dev->m_F_b_StreamStart(0, nsBase::stDef_StreamStart{stream, Now(), 0, 0}, 0);
                return dev->m_F_n_GetConnectStatus(0, unsigned(stream)) == 2;
            },
            30000, 50))
            << "status " << dev->m_F_n_GetConnectStatus(0, unsigned(stream));
        CShmEncVideo_QX reader(0, 0, stream, false);
        ASSERT_NE(reader.m_F_p_GetData(), nullptr);
        const std::vector<RingFrames::Gop> gops = RingFrames::ReadGops(reader, 1, 30000);
        ASSERT_FALSE(gops.empty());
        EXPECT_EQ(RingFrames::DecodeGop("H264", gops.front()), int(gops.front().size()));
    }
}

// Profile G replay of slot 65 as the backup service sets it up: the stored replay address
// (host, port and path) with the device's user and password, the range asked for with the
// replay requirement, and the recording's own times in the ring from the range's start (a
// key frame) to its end, where the replay ends by itself.
TEST_F(OnvifTest, ReplayOfSlot65FillsItsRingWithTheRecordingTimes)
{
    if (!SimCam::Available() || !QxTest::HaveProgram("curl"))
        QX_SKIP_MISSING() << "simulated camera, ffmpeg or curl missing";
    const std::string clip = dir.Path("rec.h264");
    ASSERT_TRUE(SimCam::Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v libx264 -bf 0 -g 25 "
                               "-pix_fmt yuv420p -f h264 " + clip));
    const int64_t earliest = 1765000000; // s
    Fixture fx;
    fx.extraJson = "\"recordings\":[{\"token\":\"R\",\"earliest\":" + std::to_string(earliest) +
                   ",\"latest\":" + std::to_string(earliest + 600) + ",\"replay_uri\":\"{replay}\",\"tracks\":[]}]";
    const int port = cam.Start(dir, fx, g_user, g_pass, {"--replay-clip", clip, "--simcam", QxTest::BesideTest("simcam")});
    ASSERT_GT(port, 0) << cam.Failure();
    // The replay address as the recordings query hands it on: GetReplayUri through the camera.
    const std::string soap =
        "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body><GetReplayUri "
        "xmlns=\"http://www.onvif.org/ver10/replay/wsdl\"><RecordingToken>R</RecordingToken></GetReplayUri></s:Body>"
        "</s:Envelope>";
    std::ofstream(dir.Path("req.xml")) << soap;
    const std::string answer = QxTest::ShellOutput("curl -s --digest -u '" + g_user + ":" + g_pass +
                                                   "' -H 'Content-Type: application/soap+xml' --data-binary @" +
                                                   dir.Path("req.xml") + " http://127.0.0.1:" + std::to_string(port) +
                                                   "/onvif/replay_service");
    const size_t at = answer.find("rtsp://");
    ASSERT_NE(at, std::string::npos) << answer;
    const std::string uri = answer.substr(at + 7, answer.find('<', at) - at - 7);

    ASSERT_TRUE(doc.m_F_b_LoadXML(QStringLiteral("<root/>")));
    const QString d65 = QStringLiteral("/root/Device/D065");
    doc.m_F_b_SetValue(d65, QStringLiteral("DevType"), 3);
    doc.m_F_b_SetValue(d65, QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
    doc.m_F_b_SetValue(d65, QStringLiteral("UID"), QString::fromStdString(g_user));
    doc.m_F_b_SetValue(d65, QStringLiteral("PWD"), CWinAES_QX::s_F_sz_Encrypt(QString::fromStdString(g_pass)));
    doc.m_F_b_SetValue(d65 + "/C000", QStringLiteral("ProfileMainURL"), QString::fromStdString(uri));
    dev = CDevice::s_F_p_CreateNew(3);
    ASSERT_NE(dev, nullptr);
    ASSERT_TRUE(dev->m_F_b_Init(nsBase::stDef_DevInit_For_OnvifProfileG{65, &doc, slice}));

    const uint64_t start = uint64_t(earliest) * 1000 + 61000, end = start + 3000; // a key frame every second
    ASSERT_TRUE(dev->m_F_b_StreamStart(0, nsBase::stDef_StreamStart{0, Now(), start, end}, 2));
    CShmEncVideo_QX reader(65, 0, 0, false);
    ASSERT_NE(reader.m_F_p_GetData(), nullptr);
    ASSERT_TRUE(RingFrames::Await([&] { return reader.m_F_p_GetData()->nStatus.Load() == 8; }, 30000, 50))
        << "status " << reader.m_F_p_GetData()->nStatus.Load();
    std::vector<RingFrames::Frame> frames;
    CShmEncVideo::stDef_GetPeriodFrame req, prev;
    req.nEndTm = UINT64_MAX;
    std::vector<BYTE> buf(size_t(reader.m_F_n_GetGopSize()));
    for (const CShmEncVideo::stDef_GetPeriodFrame *p = nullptr;
         reader.m_F_n_ReadPeriodFrame(req, p, false, buf.data(), int(buf.size())) > 0;)
    {
        frames.push_back(RingFrames::FromCopy(req.pFrame));
        prev = req;
        p = &prev;
        req = CShmEncVideo::stDef_GetPeriodFrame();
        req.nEndTm = UINT64_MAX;
    }
    ASSERT_EQ(frames.size(), 76u); // 3 s at 25 pictures a second, both ends included
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(uint64_t(frames[i].head.nTm), start + 40 * i) << i;
    EXPECT_EQ(RingFrames::DecodeGop("H264", RingFrames::Gop(frames.begin(), frames.begin() + 25)), 25);
}
