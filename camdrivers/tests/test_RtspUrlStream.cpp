// An RTSP-address device against the simulated camera: streams into both rings through the
// driver's start pass, paces its reconnects after the camera died and picks the stream up
// again when it returns; its diagnostics never show the password; the channel's setting
// chooses the client's reader.

#include "camdrivers/CDevice.h"

#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "testkit/RingFrames.h"
#include "testkit/RtspTap.h"
#include "testkit/SimCam.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace
{
    using namespace RingFrames;

    const std::string g_user = "adm";
    const std::string g_pass = "s3c@r:/pw";

    uint64_t Now()
    {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count());
    }

    // Standard error of this process into a file while it lives, with QX_DEBUG on.
    class CaptureStderr
    {
    public:
        explicit CaptureStderr(const std::string &path) : m_path(path)
        {
            setenv("QX_DEBUG", "1", 1);
            std::fflush(stderr);
            m_saved = dup(2);
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            dup2(fd, 2);
            close(fd);
        }
        ~CaptureStderr() { Stop(); }
        std::string Stop()
        {
            if (m_saved >= 0)
            {
                std::fflush(stderr);
                dup2(m_saved, 2);
                close(m_saved);
                m_saved = -1;
                unsetenv("QX_DEBUG");
            }
            std::ifstream f(m_path);
            return std::string(std::istreambuf_iterator<char>(f), {});
        }

    private:
        std::string m_path;
        int m_saved = -1;
    };

    // The first whole GOP of a ring that a reader finds, or empty after the time.
    Gop FirstGop(CShmEncVideo_QX &reader, int timeoutMs)
    {
        std::vector<Gop> gops = ReadGops(reader, 1, timeoutMs);
        return gops.empty() ? Gop{} : std::move(gops.front());
    }

    class RtspUrlStreamTest : public ::testing::Test
    {
    public:
        // One H.264 clip is all these tests need.
        static void SetUpTestSuite()
        {
            if (!SimCam::Available())
                return;
            s_clipDir = new QxTest::TempDir;
            s_clip = s_clipDir->Path("a.h264");
            s_ok = SimCam::Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v libx264 -bf 0 -g 10 "
                                  "-pix_fmt yuv420p -f h264 " + s_clip);
        }
        static void TearDownTestSuite()
        {
            delete s_clipDir;
            s_clipDir = nullptr;
        }

    protected:
        void SetUp() override
        {
            if (!s_ok)
                QX_SKIP_MISSING() << "simulated camera or ffmpeg missing";
            ASSERT_TRUE(cam.Start({"--port", std::to_string(port), "--video", s_clip, "--codec", "h264",
                                   "--auth", "digest", "--user", g_user, "--pass", g_pass}));
            const QString pwd = CWinAES_QX::s_F_sz_Encrypt(QString::fromStdString(g_pass));
            ASSERT_FALSE(pwd.isEmpty());
            ASSERT_TRUE(doc.m_F_b_LoadXML(QStringLiteral("<root/>")));
            const QString dev = QStringLiteral("/root/Device/D000");
            doc.m_F_b_SetValue(dev, QStringLiteral("DevType"), 2);
            doc.m_F_b_SetValue(dev, QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
            doc.m_F_b_SetValue(dev, QStringLiteral("RtspPort"), port);
            doc.m_F_b_SetValue(dev, QStringLiteral("UID"), QString::fromStdString(g_user));
            doc.m_F_b_SetValue(dev, QStringLiteral("PWD"), pwd);
            doc.m_F_b_SetValue(dev + QStringLiteral("/C000"), QStringLiteral("MainStreamURL"), QStringLiteral("stream"));
            doc.m_F_b_SetValue(dev + QStringLiteral("/C000"), QStringLiteral("SecondStreamURL"), QStringLiteral("stream"));
            dev_ = CDevice::s_F_p_CreateNew(2);
            ASSERT_EQ(dev_->m_F_n_Init(nsBase::stDef_DevInit{0, &doc, slice, nullptr, nullptr}), 1);
        }
        void TearDown() override { CDevice::s_S_DeleteSelf(&dev_); }

        bool Start(int stream, uint64_t now)
        {
            return dev_->m_F_b_StreamStart(0, nsBase::stDef_StreamStart{stream, now, 0, 0}, 0);
        }
        uint32_t Status(int stream) const { return dev_->m_F_n_GetConnectStatus(0, unsigned(stream)); }

        static QxTest::TempDir *s_clipDir;
        static std::string s_clip;
        static bool s_ok;
        QxTest::TempInstance instance;
        SimCam::Process cam;
        int port = QxTest::FreeTcpPort();
        CXmlObj doc;
        BYTE slice[CDevice::vs_nSliceSize] = {};
        CDevice *dev_ = nullptr;
    };
    QxTest::TempDir *RtspUrlStreamTest::s_clipDir = nullptr;
    std::string RtspUrlStreamTest::s_clip;
    bool RtspUrlStreamTest::s_ok = false;
}

TEST_F(RtspUrlStreamTest, HostPassesStreamBothRingsWithoutShowingThePassword)
{
    CaptureStderr log(instance.Path("stderr.txt"));
    // The host's timer: a start pass for both streams every 100 ms until both stream.
    const uint64_t end = QxSys::GetTickCount64() + 5000;
    bool streaming = false;
    while (!streaming && QxSys::GetTickCount64() < end)
    {
        Start(0, Now());
        Start(1, Now());
        streaming = Status(0) == 2 && Status(1) == 2;
        if (!streaming)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int s = 0; s < 2; ++s)
    {
        CShmEncVideo_QX reader(0, 0, s, false);
        ASSERT_NE(reader.m_F_p_GetData(), nullptr);
        EXPECT_EQ(reader.m_F_p_GetData()->nStatus.Load(), 2) << "stream " << s;
        const Gop gop = FirstGop(reader, 30000);
        ASSERT_FALSE(gop.empty()) << "stream " << s;
        EXPECT_EQ(DecodeGop("H264", gop), int(gop.size())) << "stream " << s;
    }
    // Stop marks the ring stopped before the driver lets it go; a reader still sees that.
    CShmEncVideo_QX reader(0, 0, 0, false);
    ASSERT_NE(reader.m_F_p_GetData(), nullptr);
    EXPECT_TRUE(dev_->m_F_b_StreamStop(0, nsBase::stDef_StreamStop{0, Now()}));
    EXPECT_EQ(reader.m_F_p_GetData()->nStatus.Load(), 5);
    EXPECT_EQ(Status(0), 5u);
    const std::string text = log.Stop();
    EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << "the diagnostics were not captured";
    EXPECT_EQ(text.find(g_pass), std::string::npos) << text;
    EXPECT_EQ(text.find("s3c%40r"), std::string::npos) << text;
    ASSERT_TRUE(streaming) << "statuses " << Status(0) << " " << Status(1);
}

TEST_F(RtspUrlStreamTest, KilledCameraIsRetriedAtItsPaceAndComesBack)
{
    ASSERT_TRUE(Await(
        [&] {
            Start(0, Now());
            return Status(0) == 2;
        },
        30000, 20));

    // Every pass from here on runs at a time the test chooses.
    const uint64_t t = Now();
    cam.Kill();
    ASSERT_TRUE(Await(
        [&] {
            Start(0, t);
            return Status(0) == 5;
        },
        30000));
    {
        CShmEncVideo_QX reader(0, 0, 0, false);
        EXPECT_EQ(reader.m_F_p_GetData()->nStatus.Load(), 5);
    }
    // Lost: retried 5000 ms after it was seen; the reconnect fails on the dead camera.
    EXPECT_FALSE(Start(0, t + 4999));
    EXPECT_EQ(Status(0), 5u);
    EXPECT_TRUE(Start(0, t + 5000));
    EXPECT_EQ(Status(0), 0u);
    const uint64_t t2 = t + 5000;
    ASSERT_TRUE(Await(
        [&] {
            Start(0, t2);
            return Status(0) == 6;
        },
        30000));
    // Connect failure: retried 9999 ms later, by then the camera is back.
    EXPECT_FALSE(Start(0, t2 + 9998));
    ASSERT_TRUE(cam.Restart());
    EXPECT_FALSE(Start(0, t2 + 9998));
    EXPECT_EQ(Status(0), 6u);
    EXPECT_TRUE(Start(0, t2 + 9999));
    EXPECT_EQ(Status(0), 0u);
    ASSERT_TRUE(Await(
        [&] {
            Start(0, t2 + 9999);
            return Status(0) == 2;
        },
        30000));
    CShmEncVideo_QX reader(0, 0, 0, false);
    EXPECT_FALSE(FirstGop(reader, 30000).empty());
}

// The channel's "StreamReader" 1 sends its streams through FFmpeg's reader, anything else
// through the client's own: the camera sees which one asks (by its user agent), and both
// stream into the ring.
TEST_F(RtspUrlStreamTest, TheChannelsSettingChoosesTheReader)
{
    struct
    {
        const char *setting; // nullptr: none
        const char *agent;
    } cases[] = {{nullptr, "User-Agent: Kvl_RtspClient"}, {"0", "User-Agent: Kvl_RtspClient"},
                 {"1", "User-Agent: Lavf"}, {"2", "User-Agent: Kvl_RtspClient"}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.setting ? c.setting : "no setting");
        RtspTap tap(port);
        const QString dev = QStringLiteral("/root/Device/D000");
        doc.m_F_b_SetValue(dev, QStringLiteral("RtspPort"), tap.Port());
        if (c.setting)
            doc.m_F_b_SetValue(dev + QStringLiteral("/C000"), QStringLiteral("StreamReader"), QString::fromLatin1(c.setting));
        ASSERT_TRUE(Await(
            [&] {
                Start(0, Now());
                return Status(0) == 2;
            },
            30000, 20)) << "status " << Status(0);
        CShmEncVideo_QX reader(0, 0, 0, false);
        EXPECT_FALSE(FirstGop(reader, 30000).empty());
        const std::vector<std::string> requests = tap.FirstRequests();
        ASSERT_FALSE(requests.empty());
        for (const std::string &r : requests)
            EXPECT_NE(r.find(c.agent), std::string::npos) << r;
        EXPECT_TRUE(dev_->m_F_b_StreamStop(0, nsBase::stDef_StreamStop{0, Now()}));
    }
}
