// The console's live area at work: 16 simulated 1280x720 cameras at 25 pictures a second
// (a feeder process writes each camera's sub-stream ring), the real decoder service
// decoding what the tiles ask for, and the live area showing the 16 cameras in layout 4 on
// a 1280x720 wall. Figures over a measuring window: pictures drawn per tile and second, and
// CPU time per drawn picture of the console side (this process: draw thread and painting)
// plus the decoder service. Beside it, 16 ffmpeg processes read the same clip at its rate
// (-re), decode it and scale it to the tile's picture size (-f null); their CPU time per
// picture. The system load is printed with the figures.
#include "bench/BenchInstance.h"
#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "console/liveview/CWndDivCtrl_Live.h"
#include "console/liveview/CWndDivManager_Live.h"
#include "console/liveview/CWndDivView_Live.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDecVideo_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "testkit/ClipKit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // 250 pictures at 25 a second make a 10 s clip, and a group of 50 puts a key picture every 2
    // s.
    constexpr int kCams = 16, kW = 1280, kH = 720, kFps = 25, kFrames = 250, kGop = 50;
    constexpr int kRepeats = 3;
    // Keep this a whole number of seconds: MeasureFfmpeg divides it by 1000 and drops the rest.
    constexpr int kWindowMs = 6000;
    constexpr int kWallW = 1280, kWallH = 720;

    // The units are offsets into g_data, so the bytes must stay as they are once Split has run.
    // Both are filled before the fork, which gives the feeder its own copy.
    std::vector<uint8_t> g_data;
    std::vector<ClipKit::Unit> g_units;

    // Access units of an Annex B H.264 stream: a picture with the headers before it.
    void Split()
    {
        g_units = ClipKit::Split(g_data, ClipKit::Kind::H264);
    }

    uint64_t NowMs()
    {
        using namespace std::chrono;
        return uint64_t(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    }

    // The simulated cameras: every 40 ms one picture into each camera's sub-stream ring.
    [[noreturn]] void Feed()
    {
        // Runs in the forked child and never returns, so the child does not go on into the console
        // part of main.
        CEnvObj env;
        std::vector<CShmEncVideo_QX *> rings;
        for (int d = 0; d < kCams; ++d)
        {
            CShmEncVideo_QX *r = env.m_F_p_NewShmEncVideo(d, 0, 1, true);
            // Leaves with _exit, so that the child neither runs exit handlers nor flushes output
            // buffers inherited from the parent.
            if (!r || !r->m_F_p_GetData())
                _exit(3);
            // The array has 8 UTF-16 units, so the copy writes the name together with its
            // terminator and zero padding.
            const char16_t codec[8] = u"H264";
            std::memcpy(r->m_F_p_GetData()->szCodec, codec, sizeof codec);
            r->m_F_p_GetData()->nStatus = 2;
            rings.push_back(r);
        }
        // The deadline moves on by a fixed 40 ms from the previous deadline and not from the
        // present time, so the time spent writing the rings does not slow the picture rate.
        auto next = std::chrono::steady_clock::now();
        for (uint64_t n = 0;; ++n)
        {
            // The clip repeats without end: after unit 249 of a 250-picture clip comes unit 0.
            // That works because main has checked that unit 0 is a key picture, so decoding can
            // start again there.
            const ClipKit::Unit &u = g_units[n % g_units.size()];
            // Taken once per round, so all 16 cameras carry the same time for the same picture.
            const uint64_t tm = NowMs();
            for (CShmEncVideo_QX *r : rings)
            {
                CShmEncVideo::stDef_AddFrame f;
                f.bNewGop = u.key;
                f.nFrameType = u.key ? 4 : 1;
                f.nWidth = kW;
                f.nHeight = kH;
                f.pData = g_data.data() + u.offset;
                f.nLen = u.length;
                f.nTm = tm;
                r->m_F_n_AddFrame(f);
            }
            next += std::chrono::milliseconds(1000 / kFps);
            std::this_thread::sleep_until(next);
        }
    }

    std::string LoadAvg()
    {
        // Returns the whole line as the kernel gives it, or an empty string if it cannot be read.
        std::ifstream f("/proc/loadavg");
        std::string s;
        std::getline(f, s);
        return s;
    }

    // Runs the event loop for a while, as the console's own loop runs: asleep between events.
    void Pump(int ms)
    {
        // Events of this thread, painting among them, are handled only while such a loop runs, so
        // both the warm-up and the measuring window go through here.
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // Zeros stand for no result: nothing was drawn, or an ffmpeg process failed.
    struct Window
    {
        double perTileFps = 0; // pictures drawn per tile and second
        double cpuPerPic = 0;  // ms
        double consolePerPic = 0, decoderPerPic = 0; // ms, the two parts of ours
    };

    Window MeasureOurs(CWndDivCtrl_Live *ctrl, pid_t decoder)
    {
        // Adds up the counters of the 16 tiles. Only the difference between two readings is used,
        // so pictures drawn during the warm-up do not count.
        auto drawn = [ctrl] {
            uint64_t n = 0;
            for (int i = 0; i < kCams; ++i)
                n += ctrl->m_F_p_GetLiveView(i)->m_F_n_GetDrawnCount();
            return n;
        };
        const uint64_t n0 = drawn();
        // RUSAGE_SELF covers all threads of this process but none of its children, so the decoder
        // service is read separately by its process id, and the feeder enters neither figure.
        const double c0 = BenchProc::OwnCpuSeconds(RUSAGE_SELF), d0 = BenchProc::CpuSeconds(decoder);
        const auto t0 = std::chrono::steady_clock::now();
        Pump(kWindowMs);
        const double secs = BenchReport::Seconds(t0);
        const double console = BenchProc::OwnCpuSeconds(RUSAGE_SELF) - c0, dec = BenchProc::CpuSeconds(decoder) - d0;
        const uint64_t n = drawn() - n0;
        Window w;
        // 2400 pictures in 6 s on 16 tiles are 25 per tile and second.
        w.perTileFps = double(n) / kCams / secs;
        // If both processes together used 3 s of CPU time for 2400 pictures, this is 1.25 ms each.
        // The test on n avoids a division by zero when nothing was drawn.
        w.cpuPerPic = n ? (console + dec) * 1000.0 / double(n) : 0;
        w.consolePerPic = n ? console * 1000.0 / double(n) : 0;
        w.decoderPerPic = n ? dec * 1000.0 / double(n) : 0;
        return w;
    }

    Window MeasureFfmpeg(const std::string &clip, QSize tile)
    {
        // RUSAGE_CHILDREN counts only children that have ended and been waited for. The feeder and
        // the decoder service are still running, so they stay out of the difference, and every
        // ffmpeg process must be waited for before the second reading.
        const double c0 = BenchProc::OwnCpuSeconds(RUSAGE_CHILDREN);
        const int secs = kWindowMs / 1000;
        std::vector<pid_t> pids;
        // Scales to the size of a live tile and converts to 32-bit BGRA, so the baseline includes
        // more than the bare decoding.
        const std::string vf = "scale=" + std::to_string(tile.width()) + ":" + std::to_string(tile.height()) +
                               ",format=bgra";
        const auto t0 = std::chrono::steady_clock::now();
        // Each process repeats the clip without end at its natural rate and stops after 6 s
        // through -t. One decoding thread and one filter thread are allowed per process.
        for (int i = 0; i < kCams; ++i)
            pids.push_back(BenchProc::Start({"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-re", "-f", "h264",
                                             "-framerate", std::to_string(kFps), "-stream_loop", "-1", "-i", clip,
                                             "-t", std::to_string(secs), "-filter_threads", "1", "-vf", vf, "-f",
                                             "null", "-"},
                                            {BenchProc::Null(O_RDONLY), BenchProc::Null(), {}}));
        bool ok = true;
        // Wait stands before the && on purpose: the other way round, one failure would skip the
        // remaining waits and leave their CPU time uncounted.
        for (pid_t p : pids)
            ok = BenchProc::Wait(p) == 0 && ok;
        const double wall = BenchReport::Seconds(t0);
        const double cpu = BenchProc::OwnCpuSeconds(RUSAGE_CHILDREN) - c0;
        Window w;
        if (!ok)
            return w;
        // Worked out and not counted: 16 x 25 x 6 = 2400 pictures.
        const double pictures = double(kCams) * kFps * secs;
        // Taking the longer of the two times keeps the rate from going above 25 when the processes
        // finish slightly early. If they need 8 s, the result is 2400 / 16 / 8 = 18.75.
        w.perTileFps = pictures / kCams / std::max(wall, double(secs));
        w.cpuPerPic = cpu * 1000.0 / pictures;
        return w;
    }
}

int main(int argc, char **argv)
{
    BenchInstance::Instance inst("bench-consolelive", "qxbcl", false);
    if (inst.dir.empty())
        return 1;
    const std::string clip = inst.dir + "/clip.h264";
    // Equal -g and -keyint_min with scene-cut detection off put key pictures at exactly every 50th
    // position, so the load is even from group to group.
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" +
                             std::to_string(kH) + ":rate=" + std::to_string(kFps) + " -frames:v " +
                             std::to_string(kFrames) + " -pix_fmt yuv420p -c:v libx264 -preset veryfast -bf 0 -g " +
                             std::to_string(kGop) + " -keyint_min " + std::to_string(kGop) +
                             " -sc_threshold 0 -f h264 " + clip;
    if (std::system(make.c_str()) != 0)
    {
        std::fprintf(stderr, "the clip could not be made with ffmpeg\n");
        return 1;
    }
    {
        std::ifstream f(clip, std::ios::binary);
        g_data.assign(std::istreambuf_iterator<char>(f), {});
    }
    Split();
    // The feeder goes back to the first unit at each repeat, which needs a key picture there.
    if (g_units.size() < 2 || !g_units[0].key)
    {
        std::fprintf(stderr, "the clip could not be read\n");
        return 1;
    }

    // The cameras run in a process of their own, so their work is counted on neither side.
    const pid_t feeder = fork();
    // The fork comes before QApplication exists, so the child takes over no Qt state or threads.
    if (feeder == 0)
        Feed();
    if (feeder < 0)
        return 1;

    // The last argument 0 keeps a platform that the caller has already chosen in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int rc = 1;
    // Stays -1 until the service is started, so the clean-up below knows whether there is a
    // process to stop.
    pid_t decoder = -1;
    {
        QApplication app(argc, argv);
        CEnvObj env;
        {
            // Writes 16 devices, D000 to D015, each with one enabled channel. The file is in place
            // before the decoder service starts and before the live area is built.
            QString xml = QStringLiteral("<root><Device>");
            for (int d = 0; d < kCams; ++d)
                xml += QString::asprintf("<D%03d><C000 Enable=\"1\"/></D%03d>", d, d);
            xml += QStringLiteral("</Device></root>");
            QDir().mkpath(env.m_F_sz_GetConfigFolder());
            QFile f(env.m_F_sz_GetConfigFolder() + QStringLiteral("system.xml"));
            if (f.open(QIODevice::WriteOnly))
                f.write(xml.toUtf8());
        }
        // Set up in this process before the decoder service is started.
        CShmSystem *sys = env.m_F_p_GetShmSystem(true);
        env.m_F_p_GetShmDevChIndex(true);
        if (sys)
            for (int i = 0; i < 64; ++i)
                sys->m_F_p_GetData()->szPreview[i] = u'1';
        decoder = BenchProc::Start({BenchProc::BinDir() + "/Kiv_DecoderService"}, {});

        QWidget top;
        top.resize(kWallW, kWallH);
        top.show();
        auto *mgr = new CWndDivManager_Live(&env);
        const CRect mon(0, 0, 1920, 1080);
        mgr->m_F_b_Init({&top, &top, 1, 1, &mon, 0});
        // Gives the live area the full 1280x720 of the wall, whatever the monitor rectangle passed
        // to Init says.
        mgr->m_S_PlaceMain(QRect(0, 0, kWallW, kWallH));
        mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
        CWndDivCtrl_Live *ctrl = mgr->m_F_p_MainLive();
        // Read after the layout has been set, because ffmpeg is made to scale to this same size.
        const QSize tile = ctrl->m_F_p_GetLiveView(0)->m_F_p_Display()->size();

        // Every tile draws before the measuring starts.
        QElapsedTimer t;
        t.start();
        bool ready = false;
        // Waits at most 30 s. The layout is checked first, and the tiles are looked at only if it
        // is 4; each must then have drawn more than 10 pictures.
        while (!ready && t.elapsed() < 30000)
        {
            Pump(100);
            ready = ctrl->m_F_n_GetQuad() == 4;
            for (int i = 0; i < kCams && ready; ++i)
                ready = ctrl->m_F_p_GetLiveView(i)->m_F_n_GetDrawnCount() > 10;
        }
        if (!ready)
            std::fprintf(stderr, "the tiles did not draw (layout %d)\n", ctrl->m_F_n_GetQuad());
        else
        {
            std::vector<double> oursFps, oursCpu, baseFps, baseCpu, consoleCpu, decoderCpu;
            std::string loadBefore = LoadAvg();
            // The two sides take turns in every round, so a slow change in system load falls on
            // both. The feeder keeps writing all the while.
            for (int r = 0; r < kRepeats; ++r)
            {
                const Window o = MeasureOurs(ctrl, decoder);
                oursFps.push_back(o.perTileFps);
                oursCpu.push_back(o.cpuPerPic);
                consoleCpu.push_back(o.consolePerPic);
                decoderCpu.push_back(o.decoderPerPic);
                const Window b = MeasureFfmpeg(clip, tile);
                baseFps.push_back(b.perTileFps);
                baseCpu.push_back(b.cpuPerPic);
            }
            std::printf("%d cameras of %dx%d H.264 at %d fps into layout 4 (tiles drawing %dx%d), %d windows of %d ms\n",
                        kCams, kW, kH, kFps, tile.width(), tile.height(), kRepeats, kWindowMs);
            std::printf("load average before: %s, after: %s\n", loadBefore.c_str(), LoadAvg().c_str());
            BenchReport::Compare("bench_consolelive.pictures_per_tile", "live tiles drawn", oursFps,
                                 "ffmpeg -re decode+scale", baseFps, "pictures/s", true);
            std::printf("  of ours: console side median %.3g ms, decoder service median %.3g ms per picture\n",
                        BenchReport::Of(consoleCpu).median, BenchReport::Of(decoderCpu).median);
            BenchReport::Compare("bench_consolelive.cpu_per_picture", "console live view + decoder service", oursCpu,
                                 "ffmpeg decode+scale to the tile (-f null)", baseCpu, "ms");
            // Set only after the tiles were ready and the figures printed; a time-out leaves the
            // exit code at 1.
            rc = 0;
        }
        // The manager was given env and top by address, and both are destroyed at the end of this
        // block, so it has to go first.
        delete mgr;
    }
    if (decoder > 0)
        BenchProc::Stop(decoder);
    // The feeder's loop has no end of its own, so it is killed outright.
    BenchProc::Stop(feeder, SIGKILL);
    return rc;
}
