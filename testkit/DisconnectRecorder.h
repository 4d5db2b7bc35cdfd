#pragma once

// A recorder for the Disconnect alarm: a simulated camera as device 0 playing an ffmpeg-made
// H.264 clip, a Disconnect rule for its channel, and the system manager starting the
// streaming and event services. In a test:
//     QxTest::DisconnectRecorder rec;
//     if (!rec.Start(opt))
//         return;
// or Configure, files of the test's own, then StartManager. The system manager is stopped
// with SIGINT when the recorder ends.

#include "platform/QxInstance.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace QxTest
{
    class DisconnectRecorder
    {
    public:
        struct Options
        {
            std::string devAttrs, chAttrs;         // more attributes of D000 and of its C000
            int actionSec = 0;                     // the rule's ActionSec
            std::vector<std::string> env = {"QX_DEBUG=1"}; // of the system manager
            std::string configDir;                 // with its slash; the instance's when empty
        };

        DisconnectRecorder() = default;
        ~DisconnectRecorder()
        {
            Stop();
            unsetenv("QX_PROGRAM_DIR");
        }
        DisconnectRecorder(const DisconnectRecorder &) = delete;
        DisconnectRecorder &operator=(const DisconnectRecorder &) = delete;

        // The camera and system.xml and event.xml. Skips the test without simcam or the
        // programs; false when the test is to end here (skipped or failed).
        bool Configure(const Options &o)
        {
            RunConfigure(o);
            return Going();
        }
        // The system manager (its errors in manage.err of work).
        bool StartManager(const Options &o)
        {
            RunManager(o);
            return Going();
        }
        bool Start(const Options &o) { return Configure(o) && StartManager(o); }

        // SIGINT to the system manager, which stops its programs.
        void Stop()
        {
            if (manage.Running())
            {
                kill(manage.Pid(), SIGINT);
                manage.Wait(60000);
            }
        }

        // What the system manager and its programs wrote to stderr.
        std::string Log() const { return ReadFile(work.Path("manage.err")); }

        TempDir prog, work; // the programs' copies; the clip and manage.err
        OutsideProgram cam, manage;
        int port = 0; // the camera's RTSP port

    private:
        static bool Going() { return !::testing::Test::HasFatalFailure() && !::testing::Test::IsSkipped(); }

        void RunConfigure(const Options &o)
        {
            namespace fs = std::filesystem;
            QX_REQUIRE_TOOLS("ffmpeg");
            const fs::path bin = fs::path(SelfExe()).parent_path();
            for (const char *p : {"simcam", "Kiv_ManageSystemService", "Kiv_StreamingService", "Kiv_EventService"})
                if (!fs::exists(bin / p))
                    QX_SKIP_MISSING() << p << " missing";
            ASSERT_EQ(UseProgramsFrom(prog.Path(), {"Kiv_ManageSystemService", "Kiv_StreamingService", "Kiv_EventService"}),
                      "");
            ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -t 4 -c:v libx264 -preset veryfast "
                               "-bf 0 -g 25 -pix_fmt yuv420p -f h264 " + work.Path("clip.h264")));
            port = FreeTcpPort();
            OutsideProgram::Options camOpt;
            camOpt.awaitReady = true;
            ASSERT_EQ(cam.Start((bin / "simcam").string(),
                                {"--port", std::to_string(port), "--video", work.Path("clip.h264"), "--codec", "h264"},
                                camOpt),
                      port);
            const std::string config = o.configDir.empty() ? QxInstance::ConfigDir() + "/" : o.configDir;
            std::ofstream(config + "system.xml")
                << "<root><System AutoLogin=\"0\"/><ServerSetup ServerAutoRun=\"0\"/><Device><D000 DevType=\"2\" "
                   "IP=\"127.0.0.1\" RtspPort=\"" << port << "\"" << o.devAttrs << "><C000 Enable=\"1\"" << o.chAttrs
                << " MainStreamURL=\"stream\" SecondStreamURL=\"stream\"/></D000></Device></root>";
            std::ofstream(config + "event.xml")
                << "<?xml version=\"1.0\"?><root><D000><C000 SetCount=\"1\"><Set000 Type=\"6\" SchCount=\"1\">"
                   "<Sch000 Weekday=\"1111111\" StartTm=\"0\" EndTm=\"1439\" ActionSec=\"" << o.actionSec
                << "\" Alarm=\"1\" ActionCount=\"0\"/></Set000></C000></D000></root>";
        }

        void RunManager(const Options &o)
        {
            OutsideProgram::Options opt;
            opt.env = o.env;
            opt.stderrFile = work.Path("manage.err");
            ASSERT_EQ(manage.Start(prog.Path("Kiv_ManageSystemService"), {}, opt), 0);
        }
    };
}
