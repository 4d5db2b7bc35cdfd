// The Tarnvik driver's streams: the sources of live and preview streams, and a live stream
// from the simulated RTSP camera at the path that detection found.

#include "SimTarnvik.h"

#include "camdrivers/tarnvik/CCam_Tarnvik.h"

#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "testkit/SimCam.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace
{
    // Wall-clock milliseconds since the epoch, handed to m_F_b_StreamStart as the caller's time.
    uint64_t Now()
    {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count());
    }

    // Gives the encrypted form that the device's PWD attribute holds; the simulated RTSP camera is
    // started with the same password in plain text.
    std::string Pwd(const char *plain)
    {
        return CWinAES_QX::s_F_sz_Encrypt(QString::fromLatin1(plain)).toStdString();
    }

    // Owns one driver for a scope. The destructor also runs when a failed ASSERT leaves the test
    // early, so the driver is deleted on that path too.
    struct Driver
    {
        CDevice *dev = CDevice::s_F_p_CreateNew(1);
        // This cast has no run-time check: it holds only while factory type 1 makes a
        // CCam_Tarnvik. It also relies on dev being declared, and so initialised, first.
        CCam_Tarnvik *cam = static_cast<CCam_Tarnvik *>(dev);
        ~Driver() { CDevice::s_S_DeleteSelf(&dev); }
    };
}

// Each row builds a one-device document, initialises a fresh driver from it and compares the
// stream source read back, without opening a stream.
TEST(CCam_Tarnvik_Live, StreamSources)
{
    struct Case
    {
        const char *dev;     // attributes of D001 beside the address
        const char *channel; // attributes of C000
        unsigned stream;
        bool setting;
        const char *path;
        int rtspPort, protocol, timeOut1;
    };
    // For a live read, Profile picks the path of stream 0: with "1" it takes URL_Sub, so "s"
    // instead of "m". Stream 1 stays on "s" even with Profile "0", and without stored URLs stream
    // 0 falls back to "bs0". A setting read ignores Profile, gives protocol 2 even where the
    // attribute says 1, and has a first time-out of 5000 instead of 10000.
    const Case cases[] = {
        {"URL_Main=\"m\" URL_Sub=\"s\"", "", 0, false, "m", 554, 1, 10000},
        {"URL_Main=\"m\" URL_Sub=\"s\" RtspPort=\"8554\"", "Profile=\"1\" Protocol=\"2\"", 0, false, "s", 8554, 2, 10000},
        {"URL_Main=\"m\" URL_Sub=\"s\"", "Profile=\"0\"", 1, false, "s", 554, 1, 10000},
        {"", "", 0, false, "bs0", 554, 1, 10000},
        {"URL_Main=\"m\" URL_Sub=\"s\"", "Profile=\"1\" Protocol=\"1\"", 0, true, "m", 554, 2, 5000},
        {"URL_Main=\"m\" URL_Sub=\"s\"", "", 1, true, "s", 554, 2, 5000},
    };
    for (const Case &c : cases)
    {
        CXmlObj doc;
        ASSERT_TRUE(doc.m_F_b_LoadXML(QString::asprintf(
            "<root><Device><D001 IP=\"10.0.0.2\" HttpPort=\"0\" %s><C000 %s/></D001></Device></root>", c.dev,
            c.channel)));
        Driver d;
        // The two kinds of initialisation report success differently, one as a bool and the other
        // as the number 1. The setting flag must match the one given to m_F_b_ReadSource below.
        if (c.setting)
            ASSERT_TRUE(d.dev->m_F_b_Init(nsBase::stDef_DevInit_For_Setting{1, 1, &doc, nullptr}));
        else
            ASSERT_EQ(d.dev->m_F_n_Init(nsBase::stDef_DevInit{1, &doc, nullptr, nullptr, nullptr}), 1);
        CCam_Tarnvik::stDef_StreamSource src;
        ASSERT_TRUE(d.cam->m_F_b_ReadSource(0, c.stream, c.setting, src));
        EXPECT_EQ(src.sPath.toStdString(), c.path) << c.dev << " " << c.channel;
        EXPECT_EQ(src.nRtspPort, c.rtspPort) << c.dev;
        EXPECT_EQ(src.nProtocol, c.protocol) << c.channel;
        EXPECT_EQ(src.nTimeOut1, c.timeOut1);
        EXPECT_EQ(src.nTimeOut2, 10000);
    }
}

// Detection finds the sub stream's path; with "Profile" 1 the live main stream uses it and
// the main stream's ring fills.
TEST(CCam_Tarnvik_Live, MainStreamFromTheDetectedSubPath)
{
    if (!SimCam::Available() || !SimTarnvik::Available())
        QX_SKIP_MISSING() << "simulated cameras missing";
    QxTest::TempDir clipDir;
    const std::string clip = clipDir.Path("a.h264");
    // Two seconds at 25 frames per second make 50 frames, with a key frame at least every 10
    // frames (0.4 s) and no B-frames.
    if (!SimCam::Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v libx264 -bf 0 -g 10 -pix_fmt yuv420p "
                        "-f h264 " + clip))
        QX_SKIP_MISSING() << "ffmpeg missing";
    QxTest::TempInstance instance;
    const int rtspPort = QxTest::FreeTcpPort();
    SimCam::Process rtsp;
    // The RTSP camera is started with /stream2 as its path, while the main stream's address in the
    // script below ends in /stream1.
    ASSERT_TRUE(rtsp.Start({"--port", std::to_string(rtspPort), "--path", "/stream2", "--video", clip, "--codec",
                            "h264", "--auth", "digest", "--user", "admin", "--pass", "secret"}));

    const std::string url = "rtsp://127.0.0.1:" + std::to_string(rtspPort);
    SimTarnvik::Camera sim;
    ASSERT_TRUE(sim.Start("[cgi-bin/encode.cgi?action=getVideoCaps]\n"
                          "main.video.FPSMax=25\nmain.video.BitRateOptions=1,2\nmain.video.Quality=1,6\n"
                          "sub.video.FPSMax=25\nsub.video.BitRateOptions=1,2\nsub.video.Quality=1,6\n"
                          "[cgi-bin/configManager.cgi?action=getConfig&name=VideoEncode]\n"
                          "video.ResolutionType=D1\n"
                          "main.video.Compression=H.264\nmain.video.Width=320\nmain.video.Height=240\n"
                          "main.video.FPS=25\nmain.video.Quality=4\nmain.video.BitRate=1024\n"
                          "main.video.BitRateControl=CBR\n"
                          "sub.video.Compression=H.264\nsub.video.Width=320\nsub.video.Height=240\n"
                          "sub.video.FPS=25\nsub.video.Quality=4\nsub.video.BitRate=512\n"
                          "sub.video.BitRateControl=CBR\n"
                          "[cgi-bin/realstream.cgi stream=0]\nrtspurl=" + url + "/stream1\n"
                          "[cgi-bin/realstream.cgi stream=1]\nrtspurl=" + url + "/stream2\n"
                          "[cgi-bin/configManager.cgi?action=getConfig&name=DeviceInfo]\n"
                          "MacAddress=00-1a-2b-3c-4d-5e\nMachineType=TV-2000\n"));
    CXmlObj doc;
    ASSERT_TRUE(doc.m_F_b_LoadXML(QString::fromStdString(
        "<root><Device><D000 DevType=\"1\" IP=\"127.0.0.1\" UID=\"admin\" PWD=\"" + Pwd("secret") +
        "\" HttpPort=\"" + std::to_string(sim.Port()) + "\" RtspPort=\"" + std::to_string(rtspPort) +
        "\"><C000 Profile=\"1\"/></D000></Device></root>")));
    {
        // The detecting driver is gone before the live one starts; what it found reaches the live
        // driver through doc alone.
        Driver setup;
        ASSERT_TRUE(setup.dev->m_F_b_Init(nsBase::stDef_DevInit_For_Setting{0, 64, &doc, nullptr}));
        ASSERT_EQ(setup.dev->m_F_n_DetectDev(0), 1);
    }
    EXPECT_EQ(doc.m_F_s_GetValue(QStringLiteral("/root/Device/D000"), QStringLiteral("URL_Sub")).toStdString(),
              "stream2");

    // Declared before live, so the buffer outlives the driver that was given its address.
    BYTE slice[CDevice_Base::vs_nSliceSize] = {};
    Driver live;
    ASSERT_EQ(live.dev->m_F_n_Init(nsBase::stDef_DevInit{0, &doc, slice, nullptr, nullptr}), 1);
    // Start is called again on each pass with the current time, because retries are paced by the
    // caller's time. After a connect failure CDevice waits 9999 ms, so 15000 ms leave room for one
    // more try.
    const bool connected = QxTest::Await(
        [&] {
            live.dev->m_F_b_StreamStart(0, nsBase::stDef_StreamStart{0, Now(), 0, 0}, 0);
            if (live.dev->m_F_n_GetConnectStatus(0, 0) == CDevice::vs_nStatusStreaming)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return false;
        },
        15000);
    EXPECT_TRUE(connected);
    std::unique_ptr<CShmEncVideo_QX> ring(new CShmEncVideo_QX(0, 0, 0, false));
    // The checks below dereference this pointer, so a null has to end the test here.
    ASSERT_NE(ring->m_F_p_GetData(), nullptr);
    EXPECT_EQ(ring->m_F_p_GetData()->nStatus.Load(), 2);
    // Streaming status alone does not prove that a frame arrived, so the newest frame time gets
    // its own wait.
    EXPECT_TRUE(QxTest::Await([&] { return ring->m_F_p_GetData()->nNewestTm.Load() > 0; }, 5000));
}
