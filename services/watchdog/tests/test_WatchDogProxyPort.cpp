#include "WatchDogInstance.h"

#include "global/env/QxPreDef.h"
#include "platform/QxInstance.h"
#include "platform/QxProcess.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

// The real proxy of another instance holds the port that this instance's proxy is given:
// ours says so once and is not started again while the configuration stays; a new
// configuration is tried once; once the port is free, the next new configuration serves.
TEST(WatchDogProxyPort, ProxyWhosePortIsTakenIsHeldUntilTheConfigurationChanges)
{
    WatchDogInstance m;
    ASSERT_TRUE(m.Ok());
    ASSERT_GT(m.StartLogService(), 0);
    const std::string bin = fs::path(QxTest::SelfExe()).parent_path().string();
    const int port = QxTest::FreeTcpPort();
    ASSERT_GT(port, 0);
    const std::string config = "<root><ServerSetup OnvifPort=\"" + std::to_string(port) + "\"/></root>";

    QxTest::TempInstance other(false);
    fs::create_directories(other.Path("appdata/QX_Data"));
    std::ofstream(other.Path("appdata/QX_Data/system.xml")) << config;
    QxTest::OutsideProgram holder;
    QxTest::OutsideProgram::Options opt;
    opt.env = other.Env();
    opt.awaitReady = true;
    ASSERT_EQ(holder.Start(bin + "/Kiv_OnvifService", {}, opt), port) << holder.Failure();

    // Our proxy, the real program, behind a start counter in the program folder. It runs
    // from the build folder, so it is ended here by the pid it records (the watchdog first).
    struct EndProxy
    {
        WatchDogInstance &m;
        std::string exe;
        ~EndProxy()
        {
            m.WatchDog().Stop(10000);
            const int pid = int(m.Info().hb[QX_AP_ONVIF].dwProcessId.Load());
            std::error_code ec;
            if (pid > 0 && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == exe &&
                QxProcess::Terminate(pid) == 0)
                QxProcess::WaitGone({pid}, 10000);
        }
    } endProxy{m, bin + "/Kiv_OnvifService"};
    std::ofstream(QxInstance::ConfigDir() + "/system.xml") << config;
    const std::string starts = m.ProgramDir() + "/proxy-starts.txt";
    const std::string script = m.ProgramDir() + "/Kiv_OnvifService";
    std::ofstream(script) << "#!/bin/sh\necho started >> '" << starts << "'\nexec '" << bin << "/Kiv_OnvifService'\n";
    fs::permissions(script, fs::perms::owner_all);
    auto count = [&] {
        const std::string text = QxTest::ReadFile(starts);
        return int(std::count(text.begin(), text.end(), '\n'));
    };
    const std::string said = "port " + std::to_string(port) + " on 127.0.0.1 is in use";
    m.Info().hb[QX_AP_ONVIF].dwAlive = 1u;
    ASSERT_GT(m.StartWatchDog(), 0);
    ASSERT_TRUE(Await([&] { return m.CountInErrors("not started again until the configuration changes") >= 1; },
                      30000))
        << m.WatchDogErrors();
    EXPECT_TRUE(Holds([&] { return count() == 1; }, 12000)) << count();
    EXPECT_EQ(m.CountInErrors(said), 1) << m.WatchDogErrors();

    // A new configuration (the same port): one more start, held again, nothing said again.
    m.Info().qwStampSystem = m.Info().qwStampSystem.Load() + 1;
    ASSERT_TRUE(Await([&] { return count() == 2; }, 30000)) << count();
    EXPECT_TRUE(Holds([&] { return count() == 2; }, 12000)) << count();
    EXPECT_EQ(m.CountInErrors(said), 1) << m.WatchDogErrors();

    // The port freed and the configuration saved again: our proxy serves on it.
    ASSERT_EQ(holder.Stop(30000), 0);
    m.Info().qwStampSystem = m.Info().qwStampSystem.Load() + 1;
    ASSERT_TRUE(Await([&] { return m.CountInErrors("listening on port " + std::to_string(port) + " again") == 1; },
                      30000))
        << m.WatchDogErrors();
    EXPECT_TRUE(QxTest::AwaitPort(port, 30000));
    EXPECT_FALSE(fs::exists(QxInstance::RuntimePath("Kiv_OnvifService.portfail")));
    EXPECT_TRUE(Await([&] { return m.Info().hb[QX_AP_ONVIF].dwProcessId.Load() != 0; }, 30000));
}
