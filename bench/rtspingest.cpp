// CPU cost of ingesting 16 simultaneous 4 Mbit/s H.264 streams from the simulated camera
// into the video rings (RTP over TCP). Prints the process CPU per second of ingest and
// the share of one core per stream.
//
//   bench_rtspingest [seconds=10] [streams=16]

#include "outside/Kvl_RtspClient/CRtspClient.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmEncVideo_QX.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{
    double CpuSeconds()
    {
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    }

    std::string BinDir()
    {
        char buf[4096] = {};
        ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
        std::string self(buf, n > 0 ? size_t(n) : 0);
        return self.substr(0, self.rfind('/'));
    }
}

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int streams = argc > 2 ? std::atoi(argv[2]) : 16;
    char tmpl[] = "/tmp/qx-rtspingest-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;
    setenv("QX_RUNTIME_DIR", dir.c_str(), 1);
    setenv("QX_APPDATA", dir.c_str(), 1);
    setenv("QX_SHM_PREFIX", ("qxbench" + std::to_string(getpid()) + "_").c_str(), 1);

    const std::string clip = dir + "/big.h264";
    const std::string make = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=25 -t 4 "
                             "-c:v libx264 -preset ultrafast -bf 0 -g 25 -b:v 4M -minrate 4M -maxrate 4M -bufsize 2M "
                             "-pix_fmt yuv420p -f h264 " + clip;
    if (std::system(make.c_str()) != 0)
    {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }

    const int port = 20000 + getpid() % 20000;
    std::string sim = BinDir() + "/simcam", sport = std::to_string(port);
    std::vector<std::string> args = {sim, "--port", sport, "--video", clip, "--codec", "h264"};
    std::vector<char *> av;
    for (auto &a : args)
        av.push_back(a.data());
    av.push_back(nullptr);
    pid_t cam = -1;
    if (posix_spawn(&cam, av[0], nullptr, nullptr, av.data(), environ) != 0)
    {
        std::fprintf(stderr, "cannot start %s\n", sim.c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the camera comes up

    struct Conn
    {
        CShmEncVideo_QX *video;
        CShmEncAudio_QX *audio;
        std::unique_ptr<CRtspClient> client;
    };
    std::vector<Conn> conns;
    for (int i = 0; i < streams; ++i)
    {
        Conn s{new CShmEncVideo_QX(0, i, 1, true), new CShmEncAudio_QX(0, i, 1, true), std::make_unique<CRtspClient>()};
        CRtspClient::stDef_RtspConnectInfo info;
        info.sUrl = QString::fromStdString("rtsp://:@127.0.0.1:" + sport + "/stream");
        info.nProtocol = 1;
        info.pShmVideo = s.video;
        info.pShmAudio = s.audio;
        s.client->m_S_Connect(&info);
        conns.push_back(std::move(s));
    }
    auto allStreaming = [&] {
        for (auto &s : conns)
            if (s.client->m_F_n_GetConnectStatus() != CRtspClient::emVal_Streaming)
                return false;
        return true;
    };
    for (int i = 0; i < 200 && !allStreaming(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!allStreaming())
        std::fprintf(stderr, "not every stream came up\n");

    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = CpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    std::printf("streams: %d x 4 Mbit/s H.264 1280x720 25 fps over RTP/TCP, %.1f s\n", streams, wall);
    std::printf("CPU per second of ingest: %.1f ms (%.1f %% of one core)\n", 1000.0 * cpu / wall, 100.0 * cpu / wall);
    std::printf("CPU per stream: %.2f %% of one core\n", 100.0 * cpu / wall / streams);

    for (auto &s : conns)
    {
        s.client.reset();
        s.video->m_S_DeleteSelf(&s.video);
        s.audio->m_S_DeleteSelf(&s.audio);
    }
    kill(cam, SIGTERM);
    waitpid(cam, nullptr, 0);
    std::system(("rm -rf " + dir).c_str());
    return 0;
}
