// CPU cost of the RTSP service serving one live channel (a 4 Mbit/s 1280x720 H.264 ring fed
// at 25 fps) to N "ffmpeg -c copy" clients over RTP/TCP, beside the simulated camera
// (simcam) serving the same clip to N such clients. Both serve at the same time and are
// measured in the same windows, so load from elsewhere on the machine falls on both alike.
// Timed: the serving process's CPU time per wall second, per client, over several windows
// (min and median); also shown as clients per core.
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

    const int port = FreePort();
    std::vector<Served> sides(2);
    Served &ours = sides[0], &theirs = sides[1];
    ours.pid = StartService(port);
    int camPort = 0;
    theirs.pid = StartSimcam(run.clipFile, &camPort);
    if (camPort > 0)
    {
        ours.clients = Clients("rtsp://admin:@127.0.0.1:" + std::to_string(port) + "/CH001", count);
        theirs.clients = Clients("rtsp://127.0.0.1:" + std::to_string(camPort) + "/stream", count);
    }
    else
        std::fprintf(stderr, "the simulated camera did not come up\n");
    const bool running = !ours.clients.empty() && !theirs.clients.empty() && BenchProc::Alive(ours.pid);
    if (running)
        MeasureTogether(sides, windows, window);
    else
        std::fprintf(stderr, "the clients did not keep running\n");
    for (const Served &side : sides)
    {
        for (pid_t p : side.clients)
            BenchProc::Stop(p);
        BenchProc::Stop(side.pid);
    }
    run.ring->Stop();
    if (!running)
        return 1;

    std::printf("one 4 Mbit/s H.264 1280x720 25 fps channel to %d ffmpeg -c copy clients over RTP/TCP from each, "
                "%d windows of %d s\n",
                count, windows, window);
    std::printf("received per client: %.2f Mbit/s from the service, %.2f Mbit/s from simcam\n", ours.mbps, theirs.mbps);
    // Both sides must really deliver the stream for the figures to count.
    if (ours.mbps <= 2 || theirs.mbps <= 2)
        return 1;
    BenchReport::Compare("bench_rtspserve.cpu_per_client", "Kiv_RtspService", ours.pct, "simcam (same clip)", theirs.pct,
                         "%core/client");
    BenchReport::Compare("bench_rtspserve.clients_per_core", "Kiv_RtspService", PerCore(ours.pct), "simcam (same clip)",
                         PerCore(theirs.pct), "clients/core", true);
    return 0;
}
