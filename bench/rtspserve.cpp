// CPU cost of the RTSP service serving one live channel (a 4 Mbit/s 1280x720 H.264 ring fed
// at 25 fps) to N "ffmpeg -c copy" clients over RTP/TCP, beside the simulated camera
// (simcam) serving the same clip to N such clients. Timed: the serving process's CPU time
// per wall second, per client, over several windows (min and median); also shown as clients
// per core.
//
//   bench_rtspserve [seconds per window=2] [windows=5] [clients=8]

#include "bench/RtspBench.h"

#include <cstdio>

using namespace RtspBench;

int main(int argc, char **argv)
{
    Setup run(argc, argv, "benchrtspserve", "qxbenchrs");
    if (!run.Ok())
        return 1;
    const int window = run.window, windows = run.windows, count = run.count;

    int rc = 1;
    const int port = FreePort();
    const pid_t svc = StartService(port);
    double oursMbps = 0, theirsMbps = 0;
    const std::vector<double> ours =
        MeasureService(svc, "rtsp://admin:@127.0.0.1:" + std::to_string(port) + "/CH001", count, windows, window, &oursMbps);
    run.ring->Stop();

    const std::vector<double> theirs = MeasureSimcam(run.clipFile, count, windows, window, &theirsMbps);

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
    return rc;
}
