// CPU of 16 simulated-camera streams ingested through an RTSP-address driver's start pass
// (the streaming service's way: one pass over every stream each 100 ms), beside the same 16
// streams received by GStreamer ("gst-launch-1.0 rtspsrc ! fakesink"). Timed: process CPU
// time per wall second, per stream, over several windows (min and median over the windows).
//
//   bench_camdriver_ingest [seconds per window=2] [windows=5] [streams=16]

#include "bench/BenchInstance.h"
#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "camdrivers/CDevice.h"

#include "base/xml/CXmlObj.h"
#include "platform/QxInstance.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using BenchProc::AwaitReady;
using BenchProc::BinDir;
using BenchProc::FreePort;
using BenchProc::Spawn;

namespace
{
    using Clock = std::chrono::steady_clock;

    // Wall-clock milliseconds since the epoch, handed to the driver with each stream start; the
    // windows themselves are timed with the steady clock.
    uint64_t NowMs()
    {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count());
    }

    // Both sides return this. An early return leaves perStream empty and allUp false, which main
    // turns into exit code 1.
    struct Figures
    {
        std::vector<double> perStream; // % of one core per stream, one value per window
        bool allUp = false;
    };

    // The driver: device 0 with one stream per channel (sub streams, the smaller rings).
    Figures RunDriver(int port, int streams, int window, int windows)
    {
        // The configuration exists only in memory. Its DevType of 2 is the same type that
        // CreateNew is asked for below.
        CXmlObj doc;
        doc.m_F_b_LoadXML(QStringLiteral("<root/>"));
        const QString dev = QStringLiteral("/root/Device/D000");
        doc.m_F_b_SetValue(dev, QStringLiteral("DevType"), 2);
        doc.m_F_b_SetValue(dev, QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
        doc.m_F_b_SetValue(dev, QStringLiteral("RtspPort"), port);
        // The channels C000, C001 and so on all name the same path, so one simulated camera serves
        // every stream, as it does for GStreamer.
        for (int ch = 0; ch < streams; ++ch)
            doc.m_F_b_SetValue(dev + QString::asprintf("/C%03d", ch), QStringLiteral("SecondStreamURL"),
                               QStringLiteral("stream"));
        // doc and slice are given to the driver by address and stay in scope until it is deleted
        // at the end.
        BYTE slice[CDevice::vs_nSliceSize] = {};
        CDevice *drv = CDevice::s_F_p_CreateNew(2);
        Figures f;
        if (!drv || drv->m_F_n_Init(nsBase::stDef_DevInit{0, &doc, slice, nullptr, nullptr}) <= 0)
            return f;
        // One pass asks for stream 1 on every channel again and counts the channels whose status
        // is 2. It is true only when all of them are up in that same pass.
        auto pass = [&] {
            int up = 0;
            for (int ch = 0; ch < streams; ++ch)
            {
                drv->m_F_b_StreamStart(ch, nsBase::stDef_StreamStart{1, NowMs(), 0, 0}, 0);
                up += drv->m_F_n_GetConnectStatus(unsigned(ch), 1) == 2;
            }
            return up == streams;
        };
        // Tries for about 10 s, 100 passes with 100 ms between them, and stops early once a pass
        // finds every stream up.
        for (int i = 0; i < 100 && !pass(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Decided once, before the windows are measured.
        f.allUp = pass();
        for (int i = 0; i < 10; ++i) // settle for a second
        {
            pass();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (int w = 0; w < windows; ++w)
        {
            const double cpu0 = BenchProc::OwnCpuSeconds();
            const auto t0 = Clock::now();
            // The passes go on during the measurement because their cost is part of what is
            // measured.
            while (Clock::now() - t0 < std::chrono::seconds(window))
            {
                pass();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            // Divides by the time that really passed, as the last sleep can run beyond the window.
            // With 16 streams, 0.32 s of CPU time in 2 s is 100 x 0.32 / 2 / 16 = 1 % of a core
            // per stream.
            f.perStream.push_back(100.0 * (BenchProc::OwnCpuSeconds() - cpu0) / BenchReport::Seconds(t0) / streams);
        }
        // The driver is deleted before RunGstreamer begins, so the two sides do not load the
        // machine together.
        CDevice::s_S_DeleteSelf(&drv);
        return f;
    }

    // GStreamer: one process receiving every stream into a fake sink.
    Figures RunGstreamer(int port, int streams, int window, int windows)
    {
        // One command line holds a separate rtspsrc ! fakesink chain per stream, so a single
        // process receives them all. Asking for TCP keeps rtspsrc from trying UDP.
        std::vector<std::string> args = {"gst-launch-1.0", "-q"};
        const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/stream";
        for (int i = 0; i < streams; ++i)
            args.insert(args.end(), {"rtspsrc", "location=" + url, "protocols=tcp", "!", "fakesink"});
        Figures f;
        const pid_t gst = Spawn(args, nullptr, true, true);
        if (gst <= 0)
            return f;
        std::this_thread::sleep_for(std::chrono::seconds(3)); // set-up of every session
        // With WNOHANG, waitpid gives 0 while the child is running. If the process ends early, the
        // loop stops and fewer figures than windows remain.
        for (int w = 0; w < windows && waitpid(gst, nullptr, WNOHANG) == 0; ++w)
        {
            const double cpu0 = BenchProc::CpuSeconds(gst);
            const auto t0 = Clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(window));
            f.perStream.push_back(100.0 * (BenchProc::CpuSeconds(gst) - cpu0) / BenchReport::Seconds(t0) / streams);
        }
        // Here the flag means that every window was measured and the process was still running
        // afterwards; single streams are not looked at.
        f.allUp = int(f.perStream.size()) == windows && waitpid(gst, nullptr, WNOHANG) == 0;
        // gst-launch ends its pipeline on an interrupt, and the wait that follows collects the
        // process.
        kill(gst, SIGINT);
        waitpid(gst, nullptr, 0);
        return f;
    }
}

int main(int argc, char **argv)
{
    const int window = argc > 1 ? std::atoi(argv[1]) : 2;
    const int windows = argc > 2 ? std::atoi(argv[2]) : 5;
    const int streams = argc > 3 ? std::atoi(argv[3]) : 16;
    // Each stream takes a channel of its own, so the driver's channel count is the upper limit.
    // Text that is not a number becomes 0 in atoi and is refused as well.
    if (window <= 0 || windows <= 0 || streams <= 0 || streams > CDevice::vs_nChannels)
        return 2;
    const BenchInstance::Instance inst("camdriver-ingest", "qxbench", false);
    if (inst.dir.empty())
        return 1;
    const std::string &dir = inst.dir;

    const std::string clip = dir + "/big.h264";
    // 4 s at 25 pictures a second are 100 pictures, with a key picture every second and no
    // B-pictures. Equal minimum and maximum rates hold the stream near 4 Mbit/s. The line printed
    // with the results repeats these values, so change both together.
    const std::string make = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=25 -t 4 "
                             "-c:v libx264 -preset ultrafast -bf 0 -g 25 -b:v 4M -minrate 4M -maxrate 4M -bufsize 2M "
                             "-pix_fmt yuv420p -f h264 " + clip;
    // Stays 1 unless the last branch below runs; each branch is reached only if the step before it
    // succeeded.
    int rc = 1;
    int out = -1;
    // A value above 0 means that the camera was started, which the clean-up at the end tests.
    pid_t cam = -1;
    if (std::system(make.c_str()) != 0)
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
    else if ((cam = Spawn({BinDir() + "/simcam", "--port", std::to_string(FreePort()), "--video", clip, "--codec", "h264"}, &out, false)) <= 0)
        std::fprintf(stderr, "cannot start the simulated camera\n");
    else if (const int port = AwaitReady(out); port <= 0)
        std::fprintf(stderr, "the simulated camera did not come up\n");
    else
    {
        // The two sides run one after the other against the same camera process, whose CPU time is
        // in neither figure.
        const Figures drv = RunDriver(port, streams, window, windows);
        const Figures gst = RunGstreamer(port, streams, window, windows);
        std::printf("streams: %d x 4 Mbit/s H.264 1280x720 25 fps over RTP/TCP, %d windows of %d s\n", streams,
                    windows, window);
        std::printf("timed: CPU time per wall second, per stream, in %% of one core%s%s\n",
                    drv.allUp ? "" : " (driver: not all streams up)", gst.allUp ? "" : " (GStreamer ended early)");
        BenchReport::Compare("bench_camdriver_ingest.cpu_per_stream", "driver start pass", drv.perStream,
                             "gst-launch rtspsrc ! fakesink", gst.perStream, "%core/stream");
        rc = drv.allUp && gst.allUp ? 0 : 1;
    }
    // Also reached when the camera started but never reported a port, so the process is not left
    // running.
    if (cam > 0)
    {
        kill(cam, SIGTERM);
        waitpid(cam, nullptr, 0);
    }
    return rc;
}
