// The real program in a temporary instance: an RTSP-address device on the simulated camera
// streams into its ring, and the connection, the drop and the reconnection reach the real
// log service.
#include "services/streaming/tests/StreamTestKit.h"

#include "global/crypto/CWinAES_QX.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "testkit/RingFrames.h"
#include "testkit/SimCam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace StreamTest;

namespace
{
    const std::string kUser = "adm";
    // The '@', ':' and '/' in it are delimiters in a URL, so a stream address can carry this
    // password only percent-encoded. The checks at the end look for both forms.
    const std::string kPass = "s3c@r:/pw";

    // Equality of log lines compares type and text and ignores the time, so an expected line can
    // leave its time at 0.
    int Count(const std::vector<LogLine> &log, const LogLine &l)
    {
        return int(std::count(log.begin(), log.end(), l));
    }
}

TEST(StreamingProcess, SimulatedCameraStreamsDropsAndComesBack)
{
    if (!SimCam::Available())
        QX_SKIP_MISSING() << "simulated camera or ffmpeg missing";
    Instance m;
    ASSERT_TRUE(m.Ok());
    QxTest::TempDir dir;
    const std::string clip = dir.Path("a.h264");
    // 2 s at 25 frames a second make 50 frames, with a key frame at least every 10, so a whole GOP
    // lasts at most 0.4 s.
    ASSERT_TRUE(SimCam::Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v libx264 -bf 0 -g 10 "
                               "-pix_fmt yuv420p -f h264 " + clip));
    SimCam::Process cam;
    const int port = QxTest::FreeTcpPort();
    ASSERT_TRUE(cam.Start({"--port", std::to_string(port), "--video", clip, "--codec", "h264", "--auth", "digest",
                           "--user", kUser, "--pass", kPass}));

    // The configuration gets the password encrypted, while the camera above was given the plain
    // one for its digest check.
    const QString pwd = CWinAES_QX::s_F_sz_Encrypt(QString::fromStdString(kPass));
    ASSERT_FALSE(pwd.isEmpty());
    WriteSystemXml("<D000 DevType=\"2\" IP=\"127.0.0.1\" RtspPort=\"" + std::to_string(port) + "\" UID=\"" + kUser +
                   "\" PWD=\"" + pwd.toStdString() +
                   "\"><C000 Enable=\"1\" MainStreamURL=\"stream\" SecondStreamURL=\"stream\"/></D000>");
    ASSERT_NE(m.env.m_F_p_GetShmDevInfo(0, true), nullptr);
    // Set before the program starts, because a pass stops every stream whose in-service byte is
    // not 1.
    m.InService(0, 0, 0, 1);

    ASSERT_GT(m.StartLog(), -1);
    QxTest::OutsideProgram prog;
    QxTest::OutsideProgram::Options opt;
    opt.stderrFile = dir.Path("streaming.err");
    opt.env = {"QX_DEBUG=1"};
    ASSERT_EQ(prog.Start(Built("Kiv_StreamingService"), {}, opt), 0) << prog.Failure();

    // Within seconds the ring streams and holds whole GOPs.
    std::unique_ptr<CShmEncVideo_QX> ring;
    // An attempt can give no ring or one without data, so each try opens it afresh.
    ASSERT_TRUE(QxTest::Await([&] {
        ring.reset(m.env.m_F_p_NewShmEncVideo(0, 0, 0, false));
        return ring && ring->m_F_p_GetData() && ring->m_F_p_GetData()->nStatus.Load() == 2;
    }, 8000));
    const std::vector<RingFrames::Gop> gops = RingFrames::ReadGops(*ring, 2, 5000);
    ASSERT_EQ(gops.size(), 2u);
    // With no B-frames in the clip, each frame must give one picture; a damaged or missing one
    // makes the count fall short.
    for (const RingFrames::Gop &g : gops)
        EXPECT_EQ(RingFrames::DecodeGop("H264", g), int(g.size()));
    ring.reset();

    const LogLine up{15, 0, "Cam000 Stream0"}, down{16, 0, "Cam000 Stream0"};
    ASSERT_TRUE(QxTest::Await([&] { return Count(StreamLog(), up) == 1; }, 5000));

    // The camera goes away: one drop; it comes back: one more connection.
    cam.Kill();
    ASSERT_TRUE(QxTest::Await([&] { return Count(StreamLog(), down) == 1; }, 15000));
    ASSERT_TRUE(cam.Restart());
    ASSERT_TRUE(QxTest::Await([&] { return Count(StreamLog(), up) == 2; }, 20000));
    // The counts alone would accept the records in a wrong order; this compares the whole
    // sequence, oldest first.
    EXPECT_EQ(StreamLog(), (std::vector<LogLine>{up, down, up}));

    // A new system stamp: the stream is stopped and connected again, and logged again.
    m.info->qwStampSystem = m.info->qwStampSystem.Load() + 1;
    ASSERT_TRUE(QxTest::Await([&] { return Count(StreamLog(), up) == 3; }, 15000));
    // The rebuild clears the connected flags without logging, so connections rise from 2 to 3
    // while drops stay at 1.
    EXPECT_EQ(Count(StreamLog(), down), 1) << "the rebuild writes no drop";

    // The program has ended before its error output is read, so the text includes what it wrote
    // while stopping.
    EXPECT_EQ(prog.Stop(30000), 0);
    std::ifstream f(dir.Path("streaming.err"));
    const std::string text((std::istreambuf_iterator<char>(f)), {});
    // Shows that output was captured at all; on an empty file the two password checks below would
    // pass without proving anything.
    EXPECT_NE(text.find("Streaming PID="), std::string::npos) << text;
    EXPECT_EQ(text.find(kPass), std::string::npos) << text;
    EXPECT_EQ(text.find("s3c%40r"), std::string::npos) << text;
}
