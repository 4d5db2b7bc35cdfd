// CPU cost of the RTSP service playing back one recording (60 s of 4 Mbit/s 1280x720 H.264,
// 1 s GOPs, written in the record format) to N simultaneous "ffmpeg -c copy" clients at
// SCALE=1 over RTP/TCP, beside the simulated camera (simcam) serving the same clip to N such
// clients. Timed: the serving process's CPU time per wall second, per stream, over several
// windows (min and median).
//
//   bench_rtspreplay [seconds per window=2] [windows=5] [clients=8]

#include "bench/RtspBench.h"
#include "testkit/GopTableFixture.h"

#include <cstdio>

using namespace RtspBench;

int main(int argc, char **argv)
{
    Setup run(argc, argv, "benchrtspreplay", "qxbenchrr");
    if (!run.Ok())
        return 1;
    const std::string &dir = run.inst.dir;
    const DecFeed::Clip &clip = run.clip;
    const int window = run.window, windows = run.windows, count = run.count;

    int rc = 1;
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
    const pid_t svc = StartService(port, "<RecordPath Count=\"1\" Path0=\"" + root + "\"/>");
    double oursMbps = 0, theirsMbps = 0;
    const std::string url = "rtsp://admin:@127.0.0.1:" + std::to_string(port) + "/CH001?REPLAY=1&START=" +
                            std::to_string(t0) + "&END=" + std::to_string(t0 + 60) + "&SCALE=1";
    const std::vector<double> ours = MeasureService(svc, url, count, windows, window, &oursMbps);
    run.ring->Stop();

    const std::vector<double> theirs = MeasureSimcam(run.clipFile, count, windows, window, &theirsMbps);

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
    return rc;
}
