// Local playback of 16 channels at speed 1.0: 16 recordings of a 20 s 720p H.264 clip
// (testsrc2, 25 fps, a key frame a second) written through the record test writer, played by
// CPlaybackProc in 16 slots from their start until the play time has gone 20 s on, beside
// "ffmpeg -threads 1 -i clip.h264 -f null -" decoding the same clip.
// Measured: CPU time (user + system) per stream: ours is the process's CPU over the play
// divided by 16 (reading, decoding into each slot's picture, the clock), the baseline one
// ffmpeg process's CPU. 3 runs each, the two sides alternating.
//
//   bench_playback [runs=3]

#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "testkit/ClipKit.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CPlaybackDecVideo.h"
#include "record/playback/CPlaybackProc.h"
#include "testkit/RecTestWriter.h"

#include <QDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace
{
    constexpr int kSlots = 16;
    constexpr int kSeconds = 20;
    constexpr int kFps = 25;
    constexpr uint64_t kStart = 19700ULL * 86400000ULL + 3600000ULL;

    // CPU ms of one ffmpeg decode of the clip; negative on failure.
    double Baseline(const std::string &clip)
    {
        const double c0 = BenchProc::OwnCpuSeconds(RUSAGE_CHILDREN);
        if (!BenchProc::Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-i", clip, "-f", "null", "-"}))
            return -1;
        return 1e3 * (BenchProc::OwnCpuSeconds(RUSAGE_CHILDREN) - c0);
    }

    // CPU ms per slot of one play of the 16 recordings; negative when the play did not finish.
    double Ours(CEnvObj &env, const QStringList &folders, std::vector<std::unique_ptr<CPlaybackDecVideo>> &pics)
    {
        CPlaybackProc proc(&env);
        for (int s = 0; s < kSlots; ++s)
        {
            CPlaybackProc::stDef_Init in;
            in.nSlot = uint32_t(s);
            in.nCh = uint32_t(s);
            in.nStreamA = 1; // no sound track
            in.pPicture = pics[size_t(s)].get();
            in.pFolders = &folders;
            proc.m_S_Init(in);
        }
        const double c0 = BenchProc::OwnCpuSeconds(RUSAGE_SELF);
        proc.m_S_Seek(kStart, -1, 30);
        const auto t0 = std::chrono::steady_clock::now();
        proc.m_S_Play(1.0);
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(kSeconds * 3);
        while (proc.m_F_n_GetPlayTime() < kStart + uint64_t(kSeconds) * 1000 - 40 &&
               std::chrono::steady_clock::now() < tEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const bool done = proc.m_F_n_GetPlayTime() >= kStart + uint64_t(kSeconds) * 1000 - 40;
        // The pictures shown when the clock reached the end: how far the drawing lagged.
        uint64_t nMinPic = UINT64_MAX;
        for (auto &p : pics)
            nMinPic = std::min<uint64_t>(nMinPic, p->m_F_p_GetReadData()->nTm);
        const double wall = BenchReport::Seconds(t0);
        // Then every slot draws its last frame, so that each decoded the whole clip.
        const uint64_t nLastFrame = kStart + uint64_t(kSeconds * kFps - 1) * 40;
        bool all = false;
        while (!all && std::chrono::steady_clock::now() < tEnd)
        {
            all = true;
            for (auto &p : pics)
                all = all && uint64_t(p->m_F_p_GetReadData()->nTm) >= nLastFrame;
            if (!all)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::printf("  play of %d s took %.1f s wall; slowest slot drawing %lld ms behind at the end; %s\n", kSeconds,
                    wall, (long long)(kStart + uint64_t(kSeconds) * 1000 - 40 - std::min(nMinPic, kStart + uint64_t(kSeconds) * 1000 - 40)),
                    all ? "every frame drawn" : "NOT every frame drawn");
        proc.m_S_Close();
        const double ms = 1e3 * (BenchProc::OwnCpuSeconds(RUSAGE_SELF) - c0) / kSlots;
        return done && all ? ms : -1;
    }
}

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    char tmpl[] = "/tmp/qx-bench-playback-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl, clip = dir + "/clip.h264";
    const std::string make = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v " +
                             std::to_string(kSeconds * kFps) +
                             " -c:v libx264 -preset veryfast -bf 0 -g 25 -keyint_min 25 -sc_threshold 0"
                             " -pix_fmt yuv420p -f h264 " + clip;
    int rc = 1;
    if (std::system(make.c_str()) == 0)
    {
        const std::vector<uint8_t> data = ClipKit::ReadFile(clip);
        const std::vector<ClipKit::Unit> units = ClipKit::Split(data, ClipKit::Kind::H264);
        const QString disk = QString::fromStdString(dir + "/disk");
        for (int s = 0; s < kSlots; ++s)
        {
            RecTestWriter w(disk, uint32_t(s), 0, "H264");
            w.vm_nWidth = 1280;
            w.vm_nHeight = 720;
            for (size_t k = 0; k < units.size(); ++k)
                w.WriteFrame(kStart + k * 40, k % kFps == 0, data.data() + units[k].offset, uint32_t(units[k].length));
            w.CloseFile();
        }
        std::printf("clip: %zu access units, %zu bytes, 1280x720, recorded for %d channels\n", units.size(),
                    data.size(), kSlots);

        CEnvObj env;
        env.m_S_SetPlaybackPermission(QString(64, QLatin1Char('1')));
        std::vector<std::unique_ptr<CPlaybackDecVideo>> pics;
        for (int s = 0; s < kSlots; ++s)
            pics.push_back(std::make_unique<CPlaybackDecVideo>());
        const QStringList folders{disk};
        std::vector<double> ours, base;
        bool ok = true;
        for (int r = 0; r < runs && ok; ++r)
        {
            const double a = Ours(env, folders, pics);
            const double b = Baseline(clip);
            ok = a > 0 && b > 0;
            ours.push_back(a);
            base.push_back(b);
        }
        if (ok)
        {
            BenchReport::Compare("bench_playback.slot_cpu", "CPlaybackProc, CPU per slot (16 slots)", ours,
                                 "ffmpeg -threads 1 -f null, CPU per file", base, "ms/20s");
            rc = 0;
        }
        else
            std::printf("a run failed\n");
    }
    QDir(QString::fromStdString(dir)).removeRecursively();
    return rc;
}
