// Remote playback of 16 channels at speed 1.0 through the recorder's front door: 16 recordings
// of a 20 s 720p H.264 clip (testsrc2, 25 fps, a key frame a second) written by the recorder's
// writer into a temporary instance, whose streaming service with its HTTP worker serves them
// to CPlayback over loopback. The set is played from its start until the clock has gone 20 s
// on and every channel has drawn the clip's last frame.
// Measured: CPU time (user + system) per channel: ours is this process's CPU over the play
// divided by 16 (fetching, splitting, decoding into each channel's picture, the clock), beside
// "ffmpeg -threads 1 -i clip.h264 -f null -" decoding the same clip, and beside the local
// playback engine's figure of bench_playback (the same clip read from disk). The serving side's
// CPU (front door and workers) is shown on its own line. 3 runs, ours and ffmpeg alternating.
//
//   bench_remoteplayback [runs=3]

#include "bench/BenchInstance.h"
#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "bench/remoteplayback/BenchFrontDoor.h"
#include "browser/remoteplayback/CPlayback.h"
#include "browser/remoteplayback/CPlaybackChild.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"

#include <QDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace
{
constexpr int kChannels = 16;
constexpr int kSeconds = 20;
constexpr int kFps = 25;
constexpr uint64_t kStart = 19700ULL * 86400000ULL + 3600000ULL;

double Baseline(const std::string &clip)
{
    const double c0 = BenchProc::OwnCpuSeconds(RUSAGE_CHILDREN);
    if (!BenchProc::Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-i", clip, "-f", "null", "-"}))
        return -1;
    return 1e3 * (BenchProc::OwnCpuSeconds(RUSAGE_CHILDREN) - c0);
}

struct Player
{
    CEnvObj env;
    CPlaybackBufCamInfo info[kChannels];
    CPlaybackBufCamText text[kChannels];
    CPlaybackBufAudio audio;
    CPlayback pb;

    Player()
    {
        audio.m_F_n_Init();
        for (int i = 0; i < kChannels; ++i)
            env.m_F_p_GetPlaybackDecVideo(unsigned(i), true);
        pb.m_S_SetSysInfo(&env, nullptr);
    }

    bool Load(int port)
    {
        CPlayback::stDef_SetPlayInfo s;
        s.nChannelCount = kChannels;
        for (int i = 0; i < kChannels; ++i)
        {
            info[i].m_F_n_Init(i);
            text[i].m_F_n_Init(i);
            auto *d = info[i].m_F_p_GetData();
            d->nChannel = i;
            std::strcpy(d->szAddress, "127.0.0.1");
            d->nPort = port;
            std::strcpy(d->szUser, "viewer");
            std::strcpy(d->szPass, "s3cret");
            s.pCamInfo[i] = d;
            s.pCamText[i] = text[i].m_F_p_GetData();
        }
        s.pAudio = audio.m_F_p_GetData();
        s.nStartTime = kStart;
        s.nEndTime = kStart + 3600000;
        pb.m_S_SetPlayInfo(s, nullptr, nullptr);
        return pb.m_F_n_GetChannelCount() == kChannels && pb.m_F_n_GetStartTime() == kStart;
    }

    uint64_t PicTime(int i) { return env.m_F_p_GetPlaybackDecVideo(unsigned(i), false)->m_F_p_GetReadData()->nTm.Load(); }
};

// CPU ms per channel of one play of the 16 channels; negative when the play did not finish.
double Ours(int port)
{
    Player p;
    if (!p.Load(port))
    {
        std::printf("  the playback set did not load\n");
        return -1;
    }
    const double c0 = BenchProc::OwnCpuSeconds(RUSAGE_SELF);
    const auto t0 = std::chrono::steady_clock::now();
    double speed = 1.0;
    p.pb.m_S_SetControl(CPlayback::PLAYBACK_PLAY, &speed);
    const uint64_t lastFrame = kStart + uint64_t(kSeconds * kFps - 1) * 40;
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(kSeconds * 3);
    bool all = false;
    while (!all && std::chrono::steady_clock::now() < tEnd)
    {
        all = p.pb.m_F_n_GetPlayTime() >= lastFrame;
        for (int i = 0; i < kChannels && all; ++i)
            all = p.PicTime(i) >= lastFrame;
        if (!all)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    uint64_t waits = 0;
    for (int i = 0; i < kChannels; ++i)
        waits += p.pb.m_F_n_GetWaitCount(i);
    const double wall = BenchReport::Seconds(t0);
    p.pb.m_S_SetControl(CPlayback::PLAYBACK_PAUSE, nullptr);
    const double ms = 1e3 * (BenchProc::OwnCpuSeconds(RUSAGE_SELF) - c0) / kChannels;
    std::printf("  play of %d s took %.1f s wall; clock waits for buffers: %llu; %s\n", kSeconds, wall,
                (unsigned long long)waits, all ? "every channel drew the last frame" : "NOT every channel drew the last frame");
    return all ? ms : -1;
}

// The local engine's CPU per slot from bench_playback's RESULT line; negative when none.
double LocalEngine()
{
    int out = -1;
    const pid_t pid = BenchProc::Spawn({BenchProc::BinDir() + "/bench_playback", "1"}, &out, false);
    if (pid < 0)
        return -1;
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(out, buf, sizeof(buf))) > 0;)
        text.append(buf, size_t(n));
    close(out);
    BenchProc::Wait(pid);
    const size_t at = text.find("RESULT name=bench_playback.slot_cpu ours=");
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + std::strlen("RESULT name=bench_playback.slot_cpu ours="));
}
}

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    BenchInstance::Instance inst("remoteplayback", "rpbb", true);
    if (inst.dir.empty())
        return 1;
    const std::string dir = inst.dir, clip = dir + "/clip.h264", ulaw = dir + "/clip.ul", disk = dir + "/disk";
    const std::string make = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v " +
                             std::to_string(kSeconds * kFps) +
                             " -c:v libx264 -preset veryfast -bf 0 -g 25 -keyint_min 25 -sc_threshold 0"
                             " -pix_fmt yuv420p -f h264 " + clip;
    const std::string sound = "ffmpeg -nostdin -y -loglevel error -f lavfi -i sine=frequency=440:sample_rate=8000:duration=" +
                              std::to_string(kSeconds) + " -ac 1 -f mulaw " + ulaw;
    if (std::system(make.c_str()) != 0 || std::system(sound.c_str()) != 0)
        return 1;
    std::filesystem::create_directories(disk);
    for (int ch = 0; ch < kChannels; ++ch)
        if (!BenchProc::Run({BenchProc::BinDir() + "/rpb_fixture_writer", "clip", disk, std::to_string(ch),
                             std::to_string(kStart), clip, ulaw},
                            {{}, BenchProc::Null(), {}}))
        {
            std::printf("recording channel %d failed\n", ch);
            return 1;
        }
    std::printf("clip: 1280x720, %d s, recorded for %d channels\n", kSeconds, kChannels);

    // The front door: the streaming service with the HTTP worker beside it, a viewer with the
    // Playback right on every camera.
    CShmSystem shm;
    int http = 0;
    const pid_t svc = BenchFrontDoor::Start(shm, dir, disk, kChannels, "1110000000000", http);
    if (svc < 0)
        return 1;

    std::vector<double> ours, base, served;
    bool ok = true;
    for (int r = 0; r < runs && ok; ++r)
    {
        const double s0 = BenchProc::CpuSeconds(svc, true);
        const double a = Ours(http);
        // The workers end with their connections; the service reaps them.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        served.push_back(1e3 * (BenchProc::CpuSeconds(svc, true) - s0) / kChannels);
        const double b = Baseline(clip);
        ok = a > 0 && b > 0;
        ours.push_back(a);
        base.push_back(b);
    }
    BenchProc::Stop(svc);
    if (!ok)
    {
        std::printf("a run failed\n");
        return 1;
    }
    BenchReport::Compare("bench_remoteplayback.channel_cpu", "CPlayback, CPU per channel (16 channels)", ours,
                         "ffmpeg -threads 1 -f null, CPU per file", base, "ms/20s");
    BenchReport::Line("serving side (front door and workers) per channel", BenchReport::Of(served), "ms/20s", false);
    const double local = LocalEngine();
    if (local > 0)
        BenchReport::Result("bench_remoteplayback.vs_local_engine", BenchReport::Of(ours).median, local, "ms/20s");
    else
        std::printf("bench_playback gave no figure\n");
    return 0;
}
