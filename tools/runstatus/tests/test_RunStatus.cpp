#include "base/CSFunc.h"
#include "global/env/CPreDef_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "platform/QxInstance.h"
#include "platform/QxPipeSocket.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxStubService.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>

namespace fs = std::filesystem;

namespace
{
    // A camera that sends a steady 25 frames a second (times 40 ms apart) but reaches the
    // ring in bursts of uneven size, as on a busy machine. Args: device, seconds.
    // A camera's main ring made empty and streaming at 320x240; false when it cannot be made.
    bool StreamingRing(CShmEncVideo_QX &ring)
    {
        stDef_EncVideoInfo *h = ring.m_F_p_GetData();
        if (!h)
            return false;
        ring.m_S_ResetBuf();
        std::memcpy(h->szCodec, u"H264", 10);
        h->nWidth = 320;
        h->nHeight = 240;
        h->nStatus = 2;
        return true;
    }

    // Frame i of a steady 25 fps camera (a key frame a second) whose first frame is at t0.
    void AddFrame(CShmEncVideo_QX &ring, int i, uint64_t t0)
    {
        const bool key = i % 25 == 0;
        std::vector<BYTE> data(key ? 3000 : 700, BYTE(i));
        CShmEncVideo::stDef_AddFrame f;
        f.bNewGop = key;
        f.nFrameType = key ? CShmEncVideo::vs_nFrameTypeKey : 1;
        f.nWidth = 320;
        f.nHeight = 240;
        f.pData = data.data();
        f.nLen = int(data.size());
        f.nTm = t0 + uint64_t(i) * 40;
        ring.m_F_n_AddFrame(f);
    }

    QX_CHILD(runstatus_bursts)
    {
        const int dev = std::stoi(args.at(0)), seconds = std::stoi(args.at(1));
        CShmEncVideo_QX ring(dev, 0, 0, true);
        if (!StreamingRing(ring))
            return 2;
        const uint64_t t0 = CSFunc::s_F_n_GetCurTm();
        const int bursts[] = {5, 60, 12, 40, 3, 30};
        int i = 0;
        for (int b = 0; i < seconds * 25; ++b)
        {
            const int n = bursts[b % 6];
            for (int k = 0; k < n; ++k, ++i)
                AddFrame(ring, i, t0);
            // The wall clock catches up with the frame times: the burst's frames at once.
            const uint64_t due = t0 + uint64_t(i) * 40;
            const uint64_t now = CSFunc::s_F_n_GetCurTm();
            if (due > now)
                std::this_thread::sleep_for(std::chrono::milliseconds(due - now));
        }
        return 0;
    }

    // A camera that sends 25 frames a second for a while and then hangs: its ring stays open
    // and "streaming", but no frame comes any more (a hung streaming service). Writes the
    // file named by the third argument when the last frame is in. Args: device, seconds, file.
    QX_CHILD(runstatus_hangs)
    {
        const int dev = std::stoi(args.at(0)), seconds = std::stoi(args.at(1));
        CShmEncVideo_QX ring(dev, 0, 0, true);
        if (!StreamingRing(ring))
            return 2;
        const uint64_t t0 = CSFunc::s_F_n_GetCurTm();
        for (int i = 0; i < seconds * 25; ++i)
        {
            AddFrame(ring, i, t0);
            const uint64_t due = t0 + uint64_t(i + 1) * 40, now = CSFunc::s_F_n_GetCurTm();
            if (due > now)
                std::this_thread::sleep_for(std::chrono::milliseconds(due - now));
        }
        std::ofstream(args.at(2)) << "hung\n";
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(60));
    }

    using QxTest::ReadFile;

    // system.xml of the test instance: one enabled camera "cam" at the device tag, no KeepSpace.
    void OneCameraConfig(const std::string &vl_sDev)
    {
        std::ofstream(QxInstance::ConfigDir() + "/system.xml")
            << "<root><System KeepSpace=\"0\"/><Device><" << vl_sDev << " DevType=\"2\" Name=\"cam\"><C000 Enable=\"1\"/></"
            << vl_sDev << "></Device></root>";
    }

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

    // The system log's texts of one type (17 errors, 35 plain rows).
    std::vector<QString> SystemLogTexts(int type = 17)
    {
        CDatabaseRead_System reader({QString::fromStdString(QxInstance::ConfigDir()) + "/"});
        reader.m_S_Search(0, UINT64_MAX, type, -1, 1000, true);
        std::vector<QString> out;
        CDatabaseRead_System::POSITION pos = reader.m_F_p_GetFitLogHeadPos();
        while (pos)
            if (auto *rec = reader.m_F_p_GetFitLogNext(pos))
                out.push_back(rec->m_F_s_Text());
        return out;
    }
}

// A record folder that cannot be written and a disk below KeepSpace are said as dated lines
// and written to the system log as errors; a disk at the recycle floor but above KeepSpace
// records on, said as a plain row; a good folder is counted.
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
        std::string keepSpaceGB;
        std::string said;
        int type;
    } cases[] = {
        {work.Path("missing/records"), "1", "0", "cannot be written", 17},
        {work.Path(), "1000000000", "0", "at the recycle floor", 35},
        {work.Path(), "1000000000", "4194303", "so nothing more is recorded", 17},
    };
    for (const Case &c : cases)
    {
        std::ofstream(QxInstance::ConfigDir() + "/system.xml")
            << "<root><System KeepSpace=\"" << c.keepSpaceGB << "\"/></root>";
        const std::string out = work.Path("out.txt"), err = work.Path("err.txt");
        ASSERT_EQ(QxTest::Shell((bin / "qx_runstatus").string() + " --once --records '" + c.folder + "' --floor-mb " +
                                c.floorMB + " > " + out + " 2> " + err),
                  0);
        EXPECT_NE(ReadFile(out).find(c.said), std::string::npos) << ReadFile(out) << ReadFile(err);
        if (c.type == 35)
        {
            EXPECT_NE(ReadFile(out).find("recording goes on"), std::string::npos) << ReadFile(out);
            EXPECT_EQ(ReadFile(out).find("nothing more is recorded"), std::string::npos) << ReadFile(out);
        }
        EXPECT_TRUE(QxTest::Await(
            [&] {
                for (const QString &t : SystemLogTexts(c.type))
                    if (t.contains(QString::fromStdString(c.said)) && t.contains(QString::fromStdString(c.folder)))
                        return true;
                return false;
            },
            20000))
            << c.said;
    }
    for (const QString &t : SystemLogTexts(17))
        EXPECT_FALSE(t.contains("recycle floor")) << t.toStdString();

    std::ofstream(QxInstance::ConfigDir() + "/system.xml") << "<root><System KeepSpace=\"0\"/></root>";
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

    const std::string out = work.Path("out.txt"), notes = work.Path("notes.txt"), list = work.Path("programs.txt");
    std::ofstream(notes) << "said before the start\n";
    const pid_t status = QxTest::SpawnProgram(
        "/bin/sh", {"-c", "exec \"$0\" \"$@\" > '" + out + "'", tool, "--records", work.Path(), "--floor-mb", "1",
                    "--every", "3600", "--notes", notes, "--programs", list});
    ASSERT_GT(status, 0);
    end.pids.push_back(status);
    auto said = [&](const std::string &text) {
        return QxTest::Await([&] { return ReadFile(out).find(text) != std::string::npos; }, 20000);
    };
    auto listed = [&](const std::string &text) {
        return QxTest::Await([&] { return ReadFile(list) == text; }, 20000);
    };
    EXPECT_TRUE(said("programs: RecycleService"));
    EXPECT_TRUE(listed(first)) << ReadFile(list);
    ASSERT_EQ(kill(started.back(), SIGKILL), 0);
    QxTest::WaitChild(started.back(), 10000);
    EXPECT_TRUE(said("Kiv_RecycleService (pid " + std::to_string(started.back()) + ") is not running"));
    EXPECT_TRUE(listed("")) << ReadFile(list);
    started.push_back(QxTest::SpawnProgram(recycle, {}));
    end.pids.push_back(started.back());
    EXPECT_TRUE(said("Kiv_RecycleService runs again as pid " + std::to_string(started.back()) + " (restart 1)"));
    EXPECT_TRUE(listed(std::to_string(started.back()) + " Kiv_RecycleService\n")) << ReadFile(list);
    std::ofstream(notes, std::ios::app) << "the watchdog runs again\n";
    EXPECT_TRUE(said("] the watchdog runs again"));
    const std::string text = ReadFile(out);
    EXPECT_EQ(text.find("said before the start"), std::string::npos) << text;
    EXPECT_EQ(text.find("EventService"), std::string::npos) << text;

    unsetenv("QX_PROGRAM_DIR");
    QxInstance::Reset();
}

// A steady 25 fps camera whose frames reach the ring in uneven bursts is shown at 25 fps in
// every block line: the rate comes from the frame times, not from when they were seen.
TEST(RunStatus, FrameRateFollowsTheFrameTimes)
{
    QxTest::TempInstance inst;
    QxTest::TempDir work;
    CShmSystem sys;
    ASSERT_EQ(sys.m_F_n_Init(true), 1);
    OneCameraConfig("D003");
    const pid_t feed = QxTest::SpawnChild("runstatus_bursts", {"3", "14"});
    EndAtExit end{{feed}};
    const std::string tool = (fs::path(QxTest::SelfExe()).parent_path() / "qx_runstatus").string();
    const std::string out = work.Path("out.txt");
    const pid_t status = QxTest::SpawnProgram("/bin/sh", {"-c", "exec \"$0\" \"$@\" > '" + out + "'", tool, "--records",
                                                          work.Path(), "--floor-mb", "1", "--every", "1", "--plain"});
    ASSERT_GT(status, 0);
    end.pids.push_back(status);
    ASSERT_EQ(QxTest::WaitChild(feed, 60000), 0);
    end.pids.erase(end.pids.begin());
    const std::regex row("camera D003 cam +connected .* ([0-9]+\\.[0-9]) fps");
    std::vector<double> rates;
    std::istringstream lines(ReadFile(out));
    for (std::string l; std::getline(lines, l);)
    {
        std::smatch m;
        if (std::regex_search(l, m, row))
            rates.push_back(std::stod(m[1]));
    }
    // The first looks may come before a second of frame time is there.
    std::vector<double> settled;
    for (double r : rates)
        if (r > 0 || !settled.empty())
            settled.push_back(r);
    ASSERT_GE(settled.size(), 5u) << ReadFile(out);
    for (double r : settled)
        EXPECT_NEAR(r, 25.0, 0.05) << ReadFile(out);
}

// A camera whose streaming service hangs (ring open, no new frame): its rate drops to 0 while
// it still counts as connected, it is lost after 5 s and not recorded after 15 s; the pair's
// closing write that follows (the file changes, nothing is recorded) does not make it
// "recorded again".
TEST(RunStatus, HungCameraShowsNoRateAndItsClosedPairIsNotRecording)
{
    QxTest::TempInstance inst;
    QxTest::TempDir work;
    CShmSystem sys;
    ASSERT_EQ(sys.m_F_n_Init(true), 1);
    OneCameraConfig("D000");
    const std::string records = work.Path("records");
    fs::create_directories(records + "/20261219UTC/CH000");
    const std::string img = records + "/20261219UTC/CH000/120000.img";
    std::ofstream(img) << "head";
    const std::string hung = work.Path("hung"), out = work.Path("out.txt"), notes = work.Path("notes.txt");
    std::ofstream(notes) << "";
    const pid_t feed = QxTest::SpawnChild("runstatus_hangs", {"0", "8", hung});
    EndAtExit end{{feed}};
    const std::string tool = (fs::path(QxTest::SelfExe()).parent_path() / "qx_runstatus").string();
    const pid_t status = QxTest::SpawnProgram(
        "/bin/sh", {"-c", "exec \"$0\" \"$@\" > '" + out + "'", tool, "--records", records, "--floor-mb", "1",
                    "--every", "1", "--plain", "--notes", notes});
    ASSERT_GT(status, 0);
    end.pids.push_back(status);
    auto said = [&](const std::string &text, int ms = 30000) {
        return QxTest::Await([&] { return ReadFile(out).find(text) != std::string::npos; }, ms);
    };
    // Recorded while frames come: the pair grows.
    ASSERT_TRUE(QxTest::Await(
        [&] {
            std::ofstream(img, std::ios::app) << std::string(1000, 'v');
            return ReadFile(out).find("camera D000 (cam) is recorded (") != std::string::npos;
        },
        30000))
        << ReadFile(out);
    ASSERT_TRUE(QxTest::Await([&] { return fs::exists(hung); }, 30000));
    const size_t hungAt = ReadFile(out).size();
    ASSERT_TRUE(said("camera D000 (cam) is lost: no frame for 5 s")) << ReadFile(out);
    const std::string whileHung = ReadFile(out).substr(hungAt);
    EXPECT_TRUE(std::regex_search(whileHung, std::regex("camera D000 cam +connected .* 0\\.0 fps"))) << whileHung;
    ASSERT_TRUE(said("camera D000 (cam) is NOT recorded")) << ReadFile(out);

    // The closing write, then two notes: the second is said after a whole look that saw it.
    std::ofstream(img, std::ios::app) << "tail";
    std::ofstream(notes, std::ios::app) << "closed\n";
    ASSERT_TRUE(said("] closed"));
    std::ofstream(notes, std::ios::app) << "looked\n";
    ASSERT_TRUE(said("] looked"));
    EXPECT_EQ(ReadFile(out).find("is recorded again"), std::string::npos) << ReadFile(out);
}
