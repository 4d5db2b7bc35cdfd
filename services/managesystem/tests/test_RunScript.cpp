// scripts/run.sh as a user runs it, over the programs built beside this test: it follows
// its instance, so a killed watchdog and a killed system manager come back in the same
// instance, and Ctrl-C ends whatever the instance runs then.
#include "testkit/QxTestKit.h"
#include "testkit/QxTiedSpawn.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
    constexpr uint64_t kRoomMB = 20480 + 1024 + 256; // the recycle floor, run.sh's room, a margin

    // args: script, output file, TMPDIR, build folder. A terminal's session (its own session
    // and process group, given by RunScriptTied), Ctrl-C not ignored, no instance of the
    // test's own.
    QX_CHILD(run_script)
    {
        for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP})
            signal(sig, SIG_DFL);
        const int out = open(args.at(1).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0)
            return 2;
        dup2(out, 1);
        dup2(out, 2);
        // The recorder alone: no console on a display the test machine may have.
        for (const char *var : {"QX_APPDATA", "QX_RUNTIME_DIR", "QX_SHM_PREFIX", "QX_PROGRAM_DIR", "DISPLAY", "WAYLAND_DISPLAY"})
            unsetenv(var);
        setenv("TMPDIR", args.at(2).c_str(), 1);
        setenv("QX_RUN_BUILD_DIR", args.at(3).c_str(), 1);
        setenv("QX_RUN_SKIP_BUILD", "1", 1);
        setenv("QX_RUN_ROOM_MB", "256", 1);
        execl("/bin/bash", "bash", args.at(0).c_str(), static_cast<char *>(nullptr));
        return 3;
    }

    // The child above in a session of its own, tied to the test as every program the kit
    // starts.
    pid_t RunScriptTied(const std::vector<std::string> &args)
    {
        std::vector<std::string> all{QxTest::SelfExe(), "--qx-child", "run_script"};
        all.insert(all.end(), args.begin(), args.end());
        QxTest::TiedIo io;
        io.closeOthers = false;
        io.newSession = true;
        return QxTest::SpawnTied(QxTest::SelfExe(), all, QxTest::EnvironmentWith({}), io);
    }

    class RunScript
    {
    public:
        RunScript(pid_t vl_pid, std::string vl_out) : m_pid(vl_pid), m_out(std::move(vl_out)) {}

        std::string Out() const { return QxTest::ReadFile(m_out); }
        // The terminal's text and the end of the instance's diagnostics, for a failure.
        std::string Report() const
        {
            std::string log = Instance().empty() ? std::string() : QxTest::ReadFile(Instance() + "/manage.log");
            if (log.size() > 6000)
                log = log.substr(log.size() - 6000);
            return Out() + "\n--- manage.log (end)\n" + log;
        }
        bool Says(const std::string &text, int ms) const
        {
            return QxTest::Await([&] { return Out().find(text) != std::string::npos; }, ms);
        }
        std::string Instance() const
        {
            std::smatch m;
            const std::string out = Out();
            return std::regex_search(out, m, std::regex("Instance: +(\\S+)")) ? m[1].str() : std::string();
        }
        // "<pid> <name>" lines of the instance's programs, through run.sh's own look-up.
        std::string Programs() const
        {
            const std::string tool = (fs::path(QxTest::SelfExe()).parent_path() / "qx_runstatus").string();
            return QxTest::ShellOutput("QX_RUNTIME_DIR='" + Instance() + "/run' QX_SHM_PREFIX=" + Prefix() + " '" + tool +
                                       "' --pids");
        }
        pid_t PidOf(const std::string &name) const
        {
            std::istringstream in(Programs());
            std::string pid, n;
            while (in >> pid >> n)
                if (n == name)
                    return pid_t(std::stol(pid));
            return 0;
        }
        std::string Prefix() const { return "qxdemo" + std::to_string(m_pid) + "_"; }
        pid_t Pid() const { return m_pid; }

    private:
        pid_t m_pid;
        std::string m_out;
    };

    std::string EnvOf(pid_t pid, const std::string &name)
    {
        std::istringstream in(QxTest::ReadFile("/proc/" + std::to_string(pid) + "/environ"));
        std::string entry;
        while (std::getline(in, entry, '\0'))
            if (entry.rfind(name + "=", 0) == 0)
                return entry.substr(name.size() + 1);
        return {};
    }
}

TEST(RunScript, BringsBackWatchdogAndManagerAndCtrlCEndsTheInstance)
{
    const fs::path bin = fs::path(QxTest::SelfExe()).parent_path();
    QX_REQUIRE_TOOLS("ffmpeg", "setsid");
    if (!fs::exists(bin / "simcam"))
        QX_SKIP_MISSING() << "simcam missing";
    QxTest::TempDir work;
    struct statvfs st;
    ASSERT_EQ(statvfs(work.Path().c_str(), &st), 0);
    if (((uint64_t(st.f_bavail) * st.f_frsize) >> 20) <= kRoomMB)
        GTEST_SKIP() << "the temporary folder's disk has no room above the recycle floor of 20480 MB";

    const pid_t pid = RunScriptTied({QX_RUN_SCRIPT, work.Path("out.txt"), work.Path(), bin.parent_path().string()});
    ASSERT_GT(pid, 0);
    // However the test ends, the script is stopped as Ctrl-C stops it.
    struct Stop
    {
        pid_t pid;
        bool ended = false;
        ~Stop()
        {
            if (ended)
                return;
            kill(-pid, SIGINT);
            QxTest::WaitChild(pid, 120000);
        }
    } stop{pid};
    RunScript run(pid, work.Path("out.txt"));
    ASSERT_TRUE(run.Says("is recorded", 120000)) << run.Report();
    const std::string runtime = run.Instance() + "/run";

    const struct
    {
        const char *program, *said;
    } cases[] = {{"Kiv_WatchDog", "the watchdog runs again as pid "},
                 {"Kiv_ManageSystemService", "the system manager runs again as pid "}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.program);
        const pid_t old = run.PidOf(c.program);
        ASSERT_GT(old, 0) << run.Programs();
        const size_t saidBefore = run.Out().size();
        ASSERT_EQ(kill(old, SIGKILL), 0);
        // run.sh names the program's new pid; on a busy machine a second start may race the
        // first (the watchdog's and run.sh's own), so the pid said last is the one that must
        // run, in this instance.
        pid_t said = 0, now = 0;
        const bool settled = QxTest::Await(
            [&] {
                const std::string out = run.Out().substr(saidBefore);
                const std::regex re(std::string(c.said) + "([0-9]+) in the same instance");
                said = 0;
                for (auto it = std::sregex_iterator(out.begin(), out.end(), re); it != std::sregex_iterator(); ++it)
                    said = pid_t(std::stol((*it)[1].str()));
                now = run.PidOf(c.program);
                return said != 0 && said != old && now == said;
            },
            60000);
        ASSERT_TRUE(settled) << "said " << said << ", running " << now << "\n" << run.Programs() << "\n" << run.Report();
        EXPECT_EQ(EnvOf(now, "QX_RUNTIME_DIR"), runtime);
    }

    // The camera goes away: an outage the terminal shows as it happens.
    pid_t cam = 0;
    for (const auto &e : fs::directory_iterator("/proc"))
    {
        const std::string n = e.path().filename().string();
        if (n.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code ec;
        if (fs::read_symlink(e.path() / "exe", ec) == bin / "simcam" && getpgid(pid_t(std::stol(n))) == pid)
            cam = pid_t(std::stol(n));
    }
    ASSERT_GT(cam, 0);
    ASSERT_EQ(kill(cam, SIGKILL), 0);
    EXPECT_TRUE(run.Says("camera D000 (simcam) is lost", 60000)) << run.Report();
    EXPECT_TRUE(run.Says("camera D000 (simcam) is NOT recorded", 90000)) << run.Report();

    // Ctrl-C: the terminal signals the foreground group, run.sh's.
    ASSERT_EQ(kill(-pid, SIGINT), 0);
    stop.ended = true;
    EXPECT_EQ(QxTest::WaitChild(pid, 120000), 0) << run.Report();
    EXPECT_EQ(run.Programs(), "");
    bool shmLeft = false;
    for (const auto &e : fs::directory_iterator("/dev/shm"))
        shmLeft |= e.path().filename().string().rfind(run.Prefix(), 0) == 0;
    EXPECT_FALSE(shmLeft);
    EXPECT_NE(run.Out().find("Stopped (exit status 0)"), std::string::npos) << run.Report();
}
