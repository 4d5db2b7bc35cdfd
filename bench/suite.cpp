// CPU of the whole running suite recording 1, 4 and 16 simulated cameras (main and sub stream
// each), beside two ffmpeg processes per camera ("-c copy -f segment", one for the main and one
// for the sub stream) recording the same streams. Each repeat runs a fresh demo instance (as
// scripts/run.sh makes one: tools/simcam cameras with an ffmpeg-made H.264 clip, every device
// recorded continuously) for a warm-up, then takes the processor time (user + system) of the
// whole instance over the measured span, its servers (RTSP with the HTTP front door, HTTPS,
// the ONVIF proxy) running on free ports as in the demo: every process it starts, including those that start
// and end inside the span, counted by a cgroup of its own where one can be made, else by its
// process tree with the reaped children's time. The baseline is the ffmpeg processes' own time
// over the same span on the same cameras. Figures are percent of one core.
//
//   bench_suite [--seconds 60] [--warmup 10] [--repeats 3] [--cameras 1,4,16]
//   bench_suite --demo scripts/run.sh [--seconds 60] [--warmup 10] [--repeats 3]
//
// With --demo the README's main command itself is measured: run.sh --headless with the
// programs beside this one (its build folder, not built again), its own camera, status
// block and instance, all in the group; the camera simulator's own time is left out. The
// baseline is two ffmpeg recording that camera's stream, measured while the demo runs.
//
// The programs are those beside this one (build/bin); the record folder is a temporary
// folder, which must have more than 20480 MB free (the recycle floor).
#include "bench/BenchInstance.h"
#include "bench/BenchProc.h"
#include "bench/BenchReport.h"

#include "global/env/QxPreDef.h"
#include "platform/QxInstance.h"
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
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
    // The defaults apply to options not given. seconds and warmup hold for one repeat, and the
    // suite and its ffmpeg baseline each take both, so a repeat lasts at least twice their sum.
    struct Options
    {
        int seconds = 60;
        int warmup = 10;
        int repeats = 3;
        std::vector<int> cameras{1, 4, 16};
        std::string demo; // run.sh to measure instead of the suite's own instances
    };

    // Folder of the programs. main sets it before starting anything; StartCamera, RunSuite and
    // RunDemo build their paths from it.
    std::string g_bin;

    using BenchProc::CpuSeconds;

    // Starts a program with its output to files; its pid, or -1.
    pid_t Spawn(const std::vector<std::string> &args, const std::string &out, const std::string &err)
    {
        return BenchProc::Start(args, {BenchProc::Null(O_RDONLY), BenchProc::File(out), BenchProc::File(err)});
    }

    std::string ReadAll(const std::string &path)
    {
        // A file that does not exist yet gives an empty string, so callers can poll the output of
        // a program that has only just been started.
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Filled by SuiteCpu and read by PrintBreakdown. Entries stay from one repeat to the next; a
    // pid that is used again takes the name of the latest sample.
    std::map<int, std::string> g_names; // pid -> program, for the breakdown

    // Processor seconds of every program of the suite running from the program folder.
    std::map<int, double> SuiteCpu()
    {
        std::map<int, double> out;
        for (int slot = 0; slot < QX_AP_SLOT_COUNT; ++slot)
        {
            if (g_sProgramExe[slot].isEmpty())
                continue;
            // One program may run as several processes, so the result is kept by pid and not by
            // slot.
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
            // A pid missing from the first sample started inside the span, so all its time counts.
            // One missing from the second gets no row. A process going from 1.2 s to 4.2 s over 60
            // s of wall time shows as 5.00 %.
            auto it = a.find(pid);
            rows.push_back({100.0 * (t - (it == a.end() ? 0 : it->second)) / wall, g_names[pid]});
        }
        // Sorting through reverse iterators leaves the largest share first.
        std::sort(rows.rbegin(), rows.rend());
        for (const auto &[pct, name] : rows)
            std::printf("      %-28s %6.2f %% CPU\n", name.c_str(), pct);
    }

    double Delta(const std::map<int, double> &a, const std::map<int, double> &b)
    {
        // Follows the same rule for new and ended processes as PrintBreakdown, so the sum matches
        // the rows printed there. RunSuite subtracts it from the instance's total to get the part
        // no row explains.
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
        // Uses the error_code forms because programs may add and remove files during the walk, and
        // an exception would end the benchmark. An error in the walk ends it with the bytes
        // counted so far; a missing folder gives 0.
        for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        {
            std::error_code fe;
            if (it->is_regular_file(fe))
                n += it->file_size(fe);
        }
        return n;
    }

    // Port 0 means the camera did not start. RunDemo fills in a port with pid -1, since that
    // camera belongs to run.sh and is not stopped from here.
    struct Camera
    {
        pid_t pid = -1;
        int port = 0;
    };

    Camera StartCamera(const std::string &dir, int index)
    {
        Camera cam;
        for (int attempt = 0; attempt < 20 && cam.port == 0; ++attempt)
        {
            // Mixes pid, attempt and index into 20000 to 59999, so cameras and retries try
            // different ports. For pid 1000 and camera 0, attempt 0 gives 20000 + 7919000 % 40000
            // = 59000 and attempt 1 gives 43729.
            const int port = 20000 + int((unsigned(getpid()) * 7919u + unsigned(attempt) * 104729u + unsigned(index) * 613u) % 40000u);
            const std::string out = dir + "/simcam.out";
            const pid_t pid = Spawn({g_bin + "/simcam", "--port", std::to_string(port), "--video", dir + "/clip.h264",
                                     "--codec", "h264", "--fps", "25"},
                                    out, dir + "/simcam.err");
            // Up to about 10 s for the simulator to print READY at the very start of its output.
            // Setting cam ends the outer loop as well, because its port is then no longer 0.
            for (int t = 0; t < 100; ++t)
            {
                if (ReadAll(out).rfind("READY", 0) == 0)
                {
                    cam = {pid, port};
                    break;
                }
                // A simulator that has already ended, for example because the port was in use, is
                // noticed here, so the next port is tried at once instead of after the full wait.
                if (waitpid(pid, nullptr, WNOHANG) == pid)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (cam.port == 0)
                BenchProc::Stop(pid, SIGTERM, 2000);
        }
        return cam;
    }

    // A free port, other than those given.
    int FreePort(const std::vector<int> &vl_taken)
    {
        // A port found here is not held open, so a later search can come up with the same number;
        // the caller passes those already chosen. After 50 attempts without a new one the result
        // is 0.
        for (int attempt = 0; attempt < 50; ++attempt)
        {
            const int port = BenchProc::FreePort();
            if (port && std::find(vl_taken.begin(), vl_taken.end(), port) == vl_taken.end())
                return port;
        }
        return 0;
    }

    void WriteConfig(const std::string &cfg, const std::string &records, const std::vector<Camera> &cams)
    {
        fs::create_directories(cfg);
        // Starts with the cameras' ports so that the four server ports differ from them, and from
        // each other, as each is added before the next is looked for.
        std::vector<int> ports;
        for (const Camera &c : cams)
            ports.push_back(c.port);
        for (int i = 0; i < 4; ++i)
            ports.push_back(FreePort(ports));
        // Index of the first server port. With 16 cameras, entries 16 to 19 are HTTP, RTSP, HTTPS
        // and ONVIF, in that order.
        const size_t at = cams.size();
        std::ofstream sys(cfg + "/system.xml");
        sys << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><System AutoMonitorAll=\"1\"/>"
               "<ServerSetup ServerAutoRun=\"1\" HttpPort=\""
            << ports[at] << "\" RtspPort=\"" << ports[at + 1] << "\" HttpsPort=\"" << ports[at + 2]
            << "\" OnvifPort=\"" << ports[at + 3] << "\"/><RecordPath Count=\"1\" Path0=\"" << records << "\"/><Device>";
        char tag[24];
        for (size_t d = 0; d < cams.size(); ++d)
        {
            std::snprintf(tag, sizeof tag, "D%03zu", d);
            // Both stream URLs name the same path, so main and sub stream carry the same video.
            // RunFfmpeg likewise opens that path twice per camera, which keeps the two loads
            // equal.
            sys << "<" << tag << " DevType=\"2\" Name=\"simcam" << d << "\" IP=\"127.0.0.1\" RtspPort=\"" << cams[d].port
                << "\"><C000 Enable=\"1\" Protocol=\"1\" MainStreamURL=\"stream\" SecondStreamURL=\"stream\"/></" << tag
                << ">";
        }
        sys << "</Device></root>\n";
        std::ofstream sch(cfg + "/schedule.xml");
        sch << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><Schedule>";
        for (size_t d = 0; d < cams.size(); ++d)
        {
            std::snprintf(tag, sizeof tag, "C%03zu", d);
            sch << "<" << tag << ">";
            // One entry per weekday from minute 0 to 1439, the last of a day's 1440 minutes, so
            // recording does not depend on when the benchmark is run.
            for (const char *day : {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"})
                sch << "<" << day << " Count=\"1\"><Sch000 DayMinuteStart=\"0\" DayMinuteEnd=\"1439\" RecordType=\"1\"/></"
                    << day << ">";
            sch << "</" << tag << ">";
        }
        sch << "</Schedule></root>\n";
    }

    // Processor time of a whole instance: a cgroup of its own (v2, or v1's cpuacct) when this
    // process may make one, else the process tree under the first program with each live
    // process's reaped children.
    class InstanceCpu
    {
    public:
        // Looks for a place where this process may make a group below its own. If none works,
        // m_dir stays empty, and the other methods take that as the sign to use the process tree.
        explicit InstanceCpu(const std::string &tag)
        {
            const std::string self = BenchProc::ReadText("/proc/self/cgroup");
            std::istringstream lines(self);
            std::string v2, v1;
            for (std::string l; std::getline(lines, l);)
            {
                // The v2 line has the form "0::/a/b" and gives "/a/b". For v1, a line such as
                // "5:cpuacct,cpu:/a" gives "/a", the text after the second colon.
                if (l.rfind("0::", 0) == 0)
                    v2 = l.substr(3);
                const size_t c = l.find(":cpuacct");
                if (c != std::string::npos && l.find(':', c + 1) != std::string::npos)
                    v1 = l.substr(l.find(':', c + 1) + 1);
            }
            // The scale turns each file's unit into seconds: cpu.stat counts microseconds,
            // cpuacct.usage nanoseconds.
            struct
            {
                std::string base, usage;
                double scale;
            } kinds[] = {{"/sys/fs/cgroup" + v2, "cpu.stat", 1e-6}, {"/sys/fs/cgroup/cpuacct" + v1, "cpuacct.usage", 1e-9}};
            for (const auto &k : kinds)
            {
                // cgroup.controllers stands at the root of a v2 mount, so without it the v2 entry
                // does not apply.
                if (k.usage == "cpu.stat" && !fs::exists("/sys/fs/cgroup/cgroup.controllers"))
                    continue;
                if (!fs::exists(k.base + "/" + k.usage))
                    continue;
                const std::string dir = k.base + (k.base.back() == '/' ? "" : "/") + tag;
                // mkdir fails without the rights to it and also when the name exists, so a group
                // left by an earlier repeat would not be taken over with its old count.
                if (mkdir(dir.c_str(), 0755) != 0 || !fs::exists(dir + "/" + k.usage))
                    continue;
                m_dir = dir;
                m_usage = dir + "/" + k.usage;
                m_scale = k.scale;
                break;
            }
        }
        ~InstanceCpu()
        {
            if (m_dir.empty())
                return;
            // Whatever the instance left running goes now; the group goes with it.
            for (int t = 0; t < 100 && !Members().empty(); ++t)
            {
                // The first 5 s let the processes end by themselves; then the rest are killed,
                // with about 5 s more to disappear. The wait matters because rmdir fails on a
                // group that still has processes.
                if (t == 50)
                    for (int pid : Members())
                        kill(pid, SIGKILL);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            rmdir(m_dir.c_str());
        }
        // The destructor kills processes and removes the folder, so a copy would do this to a
        // group still in use.
        InstanceCpu(const InstanceCpu &) = delete;
        InstanceCpu &operator=(const InstanceCpu &) = delete;

        const char *How() const { return m_dir.empty() ? "process tree with reaped children" : "cgroup"; }

        // Starts the instance's first program inside the group.
        pid_t Start(const std::vector<std::string> &args, const std::string &out, const std::string &err)
        {
            std::vector<std::string> a = args;
            if (!m_dir.empty())
            {
                // The shell writes its own pid into the group and then becomes the program through
                // exec, so the program is a member from its first instruction and its children
                // inherit the group. The pid returned is therefore the program's own. $0 takes the
                // first argument and $@ the rest. If the write fails, && keeps the program from
                // starting outside the group.
                a = {"/bin/sh", "-c", "echo $$ > '" + m_dir + "/cgroup.procs' && exec \"$0\" \"$@\""};
                a.insert(a.end(), args.begin(), args.end());
            }
            // Also the root from which the process tree is followed when there is no group.
            m_root = Spawn(a, out, err);
            return m_root;
        }

        // A running total since the start of the group, so callers take the difference of two
        // calls. A usage file without the expected text counts as 0.
        double Seconds() const
        {
            if (!m_dir.empty())
            {
                const std::string u = BenchProc::ReadText(m_usage);
                // The file name tells the two formats apart. In cpu.stat the number follows
                // "usage_usec ", which is 11 characters long: "usage_usec 2500000" gives 2.5 s.
                // cpuacct.usage is a single number, so 2500000000 gives the same.
                if (m_usage.size() > 8 && m_usage.substr(m_usage.size() - 8) == "cpu.stat")
                {
                    const size_t at = u.find("usage_usec ");
                    return at == std::string::npos ? 0 : std::strtod(u.c_str() + at + 11, nullptr) * m_scale;
                }
                return std::strtod(u.c_str(), nullptr) * m_scale;
            }
            // The true adds the time of children already reaped; without it, short-lived helpers
            // that start and end between two samples would be missed.
            double sum = 0;
            for (int pid : BenchProc::Tree(m_root))
                sum += BenchProc::CpuSeconds(pid, true);
            return sum;
        }

        // Processes still in the group (the tree's when there is none).
        std::vector<int> Members() const
        {
            if (m_dir.empty())
                return BenchProc::Tree(m_root);
            std::vector<int> out;
            std::istringstream in(BenchProc::ReadText(m_dir + "/cgroup.procs"));
            for (int pid; in >> pid;)
                out.push_back(pid);
            return out;
        }

    private:
        std::string m_dir, m_usage;
        double m_scale = 0;
        pid_t m_root = -1;
    };

    // Both values cover the measured span alone, without the warm-up.
    struct Run
    {
        double cpuPercent = 0;
        uint64_t bytes = 0;
    };

    std::string LoadAverage()
    {
        // The first field is the load over the last minute. main reads it before a repeat starts,
        // to show how busy the machine was beforehand.
        std::istringstream in(BenchProc::ReadText("/proc/loadavg"));
        std::string one;
        in >> one;
        return one;
    }

    // One repeat of the suite: a fresh instance in dir.
    bool RunSuite(const Options &o, const std::string &dir, const std::vector<Camera> &cams, Run &run)
    {
        const std::string records = dir + "/records";
        fs::create_directories(records);
        fs::create_directories(dir + "/run");
        fs::permissions(dir + "/run", fs::perms::owner_all, fs::perm_options::replace);
        WriteConfig(dir + "/appdata/QX_Data", records, cams);
        // Holds this process's pid, so two benchmarks running at once do not share blocks.
        // RemoveBlocks below must get the same prefix.
        const std::string prefix = "qxbench" + std::to_string(getpid()) + "_";
        // Set before the first program starts, as the whole instance takes its folders and prefix
        // from this environment. Reset follows the last change, so that this process does not go
        // on with the settings of the previous repeat.
        setenv("QX_RUNTIME_DIR", (dir + "/run").c_str(), 1);
        setenv("QX_APPDATA", (dir + "/appdata").c_str(), 1);
        setenv("QX_SHM_PREFIX", prefix.c_str(), 1);
        unsetenv("QX_PROGRAM_DIR");
        QxInstance::Reset();
        bool ok = false;
        {
            // Lives in a scope of its own: its destructor ends the remaining processes before
            // RemoveBlocks runs, and removes the group so that the next repeat can make one of the
            // same name.
            InstanceCpu cpu("qx-bench-suite-" + std::to_string(getpid()));
            const pid_t manage = cpu.Start({g_bin + "/Kiv_ManageSystemService"}, dir + "/manage.out", dir + "/manage.err");
            if (manage > 0)
            {
                std::this_thread::sleep_for(std::chrono::seconds(o.warmup));
                // The folder walk and the process scan come before all0, so the time they take is
                // not part of the span. The total is read directly before the clock starts and
                // first thing after the sleep.
                const uint64_t bytes0 = BytesUnder(records);
                const std::map<int, double> a = SuiteCpu();
                const double all0 = cpu.Seconds();
                const auto t0 = std::chrono::steady_clock::now();
                std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
                const double all1 = cpu.Seconds();
                const std::map<int, double> b = SuiteCpu();
                const double wall = BenchReport::Seconds(t0);
                // 30 s of processor time in 60 s of wall time is 50 %. More than one busy core
                // gives more than 100 %.
                run.cpuPercent = 100.0 * (all1 - all0) / wall;
                run.bytes = BytesUnder(records) - bytes0;
                PrintBreakdown(a, b, wall);
                std::printf("      %-28s %6.2f %% CPU (%s)\n", "whole instance", run.cpuPercent, cpu.How());
                // What the rows above leave unexplained: with 50 % for the whole instance and rows
                // adding up to 45 %, this prints 5 %.
                std::printf("      %-28s %6.2f %% CPU\n", "programs not running at both samples",
                            run.cpuPercent - 100.0 * Delta(a, b) / wall);
                // SIGINT ends every program of the instance.
                BenchProc::Stop(manage, SIGINT, 60000);
                // Asked after the stop but before the destructor, which would otherwise end such
                // processes without a word.
                const std::vector<int> left = cpu.Members();
                if (!left.empty())
                    std::printf("      %zu processes of the instance outlived its stop\n", left.size());
                // Means that the manager was started and the span measured, not that anything was
                // recorded; main looks at the bytes for that.
                ok = true;
            }
        }
        // Windows drops a block with its last user; here the instance's blocks are removed.
        BenchInstance::RemoveBlocks(prefix);
        return ok;
    }

    bool RunFfmpeg(const Options &o, const std::string &dir, const std::vector<Camera> &cams, Run &run)
    {
        fs::create_directories(dir + "/ffmpeg");
        std::vector<pid_t> pids;
        // "main" and "sub" merely name the output files; both processes read the camera's one
        // stream. Camera 0 writes 0main_000.mkv and 0sub_000.mkv, with a new file for each 60 s
        // segment.
        for (size_t c = 0; c < cams.size(); ++c)
            for (const char *stream : {"main", "sub"})
            {
                const std::string name = std::to_string(c) + stream;
                const pid_t pid = Spawn({"ffmpeg", "-nostdin", "-loglevel", "error", "-rtsp_transport", "tcp", "-i",
                                         "rtsp://127.0.0.1:" + std::to_string(cams[c].port) + "/stream", "-c", "copy",
                                         "-f", "segment", "-segment_time", "60", dir + "/ffmpeg/" + name + "_%03d.mkv"},
                                        dir + "/ffmpeg" + name + ".out", dir + "/ffmpeg" + name + ".err");
                if (pid > 0)
                    pids.push_back(pid);
            }
        auto sum = [&] {
            double t = 0;
            for (pid_t p : pids)
                t += CpuSeconds(p);
            return t;
        };
        // If one ffmpeg did not start, the sum would cover too few streams, so nothing is
        // measured, but those that did start are still stopped below.
        bool ok = pids.size() == 2 * cams.size();
        if (ok)
        {
            std::this_thread::sleep_for(std::chrono::seconds(o.warmup));
            const uint64_t bytes0 = BytesUnder(dir + "/ffmpeg");
            const double a = sum();
            const auto t0 = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
            const double b = sum();
            const double wall = BenchReport::Seconds(t0);
            run.cpuPercent = 100.0 * (b - a) / wall;
            run.bytes = BytesUnder(dir + "/ffmpeg") - bytes0;
        }
        // Signals all of them first so that they finish their files at the same time; the second
        // loop then has little left to wait for.
        for (pid_t p : pids)
            kill(p, SIGINT);
        for (pid_t p : pids)
            BenchProc::Stop(p, SIGINT, 5000);
        return ok;
    }

    // One repeat of the demo as run.sh runs it, in dir (its TMPDIR); the ffmpeg baseline on
    // its camera meanwhile.
    bool RunDemo(const Options &o, const std::string &dir, Run &demo, Run &ff)
    {
        // With programs in /x/build/bin this gives /x/build, the build folder handed to run.sh.
        const std::string build = fs::path(g_bin).parent_path().string();
        setenv("TMPDIR", dir.c_str(), 1);
        setenv("QX_RUN_SKIP_BUILD", "1", 1);
        setenv("QX_RUN_BUILD_DIR", build.c_str(), 1);
        // Settings from the caller's environment would otherwise reach run.sh and tie the demo to
        // another instance.
        for (const char *v : {"QX_APPDATA", "QX_RUNTIME_DIR", "QX_SHM_PREFIX", "QX_PROGRAM_DIR"})
            unsetenv(v);
        InstanceCpu cpu("qx-bench-demo-" + std::to_string(getpid()));
        const std::string out = dir + "/run.out";
        const pid_t sh = cpu.Start({"/bin/bash", o.demo, "--headless"}, out, dir + "/run.err");
        if (sh <= 0)
            return false;
        // Must match the line run.sh prints, spaces included; otherwise no port is found and the
        // repeat counts as failed.
        const std::string tag = "Camera:      rtsp://127.0.0.1:";
        int port = 0;
        // Waits up to about two minutes, but gives up as soon as the script has ended.
        for (int t = 0; t < 1200 && port == 0 && BenchProc::Alive(sh); ++t)
        {
            const std::string text = ReadAll(out);
            const size_t at = text.find(tag);
            // Requires the end of the line, since the file is read while being written: half a
            // line could give 855 for port 8554.
            if (at != std::string::npos && text.find('\n', at) != std::string::npos)
                port = std::atoi(text.c_str() + at + tag.size());
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        bool ok = false;
        if (port > 0)
        {
            std::this_thread::sleep_for(std::chrono::seconds(o.warmup));
            // The exe link in /proc holds the resolved path, so this side is made canonical too;
            // through a symbolic link the comparison would fail.
            const std::string simcam = fs::weakly_canonical(g_bin + "/simcam").string();
            // Stays -1 when no simulator is found. Both its samples are then 0, and its time
            // remains in the demo's figure.
            pid_t cam = -1;
            for (int pid : cpu.Members())
            {
                std::error_code ec;
                if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string() == simcam)
                    cam = pid;
            }
            // Counts growth anywhere under dir, so besides recordings it includes the script's own
            // output file.
            const uint64_t bytes0 = BytesUnder(dir);
            const double all0 = cpu.Seconds(), cam0 = cam > 0 ? CpuSeconds(cam) : 0;
            const auto t0 = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
            const double all1 = cpu.Seconds(), cam1 = cam > 0 ? CpuSeconds(cam) : 0;
            const double wall = BenchReport::Seconds(t0);
            // The simulator stands for a real camera, so its share is taken out: 33 s for the
            // group less 3 s for the simulator over 60 s gives 50 %.
            demo.cpuPercent = 100.0 * ((all1 - all0) - (cam1 - cam0)) / wall;
            demo.bytes = BytesUnder(dir) - bytes0;
            std::printf("      %-28s %6.2f %% CPU (%s)\n", "whole demo", demo.cpuPercent, cpu.How());
            std::printf("      %-28s %6.2f %% CPU, left out\n", "its camera simulator", 100.0 * (cam1 - cam0) / wall);
            // Runs after the demo's own span, so it does not disturb that figure, but before the
            // script is stopped, because the camera ends with it.
            ok = RunFfmpeg(o, dir, {Camera{-1, port}}, ff);
        }
        // run.sh ends the instance on SIGTERM as on Ctrl-C.
        BenchProc::Stop(sh, SIGTERM, 90000);
        return ok;
    }

    bool ParseCameras(const std::string &v, std::vector<int> &out)
    {
        // Replaces the default list. "1,4,16" gives three counts; "4,,8" is refused because the
        // empty part reads as 0, and an empty text because no count is left.
        out.clear();
        std::istringstream in(v);
        for (std::string n; std::getline(in, n, ',');)
        {
            const int c = std::atoi(n.c_str());
            if (c <= 0 || c > 64)
                return false;
            out.push_back(c);
        }
        return !out.empty();
    }

    bool ParseArgs(int argc, char **argv, Options &o)
    {
        // Options come as name and value pairs, so i moves on by two.
        for (int i = 1; i + 1 < argc; i += 2)
        {
            const std::string k = argv[i];
            if (k == "--demo")
            {
                o.demo = argv[i + 1];
                continue;
            }
            if (k == "--cameras")
            {
                if (!ParseCameras(argv[i + 1], o.cameras))
                    return false;
                continue;
            }
            // The remaining options take a positive number. Text that is no number reads as 0 and
            // is refused.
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
        // With the program name, complete pairs make argc odd. A lone "--seconds" gives argc 2:
        // the loop does not run, and this refuses it.
        return argc % 2 == 1;
    }
}

int main(int argc, char **argv)
{
    Options o;
    if (!ParseArgs(argc, argv, o))
    {
        std::fprintf(stderr, "usage: bench_suite [--seconds 60] [--warmup 10] [--repeats 3] [--cameras 1,4,16]\n"
                             "       bench_suite --demo scripts/run.sh [--seconds 60] [--warmup 10] [--repeats 3]\n");
        return 2;
    }
    g_bin = BenchProc::BinDir();
    for (const char *p : {"Kiv_ManageSystemService", "simcam"})
        if (!fs::exists(g_bin + "/" + p))
        {
            std::fprintf(stderr, "bench_suite: %s/%s is not built\n", g_bin.c_str(), p);
            return 1;
        }
    // An array and not a pointer to a literal, since mkdtemp writes the final name over the X
    // characters.
    char tmpl[] = "/tmp/qx-bench-suite.XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string root = tmpl;
    struct statvfs st;
    // Shifting by 20 turns bytes into MB. The extra 1024 MB above the 20480 MB floor leave room
    // for the recordings themselves. If statvfs fails, the check is passed over.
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
    // Line buffering shows progress as it happens even when the output goes to a file or a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!o.demo.empty())
    {
        std::printf("bench_suite: %s --headless at 1 camera; %d s measured after %d s, %d repeats\n", o.demo.c_str(),
                    o.seconds, o.warmup, o.repeats);
        std::vector<double> ours, base;
        for (int r = 0; r < o.repeats; ++r)
        {
            const std::string dir = root + "/demo" + std::to_string(r);
            fs::create_directories(dir);
            Run d, f;
            const std::string load = LoadAverage();
            // A failure ends the repeats, but those already finished are still compared below.
            if (!RunDemo(o, dir, d, f))
            {
                std::fprintf(stderr, "bench_suite: the demo could not start; see %s/run.err\n", dir.c_str());
                break;
            }
            std::printf("  demo, repeat %d (load %s): %.2f %% CPU, %llu bytes recorded; 2 ffmpeg %.2f %% CPU\n", r,
                        load.c_str(), d.cpuPercent, static_cast<unsigned long long>(d.bytes), f.cpuPercent);
            ours.push_back(d.cpuPercent);
            base.push_back(f.cpuPercent);
            fs::remove_all(dir);
        }
        fs::remove_all(root);
        if (ours.empty())
            return 1;
        BenchReport::Compare("bench_suite.demo_1_camera", "run.sh --headless, 1 camera", ours,
                             "2 ffmpeg -c copy -f segment", base, "cpu_percent");
        return 0;
    }
    // Cameras are started once, for the largest count asked for, and serve all the runs.
    const int most = *std::max_element(o.cameras.begin(), o.cameras.end());
    std::vector<Camera> cams;
    for (int c = 0; c < most; ++c)
    {
        const std::string dir = root + "/cam" + std::to_string(c);
        fs::create_directories(dir);
        // Each camera gets a folder with its own clip, because StartCamera expects clip.h264 there
        // and writes the simulator's output beside it.
        fs::copy_file(root + "/clip.h264", dir + "/clip.h264");
        const Camera cam = StartCamera(dir, c);
        if (cam.port == 0)
        {
            std::fprintf(stderr, "bench_suite: simulated camera %d did not start\n", c);
            for (const Camera &x : cams)
                BenchProc::Stop(x.pid, SIGTERM, 5000);
            fs::remove_all(root);
            return 1;
        }
        cams.push_back(cam);
    }
    std::printf("bench_suite: cameras of 1280x720 H.264 at 25 fps, main and sub stream each; %d s measured after %d s, "
                "%d repeats\n",
                o.seconds, o.warmup, o.repeats);

    bool any = false;
    for (int n : o.cameras)
    {
        // A run with n cameras uses the first n; the others keep running unused. The simulators
        // are children of this process, outside the instance's group and tree, so their time is
        // not in the suite's figure.
        const std::vector<Camera> use(cams.begin(), cams.begin() + n);
        std::vector<double> ours, base;
        std::string loads;
        for (int r = 0; r < o.repeats; ++r)
        {
            const std::string dir = root + "/c" + std::to_string(n) + "r" + std::to_string(r);
            fs::create_directories(dir);
            Run s, f;
            const std::string load = LoadAverage();
            // Suite and baseline run one after the other, on the same cameras and in the same
            // folder. If the suite does not start, ffmpeg is not tried.
            if (!RunSuite(o, dir, use, s) || !RunFfmpeg(o, dir, use, f))
            {
                std::fprintf(stderr, "bench_suite: a run could not start\n");
                break;
            }
            std::printf("  %d cameras, repeat %d (load %s): suite %.2f %% CPU, %llu bytes recorded; %d ffmpeg %.2f %% CPU, "
                        "%llu bytes\n",
                        n, r, load.c_str(), s.cpuPercent, static_cast<unsigned long long>(s.bytes), 2 * n, f.cpuPercent,
                        static_cast<unsigned long long>(f.bytes));
            if (s.bytes == 0)
                std::printf("  (the suite recorded nothing in this repeat; see %s/manage.err)\n", dir.c_str());
            ours.push_back(s.cpuPercent);
            base.push_back(f.cpuPercent);
            loads += (loads.empty() ? "" : ",") + load;
            fs::remove_all(dir);
        }
        // No finished repeat means nothing to compare for this count, but the next count is still
        // tried.
        if (ours.empty())
            continue;
        any = true;
        std::printf("LOAD %s\n", loads.c_str());
        BenchReport::Compare("bench_suite.cpu_" + std::to_string(n) + "_camera" + (n > 1 ? "s" : ""),
                             "whole suite, " + std::to_string(n) + " cameras recorded", ours,
                             "2 ffmpeg -c copy -f segment per camera", base, "cpu_percent");
    }
    for (const Camera &c : cams)
        BenchProc::Stop(c.pid, SIGTERM, 5000);
    fs::remove_all(root);
    // Succeeds when at least one camera count gave figures.
    return any ? 0 : 1;
}
