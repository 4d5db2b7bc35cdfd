// The player window playing 16 channels at speed 1.0 through the recorder's front door: 16
// recordings of a 20 s 720p H.264 clip (testsrc2, 25 fps, a key frame a second) in a temporary
// instance, logged in and played by CMainWnd_PB in its 16-cell layout on the offscreen platform.
// Measured: this process's CPU (user + system) per channel over the play: fetching, decoding,
// the clock, and the cells converting, scaling and drawing every picture; beside
// "ffmpeg -threads 1" decoding the same clip and scaling it to the cell size. 3 runs, ours and
// ffmpeg alternating; the aim is at most 1.6 times ffmpeg.
//
//   bench_player [runs=3]

#include "bench/BenchInstance.h"
#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "bench/remoteplayback/BenchFrontDoor.h"
#include "browser/player/CMainWnd_PB.h"
#include "browser/player/CWndDivCtrl_PB.h"
#include "browser/player/CWndDivView_PB.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CPlaybackDecVideo.h"
#include "global/shm/CShmSystem.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace
{
// Also the divisor that turns the process's CPU into a figure per channel.
constexpr int kChannels = 16;
constexpr int kSeconds = 20;
constexpr int kFps = 25;
// Milliseconds since the epoch: day 19700 plus one hour. The fixture writer gets the same value,
// so the play range starts exactly at the first recorded frame.
constexpr uint64_t kStart = 19700ULL * 86400000ULL + 3600000ULL;
// Four columns of 320 fill the width; four rows of 180 take 720 of the 750 lines and leave 30 for
// the slider.
constexpr int kWidth = 1280, kHeight = 750; // 16 cells of 320 x 180 over the slider

// CPU ms of one ffmpeg run that decodes the clip, scales it to cw x ch and converts it to 32-bit
// RGB; -1 on failure. RUSAGE_CHILDREN covers only children that have ended and been waited for, so
// the front door service still running does not enter, and subtracting c0 removes the earlier
// ones.
double Baseline(const std::string &clip, int cw, int ch)
{
    const double c0 = BenchProc::OwnCpuSeconds(RUSAGE_CHILDREN);
    if (!BenchProc::Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-i", clip, "-vf",
                         "scale=" + std::to_string(cw) + ":" + std::to_string(ch) + ",format=rgb32", "-f", "null", "-"}))
        return -1;
    return 1e3 * (BenchProc::OwnCpuSeconds(RUSAGE_CHILDREN) - c0);
}

// CPU ms per channel of one play; negative when it did not finish. The cell size goes to *pl_pCell.
double Ours(int port, QSize *pl_pCell)
{
    CEnvObj env;
    QWidget control;
    control.resize(kWidth, kHeight);
    control.show();
    // Deleted by hand on each way out, so the window goes before the control and the environment
    // it was given.
    auto *wnd = new nsPlayerOcx::CMainWnd_PB(&env);
    wnd->m_S_SetRecorder(QStringLiteral("127.0.0.1"), port);
    if (!wnd->m_F_b_Init(&control, true, QStringLiteral("viewer"), QStringLiteral("s3cret")))
    {
        std::printf("  login failed\n");
        delete wnd;
        return -1;
    }
    QStringList all;
    for (int i = 0; i < kChannels; ++i)
        all << QString::number(i);
    // The range asked for is an hour although only 20 s are recorded; the loop below ends on the
    // last frame, not on the end of the range.
    wnd->m_S_Playback(all.join(QLatin1Char(',')), kStart, kStart + 3600000, false);
    if (wnd->m_F_r_Playback().m_F_n_GetChannelCount() != kChannels)
    {
        std::printf("  the playback set did not load\n");
        delete wnd;
        return -1;
    }
    // Lets pending layout and show events run first, so that the cell size read next is the one
    // actually drawn. The baseline scales to that size.
    QApplication::processEvents();
    *pl_pCell = wnd->m_F_p_MainCtrl()->m_F_p_View(0)->m_F_p_Display()->size();
    // Counts from before the play, subtracted afterwards so that only pictures drawn during it are
    // reported.
    std::vector<uint64_t> drawn0(kChannels);
    for (int i = 0; i < kChannels; ++i)
        drawn0[size_t(i)] = wnd->m_F_p_MainCtrl()->m_F_p_View(i)->m_F_n_DrawnCount();
    // Taken after login and loading, so neither is part of the measured CPU.
    const double c0 = BenchProc::OwnCpuSeconds(RUSAGE_SELF);
    const auto t0 = std::chrono::steady_clock::now();
    wnd->m_F_n_Exec_Cmd(QStringLiteral("play"), 0);
    // The clip has 20 * 25 = 500 frames 40 ms apart, so the last one lies 499 * 40 = 19,960 ms
    // after kStart.
    const uint64_t lastFrame = kStart + uint64_t(kSeconds * kFps - 1) * 40;
    const auto tEnd = t0 + std::chrono::seconds(kSeconds * 3);
    bool all16 = false;
    // The play counts as finished once each cell has drawn the last frame; a stalled one is given
    // up after 60 s. Events have to be processed here because the widgets paint on this thread,
    // and a plain sleep would hold the drawing up.
    while (!all16 && std::chrono::steady_clock::now() < tEnd)
    {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        all16 = true;
        for (int i = 0; i < kChannels && all16; ++i)
            all16 = wnd->m_F_p_MainCtrl()->m_F_p_View(i)->m_F_n_DrawnTm() >= lastFrame;
    }
    const double wall = BenchReport::Seconds(t0);
    wnd->m_F_n_Exec_Cmd(QStringLiteral("pause"), 0);
    // Read after the pause but before the window is deleted, so teardown is not counted. 8 s of
    // CPU, for example, would give 1000 * 8 / 16 = 500 ms per channel.
    const double ms = 1e3 * (BenchProc::OwnCpuSeconds(RUSAGE_SELF) - c0) / kChannels;
    uint64_t drawn = 0;
    for (int i = 0; i < kChannels; ++i)
        drawn += wnd->m_F_p_MainCtrl()->m_F_p_View(i)->m_F_n_DrawnCount() - drawn0[size_t(i)];
    std::printf("  play of %d s took %.1f s wall; %.1f pictures drawn per channel; %s\n", kSeconds, wall,
                double(drawn) / kChannels, all16 ? "every cell drew the last frame" : "NOT every cell drew the last frame");
    delete wnd;
    return all16 ? ms : -1;
}
}

int main(int argc, char **argv)
{
    // Must precede the QApplication constructor, which picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QX_AUDIO_DEVICE", "null");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    BenchInstance::Instance inst("player", "plyb", true);
    if (inst.dir.empty())
        return 1;
    const std::string dir = inst.dir, clip = dir + "/clip.h264", ulaw = dir + "/clip.ul", disk = dir + "/disk";
    // No B-frames, so frames are stored in display order. The equal -g and -keyint_min with scene
    // cuts off put a key frame at exactly every 25th frame.
    const std::string make = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v " +
                             std::to_string(kSeconds * kFps) +
                             " -c:v libx264 -preset veryfast -bf 0 -g 25 -keyint_min 25 -sc_threshold 0"
                             " -pix_fmt yuv420p -f h264 " + clip;
    // One byte per sample at 8 kHz mono: 160,000 bytes for the 20 s.
    const std::string sound = "ffmpeg -nostdin -y -loglevel error -f lavfi -i sine=frequency=440:sample_rate=8000:duration=" +
                              std::to_string(kSeconds) + " -ac 1 -f mulaw " + ulaw;
    if (std::system(make.c_str()) != 0 || std::system(sound.c_str()) != 0)
        return 1;
    std::filesystem::create_directories(disk);
    // Every channel gets the same clip, sound and start time, so all cells carry the same load.
    for (int ch = 0; ch < kChannels; ++ch)
        if (!BenchProc::Run({BenchProc::BinDir() + "/rpb_fixture_writer", "clip", disk, std::to_string(ch),
                             std::to_string(kStart), clip, ulaw},
                            {{}, BenchProc::Null(), {}}))
        {
            std::printf("recording channel %d failed\n", ch);
            return 1;
        }
    std::printf("clip: 1280x720, %d s, recorded for %d channels\n", kSeconds, kChannels);

    CShmSystem shm;
    int http = 0;
    // Start puts the port that the player logs in to into http.
    const pid_t svc = BenchFrontDoor::Start(shm, dir, disk, kChannels, "1110001000000", http);
    if (svc < 0)
        return 1;
    std::vector<double> ours, base;
    bool ok = true;
    for (int r = 0; r < runs && ok; ++r)
    {
        QSize cell;
        const double a = Ours(http, &cell);
        // Runs after Ours because it needs the cell size found there, and is skipped when that
        // play failed.
        const double b = a > 0 ? Baseline(clip, cell.width(), cell.height()) : -1;
        if (r == 0 && a > 0)
            std::printf("  cell %dx%d\n", cell.width(), cell.height());
        // A failed run ends the loop. Its -1 is still pushed, but the exit below keeps it out of
        // the comparison.
        ok = a > 0 && b > 0;
        ours.push_back(a);
        base.push_back(b);
    }
    // Comes before the check, so the service is stopped after a failed run as well.
    BenchProc::Stop(svc);
    if (!ok)
    {
        std::printf("a run failed\n");
        return 1;
    }
    BenchReport::Compare("bench_player.channel_cpu", "player window, CPU per channel (16 cells)", ours,
                         "ffmpeg -threads 1 decode + scale to the cell, CPU per file", base, "ms/20s");
    return 0;
}
