// The live control at work: 16 simulated 1280x720 cameras at 25 pictures a second served
// by a temporary recorder (system manager, streaming and RTSP services), the control's
// device connections reading and decoding the 16 live streams and its grid of 16 cells
// drawing them. Figure: CPU time of this process (connections, draw thread, painting) per
// picture a cell drew. Beside it, 16 "ffmpeg -rtsp_transport tcp -i <stream> -f null" read
// and decode the same streams from the same recorder; their CPU time per decoded picture.
// The recorder's and the cameras' work is the same for both and counted for neither.
#include "bench/BenchInstance.h"
#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "browser/live/CLiveConnect.h"
#include "browser/live/CWndDivCtrl_Live.h"
#include "browser/live/CWndDivManager_Live.h"
#include "browser/live/CWndDivView_Live.h"
#include "browser/live/LiveStatusPictures.h"
#include "global/env/CEnvObj.h"
#include "platform/QxInstance.h"

#include <QApplication>
#include <QElapsedTimer>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace
{
    // The clip is 250 pictures at 25 a second, 10 seconds long, with a key picture at least every
    // 50 pictures, or 2 seconds.
    constexpr int kCams = 16, kW = 1280, kH = 720, kFps = 25, kFrames = 250, kGop = 50;
    constexpr int kRepeats = 3, kWindowMs = 6000;

    // Runs the Qt event loop on the calling thread for at least ms milliseconds, in slices of at
    // most 5 ms. Painting and queued events of this thread get their turn only in here, so any
    // wait in main that needs the control to make progress must go through it.
    void Pump(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    std::string LoadAvg()
    {
        std::ifstream f("/proc/loadavg");
        std::string s;
        // If the file cannot be read, the string stays empty and only the printed load line is
        // affected.
        std::getline(f, s);
        return s;
    }

    // Device 3 gives the path CH003. The user admin with an empty password matches the User entry
    // that main writes to system.xml, so the two must change together.
    std::string Url(int port, int dev)
    {
        char path[16];
        std::snprintf(path, sizeof path, "CH%03d", dev);
        return "rtsp://admin:@127.0.0.1:" + std::to_string(port) + "/" + path;
    }
}

int main(int argc, char **argv)
{
    BenchInstance::Instance inst("bench-livecontrol", "qxblv", true);
    if (inst.dir.empty())
        return 1;
    namespace fs = std::filesystem;
    for (const char *p : {"Kiv_ManageSystemService", "Kiv_DatabaseService", "Kiv_StreamingService", "Kiv_RtspService"})
    {
        // The error_code overload turns a missing program into a message and exit code 1 instead
        // of an exception.
        std::error_code ec;
        fs::copy_file(BenchProc::BinDir() + "/" + p, inst.dir + "/" + p, fs::copy_options::overwrite_existing, ec);
        if (ec)
        {
            std::fprintf(stderr, "%s is not built\n", p);
            return 1;
        }
    }
    const std::string clip = inst.dir + "/clip.h264";
    // Without B-pictures (-bf 0) the pictures are decoded in the order they are shown. The size
    // and rate come from the same constants that the readiness checks and the picture counts use.
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" +
                             std::to_string(kH) + ":rate=" + std::to_string(kFps) + " -frames:v " +
                             std::to_string(kFrames) + " -pix_fmt yuv420p -c:v libx264 -preset veryfast -bf 0 -g " +
                             std::to_string(kGop) + " -f h264 " + clip;
    if (std::system(make.c_str()) != 0)
    {
        std::fprintf(stderr, "the clip could not be made with ffmpeg\n");
        return 1;
    }
    int fd = -1;
    const pid_t cam = BenchProc::Spawn({BenchProc::BinDir() + "/simcam", "--port", std::to_string(BenchProc::FreePort()),
                                        "--video", clip, "--codec", "h264"},
                                       &fd, false);
    // A failed start gives port 0, so the one check below covers both a simcam that did not start
    // and one that never became ready.
    const int camPort = cam > 0 ? BenchProc::AwaitReady(fd) : 0;
    if (camPort <= 0)
    {
        std::fprintf(stderr, "simcam did not start\n");
        return 1;
    }
    const int rtsp = BenchProc::FreePort(), http = BenchProc::FreePort();
    {
        // The inner block closes the stream, so the file is complete on disk before the manager is
        // started.
        std::ofstream x(QxInstance::ConfigDir() + "/system.xml");
        x << "<root><ServerSetup ServerAutoRun=\"1\" RtspPort=\"" << rtsp << "\" HttpPort=\"" << http
          << "\"/><User UserCount=\"1\"><User000 UID=\"admin\" PWD=\"\"/></User><Device>";
        // All 16 devices, D000 to D015, point at the same simcam port, and their main and second
        // streams share one URL, so every camera plays the same clip.
        for (int d = 0; d < kCams; ++d)
        {
            char tag[8];
            std::snprintf(tag, sizeof tag, "D%03d", d);
            x << "<" << tag << " DevType=\"2\" IP=\"127.0.0.1\" RtspPort=\"" << camPort
              << "\"><C000 Enable=\"1\" MainStreamURL=\"stream\" SecondStreamURL=\"stream\"/></" << tag << ">";
        }
        x << "</Device></root>";
    }
    // The last argument 0 keeps a platform the caller has already set. This has to come before
    // QApplication is built, since that is when Qt picks its platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const pid_t manage = BenchProc::Start({inst.dir + "/Kiv_ManageSystemService"}, {});
    // The result stays 1 until the comparison has been printed. From here on failures fall through
    // instead of returning, so that the recorder and the cameras are still stopped at the end.
    int rc = 1;
    {
        QApplication app(argc, argv);
        // The recorder serves every camera before anyone connects (the control does not retry).
        QElapsedTimer t;
        t.start();
        int served = 0;
        // Cameras are probed in order, and the index moves on only once the current one answers,
        // so served is also the number of the camera being waited for. The 120 seconds are for all
        // 16 together, and one probe gives up after 5 seconds (5000000 microseconds).
        while (served < kCams && t.elapsed() < 120000)
        {
            const std::string probe = "ffprobe -v error -timeout 5000000 -rtsp_transport tcp -show_entries stream=width "
                                      "-of csv=p=0 " + Url(rtsp, served) + " 2>/dev/null | grep -q " + std::to_string(kW);
            // The shell returns the status of grep, the last command of the pipe, so 0 means the
            // stream's width was read as 1280.
            if (std::system(probe.c_str()) == 0)
                ++served;
        }
        if (served < kCams)
            std::fprintf(stderr, "the recorder served %d of %d cameras\n", served, kCams);
        else
        {
            // The manager and the connections keep working with this object by address, so it is
            // declared before them and outlives them.
            CEnvObj env;
            env.m_F_n_Init();
            nsLiveOcx::s_S_SetStatusPictures(&env);
            env.m_S_SetHostName(QStringLiteral("127.0.0.1"));
            QString xml = QStringLiteral("<root><Device>");
            for (int d = 0; d < kCams; ++d)
                xml += QString::asprintf("<D%03d IP=\"127.0.0.1\"><C000 Enable=\"1\"/></D%03d>", d, d);
            env.m_F_p_GetSystemXML()->m_F_b_LoadXML(xml + QStringLiteral("</Device></root>"));
            env.vm_nRtspPort = rtsp;
            env.vm_nLiveFlag = 1;
            QWidget top;
            top.resize(kW, kH);
            top.show();
            auto *mgr = new nsLiveOcx::CWndDivManager_Live(&env);
            mgr->m_F_b_Init({&top, &top, 1, 0, nullptr, 0});
            nsLiveOcx::CWndDivCtrl_Live *ctrl = mgr->m_F_p_MainLive();
            ctrl->m_S_SetPrivilege(QString(64, QLatin1Char('1')), QString(9, QLatin1Char('1')));
            ctrl->m_S_Place(CRect(0, 0, kW, kH));
            mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
            CLiveConnect conn(&env);
            conn.vm_sUser = QStringLiteral("admin");
            conn.vm_nHttpPort = http;
            // The channels to view are marked before m_S_ConnectDevices is called.
            for (int d = 0; d < kCams; ++d)
                conn.vm_byViewCh[d] = 1;
            conn.m_S_ConnectDevices();
            // The timer is restarted so that the cells get 60 seconds of their own, whatever the
            // probing took.
            t.restart();
            bool ready = false;
            while (!ready && t.elapsed() < 60000)
            {
                Pump(100);
                ready = true;
                // The inner loop stops at the first cell that does not report a 1280 wide picture,
                // and the whole check is repeated every 100 ms. Measuring starts only when all 16
                // pass in the same round.
                for (int i = 0; i < kCams && ready; ++i)
                    ready = ctrl->m_F_p_LiveView(i)->m_F_n_PicWidth() == kW;
            }
            if (!ready)
                std::fprintf(stderr, "not every cell showed video\n");
            else
            {
                std::vector<double> ours, base, fps;
                const std::string loadBefore = LoadAvg();
                // Sums the running counters of all cells. They are never reset here, so a window's
                // figure is the difference between two calls.
                auto drawn = [&] {
                    uint64_t n = 0;
                    for (int i = 0; i < kCams; ++i)
                        n += ctrl->m_F_p_LiveView(i)->m_F_n_GetDrawnCount();
                    return n;
                };
                // Each repeat measures the control and then ffmpeg, so a slow change in the
                // machine's load touches both sides.
                for (int r = 0; r < kRepeats; ++r)
                {
                    // RUSAGE_SELF covers all threads of this process, so decoding and drawing are
                    // counted along with the event loop.
                    const double c0 = BenchProc::OwnCpuSeconds(RUSAGE_SELF);
                    const uint64_t n0 = drawn();
                    const auto t0 = std::chrono::steady_clock::now();
                    Pump(kWindowMs);
                    const double secs = BenchReport::Seconds(t0);
                    const uint64_t n = drawn() - n0;
                    // At full rate a window draws 16 x 25 x 6 = 2400 pictures, so 1.2 seconds of
                    // CPU would give 0.5 ms per picture. A window without pictures is entered as 0
                    // to avoid dividing by zero.
                    ours.push_back(n ? (BenchProc::OwnCpuSeconds(RUSAGE_SELF) - c0) * 1000.0 / double(n) : 0);
                    fps.push_back(double(n) / kCams / secs);

                    // The same streams read and decoded by ffmpeg, a fixed number of pictures
                    // each; only the children's CPU counts.
                    const double b0 = BenchProc::OwnCpuSeconds(RUSAGE_CHILDREN);
                    std::vector<pid_t> pids;
                    // 25 x 6000 / 1000 = 150 pictures per stream, as many as a cell draws in one
                    // window at full rate.
                    const int frames = kFps * kWindowMs / 1000;
                    // All 16 are started before any is waited for, so they run side by side like
                    // the control's connections.
                    for (int d = 0; d < kCams; ++d)
                        pids.push_back(BenchProc::Start({"ffmpeg", "-nostdin", "-v", "fatal", "-threads", "1", "-rtsp_transport",
                                                         "tcp", "-i", Url(rtsp, d), "-frames:v", std::to_string(frames), "-f",
                                                         "null", "-"},
                                                        {BenchProc::Null(O_RDONLY), BenchProc::Null(), BenchProc::Null()}));
                    // RUSAGE_CHILDREN takes in only children that have ended and been waited for.
                    // The waits must therefore come before the second reading, and the recorder
                    // and simcam, still running, stay out of the figure.
                    for (pid_t p : pids)
                        BenchProc::Wait(p);
                    base.push_back((BenchProc::OwnCpuSeconds(RUSAGE_CHILDREN) - b0) * 1000.0 / double(kCams * frames));
                }
                std::printf("%d cameras of %dx%d H.264 at %d fps through the recorder into 16 cells of %dx%d, %d windows of "
                            "%d ms; cells drew median %.1f pictures/s each\n",
                            kCams, kW, kH, kFps, ctrl->m_F_p_LiveView(0)->width(), ctrl->m_F_p_LiveView(0)->height(),
                            kRepeats, kWindowMs, BenchReport::Of(fps).median);
                std::printf("load average before: %s, after: %s\n", loadBefore.c_str(), LoadAvg().c_str());
                BenchReport::Compare("bench_livecontrol.cpu_per_picture", "live control: read, decode, draw a cell", ours,
                                     "ffmpeg -rtsp_transport tcp -f null", base, "ms CPU");
                rc = 0;
            }
            // Drawing is stopped before the manager is deleted, and the manager goes before the
            // environment it was built on releases its memory.
            mgr->m_S_StopDraw();
            delete mgr;
            env.m_S_ReleaseMem();
        }
    }
    // The manager gets SIGINT and up to 60 seconds to shut down by itself. The cameras are killed
    // only after that, so their streams last as long as the recorder does.
    if (manage > 0)
        BenchProc::Stop(manage, SIGINT, 60000);
    BenchProc::Stop(cam, SIGKILL);
    return rc;
}
