// The figures a ring's writer keeps in the ring head (frame rate at 308, bit rate at 312,
// last-minute bit rate at 320), through the real program on the simulated camera, for both
// readers a channel can choose: the client's own RTP reader and FFmpeg's.
#include "services/streaming/tests/StreamTestKit.h"

#include "global/shm/CShmEncVideo_QX.h"
#include "testkit/SimCam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace StreamTest;

namespace
{
    int32_t HeadInt(const CShmEncVideo_QX &ring, size_t at)
    {
        const auto *p = reinterpret_cast<const int32_t *>(reinterpret_cast<const char *>(ring.m_F_p_GetData()) + at);
        return __atomic_load_n(p, __ATOMIC_ACQUIRE);
    }

    class StreamFigures : public ::testing::TestWithParam<int>
    {
    };
}

TEST_P(StreamFigures, WriterKeepsFrameRateAndBitRates)
{
    if (!SimCam::Available())
        QX_SKIP_MISSING() << "simulated camera or ffmpeg missing";
    const int reader = GetParam();
    Instance m;
    ASSERT_TRUE(m.Ok());
    QxTest::TempDir dir;
    // 4 s at 25 frames a second, a key frame a second; noise keeps the bit rate well above 0.
    const std::string clip = dir.Path("a.h264");
    ASSERT_TRUE(SimCam::Ffmpeg("-f lavfi -i testsrc2=size=640x360:rate=25 -t 4 -c:v libx264 -preset veryfast -bf 0 "
                               "-g 25 -b:v 800k -pix_fmt yuv420p -f h264 " + clip));
    const double clipKbps = double(std::filesystem::file_size(clip)) * 8 / 4.0 / 1000;
    SimCam::Process cam;
    const int port = QxTest::FreeTcpPort();
    ASSERT_TRUE(cam.Start({"--port", std::to_string(port), "--video", clip, "--codec", "h264", "--fps", "25"}));

    WriteSystemXml("<D000 DevType=\"2\" IP=\"127.0.0.1\" RtspPort=\"" + std::to_string(port) +
                   "\"><C000 Enable=\"1\" Protocol=\"1\" StreamReader=\"" + std::to_string(reader) +
                   "\" MainStreamURL=\"stream\" SecondStreamURL=\"stream\"/></D000>");
    ASSERT_NE(m.env.m_F_p_GetShmDevInfo(0, true), nullptr);
    m.InService(0, 0, 0, 1);
    ASSERT_GT(m.StartLog(), -1);
    QxTest::OutsideProgram prog;
    QxTest::OutsideProgram::Options opt;
    opt.stderrFile = dir.Path("streaming.err");
    opt.env = {"QX_DEBUG=1"};
    ASSERT_EQ(prog.Start(Built("Kiv_StreamingService"), {}, opt), 0) << prog.Failure();

    std::unique_ptr<CShmEncVideo_QX> ring;
    ASSERT_TRUE(QxTest::Await([&] {
        ring.reset(m.env.m_F_p_NewShmEncVideo(0, 0, 0, false));
        return ring && ring->m_F_p_GetData() && ring->m_F_p_GetData()->nStatus.Load() == 2;
    }, 30000));
    // A few seconds of frames: the figures settle on the clip's.
    int32_t fps = 0, kbps = 0, minute = 0;
    const bool settled = QxTest::Await([&] {
        fps = HeadInt(*ring, 308);
        kbps = HeadInt(*ring, 312);
        minute = HeadInt(*ring, 320);
        return std::abs(fps - 25) <= 1 && std::abs(kbps - clipKbps) <= clipKbps * 0.1 &&
               std::abs(minute - clipKbps) <= clipKbps * 0.1;
    }, 30000);
    EXPECT_TRUE(settled) << "fps " << fps << " kbit/s " << kbps << " last minute " << minute << ", clip " << clipKbps;
    ring.reset();
    EXPECT_EQ(prog.Stop(3000), 0);
}

INSTANTIATE_TEST_SUITE_P(Readers, StreamFigures, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &i) { return i.param == 0 ? "RtpReader" : "FfmpegReader"; });
