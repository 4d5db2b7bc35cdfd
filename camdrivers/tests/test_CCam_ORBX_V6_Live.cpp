// The ORBX driver's live side: stream addresses, streams from the simulated RTSP camera, the
// fisheye check against the simulated ORBX camera, and the 200 ms event and output poll.

#include "testkit/SimOrbx.h"

#include "camdrivers/orbx/CCam_ORBX_V6.h"

#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CAppEnv.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "testkit/SimCam.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace
{
    // Wall-clock milliseconds since 1970, handed to the driver as the time of a stream start
    // request.
    uint64_t Now()
    {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count());
    }

    std::string Pwd(const char *plain)
    {
        return CWinAES_QX::s_F_sz_Encrypt(QString::fromLatin1(plain)).toStdString();
    }

    struct Driver
    {
        // Creates the driver without initialising it, as the tests use different Init calls.
        // Declare it after the document, block and monitoring byte it is given, so that it is
        // deleted before them.
        CDevice *dev = CDevice::s_F_p_CreateNew(0);
        CCam_ORBX_V6 *cam = static_cast<CCam_ORBX_V6 *>(dev);
        ~Driver() { CDevice::s_S_DeleteSelf(&dev); }
    };

    // A zeroed device block in process memory, as the device service hands it over.
    std::unique_ptr<nsBase::stDef_DeviceInfo> NewBlock()
    {
        auto info = std::make_unique<nsBase::stDef_DeviceInfo>();
        // Overwrites whatever the members' constructors have set, so each field really starts at 0
        // and a later non-zero value must have been stored by the test or the driver.
        memset(static_cast<void *>(info.get()), 0, sizeof(*info));
        return info;
    }

    size_t Count(const std::string &text, const std::string &what)
    {
        size_t n = 0;
        // Searching resumes one character after each hit, so overlapping hits count too. The
        // patterns used here cannot overlap themselves.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

#define REQUIRE_SIM()                                                                                        \
    if (!SimOrbx::Available())                                                                               \
    QX_SKIP_MISSING() << "simorbx or python3 missing"
}

TEST(CCam_ORBX_V6_Live, StreamPaths)
{
    struct Case
    {
        const char *channel; // attributes of C000
        unsigned stream;
        // Chooses both the way the driver is initialised and the flag passed to
        // m_F_s_GetStreamPath.
        bool setting;
        const char *path;
    };
    // Stream 0 takes ProfileMain and stream 1 ProfileSecond; an empty name or stream 2 gives the
    // fixed H.264 VGA query. A live profile gets "&audio=0" unless EnableAudio is 1, an absent
    // attribute counting as off, while the fixed live query has no such suffix. The set-up form is
    // without sound even when EnableAudio is 1. Characters in a name are escaped, so "a b&c=d"
    // stays one parameter and cannot add others.
    const Case cases[] = {
        {"ProfileMain=\"\" EnableAudio=\"1\"", 0, false, "media.amp?videocodec=h264&resolution=vga"},
        {"ProfileMain=\"main\" EnableAudio=\"1\"", 0, false, "media.amp?streamprofile=main"},
        {"ProfileSecond=\"sub\" EnableAudio=\"0\"", 1, false, "media.amp?streamprofile=sub&audio=0"},
        {"ProfileSecond=\"sub\"", 1, false, "media.amp?streamprofile=sub&audio=0"},
        {"ProfileMain=\"a b&c=d\" EnableAudio=\"1\"", 0, false, "media.amp?streamprofile=a%20b%26c%3Dd"},
        {"ProfileMain=\"main\"", 2, false, "media.amp?videocodec=h264&resolution=vga"},
        {"ProfileMain=\"main\" EnableAudio=\"1\"", 0, true, "media.amp?streamprofile=main&audio=0"},
        {"ProfileMain=\"\" EnableAudio=\"1\"", 0, true, "media.amp?videocodec=h264&resolution=vga&audio=0"},
    };
    for (const Case &c : cases)
    {
        CXmlObj doc;
        ASSERT_TRUE(doc.m_F_b_LoadXML(QString::asprintf(
            "<root><Device><D001 IP=\"10.0.0.2\"><C000 %s/></D001></Device></root>", c.channel)));
        Driver d;
        // Set-up drivers and live drivers have different Init calls with different results, a bool
        // and the number 1.
        if (c.setting)
            ASSERT_TRUE(d.dev->m_F_b_Init(nsBase::stDef_DevInit_For_Setting{1, 64, &doc, nullptr}));
        else
            ASSERT_EQ(d.dev->m_F_n_Init(nsBase::stDef_DevInit{1, &doc, nullptr, nullptr, nullptr}), 1);
        EXPECT_EQ(d.cam->m_F_s_GetStreamPath(0, c.stream, c.setting).toStdString(), c.path) << c.channel;
    }
}

namespace
{
    // Shares one generated clip between its tests and gives each test its own RTSP camera on a
    // free port.
    class OrbxStreamTest : public ::testing::Test
    {
    public:
        static void SetUpTestSuite()
        {
            // Returning here leaves s_ok false, and SetUp then skips each test.
            if (!SimCam::Available() || !SimOrbx::Available())
                return;
            s_clipDir = new QxTest::TempDir;
            s_clip = s_clipDir->Path("a.h264");
            // Two seconds at 25 frames are 50 pictures with a key frame at least every 10, so a
            // client that joins late waits 0.4 seconds at most for a picture it can start from.
            s_ok = SimCam::Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v libx264 -bf 0 -g 10 "
                                  "-pix_fmt yuv420p -f h264 " + s_clip);
        }
        static void TearDownTestSuite()
        {
            // Deleting the object removes the clip's directory. The pointer is still null if the
            // tools were not available, and deleting null does nothing.
            delete s_clipDir;
            s_clipDir = nullptr;
        }

    protected:
        void SetUp() override
        {
            if (!s_ok)
                QX_SKIP_MISSING() << "simulated cameras or ffmpeg missing";
            // The camera writes the requests it gets into a file, from which the first test later
            // reads the paths the driver asked for.
            ASSERT_TRUE(rtsp.Start({"--port", std::to_string(rtspPort), "--path", "/media.amp", "--video", s_clip,
                                    "--codec", "h264", "--auth", "basic", "--user", "admin", "--pass", "secret",
                                    "--log", requests.Path("requests.txt")}));
        }

        // Runs the host's start pass every 100 ms until the streams connect or time runs out.
        bool StreamUntilConnected(CDevice *dev, std::initializer_list<int> streams, int kind)
        {
            return QxTest::Await(
                [&] {
                    // Collects the result of one pass. Each pass starts with true, so the streams
                    // have to be connected at the same time, not one after another.
                    bool all = true;
                    for (int s : streams)
                    {
                        // Called for every stream in every pass, before its status is looked at;
                        // one stream that is not ready does not keep the others from being
                        // started.
                        dev->m_F_b_StreamStart(0, nsBase::stDef_StreamStart{s, Now(), 0, 0}, kind);
                        all = all && dev->m_F_n_GetConnectStatus(0, unsigned(s)) == CDevice::vs_nStatusStreaming;
                    }
                    // Paces the passes at 100 ms while something is still unconnected; a finished
                    // pass returns without the delay.
                    if (!all)
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    return all;
                },
                15000);
        }

        static QxTest::TempDir *s_clipDir;
        static std::string s_clip;
        static bool s_ok;
        // Members are destroyed in reverse order, so the camera process ends before the directory
        // with its log and the instance directory are removed.
        QxTest::TempInstance instance;
        QxTest::TempDir requests;
        SimCam::Process rtsp;
        // Chosen when the fixture object is built, hence already known when SetUp starts the
        // camera.
        int rtspPort = QxTest::FreeTcpPort();
    };
    QxTest::TempDir *OrbxStreamTest::s_clipDir = nullptr;
    std::string OrbxStreamTest::s_clip;
    bool OrbxStreamTest::s_ok = false;
}

// Detection names the profiles; the live streams ask for them (main with sound, sub without)
// and both rings stream.
TEST_F(OrbxStreamTest, DetectedProfilesStreamIntoBothRings)
{
    // Two simulated cameras play one device: this one answers the configuration queries, and the
    // fixture's one serves the video.
    SimOrbx::Camera sim;
    // Announces two profiles, main in full HD and sub in 640x360, and names the other simulator's
    // port as the RTSP port. Detection has to copy these into the document.
    ASSERT_TRUE(sim.Start("Properties.Firmware.Version=7.G.2\nNetwork.RTSP.Port=" + std::to_string(rtspPort) +
                          "\nProperties.DynamicParam.MaxProfile=2\n"
                          "Image.I0.Appearance1.Resolution=1920x1080\nImage.I0.Appearance1.Name=main\n"
                          "Image.I0.Appearance2.Resolution=640x360\nImage.I0.Appearance2.Name=sub\n"));
    CXmlObj doc;
    ASSERT_TRUE(doc.m_F_b_LoadXML(QString::fromStdString(
        "<root><Device><D000 DevType=\"0\" IP=\"127.0.0.1\" UID=\"admin\" PWD=\"" + Pwd("secret") +
        "\" HttpPort=\"" + std::to_string(sim.Port()) + "\"/></Device><Template Resolution=\"0\"/></root>")));
    {
        Driver setup;
        ASSERT_TRUE(setup.dev->m_F_b_Init(nsBase::stDef_DevInit_For_Setting{0, 64, &doc, nullptr}));
        // Detection stores its results in doc, the same document the live driver is initialised
        // from below. The set-up driver is gone by then, at the end of the block.
        ASSERT_GT(setup.dev->m_F_n_DetectDev(2), 0);
    }
    // The stream settings name the HTTP tunnel to the camera's own HTTP port; plain RTSP
    // over TCP here, since the simulated ORBX camera serves no RTSP.
    EXPECT_EQ(doc.m_F_s_GetValue(QStringLiteral("/root/Device/D000/C000"), QStringLiteral("Protocol")).toStdString(), "0");
    // Must happen before the live driver's Init, which is given this document.
    doc.m_F_b_SetValue(QStringLiteral("/root/Device/D000/C000"), QStringLiteral("Protocol"), LONG(1));
    doc.m_F_b_SetValue(QStringLiteral("/root/Device/D000/C000"), QStringLiteral("EnableAudio"), LONG(1));
    // Declared before the driver, so the buffer it is handed outlives it.
    BYTE slice[CDevice_Base::vs_nSliceSize] = {};
    Driver live;
    ASSERT_EQ(live.dev->m_F_n_Init(nsBase::stDef_DevInit{0, &doc, slice, nullptr, nullptr}), 1);
    EXPECT_EQ(live.cam->m_F_s_GetStreamPath(0, 0, false).toStdString(), "media.amp?streamprofile=main");
    // Sound is a channel setting: on for both streams here (the "&audio=0" form is in StreamPaths).
    EXPECT_EQ(live.cam->m_F_s_GetStreamPath(0, 1, false).toStdString(), "media.amp?streamprofile=sub");
    // Kind 0 starts live streams, and both must be streaming in the same pass.
    EXPECT_TRUE(StreamUntilConnected(live.dev, {0, 1}, 0));
    for (int s : {0, 1})
    {
        // The last argument false only opens a ring that exists. Non-null data therefore proves
        // that the driver has created it.
        std::unique_ptr<CShmEncVideo_QX> ring(new CShmEncVideo_QX(0, 0, s, false));
        ASSERT_NE(ring->m_F_p_GetData(), nullptr) << s;
        EXPECT_EQ(ring->m_F_p_GetData()->nStatus.Load(), 2) << s;
    }
    // The camera saw the profile queries.
    std::ifstream log(requests.Path("requests.txt"));
    const std::string seen((std::istreambuf_iterator<char>(log)), {});
    // The newline in the pattern pins the end of the path, so a request with "&audio=0" behind the
    // profile would not match.
    EXPECT_NE(seen.find("/media.amp?streamprofile=main\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("/media.amp?streamprofile=sub\n"), std::string::npos) << seen;
}

// The set-up preview reads the selected device and goes through the HTTP tunnel, here on the
// RTSP camera's own port.
TEST_F(OrbxStreamTest, PreviewThroughTheHttpTunnel)
{
    CXmlObj doc;
    // HttpPort points at the RTSP camera and RtspPort is 1, so a connection shows that the preview
    // went to the HTTP port. It does so although C000 asks for Protocol 1, the value the test
    // above uses for plain RTSP.
    ASSERT_TRUE(doc.m_F_b_LoadXML(QString::fromStdString(
        "<root><Device><D007 DevType=\"0\" IP=\"127.0.0.1\" UID=\"admin\" PWD=\"" + Pwd("secret") +
        "\" HttpPort=\"" + std::to_string(rtspPort) + "\" RtspPort=\"1\"><C000 Protocol=\"1\"/></D007></Device></root>")));
    Driver preview;
    ASSERT_TRUE(preview.dev->m_F_b_Init(nsBase::stDef_DevInit_For_Setting{7, 64, &doc, nullptr}));
    // Kind 1 selects the set-up preview, in contrast to the live streams' 0.
    EXPECT_TRUE(StreamUntilConnected(preview.dev, {0}, 1));
}

// Checks three outcomes: values read from the camera into the block, no query at all, and a
// refused stream when the query fails.
TEST(CCam_ORBX_V6_Live, FisheyeCheck)
{
    REQUIRE_SIM();
    QxTest::TempInstance instance;
    SimOrbx::Camera sim;
    ASSERT_TRUE(sim.Start("Properties.Firmware.Version=7.G.2\n"));
    struct Case
    {
        const char *fixture;
        unsigned stream;
        // Expected number of views, counted from the bracketed groups in Pos.
        int views;
        int mode; // previous mode 4
    };
    // Three groups give 3 views and twelve are held to 9; an empty or absent Pos gives 0. The mode
    // changes only for a known Fec text: 1O3R, 1O and 2P give 2, 1 and 9, whereas 7X and the
    // lower-case 1o3r leave the old 4. Stream 0 reads the entries numbered 2 and stream 1 those
    // numbered 3, as set by ProfileMainID and ProfileSecondID.
    const Case cases[] = {
        {"Fisheye.F2.Pos=(1,2)(3,4)(5,6)\nImage.I0.Appearance2.Fec=1O3R\n", 0, 3, 2},
        {"Fisheye.F3.Pos=(1)(2)(3)(4)(5)(6)(7)(8)(9)(10)(11)(12)\nImage.I0.Appearance3.Fec=1O\n", 1, 9, 1},
        {"Fisheye.F2.Pos=\nImage.I0.Appearance2.Fec=7X\n", 0, 0, 4},
        {"Fisheye.F2.Pos=(1)(2)\nImage.I0.Appearance2.Fec=1o3r\n", 0, 2, 4},
        {"Image.I0.Appearance3.Fec=2P\n", 1, 0, 9},
    };
    // With 22 characters in front, the digit appended below is the 23rd of CamCapability, the one
    // that tells whether the camera is a fisheye.
    const std::string cap(22, '0');
    for (const Case &c : cases)
    {
        ASSERT_TRUE(sim.SetConfig(c.fixture));
        CXmlObj doc;
        ASSERT_TRUE(doc.m_F_b_LoadXML(QString::fromStdString(
            "<root><Device><D002 IP=\"127.0.0.1\" UID=\"admin\" PWD=\"" + Pwd("secret") + "\" HttpPort=\"" +
            std::to_string(sim.Port()) + "\"><C000 CamCapability=\"" + cap +
            "1\" ProfileMainID=\"2\" ProfileSecondID=\"3\"/></D002></Device></root>")));
        auto info = NewBlock();
        // Both streams start at 4, so a kept mode can be told from a written one, and the stream
        // not asked about can be seen to stay untouched.
        for (int s : {0, 1})
            info->fishEye.nFishEyeMode[s].Store(4);
        BYTE monitor = 0;
        Driver d;
        ASSERT_EQ(d.dev->m_F_n_Init(nsBase::stDef_DevInit{2, &doc, nullptr, info.get(), &monitor}), 1);
        EXPECT_TRUE(d.dev->m_F_b_CheckFisheyeMode(c.stream)) << c.fixture;
        EXPECT_EQ(info->fishEye.nFishEyeViews[c.stream].Load(), c.views) << c.fixture;
        EXPECT_EQ(info->fishEye.nFishEyeMode[c.stream].Load(), c.mode) << c.fixture;
        EXPECT_EQ(info->fishEye.nFishEyeMode[1 - c.stream].Load(), 4) << c.fixture;
    }

    // Not a fisheye camera, or the set-up slot: no question to the camera.
    const std::string before = sim.Log();
    // The first entry has the fisheye digit 0 at an ordinary index. The second has it set but uses
    // index 64, the set-up slot.
    for (const auto &[devAttrs, index] : std::vector<std::pair<std::string, int>>{
             {"<C000 CamCapability=\"" + cap + "0\"/>", 2}, {"<C000 CamCapability=\"" + cap + "1\"/>", 64}})
    {
        CXmlObj doc;
        ASSERT_TRUE(doc.m_F_b_LoadXML(QString::fromStdString(
            "<root><Device><D" + QString::asprintf("%03d", index).toStdString() + " IP=\"127.0.0.1\" HttpPort=\"" +
            std::to_string(sim.Port()) + "\">" + devAttrs + "</D" + QString::asprintf("%03d", index).toStdString() +
            "></Device></root>")));
        Driver d;
        ASSERT_EQ(d.dev->m_F_n_Init(nsBase::stDef_DevInit{index, &doc, nullptr, nullptr, nullptr}), 1);
        // True means that the stream may start. Nothing has to be asked here, and the unchanged
        // log below confirms it.
        EXPECT_TRUE(d.dev->m_F_b_CheckFisheyeMode(0));
    }
    EXPECT_EQ(sim.Log(), before);

    // A fisheye camera whose configuration interface is down gets no stream now.
    CXmlObj doc;
    // A port that was just found free stands for a camera that does not answer.
    ASSERT_TRUE(doc.m_F_b_LoadXML(QString::fromStdString(
        "<root><Device><D002 IP=\"127.0.0.1\" HttpPort=\"" + std::to_string(QxTest::FreeTcpPort()) +
        "\"><C000 CamCapability=\"" + cap + "1\"/></D002></Device></root>")));
    BYTE slice[CDevice_Base::vs_nSliceSize] = {};
    Driver d;
    ASSERT_EQ(d.dev->m_F_n_Init(nsBase::stDef_DevInit{2, &doc, slice, nullptr, nullptr}), 1);
    EXPECT_FALSE(d.dev->m_F_b_CheckFisheyeMode(0));
    // The start request must come to nothing after the failed check: the thread's tick stays 0 and
    // no ring appears.
    d.dev->m_F_b_StreamStart(0, nsBase::stDef_StreamStart{0, Now(), 0, 0}, 0);
    EXPECT_EQ(d.dev->m_F_n_GetThreadRunShortTick(0, 0), 0u);
    // Opened with false, so the test does not create the ring whose absence it wants to prove.
    std::unique_ptr<CShmEncVideo_QX> ring(new CShmEncVideo_QX(2, 0, 0, false));
    EXPECT_EQ(ring->m_F_p_GetData(), nullptr);
}

namespace
{
    // A live driver of device 4 with its block and monitoring byte, the sub ring created and
    // reporting streaming, against the simulated ORBX camera.
    struct PollFixture
    {
        // Member order carries the lifetimes: the driver d comes after the document, block,
        // monitoring byte and ring, so it is deleted before them. The reference ch stays valid
        // because info is never replaced.
        QxTest::TempInstance instance;
        SimOrbx::Camera sim;
        CXmlObj doc;
        std::unique_ptr<nsBase::stDef_DeviceInfo> info = NewBlock();
        BYTE monitor = 0;
        std::unique_ptr<CShmEncVideo_QX> ring;
        Driver d;
        nsBase::stDef_DevChInfo &ch = info->chInfo[0];

        // Returns false at the first step that fails, so a test needs one assertion for the whole
        // arrangement. motionList names the watched motion windows, and event is the text the
        // camera will send.
        bool Start(const char *motionList, const std::string &event)
        {
            if (!sim.Start("Brand.ProdNbr=X\n") || !sim.SetEvent(event))
                return false;
            // The ring has to exist and report 2, streaming, before the worker starts, as the poll
            // depends on the sub stream.
            ring.reset(new CShmEncVideo_QX(4, 0, 1, true));
            if (!ring->m_F_p_GetData())
                return false;
            ring->m_F_p_GetData()->nStatus.Store(2);
            doc.m_F_b_LoadXML(QString::fromStdString("<root><Device><D004 IP=\"127.0.0.1\" UID=\"admin\" PWD=\"" +
                                                     Pwd("secret") + "\" HttpPort=\"" + std::to_string(sim.Port()) +
                                                     "\"/></Device></root>"));
            strncpy(info->chRecord[0].szMotionSetting, motionList, 23);
            info->chRecord[0].nDINum.Store(8);
            info->chRecord[0].nDONum.Store(1);
            // -1 stands for "no request". The new block is all zeros, and without these stores the
            // zeros could be taken as requests.
            for (auto &v : ch.nWantDO)
                v.Store(-1);
            ch.nWantPreset.Store(-1);
            ch.nAutoPan.Store(-1);
            if (d.dev->m_F_n_Init(nsBase::stDef_DevInit{4, &doc, nullptr, info.get(), &monitor}) != 1)
                return false;
            // One call is enough here because the ring existed before Init; in
            // CommStartWaitsForTheSubRing, where it comes later, two are needed.
            d.dev->m_S_CommStart();
            return d.cam->m_F_b_IsRunning();
        }
        BYTE Ev(int i) const { return ch.byEvent[i]; }
        // The worker writes the bytes from its own thread, so tests wait for a value up to 10
        // seconds instead of reading once.
        bool AwaitEv(int i, BYTE v) { return QxTest::Await([&] { return ch.byEvent[i] == v; }, 10000); }
        // Stops the worker first, while the ring, block and camera it uses are still there.
        ~PollFixture() { d.dev->m_S_CommStop(); }
    };
}

TEST(CCam_ORBX_V6_Live, PollWritesEventBytes)
{
    REQUIRE_SIM();
    PollFixture f;
    // Window 5 is watched, but the motion is in group 3, so only the general motion byte may be
    // set. A level equal to its threshold, 40 and 40, already counts as motion.
    ASSERT_TRUE(f.Start("5", "Motion:group=3 level=40 threshold=40\nInput:input0=1\nInput:input1=0\n"
                             "Input:input6=1\nOutput:output0=1\nPIR:status=1\nCTampering:status=1\n"
                             "ADetection:level=5 threshold=3\n"));
    // Any motion, but not in a watched window.
    // One part carries every line; the bytes are written one after another.
    ASSERT_TRUE(f.AwaitEv(nsBase::QX_EV_MOTION, 1));
    EXPECT_TRUE(f.AwaitEv(nsBase::QX_EV_DI0, 1));
    EXPECT_TRUE(f.AwaitEv(nsBase::QX_EV_DO0, 1));
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(f.Ev(nsBase::QX_EV_MOTION_WND0 + k), 0) << k;
    // Input 1 was reported as 0; together with input 0 this shows that each input goes to its own
    // byte.
    EXPECT_EQ(f.Ev(nsBase::QX_EV_DI0 + 1), 0);
    // Detectors wait for monitoring and their rule's schedule.
    EXPECT_EQ(f.Ev(nsBase::QX_EV_PIR), 0);
    // The schedule flags are reached by offset: they start at byte 47 of the channel block, with
    // PIR at 8 and audio at 10 from there. A change to the structure's layout would break these
    // writes.
    BYTE *bytes = reinterpret_cast<BYTE *>(&f.ch);
    bytes[47 + 8] = 1; // PIR rule in schedule, monitoring still off
    ASSERT_TRUE(f.sim.SetEvent("Motion:group=5 level=40 threshold=30\nPIR:status=1\nCTampering:status=1\n"
                               "ADetection:level=5 threshold=3\n"));
    // Serves as a marker that the new text has been read. PIR is reported and in schedule, so its
    // byte can only be held at 0 by the monitoring switch.
    ASSERT_TRUE(f.AwaitEv(nsBase::QX_EV_MOTION_WND0 + 5, 1));
    EXPECT_EQ(f.Ev(nsBase::QX_EV_PIR), 0);
    // The worker watches this byte through the pointer given to Init, so the change takes effect
    // without a restart.
    f.monitor = 1;
    ASSERT_TRUE(f.AwaitEv(nsBase::QX_EV_PIR, 1));
    EXPECT_EQ(f.Ev(nsBase::QX_EV_TAMPER), 0); // its schedule byte is 0
    EXPECT_EQ(f.Ev(nsBase::QX_EV_AUDIO), 0);
    bytes[47 + 10] = 1;
    ASSERT_TRUE(f.AwaitEv(nsBase::QX_EV_AUDIO, 1));
    // Inputs missing from the part keep their bytes.
    EXPECT_EQ(f.Ev(nsBase::QX_EV_DI0), 1);

    // The sub stream stops: nothing is read or written; it resumes when the ring streams again.
    f.ring->m_F_p_GetData()->nStatus.Store(5);
    // Longer than the 200 ms poll period, so a pass that began while the ring was still streaming
    // is over before the marker is written.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The poll writes 0 or 1 here, so 7 can only survive if it writes nothing. The 600 ms that
    // follow cover three periods.
    f.ch.byEvent[nsBase::QX_EV_MOTION] = 7;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(f.Ev(nsBase::QX_EV_MOTION), 7);
    f.ring->m_F_p_GetData()->nStatus.Store(2);
    EXPECT_TRUE(f.AwaitEv(nsBase::QX_EV_MOTION, 1));
}

// The worker starts only once the sub stream's ring exists; the driver opens it, never makes it.
TEST(CCam_ORBX_V6_Live, CommStartWaitsForTheSubRing)
{
    QxTest::TempInstance instance;
    CXmlObj doc;
    ASSERT_TRUE(doc.m_F_b_LoadXML(QStringLiteral("<root><Device><D009 IP=\"127.0.0.1\" HttpPort=\"1\"/></Device></root>")));
    auto info = NewBlock();
    BYTE monitor = 0;
    Driver d;
    // The block and monitoring byte are present, which leaves the ring as the only thing the
    // worker still lacks.
    ASSERT_EQ(d.dev->m_F_n_Init(nsBase::stDef_DevInit{9, &doc, nullptr, info.get(), &monitor}), 1);
    d.dev->m_S_CommStart();
    EXPECT_FALSE(d.cam->m_F_b_IsRunning());
    // Opening without creating returns no data, so CommStart has not made the ring by itself.
    EXPECT_EQ(std::unique_ptr<CShmEncVideo_QX>(new CShmEncVideo_QX(9, 0, 1, false))->m_F_p_GetData(), nullptr);
    std::unique_ptr<CShmEncVideo_QX> ring(new CShmEncVideo_QX(9, 0, 1, true));
    ASSERT_NE(ring->m_F_p_GetData(), nullptr);
    d.dev->m_S_CommStart(); // opens the ring
    d.dev->m_S_CommStart(); // starts the worker
    EXPECT_TRUE(d.cam->m_F_b_IsRunning());
    // A further call while the worker runs leaves it running.
    d.dev->m_S_CommStart();
    EXPECT_TRUE(d.cam->m_F_b_IsRunning());
    d.dev->m_S_CommStop();
    EXPECT_FALSE(d.cam->m_F_b_IsRunning());

    // A driver without the device block never starts its worker.
    Driver bare;
    // The ring exists by now and the node is the same, so the absent device block is what keeps
    // this worker from starting.
    ASSERT_EQ(bare.dev->m_F_n_Init(nsBase::stDef_DevInit{9, &doc, nullptr, nullptr, nullptr}), 1);
    bare.dev->m_S_CommStart();
    EXPECT_FALSE(bare.cam->m_F_b_IsRunning());
}

// Requests are handed over through fields of the channel block. The worker takes one by setting it
// back to -1, and the camera must see it exactly once.
TEST(CCam_ORBX_V6_Live, PollHandsRequestsToTheCameraOnce)
{
    REQUIRE_SIM();
    PollFixture f;
    ASSERT_TRUE(f.Start("", "Motion:group=1 level=0 threshold=0\n"));
    f.ch.nWantPreset.Store(5);
    // The field is cleared independently of the camera's log, so the log is awaited separately on
    // the next line.
    ASSERT_TRUE(QxTest::Await([&] { return f.ch.nWantPreset.Load() == -1; }, 10000));
    ASSERT_TRUE(QxTest::Await([&] { return Count(f.sim.Log(), "gotoserverpresetno") == 1; }, 10000));
    EXPECT_EQ(Count(f.sim.Log(), "GET /com/ptz.cgi?gotoserverpresetno=5\n"), 1u);

    // A camera answering 3 s late: the second request of the pass waits and still goes out.
    ASSERT_TRUE(f.sim.SetDelay(3000));
    // Stored together so that both can be found in one pass, where the slow answer to the first
    // must not make the worker drop the second.
    f.ch.nWantDO[0].Store(1);
    f.ch.nAutoPan.Store(1);
    ASSERT_TRUE(QxTest::Await([&] { return f.ch.nWantDO[0].Load() == -1 && f.ch.nAutoPan.Load() == -1; }, 15000));
    ASSERT_TRUE(QxTest::Await([&] { return Count(f.sim.Log(), "autopan=on") == 1; }, 10000));
    const std::string log = f.sim.Log();
    // Output 0 with value 1 becomes action=1:/, and the automatic pan uses /ptz.cgi, not the
    // /com/ptz.cgi of the direct commands.
    EXPECT_EQ(Count(log, "GET /io/output.cgi?action=1:/\n"), 1u);
    EXPECT_EQ(Count(log, "GET /ptz.cgi?autopan=on\n"), 1u);
    // Still one after the slow passes: a preset request that was taken is not sent again.
    EXPECT_EQ(Count(log, "gotoserverpresetno"), 1u);
}

// A camera whose event stream breaks (parts cut off by a closing server, then a stream head
// without its boundary): the bytes keep their values and the poll recovers.
TEST(CCam_ORBX_V6_Live, BrokenEventStreams)
{
    REQUIRE_SIM();
    PollFixture f;
    // Sets the window 3, motion and input bytes to 1, the values that have to survive the broken
    // streams.
    ASSERT_TRUE(f.Start("3", "Motion:group=3 level=9 threshold=1\nInput:input0=1\n"));
    ASSERT_TRUE(f.AwaitEv(nsBase::QX_EV_MOTION_WND0 + 3, 1));
    // The kept stream is cut mid-part first; only then the text changes.
    ASSERT_TRUE(f.sim.SetEventMode("cutoff"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The text behind the broken stream says 0 for the same items. If the driver used a cut part,
    // the bytes would fall to 0 and the checks below would notice.
    ASSERT_TRUE(f.sim.SetEvent("Motion:group=3 level=0 threshold=1\nInput:input0=0\n"));
    for (const char *mode : {"cutoff", "noboundary"})
    {
        ASSERT_TRUE(f.sim.SetEventMode(mode));
        // Several poll periods, so the worker meets the broken stream more than once in each mode.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(f.Ev(nsBase::QX_EV_MOTION_WND0 + 3), 1) << mode;
        EXPECT_EQ(f.Ev(nsBase::QX_EV_MOTION), 1) << mode;
        EXPECT_EQ(f.Ev(nsBase::QX_EV_DI0), 1) << mode;
        // A broken stream may cost events but must not end the worker, since nothing in this test
        // would start it again.
        EXPECT_TRUE(f.d.cam->m_F_b_IsRunning()) << mode;
    }
    ASSERT_TRUE(f.sim.SetEventMode("normal"));
    // Now the zeros arrive, which shows that the new text was waiting all along and that the
    // worker has reconnected.
    EXPECT_TRUE(f.AwaitEv(nsBase::QX_EV_DI0, 0));
    EXPECT_TRUE(f.AwaitEv(nsBase::QX_EV_MOTION, 0));
}

// Hostile parts: bytes keep their values or take sane ones; nothing reads past the part.
TEST(CCam_ORBX_V6_Live, HostileParts)
{
    QxTest::TempInstance instance;
    CXmlObj doc;
    ASSERT_TRUE(doc.m_F_b_LoadXML(QStringLiteral("<root><Device><D004 IP=\"127.0.0.1\" HttpPort=\"1\"/></Device></root>")));
    // No worker is started and no camera is needed: the parser is called directly with prepared
    // buffers.
    auto info = NewBlock();
    // Counts far above and below any real number of inputs and outputs, so the parser has to bound
    // them before using them as loop limits.
    info->chRecord[0].nDINum.Store(2000000000);
    info->chRecord[0].nDONum.Store(-5);
    // Watches all ten windows, so an out-of-range group would have the best chance of being
    // written somewhere.
    strcpy(info->chRecord[0].szMotionSetting, "0:1:2:3:4:5:6:7:8:9");
    BYTE monitor = 1;
    Driver d;
    ASSERT_EQ(d.dev->m_F_n_Init(nsBase::stDef_DevInit{4, &doc, nullptr, info.get(), &monitor}), 1);
    nsBase::stDef_DevChInfo &ch = info->chInfo[0];
    // Puts the schedule bytes on, as monitoring already is, so a detector byte can only stay
    // unchanged because of the text itself.
    memset(reinterpret_cast<BYTE *>(&ch) + 47, 1, 20);
    struct Case
    {
        std::string part;
        int motion;    // expected byte 10 (starts at 7)
        int input0;    // expected byte 0 (starts at 9)
    };
    // Group -1 is ignored, but the valid group 2 behind it still counts, giving 1. A huge group
    // number or an absent threshold gives no motion, 0. Without any event text both bytes stay as
    // they were. With 1100 spaces behind it, "Input:input0=1" is still read although the text is
    // cut; behind 1015 spaces it reaches character 1029 and is cut itself.
    const Case cases[] = {
        {"Motion:group=99999999999999 level=99999999999 threshold=-99999999999", 0, 9},
        {"Motion:group=-1 level=5 threshold=1 Motion:group=2 level=5 threshold=1", 1, 9},
        {"Motion:group=2 level=5", 0, 9},
        {"Motion:group=", 0, 9},
        {"level=5 threshold=1 Input:input0=", 0, 9},
        {"orbxevent\r\nConnection: close\r\n\r\n--", 7, 9}, // no event text at all: nothing written
        {std::string(1024, 'M'), 7, 9},
        {"Input:input0=1" + std::string(1100, ' '), 0, 1},
        {std::string(1015, ' ') + "Input:input0=1", 7, 9}, // cut at the buffer's end
    };
    for (const Case &c : cases)
    {
        // Start values outside 0 and 1, so an untouched byte cannot be mistaken for a written one.
        ch.byEvent[nsBase::QX_EV_DI0] = 9;
        ch.byEvent[nsBase::QX_EV_PIR] = 9;
        ch.byEvent[nsBase::QX_EV_MOTION] = 7;
        // Allocated at exactly the poll buffer's size and zero-filled: a short part is followed by
        // NULs, while one that fills the buffer has none, so the parser must go by the length.
        std::vector<char> buf(CCam_ORBX_V6::vs_nPollBufSize);
        memcpy(buf.data(), c.part.data(), std::min(buf.size(), c.part.size()));
        d.cam->m_S_ParseDeviceStatus(buf.data(), buf.size());
        EXPECT_EQ(ch.byEvent[nsBase::QX_EV_MOTION], c.motion) << c.part.substr(0, 60);
        EXPECT_EQ(ch.byEvent[nsBase::QX_EV_DI0], c.input0) << c.part.substr(0, 60);
        // No part mentions PIR, so its byte must keep the 9 even with monitoring and schedule on.
        EXPECT_EQ(ch.byEvent[nsBase::QX_EV_PIR], 9) << c.part.substr(0, 60);
        // With an output count of -5 nothing may be written here, and the byte keeps the 0 of the
        // new block.
        EXPECT_EQ(ch.byEvent[nsBase::QX_EV_DO0], 0) << c.part.substr(0, 60);
    }
}
