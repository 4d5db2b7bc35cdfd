// CPU cost of ingesting 16 simultaneous 4 Mbit/s H.264 streams from the simulated camera
// into the video rings (RTP over TCP), beside one ffmpeg process receiving the same 16
// streams with "-c copy" into the null muxer. Timed: process CPU time (user + system) per
// second of wall time, over several windows of a few seconds each (min and median over the
// windows). Frames and bytes that reached the rings are counted per stream (the counting
// thread's own CPU is left out of our figure) so the figure is known to be real work.
//
// Our figure is the steady state of a running recorder: the windows start once every ring
// has wrapped (each of its GOP slots written once), since until then every ring page the
// writer reaches for the first time costs a page fault that a ring pays only once in its
// life. The figure before that point is shown too.
//
// The client's own RTP reader is measured, or with "ffmpeg" the client on FFmpeg's reader
// (its per-stream fallback), or with "both" each of them in turn.
//
// Runs in an instance of its own (runtime folder, shared-memory prefix) and removes its
// rings and lock files at the end; exits non-zero when anything of it is left in /dev/shm.
//
//   bench_rtspingest [seconds per window=2] [windows=5] [streams=16] [rtp|ffmpeg|both]

#include "bench/BenchInstance.h"
#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/RecordFrameHeader.h"
#include "outside/Kvl_RtspClient/CRtspClient.h"
#include "platform/QxInstance.h"
#include "platform/QxShmSignal.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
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

    // Reads ffmpeg's "-progress" lines for up to waitMs, until frame goes above after;
    // the last frame count seen (of its first output).
    long ReadProgress(int fd, int waitMs, long after)
    {
        static std::string pending;
        static long frame = 0;
        const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
        char buf[4096];
        while (frame <= after && Clock::now() < end)
        {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            pending.append(buf, size_t(n));
            for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1))
                if (pending.rfind("frame=", 0) == 0)
                    frame = std::atol(pending.c_str() + 6);
        }
        return frame;
    }

    std::string LoadAverage()
    {
        std::ifstream in("/proc/loadavg");
        std::string a, b, c;
        in >> a >> b >> c;
        return a + " " + b + " " + c;
    }

    using BlockTimes = std::map<std::string, std::filesystem::file_time_type>;

    // Shared-memory objects whose names start with prefix, with their change times.
    BlockTimes Blocks(const std::string &prefix)
    {
        BlockTimes out;
        std::error_code ec;
        for (auto &e : std::filesystem::directory_iterator("/dev/shm", ec))
            if (e.path().filename().string().rfind(prefix, 0) == 0)
                out[e.path().filename().string()] = e.last_write_time(ec);
        return out;
    }

    // The blocks this run uses, under another instance's prefix: present ones with their times.
    BlockTimes Ours(const std::string &prefix, int streams)
    {
        BlockTimes all = Blocks(prefix), out;
        for (int i = 0; i < streams; ++i)
            for (const QString &n : {CShmEncVideo_QX::s_F_s_ShmName(0, i, 1), CShmEncAudio_QX::s_F_s_ShmName(0, i, 1)})
                if (auto it = all.find(prefix + n.toStdString()); it != all.end())
                    out.insert(*it);
        return out;
    }

    struct Stream
    {
        CShmEncVideo_QX *video;
        CShmEncAudio_QX *audio;
        std::unique_ptr<CRtspClient> client;
        CShmEncVideo_QX *reader = nullptr;
        uint64_t frames = 0, bytes = 0, lost = 0, keys = 0;
    };

    // Takes every new frame of every ring (pointer only) and counts it.
    void CountPass(std::vector<Stream> &streams)
    {
        for (Stream &s : streams)
        {
            CShmEncVideo::stDef_FrameInfo info;
            for (;;)
            {
                const int r = s.reader->m_F_n_GetFrameNext(info, false);
                if (r == 2)
                {
                    ++s.lost;
                    continue;
                }
                if (r != 1)
                    break;
                ++s.frames;
                s.bytes += info.pFrame->nSize;
                if (info.pFrame->byFlag & nsRecord::QX_FRAME_KEY)
                    ++s.keys;
            }
        }
    }
}

int main(int argc, char **argv)
{
    const int window = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    const int windows = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int count = argc > 3 ? std::max(1, std::atoi(argv[3])) : 16;
    const std::string which = argc > 4 ? argv[4] : "rtp";
    std::vector<int> readers; // CRtspClient::stDef_RtspConnectInfo::nReader values
    if (which == "rtp" || which == "both")
        readers.push_back(0);
    if (which == "ffmpeg" || which == "both")
        readers.push_back(1);
    if (readers.empty())
    {
        std::fprintf(stderr, "reader: rtp, ffmpeg or both\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);

    // An instance of its own: nothing of a recorder or a test running beside it is touched.
    // The default instance's blocks of the names used here are noted to show that afterwards.
    QxInstance::Reset();
    const std::string userPrefix = QxInstance::ShmPrefix();
    const BlockTimes userBlocks = Ours(userPrefix, count);
    const BenchInstance::Instance inst("rtspingest", "qxbench", false);
    if (inst.dir.empty())
        return 1;
    const std::string &dir = inst.dir, &prefix = inst.prefix;

    const std::string clip = dir + "/big.h264";
    const std::string make = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=25 -t 4 "
                             "-c:v libx264 -preset ultrafast -bf 0 -g 25 -b:v 4M -minrate 4M -maxrate 4M -bufsize 2M "
                             "-pix_fmt yuv420p -f h264 " + clip;
    int rc = 1;
    int out = -1, port = 0;
    pid_t cam = -1;
    if (std::system(make.c_str()) != 0)
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
    else if ((cam = Spawn({BinDir() + "/simcam", "--port", std::to_string(FreePort()), "--video", clip, "--codec", "h264"},
                          &out, false)) <= 0)
        std::fprintf(stderr, "cannot start the simulated camera\n");
    else if ((port = AwaitReady(out)) <= 0)
        std::fprintf(stderr, "the simulated camera did not come up\n");
    else
    {
        const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/stream";
        // One reader's run: CPU per stream before the rings wrapped (cold) and after (ours).
        auto measure = [&](int reader, std::vector<double> &cold, std::vector<double> &ours) {
            std::vector<Stream> streams;
            for (int i = 0; i < count; ++i)
            {
                Stream s{new CShmEncVideo_QX(0, i, 1, true), new CShmEncAudio_QX(0, i, 1, true),
                         std::make_unique<CRtspClient>()};
                s.reader = new CShmEncVideo_QX(0, i, 1, false);
                CRtspClient::stDef_RtspConnectInfo info;
                info.sUrl = QString::fromStdString("rtsp://:@127.0.0.1:" + std::to_string(port) + "/stream");
                info.nProtocol = 1;
                info.nReader = reader;
                info.pShmVideo = s.video;
                info.pShmAudio = s.audio;
                s.client->m_S_Connect(&info);
                streams.push_back(std::move(s));
            }
            auto allStreaming = [&] {
                for (auto &s : streams)
                    if (s.client->m_F_n_GetConnectStatus() != CRtspClient::emVal_Streaming)
                        return false;
                return true;
            };
            for (int i = 0; i < 200 && !allStreaming(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const bool up = allStreaming();
            if (!up)
                std::fprintf(stderr, "not every stream came up\n");

            // The process's CPU per window, less the counting thread's.
            std::atomic<bool> counting{true};
            std::atomic<double> counterCpu{0};
            std::atomic<uint64_t> minKeys{0};
            std::thread counter([&] {
                while (counting)
                {
                    CountPass(streams);
                    uint64_t k = UINT64_MAX;
                    for (auto &s : streams)
                        k = std::min(k, s.keys);
                    minKeys = k;
                    counterCpu = BenchProc::OwnCpuSeconds(RUSAGE_THREAD);
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                CountPass(streams);
                counterCpu = BenchProc::OwnCpuSeconds(RUSAGE_THREAD);
            });
            auto window_ = [&](std::vector<double> &into) {
                const double cpu0 = BenchProc::OwnCpuSeconds(RUSAGE_SELF) - counterCpu;
                const auto t0 = Clock::now();
                std::this_thread::sleep_for(std::chrono::seconds(window));
                const double cpu = BenchProc::OwnCpuSeconds(RUSAGE_SELF) - counterCpu - cpu0;
                into.push_back(100.0 * cpu / BenchReport::Seconds(t0) / count);
            };
            const auto countStart = Clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(1));
            // While the rings fill for the first time; then once every GOP slot was written.
            const uint64_t wrapKeys = uint64_t(CShmEncVideo_QX::vs_nSubGopCount) + 1;
            while (minKeys < wrapKeys && BenchReport::Seconds(countStart) < 90)
                window_(cold);
            std::printf("%s reader: every ring wrapped after %.1f s\n", reader ? "FFmpeg's" : "the RTP",
                        BenchReport::Seconds(countStart));
            for (int w = 0; w < windows; ++w)
                window_(ours);
            counting = false;
            counter.join();
            const double counted = BenchReport::Seconds(countStart);
            uint64_t frames = 0, bytes = 0, lost = 0;
            for (auto &s : streams)
                frames += s.frames, bytes += s.bytes, lost += s.lost;
            std::printf("streams: %d x 4 Mbit/s H.264 1280x720 25 fps over RTP/TCP, %s reader, %d windows of %d s\n",
                        count, reader ? "FFmpeg's" : "the RTP", windows, window);
            std::printf("into the rings, per stream:");
            for (size_t i = 0; i < streams.size(); ++i)
                std::printf("%s %llu frames / %.1f MB", i ? "," : "", (unsigned long long)streams[i].frames,
                            double(streams[i].bytes) / 1e6);
            std::printf("\ntotal %llu frames, %.1f MB (%.1f frames/s per stream since they came up), %llu losses\n",
                        (unsigned long long)frames, double(bytes) / 1e6, double(frames) / count / counted,
                        (unsigned long long)lost);
            for (auto &s : streams)
            {
                s.client.reset();
                s.reader->m_S_DeleteSelf(&s.reader);
                s.video->m_S_DeleteSelf(&s.video);
                s.audio->m_S_DeleteSelf(&s.audio);
            }
            // Every stream must have delivered: a window with nothing coming in would make the
            // CPU figure meaningless.
            bool real = up && ours.size() == size_t(windows);
            for (auto &s : streams)
                real = real && s.frames > uint64_t(windows * window) * 20;
            return real;
        };
        std::vector<double> ours, cold, ffOurs, ffCold;
        bool real = true;
        for (int reader : readers)
            real = measure(reader, reader ? ffCold : cold, reader ? ffOurs : ours) && real;

        // The baseline: one ffmpeg process copying the same streams into the null muxer.
        std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-progress", "pipe:1"};
        for (int i = 0; i < count; ++i)
            args.insert(args.end(), {"-rtsp_transport", "tcp", "-i", url});
        for (int i = 0; i < count; ++i)
            args.insert(args.end(), {"-map", std::to_string(i) + ":v", "-c", "copy", "-f", "null", "/dev/null"});
        std::vector<double> theirs;
        int progress = -1;
        const pid_t ff = Spawn(args, &progress, false);
        if (ff > 0)
        {
            // ffmpeg opens and probes its inputs one after another; measure once frames flow.
            const auto t0 = Clock::now();
            const long first = ReadProgress(progress, 120000, 0);
            std::printf("ffmpeg: every input open and frames flowing after %.1f s\n", BenchReport::Seconds(t0));
            std::this_thread::sleep_for(std::chrono::seconds(1));
            for (int w = 0; w < windows && first > 0 && waitpid(ff, nullptr, WNOHANG) == 0; ++w)
            {
                const double cpu0 = BenchProc::CpuSeconds(ff);
                const auto t0 = Clock::now();
                std::this_thread::sleep_for(std::chrono::seconds(window));
                theirs.push_back(100.0 * (BenchProc::CpuSeconds(ff) - cpu0) / BenchReport::Seconds(t0) / count);
            }
            const long before = ReadProgress(progress, 0, 0);
            const long last = ReadProgress(progress, 2000, before);
            std::printf("ffmpeg: %ld frames of its first stream\n", last);
            kill(ff, SIGINT);
            waitpid(ff, nullptr, 0);
            close(progress);
        }
        std::printf("timed: CPU time per wall second, per stream, in %% of one core\n");
        if (theirs.size() == size_t(windows))
        {
            // The steady state first; then the same before the rings had wrapped.
            if (!ours.empty())
                BenchReport::Compare("bench_rtspingest.cpu_per_stream", "CRtspClient (RTP reader) into the rings",
                                     ours, "ffmpeg -c copy -f null (one process)", theirs, "%core/stream");
            if (!ffOurs.empty())
                BenchReport::Compare("bench_rtspingest.cpu_per_stream_ffmpeg_reader",
                                     "CRtspClient (FFmpeg's reader) into the rings", ffOurs,
                                     "ffmpeg -c copy -f null (one process)", theirs, "%core/stream");
            if (!cold.empty())
                BenchReport::Compare("bench_rtspingest.cpu_per_stream_first_fill", "RTP reader, rings filling first",
                                     cold, "ffmpeg -c copy -f null (one process)", theirs, "%core/stream");
            if (!ffCold.empty())
                BenchReport::Compare("bench_rtspingest.cpu_per_stream_ffmpeg_reader_first_fill",
                                     "FFmpeg's reader, rings filling first", ffCold,
                                     "ffmpeg -c copy -f null (one process)", theirs, "%core/stream");
            const std::vector<double> &o = !ours.empty() ? ours : ffOurs;
            if (!o.empty())
                std::printf("ratio min %.3f, median %.3f; load average %s\n",
                            BenchReport::Of(o).min / BenchReport::Of(theirs).min,
                            BenchReport::Of(o).median / BenchReport::Of(theirs).median, LoadAverage().c_str());
        }
        else
        {
            std::printf("ffmpeg ended early; no baseline\n");
            if (!ours.empty())
                BenchReport::Line("RTP reader", BenchReport::Of(ours), "%core/stream", false);
            if (!ffOurs.empty())
                BenchReport::Line("FFmpeg's reader", BenchReport::Of(ffOurs), "%core/stream", false);
        }
        rc = real && theirs.size() == size_t(windows) ? 0 : 1;
        if (!real)
            std::printf("some stream delivered too few frames: the figure is not valid\n");
    }
    if (cam > 0)
    {
        kill(cam, SIGTERM);
        waitpid(cam, nullptr, 0);
    }

    // Remove the rings and their lock files; report anything left.
    for (int i = 0; i < count; ++i)
    {
        for (const QString &n : {CShmEncVideo_QX::s_F_s_ShmName(0, i, 1), CShmEncAudio_QX::s_F_s_ShmName(0, i, 1)})
        {
            // Each ring with its change signal.
            const std::string name = QxInstance::ShmName(n.toStdString());
            shm_unlink(name.c_str());
            shm_unlink(QxShm::Signal::BlockName(name).c_str());
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    const auto left = Blocks(prefix);
    for (const auto &b : left)
        std::printf("left in /dev/shm: %s\n", b.first.c_str());
    std::printf("shared memory left behind: %zu blocks; runtime folder with its lock files %s\n", left.size(),
                std::filesystem::exists(dir) ? "left" : "removed");
    const bool untouched = Ours(userPrefix, count) == userBlocks;
    std::printf("the default instance's blocks of these ring names (%s...): %zu before the run, %s\n",
                userPrefix.c_str(), userBlocks.size(), untouched ? "none created or changed" : "CHANGED during the run");
    return left.empty() && !std::filesystem::exists(dir) && untouched ? rc : 1;
}
