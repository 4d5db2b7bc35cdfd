// Cost of one watchdog pass (restart scan over slots 0..17, ONVIF proxy presence check,
// endpoint enumeration with the duplicate check) with many extra idle processes on the
// machine, beside one run of "pgrep -x" for one name. The pass is measured cold (the proxy's
// process searched for in /proc, as on the first pass or after the proxy ended) and warm
// (the proxy's last known pid checked first, as on every later pass). Minimum and median
// over the repeats.
//
//   bench_watchdog [idle processes=2000] [repeats=21]
#include "bench/BenchInstance.h"
#include "bench/BenchProc.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "platform/QxProcess.h"
#include "platform/QxSystem.h"
#include "services/servicekit/CServiceTable.h"
#include "services/watchdog/CWatchDogDlg.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    using Clock = std::chrono::steady_clock;

    double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

    struct Stats
    {
        double min = 0, median = 0;
    };

    Stats Of(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return {v.front(), v[v.size() / 2]};
    }

    void Result(const char *name, const Stats &ours, const Stats &base)
    {
        printf("%-10s ours min %7.3f median %7.3f ms   pgrep min %7.3f median %7.3f ms\n", name, ours.min,
               ours.median, base.min, base.median);
        printf("RESULT name=bench_watchdog.%s ours=%.4f baseline=%.4f ratio=%.4f unit=ms\n", name, ours.median,
               base.median, base.median > 0 ? ours.median / base.median : 0.0);
    }
}

int main(int argc, char **argv)
{
    const int idle = argc >= 2 ? std::max(0, atoi(argv[1])) : 2000;
    const int repeats = argc >= 3 ? std::max(3, atoi(argv[2])) : 21;

    const BenchInstance::Instance inst("bench-wd", "qxbwd", false);
    if (inst.dir.empty())
        return 1;
    const std::string prog = inst.dir + "/prog";
    QxInstance::MakeDirs(prog, 0700);
    BenchInstance::Enter(inst.dir, inst.prefix, prog);
    QCoreApplication app(argc, argv);

    int rc = 0;
    std::vector<pid_t> idlers;
    pid_t proxy = -1;
    {
        CShmSystem block;
        if (!block.m_F_n_Init(true))
        {
            fprintf(stderr, "cannot create the system block\n");
            return 1;
        }
        stDef_SystemInfo *info = block.m_F_p_GetData();

        // The proxy: an idle program under its executable name in the program folder.
        std::error_code ec;
        std::filesystem::copy_file("/bin/sleep", prog + "/Kiv_OnvifService", ec);
        proxy = BenchProc::Start({prog + "/Kiv_OnvifService", "3600"}, {});
        info->hb[QX_AP_ONVIF].dwAlive = 1u;

        // Every program beating, and its window registered; one duplicate-free listing.
        std::vector<std::unique_ptr<QxMsg::Endpoint>> windows;
        for (int slot = 0; slot < QX_AP_NAME_COUNT; ++slot)
        {
            if (slot == QX_AP_WATCHDOG || slot == QX_AP_SMTP || slot == QX_AP_AI)
                continue;
            auto wnd = std::make_unique<QxMsg::Endpoint>(g_sProgramName[slot].toString(),
                                                         [](const QxMsg::Message &) -> LRESULT { return 0; });
            stDef_HeartBeat &hb = info->hb[slot];
            hb.dwProcessId = DWORD(getpid());
            hb.dwTimeOut = 3600000u;
            hb.dwAlive = 1u;
            hb.hWnd = wnd->Handle();
            windows.push_back(std::move(wnd));
        }

        for (int i = 0; i < idle; ++i)
        {
            const pid_t pid = BenchProc::Start({"sleep", "3600"}, {});
            if (pid < 0)
            {
                fprintf(stderr, "only %d idle processes could be started\n", i);
                break;
            }
            idlers.push_back(pid);
        }

        std::vector<double> cold, warm, pgrep;
        auto beat = [&] {
            for (int slot = 0; slot < QX_AP_NAME_COUNT; ++slot)
                info->hb[slot].dwTick = QxSys::GetTickCount();
        };
        const stDef_ServiceInfo &wdInfo = *CServiceTable::s_F_p_FindBySlot(QX_AP_WATCHDOG);
        CWatchDogDlg warmDlg(wdInfo);
        warmDlg.m_S_CheckOnvifProxy();
        for (int r = 0; r < repeats; ++r)
        {
            beat();
            {
                CWatchDogDlg dlg(wdInfo);
                const auto t0 = Clock::now();
                dlg.m_S_RestartScan();
                dlg.m_S_CheckOnvifProxy();
                dlg.m_S_CloseDuplicates();
                cold.push_back(Ms(Clock::now() - t0));
            }
            {
                const auto t0 = Clock::now();
                warmDlg.m_S_RestartScan();
                warmDlg.m_S_CheckOnvifProxy();
                warmDlg.m_S_CloseDuplicates();
                warm.push_back(Ms(Clock::now() - t0));
            }
            {
                const auto t0 = Clock::now();
                if (!BenchProc::Run({"pgrep", "-x", "Kiv_OnvifServic"}, {{}, BenchProc::Null(), {}}))
                {
                    fprintf(stderr, "pgrep did not find the proxy\n");
                    rc = 1;
                }
                pgrep.push_back(Ms(Clock::now() - t0));
            }
        }
        // The proxy must have been found every time: nothing was started in its place.
        const std::vector<int> running = QxProcess::Find(QStringLiteral("Kiv_OnvifService.exe"), 0);
        if (running != std::vector<int>{int(proxy)})
        {
            fprintf(stderr, "the proxy was not found by every pass\n");
            rc = 1;
        }
        printf("watchdog pass with %zu extra idle processes, %d repeats\n", idlers.size(), repeats);
        const Stats base = Of(pgrep);
        Result("pass_cold", Of(cold), base);
        Result("pass_warm", Of(warm), base);

        for (pid_t pid : idlers)
            kill(pid, SIGKILL);
        for (pid_t pid : idlers)
            waitpid(pid, nullptr, 0);
        if (proxy > 0)
        {
            kill(proxy, SIGKILL);
            waitpid(proxy, nullptr, 0);
        }
    }
    return rc;
}
