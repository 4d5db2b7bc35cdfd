// simcam ends cleanly (exit status 0) on SIGINT and SIGTERM while clients stream from it.
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    // The number of pictures an ffmpeg client has taken, from its progress file.
    int FramesOf(const std::string &progress)
    {
        std::ifstream in(progress);
        std::string line;
        int frames = 0;
        while (std::getline(in, line))
            if (line.rfind("frame=", 0) == 0)
                frames = std::atoi(line.c_str() + 6);
        return frames;
    }
}

TEST(SimCam, EndsCleanlyOnIntAndTermWithClientsStreaming)
{
    QX_REQUIRE_TOOLS("ffmpeg");
    QxTest::TempDir dir;
    const std::string clip = dir.Path("a.h264"), audio = dir.Path("a.ul");
    ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25 -t 2 -c:v libx264 -bf 0 -g 25 -f h264 " + clip));
    ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=8000:duration=2 -ac 1 -f mulaw " + audio));
    for (const int sig : {SIGINT, SIGTERM})
        for (int round = 0; round < 4; ++round)
        {
            QxTest::OutsideProgram cam;
            QxTest::OutsideProgram::Options opt;
            opt.awaitReady = true;
            opt.stderrFile = dir.Path("simcam.err");
            const int port =
                cam.Start(QxTest::BesideTest("simcam"), {"--port", "0", "--video", clip, "--codec", "h264", "--audio", audio, "--fps", "500"}, opt);
            ASSERT_GT(port, 0) << cam.Failure();
            const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/stream";
            // Clients over TCP and UDP, each streaming when the signal comes.
            std::vector<std::unique_ptr<QxTest::OutsideProgram>> clients;
            std::vector<std::string> progress;
            for (const char *transport : {"tcp", "tcp", "udp"})
            {
                progress.push_back(dir.Path("progress" + std::to_string(progress.size())));
                std::remove(progress.back().c_str());
                clients.push_back(std::make_unique<QxTest::OutsideProgram>());
                QxTest::OutsideProgram::Options copt;
                copt.stderrFile = dir.Path("ffmpeg.err");
                ASSERT_GT(clients.back()->Start("ffmpeg", {"-nostdin", "-loglevel", "error", "-rtsp_transport", transport, "-i",
                                                           url, "-f", "null", "-progress", progress.back(), "-"},
                                                copt),
                          -1);
            }
            for (const std::string &p : progress)
                ASSERT_TRUE(QxTest::Await([&] { return FramesOf(p) >= 10; }, 60000)) << p;
            // As a terminal's Ctrl-C to the whole group: every second round the clients get
            // the signal at the same time and go while simcam ends.
            if (round % 2)
                for (auto &c : clients)
                    ::kill(c->Pid(), sig);
            ASSERT_EQ(::kill(cam.Pid(), sig), 0);
            EXPECT_EQ(cam.Wait(60000), 0) << "signal " << sig << ", round " << round;
            for (auto &c : clients)
                c->Stop(0);
        }
}
