// CPU cost of the streaming service keeping 16 simulated 4 Mbit/s H.264 cameras connected
// (RTSP-address driver, RTP over TCP, every frame into the device's video ring), beside 16
// "gst-launch-1.0 rtspsrc ! fakesink" pipelines receiving the same cameras. Timed: the CPU
// time (user + system) of the receiving processes per second of wall time, per stream, over
// several windows (min and median over the windows). The service's rings are read while it
// runs so the figure is known to be real work.
//
// Runs in an instance of its own (runtime folder, configuration folder, shared-memory prefix)
// and removes its blocks at the end.
//
//   bench_streaming [seconds per window=2] [windows=5] [cameras=16]

#include "bench/BenchInstance.h"
#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using BenchProc::AwaitReady;
using BenchProc::BinDir;
using BenchProc::FreePort;
using BenchProc::Spawn;
using BenchProc::Stop;

namespace
{
    using Clock = std::chrono::steady_clock;

    double CpuOf(const std::vector<pid_t> &pids)
    {
        // Sums over whole process sets, so one service process and sixteen pipelines are measured
        // by the same code.
        double s = 0;
        for (pid_t p : pids)
            s += BenchProc::CpuSeconds(p);
        return s;
    }

    // Measures windows of the processes' CPU per wall second per stream, in % of one core.
    std::vector<double> Measure(const std::vector<pid_t> &pids, int windows, int window, int streams)
    {
        std::vector<double> out;
        for (int w = 0; w < windows; ++w)
        {
            const double cpu0 = CpuOf(pids);
            const auto t0 = Clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(window));
            // Divides by the wall time that really passed, as the sleep may overrun. With 16
            // streams, 0.8 s of CPU in a 2 s window gives 100 * 0.8 / 2 / 16 = 2.5 % of a core per
            // stream.
            out.push_back(100.0 * (CpuOf(pids) - cpu0) / BenchReport::Seconds(t0) / streams);
        }
        return out;
    }
}

int main(int argc, char **argv)
{
    // atoi gives 0 for text that is no number, so such an argument ends up as 1, not as the
    // default.
    const int window = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    const int windows = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int count = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 64) : 16;

    // Declared outside the block below, so that env and the shared blocks it hands out are
    // released before the instance itself goes.
    const BenchInstance::Instance inst("benchstreaming", "qxbenchst", false);
    if (inst.dir.empty())
        return 1;
    const std::string &dir = inst.dir;

    // Stays 1 on each early way out; it becomes 0 when the service delivered enough frames and the
    // baseline ran.
    int rc = 1;
    {
        CEnvObj env;
        CShmSystem *sys = env.m_F_p_GetShmSystem(true);
        CShmDevChIndex *idx = env.m_F_p_GetShmDevChIndex(true);
        if (!sys || !idx || !idx->m_F_p_GetData())
        {
            std::fprintf(stderr, "cannot make the shared blocks\n");
            return 1;
        }
        const std::string clip = dir + "/big.h264";
        const std::string make = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=25 -t 4 "
                                 "-c:v libx264 -preset ultrafast -bf 0 -g 25 -b:v 4M -minrate 4M -maxrate 4M -bufsize 2M "
                                 "-pix_fmt yuv420p -f h264 " + clip;
        std::vector<pid_t> cams;
        std::vector<int> ports;
        // std::system waits for ffmpeg to end, so the clip is complete before a camera opens it.
        bool camsUp = std::system(make.c_str()) == 0;
        if (!camsUp)
            std::fprintf(stderr, "ffmpeg could not make the clip\n");
        // Stops at the first camera that fails. When the loop completes, ports has one entry per
        // camera, and its index is the device number used in the configuration and for the rings.
        for (int i = 0; camsUp && i < count; ++i)
        {
            int out = -1;
            const pid_t cam = Spawn({BinDir() + "/simcam", "--port", std::to_string(FreePort()), "--video", clip,
                                     "--codec", "h264"}, &out, false);
            const int port = cam > 0 ? AwaitReady(out) : 0;
            // Kept even when no port came back, so that a camera that started but did not report
            // ready is still stopped at the end.
            if (cam > 0)
                cams.push_back(cam);
            ports.push_back(port);
            camsUp = port > 0;
        }
        if (!camsUp)
            std::fprintf(stderr, "the simulated cameras did not come up\n");
        else
        {
            std::string xml = "<?xml version=\"1.0\"?><root><Device>";
            for (int d = 0; d < count; ++d)
            {
                char name[16];
                // Device 0 is D000 and device 15 is D015; the same number d indexes ports, req and
                // rings.
                std::snprintf(name, sizeof name, "D%03d", d);
                xml += std::string("<") + name + " DevType=\"2\" IP=\"127.0.0.1\" RtspPort=\"" + std::to_string(ports[size_t(d)]) +
                       "\"><C000 Enable=\"1\" MainStreamURL=\"stream\" Protocol=\"1\"/></" + name + ">";
                env.m_F_p_GetShmDevInfo(d, true);
                // Set before the service starts, for the same indices (d, 0, 0) with which the
                // video ring is opened below.
                idx->m_F_p_GetData()->req[d][0][0].byInService = 1;
            }
            xml += "</Device></root>";
            // The temporary stream is flushed and closed at the end of this statement, so the file
            // is whole before the service is started.
            std::ofstream(QxInstance::ConfigDir() + "/system.xml") << xml;

            // Ours: the streaming service.
            const pid_t svc = Spawn({BinDir() + "/Kiv_StreamingService"}, nullptr, true);
            std::vector<std::unique_ptr<CShmEncVideo_QX>> rings(static_cast<size_t>(count));
            // Polled until it returns true. Each call tries again to open the rings that have no
            // data yet and keeps those already open; it goes through all devices even after one
            // has failed, so the rings come up side by side.
            auto allStreaming = [&] {
                bool all = true;
                for (int d = 0; d < count; ++d)
                {
                    auto &r = rings[size_t(d)];
                    if (!r || !r->m_F_p_GetData())
                    {
                        r.reset(env.m_F_p_NewShmEncVideo(d, 0, 0, false));
                        // Read in order, as the recording service does: every frame is counted.
                        if (r)
                            r->m_S_SetLag(CShmEncVideo::emLag_InOrder);
                    }
                    all = all && r && r->m_F_p_GetData() && r->m_F_p_GetData()->nStatus.Load() == 2;
                }
                return all;
            };
            // At most 300 polls with 50 ms between them, so about 15 s plus the time of the polls
            // themselves.
            for (int i = 0; i < 300 && !allStreaming(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Asked once more because the loop above also ends when its polls run out.
            const bool up = svc > 0 && allStreaming();
            std::vector<double> ours;
            // A plain integer is enough: the counter thread alone changes it, and it is read after
            // join().
            uint64_t frames = 0;
            if (up)
            {
                // Every new frame of every ring is taken (pointer only) and counted.
                std::atomic<bool> counting{true};
                std::thread counter([&] {
                    while (counting.load())
                    {
                        for (auto &r : rings)
                        {
                            CShmEncVideo::stDef_FrameInfo info;
                            int got;
                            // 1 is a new frame and is counted; 2 keeps the loop reading without
                            // counting; any other result ends this ring's turn until the next
                            // pass, 100 ms later.
                            while ((got = r->m_F_n_GetFrameNext(info, false)) == 1 || got == 2)
                                frames += got == 1;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    }
                });
                // Lets the counter catch up with what the rings already hold before the first
                // window. This second is the + 1 in the rate printed below.
                std::this_thread::sleep_for(std::chrono::seconds(1));
                ours = Measure({svc}, windows, window, count);
                // The thread must be joined before rings is cleared, since it reads through those
                // pointers.
                counting = false;
                counter.join();
            }
            else
                std::fprintf(stderr, "not every stream of the service came up\n");
            rings.clear();
            Stop(svc);
            // Demands more than 20 frames per stream and second of the cameras' 25. With 16
            // cameras and 5 windows of 2 s, that is more than 16 * 10 * 20 = 3200 frames.
            const bool real = up && frames > uint64_t(count) * uint64_t(windows * window) * 20;
            std::printf("cameras: %d x 4 Mbit/s H.264 1280x720 25 fps over RTP/TCP, %d windows of %d s\n", count,
                        windows, window);
            std::printf("streaming service: %llu frames into the rings while measured (%.1f per stream and second)\n",
                        (unsigned long long)frames, up ? double(frames) / count / (windows * window + 1) : 0.0);

            // The baseline: one GStreamer pipeline per camera.
            std::vector<pid_t> gst;
            // Started after the service has been stopped, so the two sides do not compete for the
            // processor or for the cameras.
            for (int d = 0; d < count; ++d)
                gst.push_back(Spawn({"gst-launch-1.0", "-q", "rtspsrc",
                                     "location=rtsp://127.0.0.1:" + std::to_string(ports[size_t(d)]) + "/stream",
                                     "protocols=tcp", "!", "fakesink", "sync=false"},
                                    nullptr, true));
            std::this_thread::sleep_for(std::chrono::seconds(4));
            // waitpid with WNOHANG returns 0 for a child that is still running. A pipeline that
            // has ended would add no CPU time and make the baseline look too cheap, so one such
            // case drops the baseline altogether.
            bool gstUp = true;
            for (pid_t p : gst)
                gstUp = gstUp && p > 0 && waitpid(p, nullptr, WNOHANG) == 0;
            std::vector<double> theirs;
            if (gstUp)
                theirs = Measure(gst, windows, window, count);
            else
                std::printf("a gst-launch-1.0 pipeline ended early; no baseline\n");
            for (pid_t p : gst)
                Stop(p);

            std::printf("timed: CPU time per wall second, per stream, in %% of one core\n");
            if (up && gstUp)
                BenchReport::Compare("bench_streaming.cpu_per_stream", "Kiv_StreamingService (RTSP-address driver)",
                                     ours, "gst-launch-1.0 rtspsrc ! fakesink (one per camera)", theirs,
                                     "%core/stream");
            if (!real)
                std::printf("the service delivered too few frames: the figure is not valid\n");
            // A missing baseline fails the run just as too few frames do.
            rc = real && gstUp ? 0 : 1;
        }
        for (pid_t c : cams)
            Stop(c);
    }

    return rc;
}
