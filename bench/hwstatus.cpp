// CPU cost of the hardware status service's work on this machine's real /proc and sysfs:
// one status pass (CPU temperature, CPU usage over its 100 ms window, memory load, 26 disk
// records into the system block) and one disk presence pass of the S.M.A.R.T. watch, each
// beside a plain loop that reads the same files with read() and sscanf. Costs are the
// thread's CPU time; the plain status loop waits the same 100 ms usage window between its
// two /proc/stat reads, as the window is part of the pass. The service's share of a core is one status
// pass and ten presence passes per second. Minimum and median over the repeats.
//
//   bench_hwstatus [repeats=21]
#include "bench/BenchInstance.h"
#include "base/xml/CXmlObj.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "services/hwstatus/CCPUTemp.h"
#include "services/hwstatus/CCPUUsageRate.h"
#include "services/hwstatus/CHWStatusServiceApp.h"
#include "services/hwstatus/CHWStatusServiceDlg.h"
#include "services/hwstatus/CSMART.h"
#include "services/hwstatus/CSmartSource_Linux.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    double ThreadCpuUs()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
    }

    struct Stats
    {
        double min = 0, median = 0;
    };

    Stats Of(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return {v.front(), v[v.size() / 2]};
    }

    void Result(const char *name, const char *unit, const Stats &ours, const Stats &base)
    {
        printf("%-9s ours min %9.2f median %9.2f %s   plain loop min %9.2f median %9.2f %s   ratio %.2f\n", name,
               ours.min, ours.median, unit, base.min, base.median, unit,
               base.median > 0 ? ours.median / base.median : 0.0);
        printf("RESULT name=bench_hwstatus.%s ours=%.4f baseline=%.4f ratio=%.4f unit=%s\n", name, ours.median,
               base.median, base.median > 0 ? ours.median / base.median : 0.0, unit);
    }

    // The plain reader: one read() of a small file into a buffer.
    size_t ReadPlain(const char *path, char *buf, size_t size)
    {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        const ssize_t n = read(fd, buf, size - 1);
        close(fd);
        buf[n > 0 ? n : 0] = 0;
        return n > 0 ? size_t(n) : 0;
    }

    std::atomic<unsigned long long> g_sink{0};

    // What a status pass must read: /proc/stat twice, the usage window apart, /proc/meminfo
    // once, the sensor once.
    void PlainStatus(const std::string &sensor, bool window)
    {
        char buf[8192];
        unsigned long long v[8] = {};
        for (int i = 0; i < 2; ++i)
        {
            if (i == 1 && window)
                std::this_thread::sleep_for(std::chrono::milliseconds(CCPUUsageRate::vs_nWindowMs));
            ReadPlain("/proc/stat", buf, sizeof buf);
            sscanf(buf, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                   &v[7]);
            g_sink += v[3];
        }
        ReadPlain("/proc/meminfo", buf, sizeof buf);
        unsigned long long total = 0, avail = 0;
        if (const char *p = strstr(buf, "MemTotal:"))
            sscanf(p + 9, "%llu", &total);
        if (const char *p = strstr(buf, "MemAvailable:"))
            sscanf(p + 13, "%llu", &avail);
        g_sink += total - avail;
        if (!sensor.empty())
        {
            ReadPlain(sensor.c_str(), buf, sizeof buf);
            g_sink += strtoull(buf, nullptr, 10);
        }
    }

    // What a presence pass must read: the /sys/block listing and each disk's size.
    void PlainPresence()
    {
        DIR *d = opendir("/sys/block");
        if (!d)
            return;
        char buf[64];
        while (dirent *e = readdir(d))
        {
            if (e->d_name[0] == '.' || !strncmp(e->d_name, "loop", 4) || !strncmp(e->d_name, "ram", 3) ||
                !strncmp(e->d_name, "zram", 4) || !strncmp(e->d_name, "dm-", 3))
                continue;
            const std::string p = std::string("/sys/block/") + e->d_name + "/size";
            ReadPlain(p.c_str(), buf, sizeof buf);
            g_sink += strtoull(buf, nullptr, 10);
        }
        closedir(d);
    }
}

int main(int argc, char **argv)
{
    const int repeats = argc >= 2 ? std::max(3, atoi(argv[1])) : 21;
    constexpr int kPresencePerSample = 200;

    const BenchInstance::Instance inst("bench-hw", "qxbhw", false);
    if (inst.dir.empty())
        return 1;
    // Two watched disks, the first of this machine and one that is not there.
    const char *diskInfo = "<root><DiskInfo Count=\"2\">"
                           "<Disk000 PhysicalDrive=\"0\" Count=\"1\"><Id000 Id=\"5\" Less=\"0\" More=\"1\" CompareVal=\"10\"/></Disk000>"
                           "<Disk001 PhysicalDrive=\"7\" Count=\"1\"><Id000 Id=\"5\" Less=\"0\" More=\"1\" CompareVal=\"10\"/></Disk001>"
                           "</DiskInfo></root>";
    std::ofstream(QxInstance::ConfigDir() + "/system.xml") << diskInfo;
    QCoreApplication app(argc, argv);

    int rc = 0;
    {
        CShmSystem block;
        if (!block.m_F_n_Init(true))
        {
            fprintf(stderr, "cannot create the system block\n");
            return 1;
        }
        CHWStatusServiceDlg dlg(CHWStatusServiceApp::s_F_r_Info(), nullptr, stDef_HWSources{});
        dlg.m_F_b_InitMonitor();
        const std::string sensor = CCPUTemp().m_F_s_GetInput();
        printf("processor temperature sensor: %s\n", sensor.empty() ? "none" : sensor.c_str());

        CXmlObj xml;
        xml.m_F_b_LoadXML(QString::fromUtf8(diskInfo));
        CSMART presence(std::make_unique<CSmartSource_Linux>());
        presence.m_F_b_Init(&xml);

        std::vector<double> status, statusPlain, statusBare, pres, presPlain;
        for (int r = 0; r < repeats; ++r)
        {
            double t0 = ThreadCpuUs();
            dlg.m_F_b_UpdateStatus();
            status.push_back(ThreadCpuUs() - t0);

            t0 = ThreadCpuUs();
            PlainStatus(sensor, true);
            statusPlain.push_back(ThreadCpuUs() - t0);

            t0 = ThreadCpuUs();
            PlainStatus(sensor, false);
            statusBare.push_back(ThreadCpuUs() - t0);

            t0 = ThreadCpuUs();
            for (int i = 0; i < kPresencePerSample; ++i)
                presence.m_S_CheckPresent();
            pres.push_back((ThreadCpuUs() - t0) / kPresencePerSample);

            t0 = ThreadCpuUs();
            for (int i = 0; i < kPresencePerSample; ++i)
                PlainPresence();
            presPlain.push_back((ThreadCpuUs() - t0) / kPresencePerSample);
        }
        const Stats s = Of(status), sp = Of(statusPlain), p = Of(pres), pp = Of(presPlain);
        Result("status", "us", s, sp);
        const Stats sb = Of(statusBare);
        printf("          (the plain loop without the 100 ms usage window: min %.2f median %.2f us; the wake-up\n"
               "           after the window and the cold second read of /proc/stat cost the rest)\n",
               sb.min, sb.median);
        Result("presence", "us", p, pp);
        // One status pass and ten presence passes a second, in percent of one core.
        const Stats share{(s.min + 10 * p.min) / 1e4, (s.median + 10 * p.median) / 1e4};
        const Stats floor{(sp.min + 10 * pp.min) / 1e4, (sp.median + 10 * pp.median) / 1e4};
        Result("service", "pct_core", share, floor);
        printf("goal: at most 2x the plain loop (%s) and below 1%% of a core (%s)\n",
               s.median <= 2 * sp.median && p.median <= 2 * pp.median ? "met" : "NOT met",
               share.median < 1.0 ? "met" : "NOT met");
    }
    return rc;
}
