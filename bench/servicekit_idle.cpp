// Idle cost of the service skeleton: N skeleton processes (the recording service's settings:
// a 100 ms one-shot timer that polls the system stamp and refreshes the heartbeat tick)
// beside N minimal loops on a 100 ms timerfd that write the same kind of record. Each pair
// runs in an instance of its own. Timed: the CPU time of each group per process per minute
// of wall time, over several windows (min and median over the windows).
//
//   bench_servicekit_idle [seconds per window=6] [windows=5] [processes=16]
#include "bench/BenchInstance.h"
#include "bench/BenchReport.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "services/servicekit/CServiceApp.h"
#include "services/servicekit/CServiceTable.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace
{
    constexpr int kLoopSlot = QX_AP_RECYCLE; // the loops' record, beside the skeleton's

    // The minimal loop: map the block, then on every timerfd expiry write the tick.
    int RunLoop(const char *shmName)
    {
        int fd = shm_open(shmName, O_RDWR, 0);
        if (fd < 0)
            return 2;
        void *view = mmap(nullptr, sizeof(stDef_SystemInfo), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (view == MAP_FAILED)
            return 3;
        stDef_HeartBeat &hb = static_cast<stDef_SystemInfo *>(view)->hb[kLoopSlot];
        hb.dwProcessId = DWORD(getpid());
        hb.dwTimeOut = DWORD(5000);
        hb.dwAlive = DWORD(1);
        int tfd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
        itimerspec its{};
        its.it_interval.tv_nsec = 100 * 1000000L;
        its.it_value.tv_nsec = 100 * 1000000L;
        if (tfd < 0 || timerfd_settime(tfd, 0, &its, nullptr) != 0)
            return 4;
        for (;;)
        {
            uint64_t expiries;
            if (read(tfd, &expiries, sizeof expiries) != sizeof expiries)
                continue;
            timespec ts;
            clock_gettime(CLOCK_MONOTONIC, &ts);
            hb.dwTick = DWORD(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
        }
    }

    int RunSkeleton(int argc, char **argv)
    {
        stDef_ServiceInfo info = *CServiceTable::s_F_p_FindBySlot(QX_AP_RECORD);
        info.nNice = 0; // both groups at the same priority
        CServiceApp app(info);
        return app.m_F_n_Run(argc, argv);
    }

    struct Instance
    {
        std::unique_ptr<BenchInstance::Instance> inst;
        std::string run, app, prefix;
        std::unique_ptr<CShmSystem> block;
        pid_t skeleton = -1, loop = -1;
    };

    std::vector<std::string> EnvFor(const Instance &in)
    {
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e)
            if (strncmp(*e, "QX_", 3) != 0)
                env.emplace_back(*e);
        env.push_back("QX_RUNTIME_DIR=" + in.run);
        env.push_back("QX_APPDATA=" + in.app);
        env.push_back("QX_SHM_PREFIX=" + in.prefix);
        return env;
    }

    pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env)
    {
        auto ptrs = [](std::vector<std::string> &v) {
            std::vector<char *> p;
            for (auto &s : v)
                p.push_back(s.data());
            p.push_back(nullptr);
            return p;
        };
        std::vector<char *> argv = ptrs(args), envp = ptrs(env);
        pid_t pid = -1;
        return posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
    }

    // CPU time of every thread of a process in ns.
    uint64_t CpuNs(pid_t pid)
    {
        uint64_t total = 0;
        std::error_code ec;
        for (auto &t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        {
            std::ifstream in(t.path() / "schedstat");
            uint64_t ns = 0;
            if (in >> ns)
                total += ns;
        }
        return total;
    }

    uint64_t Sum(const std::vector<Instance> &all, pid_t Instance::*which)
    {
        uint64_t total = 0;
        for (const Instance &in : all)
            total += CpuNs(in.*which);
        return total;
    }
}

int main(int argc, char **argv)
{
    if (argc >= 2 && strcmp(argv[1], "--loop") == 0 && argc >= 3)
        return RunLoop(argv[2]);
    if (argc >= 2 && strcmp(argv[1], "--skeleton") == 0)
        return RunSkeleton(argc, argv);

    const int seconds = argc >= 2 ? std::max(1, atoi(argv[1])) : 6;
    const int windows = argc >= 3 ? std::max(1, atoi(argv[2])) : 5;
    const int count = argc >= 4 ? std::max(1, atoi(argv[3])) : 16;

    std::vector<Instance> all(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        Instance &in = all[size_t(i)];
        in.inst = std::make_unique<BenchInstance::Instance>("bench-idle", "qxb" + std::to_string(i) + "_", false);
        if (in.inst->dir.empty())
            return 1;
        in.run = in.inst->dir + "/run";
        in.app = in.inst->dir + "/appdata";
        in.prefix = in.inst->prefix;
        // The block lives as long as this process holds it.
        in.block = std::make_unique<CShmSystem>();
        if (!in.block->m_F_n_Init(true))
        {
            fprintf(stderr, "cannot create the system block of instance %d\n", i);
            return 1;
        }
        in.skeleton = Spawn({"bench_servicekit_idle", "--skeleton"}, EnvFor(in));
        in.loop = Spawn({"bench_servicekit_idle", "--loop", QxInstance::ShmName("New_QX_System")}, EnvFor(in));
    }

    // Start-up is not idle time: measure from the moment every record beats.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (Instance &in : all)
    {
        const stDef_SystemInfo *info = in.block->m_F_p_GetData();
        while ((info->hb[QX_AP_RECORD].hWnd.Load() == 0 || info->hb[kLoopSlot].dwAlive.Load() == 0) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));

    std::vector<double> skel, loop; // ms per process per minute, one value per window
    for (int w = 0; w < windows; ++w)
    {
        const uint64_t skel0 = Sum(all, &Instance::skeleton), loop0 = Sum(all, &Instance::loop);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double minutes = BenchReport::Seconds(t0) / 60.0;
        skel.push_back(double(Sum(all, &Instance::skeleton) - skel0) / 1e6 / count / minutes);
        loop.push_back(double(Sum(all, &Instance::loop) - loop0) / 1e6 / count / minutes);
    }

    int alive = 0;
    for (Instance &in : all)
    {
        alive += in.block->m_F_p_GetData()->hb[QX_AP_RECORD].hWnd.Load() != 0;
        for (pid_t pid : {in.skeleton, in.loop})
        {
            if (pid > 0)
            {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
        in.block.reset();
        in.inst.reset();
    }

    printf("%d skeleton processes (%d beating at the end) and %d timerfd loops, %d windows of %d s\n", count, alive,
           count, windows, seconds);
    printf("timed: CPU time (all threads, from schedstat) per process per minute of wall time\n");
    BenchReport::Compare("bench_servicekit_idle.cpu_per_process", "service skeleton (100 ms timer)", skel,
                         "minimal timerfd loop (100 ms)", loop, "ms/min");
    return 0;
}
