// The recording service as a whole: Kiv_RecordService records 64 devices whose main rings a
// second process (forked from this program) fills with 4 Mbit/s-like frames (25 fps, a
// 80 KB key frame and 24 frames of 17.5 KB per second). Reported: the service's CPU per
// stream at real time, and the highest aggregate rate it sustains without losing a frame
// (the feed runs at 1x, 2x, 4x ... real time until the recorded bytes fall short of the fed
// ones), beside dd writing to the same disk.
//
// bench_recwriter_service [folder] [seconds of video per level]

#include "bench/BenchInstance.h"
#include "bench/BenchProc.h"
#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    constexpr int kStreams = 64;
    constexpr int kFps = 25;
    constexpr uint32_t kKeySize = 80000;
    constexpr uint32_t kFrameSize = 17500;
    constexpr uint64_t kStart = 19700ULL * 86400000ULL + 3600000ULL;

    using Clock = std::chrono::steady_clock;

    double Seconds(Clock::time_point a, Clock::time_point b)
    {
        return std::chrono::duration<double>(b - a).count();
    }

    uint64_t FedBytes(int seconds)
    {
        return uint64_t(kStreams) * seconds * (kKeySize + 20 + (kFps - 1) * uint64_t(kFrameSize + 20));
    }

    // The camera side, a process of its own that keeps its rings mapped across the levels:
    // every stream's frames at `speed` times real time from frame `first`.
    struct stDef_FeedCmd
    {
        double speed;
        int seconds;
        int first;
    };

    int FeedLevel(std::vector<std::unique_ptr<CShmEncVideo_QX>> &rings, const stDef_FeedCmd &cmd)
    {
        static const std::vector<BYTE> payload(kKeySize, 0x5A);
        const auto t0 = Clock::now();
        double lagMax = 0;
        for (int i = 0; i < cmd.seconds * kFps; ++i)
        {
            const int n = cmd.first + i;
            const bool key = n % kFps == 0;
            for (auto &r : rings)
            {
                CShmEncVideo::stDef_AddFrame f;
                f.bNewGop = key;
                f.nFrameType = key ? CShmEncVideo::vs_nFrameTypeKey : 1;
                f.nWidth = 1280;
                f.nHeight = 720;
                f.pData = payload.data();
                f.nLen = int(key ? kKeySize : kFrameSize);
                f.nTm = kStart + uint64_t(n) * 40;
                r->m_F_n_AddFrame(f);
            }
            const auto due = t0 + std::chrono::microseconds(int64_t((i + 1) * 40000.0 / cmd.speed));
            const auto now = Clock::now();
            if (now < due)
                std::this_thread::sleep_until(due);
            else
                lagMax = std::max(lagMax, Seconds(due, now));
        }
        // A feed that fell a GOP behind its schedule measured itself, not the service.
        return lagMax > 1.0 ? 3 : 0;
    }

    int FeedProcess(int in, int out)
    {
        std::vector<std::unique_ptr<CShmEncVideo_QX>> rings;
        for (int s = 0; s < kStreams; ++s)
        {
            rings.push_back(std::make_unique<CShmEncVideo_QX>(s, 0, 0, true));
            stDef_EncVideoInfo *h = rings.back()->m_F_p_GetData();
            if (!h)
                return 2;
            std::memcpy(h->szCodec, u"H264", 10);
            h->nWidth = 1280;
            h->nHeight = 720;
            h->nStatus = 2;
        }
        stDef_FeedCmd cmd;
        while (::read(in, &cmd, sizeof(cmd)) == sizeof(cmd) && cmd.speed > 0)
        {
            const int rc = FeedLevel(rings, cmd);
            if (::write(out, &rc, sizeof(rc)) != sizeof(rc))
                break;
        }
        return 0;
    }

    uint64_t ImageBytes(const QString &disk)
    {
        uint64_t n = 0;
        QDirIterator it(disk, {"*.img"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            n += uint64_t(QFileInfo(it.next()).size());
        return n;
    }

    // The recorded bytes once the service has written what it still had.
    uint64_t SettledBytes(const QString &disk)
    {
        uint64_t last = ImageBytes(disk);
        for (int i = 0; i < 40; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const uint64_t now = ImageBytes(disk);
            if (now == last && i >= 3)
                break;
            last = now;
        }
        return last;
    }

    double Median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }

    double DdRate(const QString &disk)
    {
        const std::string out = (disk + "/dd.bin").toStdString();
        ::sync();
        const auto t0 = Clock::now();
        if (!BenchProc::Run({"/usr/bin/dd", "if=/dev/zero", "of=" + out, "bs=1M", "count=256", "status=none"}))
            return 0;
        const double r = 256.0 * 1048576.0 / Seconds(t0, Clock::now()) / 1e6;
        std::filesystem::remove(out);
        return r;
    }
}

int main(int argc, char **argv)
{
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int seconds = argc > 2 ? std::clamp(std::atoi(argv[2]), 2, 9) : 4;
    const QString root = base + QString("/bench_recwriter_service_%1").arg(::getpid());
    const QString disk = root + "/disk";
    QDir().mkpath(disk);
    const std::string prefix = "qxbenchsvc" + std::to_string(::getpid()) + "_";
    BenchInstance::Enter(root.toStdString(), prefix, "");

    // The feed process, forked before this process has any thread.
    int toFeed[2], fromFeed[2];
    if (::pipe(toFeed) != 0 || ::pipe(fromFeed) != 0)
        return 1;
    const pid_t feeder = ::fork();
    if (feeder == 0)
    {
        ::close(toFeed[1]);
        ::close(fromFeed[0]);
        ::_exit(FeedProcess(toFeed[0], fromFeed[1]));
    }
    ::close(toFeed[0]);
    ::close(fromFeed[1]);

    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const std::string service = std::filesystem::path(self).parent_path().string() + "/Kiv_RecordService";

    std::vector<double> dd, ours;
    double cpuPerStream = 0;
    int bestLevel = 0;
    {
        CEnvObj env;
        CShmSystem::stDef_Info *sys = env.m_F_p_GetShmSystem(true)->m_F_p_GetData();
        std::memcpy(sys->disk[0].szPath, disk.utf16(), size_t(disk.size()) * 2);
        sys->qwTotalMB = 1000000;
        sys->qwFreeMB = 1000000;
        for (int s = 0; s < kStreams; ++s)
        {
            nsBase::stDef_DeviceInfo *d = env.m_F_p_GetShmDevInfo(s, true)->m_F_p_GetData();
            d->nEnabledCh = 0;
            d->byRecordType = 1;
        }
        for (int i = 0; i < 3; ++i)
            dd.push_back(DdRate(disk));

        const pid_t svc = BenchProc::Start({service}, {});
        const auto up = Clock::now();
        while (sys->hb[QX_AP_RECORD].hWnd.Load() == 0 && Seconds(up, Clock::now()) < 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));

        int frame = 0;
        // One level: the aggregate rate in MB/s when nothing was lost, else 0.
        auto level = [&](double speed, double *cpu, int secs) -> double {
            const uint64_t before = SettledBytes(disk);
            const double c0 = BenchProc::CpuSeconds(svc);
            const auto t0 = Clock::now();
            const stDef_FeedCmd cmd{speed, secs, frame};
            int rc = -1;
            if (::write(toFeed[1], &cmd, sizeof(cmd)) != sizeof(cmd) || ::read(fromFeed[0], &rc, sizeof(rc)) != sizeof(rc))
                rc = -1;
            const double wall = Seconds(t0, Clock::now());
            const uint64_t got = SettledBytes(disk) - before;
            if (cpu)
                *cpu = BenchProc::CpuSeconds(svc) - c0; // also when the level lost frames
            frame += secs * kFps;
            const uint64_t fed = FedBytes(secs);
            std::printf("  %5.0fx: fed %.1f MB in %.2f s, recorded %.1f MB%s\n", speed, fed / 1e6, wall, got / 1e6,
                        rc == 3 ? " (the feed fell behind)" : "");
            if (rc != 0 || double(got) < 0.995 * double(fed))
                return 0;
            return double(got) / wall / 1e6;
        };

        // A first lap of the rings, not measured: the rings' pages and the service's views of
        // them are mapped as in a service that has run for a while.
        level(2, nullptr, CShmEncVideo_QX::vs_nMainGopCount);
        double cpu = 0;
        level(1, &cpu, seconds);
        cpuPerStream = cpu / (seconds * kStreams) * 100.0;
        std::vector<double> passed;
        for (double speed : {2.0, 4.0, 8.0, 12.0, 16.0, 24.0, 32.0, 48.0, 64.0, 96.0, 128.0})
        {
            if (level(speed, nullptr, seconds) <= 0)
                break;
            passed.push_back(speed);
        }
        // Sustained: the highest level at which at least two of three more runs lose nothing.
        for (auto it = passed.rbegin(); it != passed.rend() && ours.empty(); ++it)
        {
            std::vector<double> r;
            for (int i = 0; i < 3; ++i)
                if (const double x = level(*it, nullptr, seconds); x > 0)
                    r.push_back(x);
            if (r.size() >= 2)
            {
                ours = r;
                bestLevel = int(*it);
            }
        }
        kill(svc, SIGTERM);
        BenchProc::Wait(svc);
    }
    const stDef_FeedCmd stop{0, 0, 0};
    if (::write(toFeed[1], &stop, sizeof(stop)) != sizeof(stop))
        kill(feeder, SIGTERM);
    BenchProc::Wait(feeder);
    QDir(root).removeRecursively();
    BenchInstance::RemoveBlocks(prefix);

    const double mo = Median(ours), md = Median(dd);
    std::printf("streams %d of 4 Mbit/s, %d s of video per level\n", kStreams, seconds);
    std::printf("service CPU per stream at real time : %6.2f %% of one core\n", cpuPerStream);
    std::printf("highest level without loss          : %d x real time\n", bestLevel);
    std::printf("dd to the same disk     : min %8.1f  median %8.1f MB/s\n", dd.empty() ? 0 : *std::min_element(dd.begin(), dd.end()), md);
    std::printf("service sustained rate  : min %8.1f  median %8.1f MB/s\n", ours.empty() ? 0 : *std::min_element(ours.begin(), ours.end()), mo);
    std::printf("ratio                   : %8.3f (aim >= 0.8)\n", md > 0 ? mo / md : 0);
    std::printf("RESULT name=bench_recwriter_service.sustained ours=%.1f baseline=%.1f ratio=%.3f unit=MB/s\n", mo, md,
                md > 0 ? mo / md : 0);
    return 0;
}
