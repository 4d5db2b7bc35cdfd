// CPU cost of the RTSP service playing back one recording (60 s of 4 Mbit/s 1280x720 H.264,
// 1 s GOPs, written in the record format) to N simultaneous "ffmpeg -c copy" clients at
// SCALE=1 over RTP/TCP, beside the simulated camera (simcam) serving the same clip to N such
// clients. Timed: the serving process's CPU time per wall second, per stream, over several
// windows (min and median).
//
//   bench_rtspreplay [seconds per window=2] [windows=5] [clients=8]

#include "bench/RtspBench.h"
#include "record/tests/GopTableFixture.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "services/decoder/tests/DecFeed.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>

using namespace RtspBench;

int main(int argc, char **argv)
{
    const int window = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    const int windows = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int count = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 64) : 8;

    char tmpl[] = "/tmp/qx-benchrtspreplay-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;
    const std::string prefix = "qxbenchrr" + std::to_string(getpid()) + "_";
    setenv("QX_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    setenv("QX_APPDATA", (dir + "/appdata").c_str(), 1);
    setenv("QX_SHM_PREFIX", prefix.c_str(), 1);
    setenv("QX_PROGRAM_DIR", dir.c_str(), 1);
    QxInstance::Reset();
    QxInstance::MakeDirs(dir + "/run", 0700);
    std::filesystem::create_directories(QxInstance::ConfigDir());
    g_sOutDir = dir + "/out";
    std::filesystem::create_directories(g_sOutDir);

    int rc = 1;
    const std::string clipFile = dir + "/1280x720.h264"; // the size leads the name (DecFeed::Load)
    if (std::system(("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=25 -t 4 -c:v libx264 "
                     "-preset ultrafast -bf 0 -g 25 -b:v 4M -minrate 4M -maxrate 4M -bufsize 2M -pix_fmt yuv420p -f h264 " +
                     clipFile).c_str()) != 0)
    {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }
    const DecFeed::Clip clip = DecFeed::Load(clipFile, "H264");
    {
        CEnvObj env;
        env.m_F_p_GetShmSystem(true);
        CShmDev_QX *blk = env.m_F_p_GetShmDevInfo(1, true);
        CShmEncVideo_QX *ring = env.m_F_p_NewShmEncVideo(1, 0, 0, true);
        if (!blk || !blk->m_F_p_GetData() || !ring || !ring->m_F_p_GetData() || clip.units.empty())
        {
            std::fprintf(stderr, "cannot make the ring\n");
            return 1;
        }
        blk->m_F_p_GetData()->nEnabledCh = 0;
        std::strncpy(ring->m_F_p_GetData()->szSprop, Sprop(clip).c_str(), 255);
        DecFeed::Start(*ring, "H264");
        // The camera's side: one frame every 40 ms into the ring.
        std::atomic<bool> feeding{true};
        std::thread feeder([&] {
            const auto t0 = Clock::now();
            const uint64_t ms0 = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::system_clock::now().time_since_epoch()).count());
            for (uint64_t n = 0; feeding.load(); ++n)
            {
                DecFeed::Add(*ring, clip, size_t(n % clip.units.size()), ms0 + n * 40);
                std::this_thread::sleep_until(t0 + std::chrono::milliseconds(40 * (n + 1)));
            }
        });

        // The recording: an hour ago, 60 GOPs of 25 frames from the clip.
        const int64_t t0 = (int64_t(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch()).count()) - 3600) / 60 * 60;
        const std::string root = dir + "/rec";
        {
            GopFix::Recording r(QString::fromStdString(root), GopFix::Gops(uint64_t(t0) * 1000, 60, 1000, 25));
            r.ch = 1;
            r.payloadOf = [&](size_t g, int f) {
                const ClipKit::Unit &u = clip.units[(g * 25 + size_t(f)) % clip.units.size()];
                return std::vector<BYTE>(clip.data.begin() + long(u.offset), clip.data.begin() + long(u.offset + u.length));
            };
            GopFix::Write(r);
        }
        const int port = FreePort();
        std::ofstream(QxInstance::ConfigDir() + "/system.xml")
            << "<root><ServerSetup RtspPort=\"" << port << "\" HttpPort=\"none\"/><User UserCount=\"1\"><User000 UID=\"admin\" "
               "PWD=\"\"/></User><RecordPath Count=\"1\" Path0=\"" << root << "\"/></root>";
        const pid_t svc = BenchProc::Spawn({BenchProc::BinDir() + "/Kiv_RtspService"}, nullptr, !std::getenv("QX_BENCH_DEBUG"));
        for (int i = 0; i < 200 && !Accepts(port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<double> ours, theirs;
        if (std::getenv("QX_BENCH_DEBUG"))
            std::system(("timeout 20 ffprobe -v info -rtsp_transport tcp rtsp://admin:@127.0.0.1:" + std::to_string(port) +
                         "/CH001 2>&1 | tail -5").c_str());
        std::vector<pid_t> clients = Clients("rtsp://admin:@127.0.0.1:" + std::to_string(port) + "/CH001?REPLAY=1&START=" +
                                                 std::to_string(t0) + "&END=" + std::to_string(t0 + 60) + "&SCALE=1",
                                             count);
        double oursMbps = 0, theirsMbps = 0;
        if (!clients.empty() && BenchProc::Alive(svc))
            ours = Measure(svc, clients, windows, window, &oursMbps);
        else
            std::fprintf(stderr, "the clients of the service did not keep running\n");
        for (pid_t p : clients)
            BenchProc::Stop(p);
        BenchProc::Stop(svc);
        feeding = false;
        feeder.join();
        ring->m_S_DeleteSelf(&ring);

        // The baseline: the simulated camera serving the same clip.
        int out = -1;
        const pid_t cam = BenchProc::Spawn({BenchProc::BinDir() + "/simcam", "--port", std::to_string(FreePort()), "--video",
                                            clipFile, "--codec", "h264"},
                                           &out, false);
        const int camPort = cam > 0 ? BenchProc::AwaitReady(out) : 0;
        if (camPort > 0)
        {
            clients = Clients("rtsp://127.0.0.1:" + std::to_string(camPort) + "/stream", count);
            if (!clients.empty())
                theirs = Measure(cam, clients, windows, window, &theirsMbps);
            for (pid_t p : clients)
                BenchProc::Stop(p);
        }
        else
            std::fprintf(stderr, "the simulated camera did not come up\n");
        BenchProc::Stop(cam);

        std::printf("%d SCALE=1 playbacks of a 4 Mbit/s H.264 1280x720 25 fps recording to ffmpeg -c copy clients over "
                    "RTP/TCP, %d windows of %d s\n",
                    count, windows, window);
        std::printf("received per client: %.2f Mbit/s from the service, %.2f Mbit/s from simcam\n", oursMbps, theirsMbps);
        // Both sides must really deliver the stream for the figures to count.
        if (!ours.empty() && !theirs.empty() && oursMbps > 2 && theirsMbps > 2)
        {
            BenchReport::Compare("bench_rtspreplay.cpu_per_stream", "Kiv_RtspService (playback)", ours, "simcam (same clip)",
                                 theirs, "%core/stream");
            rc = 0;
        }
    }
    std::error_code ec;
    for (auto &e : std::filesystem::directory_iterator("/dev/shm", ec))
        if (e.path().filename().string().rfind(prefix, 0) == 0)
            shm_unlink(("/" + e.path().filename().string()).c_str());
    std::filesystem::remove_all(dir, ec);
    return rc;
}
