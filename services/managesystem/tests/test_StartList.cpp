#include "global/shm/stDef_SystemInfo.h"
#include "services/managesystem/CStartList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
    struct Call
    {
        std::string exe;
        std::string arg;
        std::chrono::steady_clock::time_point at;
    };

    std::vector<Call> RunList(int serverAutoRun, stDef_SystemInfo *sys)
    {
        std::vector<Call> calls;
        CStartList::s_S_Run(QStringLiteral("/p/"), serverAutoRun, sys, [&](const QString &path, const QString &arg) {
            calls.push_back({path.toStdString(), arg.toStdString(), std::chrono::steady_clock::now()});
        });
        return calls;
    }

    std::vector<std::string> Names(const std::vector<Call> &calls)
    {
        std::vector<std::string> out;
        for (const Call &c : calls)
            out.push_back(c.exe.substr(3));
        return out;
    }
}

// The console's login-only run first, the table in slot order 50 ms apart, the ONVIF proxy
// (its alive flag set first) and the watchdog last; the servers only with ServerAutoRun.
TEST(StartList, OrderPausesAndServerSwitch)
{
    auto sys = std::make_unique<stDef_SystemInfo>();
    std::memset(static_cast<void *>(sys.get()), 0, sizeof *sys);
    const std::vector<std::string> all = {
        "Velmorant Kiv",        "Kiv_DatabaseService", "Kiv_DecoderService",   "Kiv_StreamingService",
        "Kiv_RecordService",    "Kiv_RecycleService",  "Kiv_DeviceCommService", "Kiv_EventService",
        "Kiv_SmtpService",      "Kiv_RtspService",     "Kiv_ExternalIOService", "Kiv_BackupService",
        "Kiv_AIService",        "Kiv_HWStatusService", "Kiv_HTTPSService",      "Kiv_AIDetectService",
        "Kiv_OnvifService",     "Kiv_WatchDog",
    };

    std::vector<Call> calls = RunList(1, sys.get());
    EXPECT_EQ(Names(calls), all);
    EXPECT_EQ(calls[0].arg, "ManageSystemAutoLogin");
    for (size_t i = 1; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].arg, "") << calls[i].exe;
    // No pause after the console; at least 50 ms after each of the others up to the proxy.
    for (size_t i = 2; i < calls.size(); ++i)
        EXPECT_GE(calls[i].at - calls[i - 1].at, std::chrono::milliseconds(50)) << calls[i].exe;
    EXPECT_EQ(sys->hb[18].dwAlive.Load(), 1u);

    std::vector<std::string> noServers = all;
    std::erase(noServers, "Kiv_RtspService");
    std::erase(noServers, "Kiv_HTTPSService");
    EXPECT_EQ(Names(RunList(0, nullptr)), noServers);
    EXPECT_EQ(Names(RunList(-1, nullptr)), noServers);
}
