// CPU cost of the RTSP service serving one live channel (a 4 Mbit/s 1280x720 H.264 ring fed
// at 25 fps) to N "ffmpeg -c copy" clients over RTP/TCP, beside the simulated camera
// (simcam) serving the same clip to N such clients. Timed: the serving process's CPU time
// per wall second, per client, over several windows (min and median); also shown as clients
// per core.
//
//   bench_rtspserve [seconds per window=2] [windows=5] [clients=8]

#include "bench/BenchInstance.h"
#include "bench/RtspBench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace RtspBench;

int main(int argc, char **argv)
{
    const int window = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    const int windows = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int count = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 64) : 8;

    const BenchInstance::Instance inst("benchrtspserve", "qxbenchrs", true);
    if (inst.dir.empty())
        return 1;
    const std::string &dir = inst.dir;
    g_sOutDir = dir + "/out";
    std::filesystem::create_directories(g_sOutDir);

    int rc = 1;
    const std::string clipFile = MakeClip(dir);
    if (clipFile.empty())
        return 1;
    const DecFeed::Clip clip = DecFeed::Load(clipFile, "H264");
    {
        LiveRing ring(clip);
        if (!ring.Ok())
            return 1;

        const int port = FreePort();
        const pid_t svc = StartService(port);
        double oursMbps = 0, theirsMbps = 0;
        const std::vector<double> ours =
            MeasureService(svc, "rtsp://admin:@127.0.0.1:" + std::to_string(port) + "/CH001", count, windows, window, &oursMbps);
        ring.Stop();

        const std::vector<double> theirs = MeasureSimcam(clipFile, count, windows, window, &theirsMbps);

        std::printf("one 4 Mbit/s H.264 1280x720 25 fps channel to %d ffmpeg -c copy clients over RTP/TCP, %d windows of %d s\n",
                    count, windows, window);
        std::printf("received per client: %.2f Mbit/s from the service, %.2f Mbit/s from simcam\n", oursMbps, theirsMbps);
        // Both sides must really deliver the stream for the figures to count.
        if (!ours.empty() && !theirs.empty() && oursMbps > 2 && theirsMbps > 2)
        {
            BenchReport::Compare("bench_rtspserve.cpu_per_client", "Kiv_RtspService", ours, "simcam (same clip)", theirs,
                                 "%core/client");
            BenchReport::Compare("bench_rtspserve.clients_per_core", "Kiv_RtspService", PerCore(ours), "simcam (same clip)",
                                 PerCore(theirs), "clients/core", true);
            rc = 0;
        }
    }
    return rc;
}
