#pragma once

// Shared parts of the RTSP serving benchmarks: the clip and its live ring, the service and the
// simulated camera, copying ffmpeg clients, the serving process's CPU per client and what the
// clients received.

#include "bench/BenchInstance.h"
#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "testkit/DecFeed.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <time.h>

namespace RtspBench
{
    using Clock = std::chrono::steady_clock;

    using BenchProc::FreePort;

    // Base64 SPS and PPS of an H.264 clip, comma-separated.
    inline std::string Sprop(const DecFeed::Clip &c)
    {
        const std::vector<ClipKit::Nal> nals = ClipKit::StartCodes(c.data);
        std::string sps, pps;
        for (size_t i = 0; i < nals.size(); ++i)
        {
            const size_t end = i + 1 < nals.size() ? nals[i + 1].start : c.data.size();
            const int type = c.data[nals[i].payload] & 0x1F;
            const QByteArray b64 = QByteArray(reinterpret_cast<const char *>(c.data.data() + nals[i].payload),
                                              qsizetype(end - nals[i].payload)).toBase64();
            if (type == 7 && sps.empty())
                sps = b64.toStdString();
            if (type == 8 && pps.empty())
                pps = b64.toStdString();
        }
        return sps + "," + pps;
    }

    // CPU time of another process (all its threads, ended ones too) in seconds, to the
    // nanosecond; the /proc figure (whole clock ticks) when its clock cannot be read.
    inline double CpuSeconds(pid_t pid)
    {
        clockid_t clock;
        timespec ts{};
        if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &ts) == 0)
            return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
        return BenchProc::CpuSeconds(pid);
    }

    inline std::string g_sOutDir;
    inline std::string OutOf(pid_t pid) { return g_sOutDir + "/" + std::to_string(pid) + ".h264"; }

    // N copying clients of one URL, each into a file of its own; empty when one of them
    // ended early.
    inline std::vector<pid_t> Clients(const std::string &url, int n)
    {
        std::vector<pid_t> out;
        for (int i = 0; i < n; ++i)
        {
            static int serial = 0;
            const std::string file = g_sOutDir + "/c" + std::to_string(serial++) + ".h264";
            const pid_t p = BenchProc::Spawn({"ffmpeg", "-nostdin", "-loglevel", "error", "-rtsp_transport", "tcp", "-i", url,
                                              "-c", "copy", "-f", "h264", "-y", file},
                                             nullptr, true);
            out.push_back(p);
            std::error_code ec;
            std::filesystem::remove(OutOf(p), ec);
            // The file under the client's own name once it is running.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::filesystem::create_symlink(file, OutOf(p), ec);
        }
        std::this_thread::sleep_for(std::chrono::seconds(4));
        for (pid_t p : out)
            if (!BenchProc::Alive(p))
            {
                for (pid_t q : out)
                    BenchProc::Stop(q);
                return {};
            }
        return out;
    }

    // Bytes a client has written so far.
    inline double ReadBytes(pid_t pid)
    {
        std::error_code ec;
        const auto n = std::filesystem::file_size(std::filesystem::canonical(OutOf(pid), ec), ec);
        return ec ? 0 : double(n);
    }

    // CPU per client in % of one core, per window; the clients' received rate goes to *mbps.
    inline std::vector<double> Measure(pid_t pid, const std::vector<pid_t> &clients, int windows, int window, double *mbps)
    {
        std::vector<double> out;
        double bytes = 0, secs = 0;
        for (int w = 0; w < windows; ++w)
        {
            const double cpu0 = CpuSeconds(pid);
            double in0 = 0, in1 = 0;
            for (pid_t c : clients)
                in0 += ReadBytes(c);
            const auto t0 = Clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(window));
            const double s = BenchReport::Seconds(t0);
            out.push_back(100.0 * (CpuSeconds(pid) - cpu0) / s / double(clients.size()));
            for (pid_t c : clients)
                in1 += ReadBytes(c);
            bytes += in1 - in0;
            secs += s;
        }
        *mbps = secs > 0 ? bytes * 8 / 1e6 / secs / double(clients.size()) : 0;
        return out;
    }

    inline std::vector<double> PerCore(const std::vector<double> &pct)
    {
        std::vector<double> out;
        for (double v : pct)
            out.push_back(v > 0 ? 100.0 / v : 0);
        return out;
    }

    // A 4 s 4 Mbit/s 1280x720 25 fps H.264 clip with 1 s GOPs in dir; empty when ffmpeg failed.
    inline std::string MakeClip(const std::string &dir)
    {
        const std::string clipFile = dir + "/1280x720.h264"; // the size leads the name (DecFeed::Load)
        if (std::system(("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=25 -t 4 -c:v libx264 "
                         "-preset ultrafast -bf 0 -g 25 -b:v 4M -minrate 4M -maxrate 4M -bufsize 2M -pix_fmt yuv420p -f h264 " +
                         clipFile).c_str()) != 0)
        {
            std::fprintf(stderr, "ffmpeg could not make the clip\n");
            return {};
        }
        return clipFile;
    }

    // Channel 1's video ring, fed with the clip one frame every 40 ms as a camera would.
    class LiveRing
    {
    public:
        explicit LiveRing(const DecFeed::Clip &clip) : m_clip(clip)
        {
            m_env.m_F_p_GetShmSystem(true);
            CShmDev_QX *blk = m_env.m_F_p_GetShmDevInfo(1, true);
            m_ring = m_env.m_F_p_NewShmEncVideo(1, 0, 0, true);
            if (!blk || !blk->m_F_p_GetData() || !m_ring || !m_ring->m_F_p_GetData() || clip.units.empty())
            {
                std::fprintf(stderr, "cannot make the ring\n");
                return;
            }
            blk->m_F_p_GetData()->nEnabledCh = 0;
            std::strncpy(m_ring->m_F_p_GetData()->szSprop, Sprop(clip).c_str(), 255);
            DecFeed::Start(*m_ring, "H264");
            m_feeding = true;
            m_feeder = std::thread([this] {
                const auto t0 = Clock::now();
                const uint64_t ms0 = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::system_clock::now().time_since_epoch()).count());
                for (uint64_t n = 0; m_feeding.load(); ++n)
                {
                    DecFeed::Add(*m_ring, m_clip, size_t(n % m_clip.units.size()), ms0 + n * 40);
                    std::this_thread::sleep_until(t0 + std::chrono::milliseconds(40 * (n + 1)));
                }
            });
        }
        ~LiveRing() { Stop(); }
        LiveRing(const LiveRing &) = delete;
        LiveRing &operator=(const LiveRing &) = delete;

        bool Ok() const { return m_feeder.joinable(); }

        // Stops feeding and removes the ring.
        void Stop()
        {
            m_feeding = false;
            if (m_feeder.joinable())
                m_feeder.join();
            if (m_ring)
                m_ring->m_S_DeleteSelf(&m_ring);
        }

    private:
        const DecFeed::Clip &m_clip;
        CEnvObj m_env;
        CShmEncVideo_QX *m_ring = nullptr;
        std::atomic<bool> m_feeding{false};
        std::thread m_feeder;
    };

    // The RTSP service on port, with user admin (empty password); extra goes into the
    // configuration's root. Returns once the port accepts (or after 10 s).
    inline pid_t StartService(int port, const std::string &extra = {})
    {
        std::ofstream(QxInstance::ConfigDir() + "/system.xml")
            << "<root><ServerSetup RtspPort=\"" << port << "\" HttpPort=\"none\"/><User UserCount=\"1\"><User000 UID=\"admin\" "
               "PWD=\"\"/></User>" << extra << "</root>";
        const pid_t svc = BenchProc::Spawn({BenchProc::BinDir() + "/Kiv_RtspService"}, nullptr, !std::getenv("QX_BENCH_DEBUG"));
        BenchProc::AwaitPort(port);
        if (std::getenv("QX_BENCH_DEBUG"))
            std::system(("timeout 20 ffprobe -v info -rtsp_transport tcp rtsp://admin:@127.0.0.1:" + std::to_string(port) +
                         "/CH001 2>&1 | tail -5").c_str());
        return svc;
    }

    // The service's CPU per client with count clients of url; stops the clients and the
    // service. Empty when the clients did not keep running.
    inline std::vector<double> MeasureService(pid_t svc, const std::string &url, int count, int windows, int window,
                                              double *mbps)
    {
        std::vector<double> out;
        const std::vector<pid_t> clients = Clients(url, count);
        if (!clients.empty() && BenchProc::Alive(svc))
            out = Measure(svc, clients, windows, window, mbps);
        else
            std::fprintf(stderr, "the clients of the service did not keep running\n");
        for (pid_t p : clients)
            BenchProc::Stop(p);
        BenchProc::Stop(svc);
        return out;
    }

    // The baseline: the simulated camera serving the same clip to count such clients.
    inline std::vector<double> MeasureSimcam(const std::string &clipFile, int count, int windows, int window, double *mbps)
    {
        std::vector<double> out;
        int fd = -1;
        const pid_t cam = BenchProc::Spawn({BenchProc::BinDir() + "/simcam", "--port", std::to_string(FreePort()), "--video",
                                            clipFile, "--codec", "h264"},
                                           &fd, false);
        const int camPort = cam > 0 ? BenchProc::AwaitReady(fd) : 0;
        if (camPort > 0)
        {
            const std::vector<pid_t> clients = Clients("rtsp://127.0.0.1:" + std::to_string(camPort) + "/stream", count);
            if (!clients.empty())
                out = Measure(cam, clients, windows, window, mbps);
            for (pid_t p : clients)
                BenchProc::Stop(p);
        }
        else
            std::fprintf(stderr, "the simulated camera did not come up\n");
        BenchProc::Stop(cam);
        return out;
    }

    // Serving processes measured in the same windows, each with clients of its own, so
    // that load from elsewhere on the machine falls on all of them alike. Per process: its
    // CPU per client in % of one core, per window, and its clients' received rate (Mbit/s).
    struct Served
    {
        pid_t pid = -1;
        std::vector<pid_t> clients;
        std::vector<double> pct;
        double mbps = 0;
    };
    inline void MeasureTogether(std::vector<Served> &sides, int windows, int window)
    {
        std::vector<double> bytes(sides.size(), 0);
        double secs = 0;
        for (int w = 0; w < windows; ++w)
        {
            std::vector<double> cpu0, in0(sides.size(), 0);
            for (size_t i = 0; i < sides.size(); ++i)
            {
                cpu0.push_back(CpuSeconds(sides[i].pid));
                for (pid_t c : sides[i].clients)
                    in0[i] += ReadBytes(c);
            }
            const auto t0 = Clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(window));
            const double s = BenchReport::Seconds(t0);
            for (size_t i = 0; i < sides.size(); ++i)
            {
                sides[i].pct.push_back(100.0 * (CpuSeconds(sides[i].pid) - cpu0[i]) / s / double(sides[i].clients.size()));
                double in1 = 0;
                for (pid_t c : sides[i].clients)
                    in1 += ReadBytes(c);
                bytes[i] += in1 - in0[i];
            }
            secs += s;
        }
        for (size_t i = 0; i < sides.size(); ++i)
            sides[i].mbps = secs > 0 ? bytes[i] * 8 / 1e6 / secs / double(sides[i].clients.size()) : 0;
    }

    // The simulated camera serving a clip (H.264) on a free port; its port goes to *port
    // (0 when it did not come up).
    inline pid_t StartSimcam(const std::string &clipFile, int *port)
    {
        int fd = -1;
        const pid_t cam = BenchProc::Spawn({BenchProc::BinDir() + "/simcam", "--port", std::to_string(FreePort()), "--video",
                                            clipFile, "--codec", "h264"},
                                           &fd, false);
        *port = cam > 0 ? BenchProc::AwaitReady(fd) : 0;
        return cam;
    }

    // What a serving benchmark starts from: its options ([seconds per window=2] [windows=5]
    // [clients=8]), an instance of its own, the clip and channel 1's live ring fed with it.
    struct Setup
    {
        int window, windows, count;
        BenchInstance::Instance inst;
        std::string clipFile;
        DecFeed::Clip clip;
        std::optional<LiveRing> ring;

        Setup(int argc, char **argv, const std::string &name, const std::string &tag)
            : window(argc > 1 ? std::max(1, std::atoi(argv[1])) : 2),
              windows(argc > 2 ? std::max(1, std::atoi(argv[2])) : 5),
              count(argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 64) : 8), inst(name, tag, true)
        {
            if (inst.dir.empty())
                return;
            g_sOutDir = inst.dir + "/out";
            std::filesystem::create_directories(g_sOutDir);
            clipFile = MakeClip(inst.dir);
            if (clipFile.empty())
                return;
            clip = DecFeed::Load(clipFile, "H264");
            ring.emplace(clip);
        }

        bool Ok() const { return ring && ring->Ok(); }
    };
}
