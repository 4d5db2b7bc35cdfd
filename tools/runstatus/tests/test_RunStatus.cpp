#include "global/env/CPreDef_QX.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "platform/QxInstance.h"
#include "platform/QxPipeSocket.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxStubService.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>

namespace fs = std::filesystem;

namespace
{
    using QxTest::ReadFile;

    // Children of a test, killed and reaped when it ends, however it ends.
    struct EndAtExit
    {
        std::vector<pid_t> pids;
        ~EndAtExit()
        {
            for (pid_t p : pids)
                if (p > 0)
                    kill(p, SIGKILL);
            for (pid_t p : pids)
                if (p > 0)
                    QxTest::WaitChild(p, 10000);
        }
    };

    std::vector<QString> SystemLogTexts()
    {
        CDatabaseRead_System reader({QString::fromStdString(QxInstance::ConfigDir()) + "/"});
        reader.m_S_Search(0, UINT64_MAX, 17, -1, 1000, true);
        std::vector<QString> out;
        CDatabaseRead_System::POSITION pos = reader.m_F_p_GetFitLogHeadPos();
        while (pos)
            if (auto *rec = reader.m_F_p_GetFitLogNext(pos))
                out.push_back(rec->m_F_s_Text());
        return out;
    }
}

// A record folder that cannot be written and a disk with no room above the recycle floor
// are said as dated lines and written to the system log; a good folder is counted.
TEST(RunStatus, RecordFolderProblemsAreReported)
{
    QxTest::TempInstance inst;
    QxTest::TempDir work;
    const fs::path bin = fs::path(QxTest::SelfExe()).parent_path();
    // The log service runs only beside a system block.
    CShmSystem sys;
    ASSERT_EQ(sys.m_F_n_Init(true), 1);
    QxTest::OutsideProgram log;
    ASSERT_EQ(log.Start((bin / "Kiv_DatabaseService").string(), {}), 0);
    const std::string pipe = QxPipe::SocketPath(CPreDef_QX::vs_sPipeNameSystem.toString());
    ASSERT_TRUE(QxTest::Await([&] { return fs::exists(fs::symlink_status(pipe)); }, 20000));

    struct Case
    {
        std::string folder;
        std::string floorMB;
        std::string said;
    } cases[] = {
        {work.Path("missing/records"), "1", "cannot be written"},
        {work.Path(), "1000000000", "is full"},
    };
    for (const Case &c : cases)
    {
        const std::string out = work.Path("out.txt"), err = work.Path("err.txt");
        ASSERT_EQ(QxTest::Shell((bin / "qx_runstatus").string() + " --once --records '" + c.folder + "' --floor-mb " +
                                c.floorMB + " > " + out + " 2> " + err),
                  0);
        EXPECT_NE(ReadFile(out).find(c.said), std::string::npos) << ReadFile(out) << ReadFile(err);
        EXPECT_TRUE(QxTest::Await(
            [&] {
                for (const QString &t : SystemLogTexts())
                    if (t.contains(QString::fromStdString(c.said)) && t.contains(QString::fromStdString(c.folder)))
                        return true;
                return false;
            },
            20000))
            << c.said;
    }

    std::ofstream(work.Path("a.img")) << std::string(1000, 'x');
    const std::string out = work.Path("ok.txt"), err = work.Path("okerr.txt");
    ASSERT_EQ(QxTest::Shell((bin / "qx_runstatus").string() + " --once --records '" + work.Path() +
                            "' --floor-mb 1 > " + out + " 2> " + err),
              0);
    EXPECT_NE(ReadFile(out).find("in 1 files"), std::string::npos) << ReadFile(out);
    EXPECT_EQ(ReadFile(err), "");
    EXPECT_NE(QxTest::Shell((bin / "qx_runstatus").string() + " --every 0 --records x 2> /dev/null"), 0);
}

// The programs of this instance only: another instance's copy from the same folder is not
// listed; a program that goes and comes back is said in dated lines with its restart
// count, and run.sh's notes come through as dated lines.
TEST(RunStatus, ProgramsOfThisInstanceAndTheirRestartsAreSaid)
{
    QxTest::TempInstance inst;
    QxTest::TempInstance other(false);
    QxTest::TempDir prog, work;
    setenv("QX_PROGRAM_DIR", prog.Path().c_str(), 1);
    QxInstance::Reset();
    CShmSystem sys;
    ASSERT_EQ(sys.m_F_n_Init(true), 1);
    ASSERT_TRUE(QxTest::InstallStub(prog.Path(), "Kiv_RecycleService"));
    ASSERT_TRUE(QxTest::InstallStub(prog.Path(), "Kiv_EventService", "/bin/sleep"));
    const std::string recycle = prog.Path("Kiv_RecycleService");
    std::vector<pid_t> started{QxTest::SpawnProgram(recycle, {})};
    const pid_t theirs = QxTest::SpawnProgram(prog.Path("Kiv_EventService"), {"600"}, other.Env());
    EndAtExit end{{started.back(), theirs}};
    ASSERT_GT(started.back(), 0);
    ASSERT_GT(theirs, 0);
    const std::string tool = (fs::path(QxTest::SelfExe()).parent_path() / "qx_runstatus").string();
    auto pids = [&] { return QxTest::ShellOutput("'" + tool + "' --pids"); };
    const std::string first = std::to_string(started.back()) + " Kiv_RecycleService\n";
    ASSERT_TRUE(QxTest::Await([&] { return pids() == first; }, 20000)) << pids();

    const std::string out = work.Path("out.txt"), notes = work.Path("notes.txt");
    std::ofstream(notes) << "said before the start\n";
    const pid_t status = QxTest::SpawnProgram(
        "/bin/sh", {"-c", "exec \"$0\" \"$@\" > '" + out + "'", tool, "--records", work.Path(), "--floor-mb", "1",
                    "--every", "3600", "--notes", notes});
    ASSERT_GT(status, 0);
    end.pids.push_back(status);
    auto said = [&](const std::string &text) {
        return QxTest::Await([&] { return ReadFile(out).find(text) != std::string::npos; }, 20000);
    };
    EXPECT_TRUE(said("programs: RecycleService"));
    ASSERT_EQ(kill(started.back(), SIGKILL), 0);
    QxTest::WaitChild(started.back(), 10000);
    EXPECT_TRUE(said("Kiv_RecycleService (pid " + std::to_string(started.back()) + ") is not running"));
    started.push_back(QxTest::SpawnProgram(recycle, {}));
    end.pids.push_back(started.back());
    EXPECT_TRUE(said("Kiv_RecycleService runs again as pid " + std::to_string(started.back()) + " (restart 1)"));
    std::ofstream(notes, std::ios::app) << "the watchdog runs again\n";
    EXPECT_TRUE(said("] the watchdog runs again"));
    const std::string text = ReadFile(out);
    EXPECT_EQ(text.find("said before the start"), std::string::npos) << text;
    EXPECT_EQ(text.find("EventService"), std::string::npos) << text;

    unsetenv("QX_PROGRAM_DIR");
    QxInstance::Reset();
}
