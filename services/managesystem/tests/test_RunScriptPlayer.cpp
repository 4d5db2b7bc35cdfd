// The demo of scripts/run.sh as a new user meets it: its servers answer on the printed port,
// and the printed account logs the player in (the player program on an X server of its own,
// the account typed into its login dialog), with no edit of the demo.
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"
#include "testkit/QxXvfb.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>

#include <sys/statvfs.h>

namespace RunScriptPlayerTests
{
    namespace fs = std::filesystem;

    std::string Match(const std::string &text, const std::string &re)
    {
        std::smatch m;
        return std::regex_search(text, m, std::regex(re)) ? m[1].str() : std::string();
    }
}

using namespace RunScriptPlayerTests;

TEST(RunScript, DemoAccountLogsThePlayerIn)
{
    const fs::path bin = fs::path(QxTest::SelfExe()).parent_path();
    QX_REQUIRE_TOOLS("ffmpeg", "setsid", "curl", "Xvfb", "xdotool");
    for (const char *p : {"simcam", "player", "qx_consoleaccount", "Kiv_RtspService", "Kiv_HttpProcessProgram"})
        if (!fs::exists(bin / p))
            QX_SKIP_MISSING() << p << " missing";
    QxTest::TempDir work;
    struct statvfs st;
    ASSERT_EQ(statvfs(work.Path().c_str(), &st), 0);
    if (((uint64_t(st.f_bavail) * st.f_frsize) >> 20) <= 20480 + 1024 + 256)
        GTEST_SKIP() << "the temporary folder's disk has no room above the recycle floor of 20480 MB";

    // run.sh headless, as test_RunScript starts it.
    const pid_t pid =
        QxTest::SpawnChild("run_script", {QX_RUN_SCRIPT, work.Path("out.txt"), work.Path(), bin.parent_path().string()});
    ASSERT_GT(pid, 0);
    struct Stop
    {
        pid_t pid;
        ~Stop()
        {
            kill(-pid, SIGINT);
            QxTest::WaitChild(pid, 120000);
        }
    } stop{pid};
    auto out = [&] { return QxTest::ReadFile(work.Path("out.txt")); };
    ASSERT_TRUE(QxTest::Await([&] { return out().find("Ctrl-C stops everything") != std::string::npos; }, 120000))
        << out();
    const std::string password = Match(out(), "Account: +admin, password (\\S+)");
    const std::string port = Match(out(), "Servers: +HTTP and player on port (\\d+)");
    ASSERT_FALSE(password.empty()) << out();
    ASSERT_FALSE(port.empty()) << out();
    EXPECT_NE(out().find("Player:      \"" + (bin / "player").string() + "\" --host 127.0.0.1 --port " + port),
              std::string::npos)
        << out();
    ASSERT_TRUE(QxTest::AwaitPort(std::stoi(port), 90000)) << out();

    // The web side knows the account: its rights, and nobody else's.
    const std::string url = "http://127.0.0.1:" + port + "/cgi-bin/logininfo.cgi";
    const std::string info = QxTest::ShellOutput("curl -s -u 'admin:" + password + "' " + url);
    EXPECT_NE(info.find("admin"), std::string::npos) << info;
    EXPECT_EQ(info.find("NULL"), std::string::npos) << info;
    EXPECT_NE(QxTest::ShellOutput("curl -s -u 'admin:wrong' " + url).find("NULL"), std::string::npos);
    // The password is stored as ciphertext only.
    const std::string instance = Match(out(), "Instance: +(\\S+)");
    EXPECT_EQ(QxTest::ReadFile(instance + "/appdata/QX_Data/system.xml").find(password), std::string::npos);

    // The player: the printed account typed into its login dialog.
    QxTest::OutsideProgram xvfb;
    const std::string display = QxTest::StartXvfb(xvfb, "1280x800x24");
    ASSERT_FALSE(display.empty());
    QxTest::OutsideProgram player;
    QxTest::OutsideProgram::Options opt;
    opt.env = {"DISPLAY=" + display, "QT_QPA_PLATFORM", "QX_APPDATA", "QX_RUNTIME_DIR", "QX_SHM_PREFIX", "QX_PROGRAM_DIR"};
    opt.stderrFile = work.Path("player.err");
    ASSERT_EQ(player.Start((bin / "player").string(), {"--host", "127.0.0.1", "--port", port}, opt), 0);
    const std::string xdo = "DISPLAY=" + display + " xdotool ";
    ASSERT_TRUE(QxTest::Await(
        [&] { return QxTest::Shell(xdo + "search --onlyvisible --name '^Login$' > /dev/null 2>&1") == 0; }, 60000));
    ASSERT_EQ(QxTest::Shell(xdo + "search --onlyvisible --name '^Login$' windowactivate --sync 2>/dev/null; " + xdo +
                            "type admin; " + xdo + "key Tab; " + xdo + "type '" + password + "'; " + xdo + "key Return"),
              0);
    // Logged in, it goes on to the record search sheet instead of ending with the error.
    EXPECT_FALSE(QxTest::Await([&] { return !player.Running(); }, 10000))
        << QxTest::ReadFile(work.Path("player.err"));
    QxTest::Shell("ffmpeg -nostdin -loglevel error -y -f x11grab -video_size 1280x800 -i " + display +
                  " -frames:v 1 " + work.Path("player.png"));
    if (const char *keep = std::getenv("QX_KEEP_SHOTS"))
        fs::copy_file(work.Path("player.png"), std::string(keep) + "/player_demo.png", fs::copy_options::overwrite_existing);
    EXPECT_EQ(QxTest::ReadFile(work.Path("player.err")).find("Can't Get Setting Value"), std::string::npos)
        << QxTest::ReadFile(work.Path("player.err"));
    player.Stop(5000);
}
