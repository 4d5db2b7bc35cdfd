// CPU of the whole running suite recording one camera, beside ffmpeg recording the same
// stream with "-c copy -f segment". Each repeat runs a fresh demo instance (as scripts/run.sh
// makes one: tools/simcam with an ffmpeg-made H.264 clip, device 0 recorded continuously)
// for a warm-up, then sums the processor time (user + system) of every program of the
// instance over the measured span; the baseline is ffmpeg's own processor time over the same
// span on the same camera. Figures are percent of one core.
//
//   bench_suite [--seconds 60] [--warmup 10] [--repeats 3]
//
// The programs are those beside this one (build/bin); the record folder is a temporary
// folder, which must have more than 20480 MB free (the recycle floor).
#include "bench/BenchProc.h"
#include "bench/BenchReport.h"

#include "global/env/QxPreDef.h"
#include "platform/QxProcess.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
    struct Options
    {
        int seconds = 60;
        int warmup = 10;
        int repeats = 3;
    };

    std::string g_bin;

    using BenchProc::CpuSeconds;

    // Starts a program with its output to files; its pid, or -1.
    pid_t Spawn(const std::vector<std::string> &args, const std::string &out, const std::string &err)
    {
        return BenchProc::Start(args, {BenchProc::Null(O_RDONLY), BenchProc::File(out), BenchProc::File(err)});
    }

    std::string ReadAll(const std::string &path)
    {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::map<int, std::string> g_names; // pid -> program, for the breakdown

    // Processor seconds of every program of the suite running from the program folder.
    std::map<int, double> SuiteCpu()
    {
        std::map<int, double> out;
        for (int slot = 0; slot < QX_AP_SLOT_COUNT; ++slot)
        {
            if (g_sProgramExe[slot].isEmpty())
                continue;
            for (int pid : QxProcess::Find(g_sProgramExe[slot].toString(), 0))
            {
                out[pid] = CpuSeconds(pid);
                g_names[pid] = QxProcess::ProgramName(g_sProgramExe[slot].toString()).toStdString();
            }
        }
        return out;
    }

    // Each program's share, largest first.
    void PrintBreakdown(const std::map<int, double> &a, const std::map<int, double> &b, double wall)
    {
        std::vector<std::pair<double, std::string>> rows;
        for (const auto &[pid, t] : b)
        {
            auto it = a.find(pid);
            rows.push_back({100.0 * (t - (it == a.end() ? 0 : it->second)) / wall, g_names[pid]});
        }
        std::sort(rows.rbegin(), rows.rend());
        for (const auto &[pct, name] : rows)
            std::printf("      %-28s %6.2f %% CPU\n", name.c_str(), pct);
    }

    double Delta(const std::map<int, double> &a, const std::map<int, double> &b)
    {
        double sum = 0;
        for (const auto &[pid, t] : b)
        {
            auto it = a.find(pid);
            sum += t - (it == a.end() ? 0 : it->second);
        }
        return sum;
    }

    uint64_t BytesUnder(const std::string &dir)
    {
        uint64_t n = 0;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        {
            std::error_code fe;
            if (it->is_regular_file(fe))
                n += it->file_size(fe);
        }
        return n;
    }

    struct Camera
    {
        pid_t pid = -1;
        int port = 0;
    };

    Camera StartCamera(const std::string &dir)
    {
        Camera cam;
        for (int attempt = 0; attempt < 20 && cam.port == 0; ++attempt)
        {
            const int port = 20000 + int((unsigned(getpid()) * 7919u + unsigned(attempt) * 104729u) % 40000u);
            const std::string out = dir + "/simcam.out";
            const pid_t pid = Spawn({g_bin + "/simcam", "--port", std::to_string(port), "--video", dir + "/clip.h264",
                                     "--codec", "h264", "--fps", "25"},
                                    out, dir + "/simcam.err");
            for (int t = 0; t < 100; ++t)
            {
                if (ReadAll(out).rfind("READY", 0) == 0)
                {
                    cam = {pid, port};
                    break;
                }
                if (waitpid(pid, nullptr, WNOHANG) == pid)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (cam.port == 0)
                BenchProc::Stop(pid, SIGTERM, 2000);
        }
        return cam;
    }

    void WriteConfig(const std::string &cfg, const std::string &records, int port)
    {
        fs::create_directories(cfg);
        std::ofstream(cfg + "/system.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><System AutoMonitorAll=\"1\"/>"
               "<ServerSetup ServerAutoRun=\"0\"/><RecordPath Count=\"1\" Path0=\""
            << records << "\"/><Device><D000 DevType=\"2\" Name=\"simcam\" IP=\"127.0.0.1\" RtspPort=\"" << port
            << "\"><C000 Enable=\"1\" Protocol=\"1\" MainStreamURL=\"stream\" SecondStreamURL=\"stream\"/></D000></Device></root>\n";
        std::ofstream sch(cfg + "/schedule.xml");
        sch << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><Schedule><C000>";
        for (const char *d : {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"})
            sch << "<" << d << " Count=\"1\"><Sch000 DayMinuteStart=\"0\" DayMinuteEnd=\"1439\" RecordType=\"1\"/></"
                << d << ">";
        sch << "</C000></Schedule></root>\n";
    }

    struct Run
    {
        double cpuPercent = 0;
        uint64_t bytes = 0;
    };

    // One repeat of the suite: a fresh instance in dir.
    bool RunSuite(const Options &o, const std::string &dir, const Camera &cam, Run &run)
    {
        const std::string records = dir + "/records";
        fs::create_directories(records);
        fs::create_directories(dir + "/run");
        fs::permissions(dir + "/run", fs::perms::owner_all, fs::perm_options::replace);
        WriteConfig(dir + "/appdata/QX_Data", records, cam.port);
        setenv("QX_RUNTIME_DIR", (dir + "/run").c_str(), 1);
        setenv("QX_APPDATA", (dir + "/appdata").c_str(), 1);
        setenv("QX_SHM_PREFIX", ("qxbench" + std::to_string(getpid()) + "_").c_str(), 1);
        unsetenv("QX_PROGRAM_DIR");
        const pid_t manage = Spawn({g_bin + "/Kiv_ManageSystemService"}, dir + "/manage.out", dir + "/manage.err");
        if (manage < 0)
            return false;
        std::this_thread::sleep_for(std::chrono::seconds(o.warmup));
        const uint64_t bytes0 = BytesUnder(records);
        const std::map<int, double> a = SuiteCpu();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
        const std::map<int, double> b = SuiteCpu();
        const double wall = BenchReport::Seconds(t0);
        run.cpuPercent = 100.0 * Delta(a, b) / wall;
        run.bytes = BytesUnder(records) - bytes0;
        PrintBreakdown(a, b, wall);
        // SIGINT ends every program of the instance.
        BenchProc::Stop(manage, SIGINT, 60000);
        return true;
    }

    bool RunFfmpeg(const Options &o, const std::string &dir, const Camera &cam, Run &run)
    {
        fs::create_directories(dir + "/ffmpeg");
        const pid_t pid = Spawn({"ffmpeg", "-nostdin", "-loglevel", "error", "-rtsp_transport", "tcp", "-i",
                                 "rtsp://127.0.0.1:" + std::to_string(cam.port) + "/stream", "-c", "copy", "-f",
                                 "segment", "-segment_time", "60", dir + "/ffmpeg/out%03d.mkv"},
                                dir + "/ffmpeg.out", dir + "/ffmpeg.err");
        if (pid < 0)
            return false;
        std::this_thread::sleep_for(std::chrono::seconds(o.warmup));
        const uint64_t bytes0 = BytesUnder(dir + "/ffmpeg");
        const double a = CpuSeconds(pid);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
        const double b = CpuSeconds(pid);
        const double wall = BenchReport::Seconds(t0);
        run.cpuPercent = 100.0 * (b - a) / wall;
        run.bytes = BytesUnder(dir + "/ffmpeg") - bytes0;
        BenchProc::Stop(pid, SIGINT, 5000);
        return true;
    }

    bool ParseArgs(int argc, char **argv, Options &o)
    {
        for (int i = 1; i + 1 < argc; i += 2)
        {
            const std::string k = argv[i];
            const int v = std::atoi(argv[i + 1]);
            if (v <= 0)
                return false;
            if (k == "--seconds")
                o.seconds = v;
            else if (k == "--warmup")
                o.warmup = v;
            else if (k == "--repeats")
                o.repeats = v;
            else
                return false;
        }
        return argc % 2 == 1;
    }
}

int main(int argc, char **argv)
{
    Options o;
    if (!ParseArgs(argc, argv, o))
    {
        std::fprintf(stderr, "usage: bench_suite [--seconds 60] [--warmup 10] [--repeats 3]\n");
        return 2;
    }
    g_bin = BenchProc::BinDir();
    for (const char *p : {"Kiv_ManageSystemService", "simcam"})
        if (!fs::exists(g_bin + "/" + p))
        {
            std::fprintf(stderr, "bench_suite: %s/%s is not built\n", g_bin.c_str(), p);
            return 1;
        }
    char tmpl[] = "/tmp/qx-bench-suite.XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string root = tmpl;
    struct statvfs st;
    if (statvfs(root.c_str(), &st) == 0 && ((uint64_t(st.f_bavail) * st.f_frsize) >> 20) <= 20480 + 1024)
    {
        std::fprintf(stderr, "bench_suite: %s has no more than 21504 MB free; the recycle service keeps 20480 MB "
                             "free on a record disk, so nothing would be recorded\n",
                     root.c_str());
        fs::remove_all(root);
        return 1;
    }
    if (std::system(("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=25 -t 10 -c:v libx264 "
                     "-preset veryfast -bf 0 -g 25 -pix_fmt yuv420p -f h264 '" +
                     root + "/clip.h264'")
                        .c_str()) != 0)
    {
        std::fprintf(stderr, "bench_suite: ffmpeg could not make the clip\n");
        return 1;
    }
    const Camera cam = StartCamera(root);
    if (cam.port == 0)
    {
        std::fprintf(stderr, "bench_suite: the simulated camera did not start\n");
        return 1;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("bench_suite: one camera (1280x720 H.264, 25 fps) on port %d, %d s measured after %d s, %d repeats\n",
                cam.port, o.seconds, o.warmup, o.repeats);

    std::vector<double> ours, base;
    for (int r = 0; r < o.repeats; ++r)
    {
        const std::string dir = root + "/r" + std::to_string(r);
        fs::create_directories(dir);
        Run s, f;
        if (!RunSuite(o, dir, cam, s) || !RunFfmpeg(o, dir, cam, f))
        {
            std::fprintf(stderr, "bench_suite: a run could not start\n");
            break;
        }
        std::printf("  repeat %d: suite %.2f %% CPU, %llu bytes recorded; ffmpeg %.2f %% CPU, %llu bytes\n", r,
                    s.cpuPercent, static_cast<unsigned long long>(s.bytes), f.cpuPercent,
                    static_cast<unsigned long long>(f.bytes));
        if (s.bytes == 0)
            std::printf("  (the suite recorded nothing in this repeat; see %s/manage.err)\n", dir.c_str());
        ours.push_back(s.cpuPercent);
        base.push_back(f.cpuPercent);
    }
    BenchProc::Stop(cam.pid, SIGTERM, 5000);
    if (!ours.empty())
        BenchReport::Compare("bench_suite.cpu_one_camera", "whole suite, one camera recorded", ours,
                             "ffmpeg -c copy -f segment, same camera", base, "cpu_percent");
    fs::remove_all(root);
    return ours.empty() ? 1 : 0;
}
