// The Disconnect alarm over the real chain: the system manager, the streaming and event
// services and a simulated camera that goes away and comes back.
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "platform/QxInstance.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace
{
    constexpr int kDisconnectWaitMs = 90000;
    using QxTest::ReadFile;
}

// Each time the camera goes away the alarm byte is raised; each time it comes back and its
// ring streams again, the byte clears within a few of the item's passes.
TEST(DisconnectAlarm, ClearsWhenTheCamerasStreamReturns)
{
    QX_REQUIRE_TOOLS("ffmpeg");
    const fs::path bin = fs::path(QxTest::SelfExe()).parent_path();
    for (const char *p : {"simcam", "Kiv_ManageSystemService", "Kiv_StreamingService", "Kiv_EventService"})
        if (!fs::exists(bin / p))
            QX_SKIP_MISSING() << p << " missing";
    QxTest::TempInstance inst;
    QxTest::TempDir prog, work;
    ASSERT_EQ(QxTest::UseProgramsFrom(prog.Path(), {"Kiv_ManageSystemService", "Kiv_StreamingService", "Kiv_EventService"}),
              "");
    ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -t 4 -c:v libx264 -preset veryfast "
                               "-bf 0 -g 25 -pix_fmt yuv420p -f h264 " + work.Path("clip.h264")));
    const int port = QxTest::FreeTcpPort();
    QxTest::OutsideProgram cam, manage;
    QxTest::OutsideProgram::Options camOpt;
    camOpt.awaitReady = true;
    ASSERT_EQ(cam.Start((bin / "simcam").string(),
                        {"--port", std::to_string(port), "--video", work.Path("clip.h264"), "--codec", "h264"}, camOpt),
              port);
    const std::string config = QxInstance::ConfigDir() + "/";
    std::ofstream(config + "system.xml")
        << "<root><System AutoLogin=\"0\"/><ServerSetup ServerAutoRun=\"0\"/><Device><D000 DevType=\"2\" "
           "IP=\"127.0.0.1\" RtspPort=\"" << port
        << "\"><C000 Enable=\"1\" MainStreamURL=\"stream\" SecondStreamURL=\"stream\"/></D000></Device></root>";
    std::ofstream(config + "event.xml")
        << "<?xml version=\"1.0\"?><root><D000><C000 SetCount=\"1\"><Set000 Type=\"6\" SchCount=\"1\">"
           "<Sch000 Weekday=\"1111111\" StartTm=\"0\" EndTm=\"1439\" ActionSec=\"0\" Alarm=\"1\" ActionCount=\"0\"/></Set000></C000></D000></root>";
    QxTest::OutsideProgram::Options opt;
    opt.env = {"QX_DEBUG=1"};
    opt.stderrFile = work.Path("manage.err");
    ASSERT_EQ(manage.Start(prog.Path("Kiv_ManageSystemService"), {}, opt), 0);
    struct Stopper
    {
        QxTest::OutsideProgram &m;
        ~Stopper()
        {
            if (m.Running())
            {
                kill(m.Pid(), SIGINT);
                m.Wait(60000);
            }
        }
    } stopper{manage};

    CEnvObj env;
    std::unique_ptr<CShmEncVideo_QX> ring;
    auto streaming = [&] {
        if (!ring || !ring->m_F_p_GetData())
            ring.reset(env.m_F_p_NewShmEncVideo(0, 0, 0, false));
        return ring && ring->m_F_p_GetData() && ring->m_F_p_GetData()->nStatus.Load() == 2;
    };
    ASSERT_TRUE(QxTest::Await(streaming, kDisconnectWaitMs)) << ReadFile(work.Path("manage.err"));
    CShmDev_QX *dev = env.m_F_p_GetShmDevInfo(0, false);
    ASSERT_NE(dev, nullptr);
    const BYTE *state = dev->m_F_p_GetData()->m_F_p_GetChInfo(0)->byAlarmState;
    ASSERT_TRUE(QxTest::Await([&] { return state[6] == 0; }, kDisconnectWaitMs));

    for (int round = 0; round < 2; ++round)
    {
        cam.Stop();
        ASSERT_TRUE(QxTest::Await([&] { return state[6] == 1; }, kDisconnectWaitMs)) << round << ReadFile(work.Path("manage.err"));
        ASSERT_EQ(cam.Restart(), port) << cam.Failure();
        ASSERT_TRUE(QxTest::Await(streaming, kDisconnectWaitMs)) << round << ReadFile(work.Path("manage.err"));
        const auto t0 = std::chrono::steady_clock::now();
        // ActionSec 0 holds an alarm until its cause ends: here, the stream's return.
        ASSERT_TRUE(QxTest::Await([&] { return state[6] == 0; }, kDisconnectWaitMs))
            << "round " << round << ": streaming again, the alarm byte still set\n" << ReadFile(work.Path("manage.err"));
        std::printf("[ info ] round %d: alarm byte cleared %lld ms after the stream was seen again\n", round,
                    (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
    }
    unsetenv("QX_PROGRAM_DIR");
}
