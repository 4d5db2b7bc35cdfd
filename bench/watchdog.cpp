// Cost of one watchdog pass (restart scan over slots 0..17, ONVIF proxy presence check,
// endpoint enumeration with the duplicate check) with many extra idle processes on the
// machine, beside one run of "pgrep -x" for one name. The pass is measured cold (the proxy's
// process searched for in /proc, as on the first pass or after the proxy ended) and warm
// (the proxy's last known pid checked first, as on every later pass). Minimum and median
// over the repeats.
//
//   bench_watchdog [idle processes=2000] [repeats=21]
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

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{
    using Clock = std::chrono::steady_clock;

    pid_t Spawn(const std::vector<std::string> &args, bool quiet)
    {
        std::vector<std::string> store = args;
        std::vector<char *> argv;
        for (auto &a : store)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (quiet)
            posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        return rc == 0 ? pid : -1;
    }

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

    char tmpl[] = "/tmp/qxbench-wd-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string root = tmpl, prog = root + "/prog";
    const std::string prefix = "qxbwd" + std::to_string(getpid()) + "_";
    QxInstance::MakeDirs(root + "/run", 0700);
    QxInstance::MakeDirs(root + "/appdata", 0700);
    QxInstance::MakeDirs(prog, 0700);
    setenv("QX_RUNTIME_DIR", (root + "/run").c_str(), 1);
    setenv("QX_APPDATA", (root + "/appdata").c_str(), 1);
    setenv("QX_SHM_PREFIX", prefix.c_str(), 1);
    setenv("QX_PROGRAM_DIR", prog.c_str(), 1);
    QxInstance::Reset();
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
        proxy = Spawn({prog + "/Kiv_OnvifService", "3600"}, false);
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
            const pid_t pid = Spawn({"sleep", "3600"}, false);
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
                const pid_t pid = Spawn({"pgrep", "-x", "Kiv_OnvifServic"}, true);
                int status = 0;
                if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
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
    shm_unlink(("/" + prefix + "New_QX_System").c_str());
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return rc;
}
