#pragma once

// A temporary recorder for the live control's tests: the simulated camera as devices 0
// and 5, the system manager starting the log, streaming and RTSP services, "admin" (no
// password) and "viewer" (no password, preview of device 0 only).
#include "platform/QxInstance.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace NvrRecorderKit
{
    namespace fs = std::filesystem;

    inline std::vector<std::string> Programs()
    {
        return {"Kiv_ManageSystemService", "Kiv_DatabaseService", "Kiv_StreamingService", "Kiv_RtspService"};
    }

    // Empty when everything the recorder needs was built; else what is missing.
    inline std::string Missing()
    {
        const fs::path bin = fs::path(QxTest::SelfExe()).parent_path();
        std::vector<std::string> need = Programs();
        need.push_back("simcam");
        for (const std::string &p : need)
            if (!fs::exists(bin / p))
                return p;
        return QxTest::MissingPrograms({"ffmpeg", "ffprobe"});
    }

    struct Recorder
    {
        QxTest::TempInstance inst;
        QxTest::TempDir prog, work;
        QxTest::OutsideProgram cam, manage;
        int rtspPort = 0, httpPort = 0, camPort = 0;
        // More arguments of the camera, more attributes of each device and of its C000.
        std::vector<std::string> camArgs;
        std::string devAttrs, chAttrs;

        ~Recorder() { Stop(); }

        void Stop()
        {
            if (manage.Running())
            {
                kill(manage.Pid(), SIGINT);
                manage.Wait(60000);
            }
            unsetenv("QX_PROGRAM_DIR");
            QxInstance::Reset();
        }

        // devices: the "Device" element's children; extra: more elements under the root.
        static std::string Devices(int vl_nCamPort, const std::vector<int> &vl_devs, const std::string &vl_sDev = "",
                                   const std::string &vl_sCh = "")
        {
            std::string out = "<Device>";
            for (int d : vl_devs)
            {
                char tag[8];
                std::snprintf(tag, sizeof tag, "D%03d", d);
                out += std::string("<") + tag + " DevType=\"2\" IP=\"127.0.0.1\" RtspPort=\"" + std::to_string(vl_nCamPort) + "\"" +
                       vl_sDev + "><C000 Enable=\"1\" Name=\"Cam " + std::to_string(d) +
                       "\" MainStreamURL=\"stream\" SecondStreamURL=\"stream\"" + vl_sCh + "/></" + tag + ">";
            }
            return out + "</Device>";
        }

        // Starts the camera (a moving test picture) and the recorder; false with a reason.
        void Start(const std::vector<int> &vl_devs = {0, 5}, const std::string &vl_sSize = "320x240")
        {
            const fs::path bin = fs::path(QxTest::SelfExe()).parent_path();
            ASSERT_EQ(QxTest::UseProgramsFrom(prog.Path(""), Programs()), "");
            ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i testsrc2=size=" + vl_sSize +
                                       ":rate=25 -t 4 -c:v libx264 -preset veryfast -bf 0 -g 25 -pix_fmt yuv420p -f h264 " +
                                       work.Path("clip.h264")));
            camPort = QxTest::FreeTcpPort();
            QxTest::OutsideProgram::Options camOpt;
            camOpt.awaitReady = true;
            std::vector<std::string> args{"--port", std::to_string(camPort), "--video", work.Path("clip.h264"), "--codec", "h264"};
            args.insert(args.end(), camArgs.begin(), camArgs.end());
            ASSERT_EQ(cam.Start((bin / "simcam").string(), args, camOpt),
                      camPort)
                << cam.Failure();
            rtspPort = QxTest::FreeTcpPort();
            httpPort = QxTest::FreeTcpPort();
            std::ofstream(QxInstance::ConfigDir() + "/system.xml")
                << "<root><ServerSetup ServerAutoRun=\"1\" RtspPort=\"" << rtspPort << "\" HttpPort=\"" << httpPort
                << "\"/><User UserCount=\"2\"><User000 UID=\"admin\" PWD=\"\"/>"
                << "<User001 UID=\"viewer\" PWD=\"\" Preview=\"1000000000\"/></User>" << Devices(camPort, vl_devs, devAttrs, chAttrs)
                << "</root>";
            QxTest::OutsideProgram::Options opt;
            opt.env = {"QX_DEBUG=1", "QT_QPA_PLATFORM=offscreen"};
            opt.stderrFile = work.Path("manage.err");
            ASSERT_EQ(manage.Start(prog.Path("Kiv_ManageSystemService"), {}, opt), 0) << manage.Failure();
            ASSERT_TRUE(QxTest::Await([&] { return QxTest::ListeningOn(rtspPort); }, 60000))
                << QxTest::ReadFile(work.Path("manage.err"));
            // The connections do not retry: the tests begin once every camera is served.
            for (int d : vl_devs)
                ASSERT_TRUE(QxTest::Await([&] { return Served(d); }, 90000)) << "device " << d << "\n" << Log();
        }

        // ffprobe reads the device's live stream from the recorder as admin.
        bool Served(int vl_nDev) const
        {
            char path[16];
            std::snprintf(path, sizeof path, "CH%03d", vl_nDev);
            const std::string out = QxTest::ShellOutput(
                "ffprobe -v error -timeout 5000000 -rtsp_transport tcp -select_streams v:0 -show_entries stream=width "
                "-of csv=p=0 rtsp://admin:@127.0.0.1:" + std::to_string(rtspPort) + "/" + path + " 2>/dev/null");
            return std::atoi(out.c_str()) > 0;
        }

        std::string Log() const { return QxTest::ReadFile(work.Path("manage.err")); }
    };
}
