// The recording service held (SIGSTOP, as a slow disk or a starved processor holds it) under
// a running instance with a simulated camera: it catches up on everything the ring still
// holds; held (or ended and started again by the watchdog) longer than the ring lasts, it
// loses only what the ring's writer overwrote, and says so in the system log and in the run
// status.
#include "base/CSFunc.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "platform/QxInstance.h"
#include "record/CRecordFile.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"
#include "testkit/RecTestReader.h"
#include "testkit/RecorderDemo.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
    namespace fs = std::filesystem;
}

namespace HoldTest
{
    // The clip: 25 frames a second, a key frame every 25; the main ring holds 10 GOPs.
    constexpr uint64_t kGopMs = 1000;
    constexpr uint64_t kSlackMs = 250; // the camera's timing on a busy machine

    uint64_t NowMs() { return CSFunc::s_F_n_GetCurTm(); }

    // Key frame times of the main stream of device 0 from the record files' own GOP index
    // (the .dat entries after the start entry), oldest first.
    std::vector<uint64_t> IndexedKeyTimes(const std::string &records)
    {
        std::vector<uint64_t> out;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(records, ec), end; !ec && it != end; it.increment(ec))
        {
            const std::string name = it->path().filename().string();
            if (it->path().extension() != ".dat" || name.rfind("VCH000", 0) != 0)
                continue;
            std::ifstream in(it->path(), std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (size_t at = 12; at + 12 <= bytes.size(); at += 12)
            {
                uint64_t tm;
                std::memcpy(&tm, bytes.data() + at + 4, sizeof tm);
                out.push_back(tm);
            }
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    uint64_t NewestKey(const std::string &records)
    {
        const std::vector<uint64_t> t = IndexedKeyTimes(records);
        return t.empty() ? 0 : t.back();
    }

    // The recording service's loss rows.
    std::vector<std::string> LossRows()
    {
        std::vector<std::string> out;
        CDatabaseRead_System reader({QString::fromStdString(QxInstance::ConfigDir()) + "/"});
        reader.m_S_Search(0, UINT64_MAX, -1, -1, 10000, true);
        for (CDatabaseRead_System::POSITION pos = reader.m_F_p_GetFitLogHeadPos(); pos;)
            if (const auto *rec = reader.m_F_p_GetFitLogNext(pos))
            {
                const std::string t = rec->m_F_s_Text().toStdString();
                if (t.find("the recorder fell behind the camera") != std::string::npos)
                    out.push_back(t);
            }
        return out;
    }

TEST(RecordHold, HeldRecordingServiceLosesNoGopTheRingStillHolds)
{
    QX_REQUIRE_TOOLS("ffmpeg");
    QxTest::RecorderDemo demo;
    QxTest::RecorderDemo::Options demoOpt;
    demoOpt.clip = "-t 4 -c:v libx264 -preset veryfast -bf 0 -g 25";
    if (!demo.Start(demoOpt))
        return;
    const std::string records = demo.Paths().front().toStdString();
    // The instance ends with the test, also when it fails early.
    struct EndDemo
    {
        QxTest::RecorderDemo &demo;
        ~EndDemo()
        {
            if (demo.manage.Running())
            {
                kill(demo.manage.Pid(), SIGINT);
                demo.manage.Wait(60000);
            }
        }
    } endDemo{demo};

    // The run status, as scripts/run.sh shows it.
    const std::string tool = (fs::path(QxTest::SelfExe()).parent_path() / "qx_runstatus").string();
    const std::string statusOut = demo.Work("status.txt");
    const pid_t status = QxTest::SpawnProgram(
        "/bin/sh", {"-c", "exec \"$0\" \"$@\" > '" + statusOut + "'", tool, "--records", records, "--plain", "--every",
                    "3600"});
    ASSERT_GT(status, 0);
    struct EndStatus
    {
        pid_t pid;
        ~EndStatus()
        {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    } endStatus{status};

    ASSERT_TRUE(QxTest::Await([&] { return NewestKey(records) != 0; }, 90000)) << demo.Log();
    CShmSystem sys;
    ASSERT_EQ(sys.m_F_n_Init(false), 1);
    const stDef_HeartBeat &hb = sys.m_F_p_GetData()->hb[QX_AP_RECORD];

    struct Hold
    {
        int ms;
        uint64_t from = 0, to = 0;
    } holds[] = {{1500}, {3000}, {8000}, {13000}};
    for (Hold &h : holds)
    {
        // A few GOPs recorded since the last hold.
        const uint64_t since = NowMs();
        ASSERT_TRUE(QxTest::Await([&] { return NewestKey(records) >= since + 2 * kGopMs; }, 60000))
            << "hold " << h.ms << "\n" << demo.Log();
        const pid_t victim = pid_t(hb.dwProcessId.Load());
        ASSERT_GT(victim, 0);
        h.from = NowMs();
        ASSERT_EQ(kill(victim, SIGSTOP), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(h.ms));
        kill(victim, SIGCONT); // the watchdog may have ended it meanwhile
        h.to = NowMs();
    }
    const uint64_t last = holds[std::size(holds) - 1].to;
    ASSERT_TRUE(QxTest::Await([&] { return NewestKey(records) >= last + 3 * kGopMs; }, 60000)) << demo.Log();

    // The record files' own GOP index: no GOP missing but where a loss was told.
    const std::vector<uint64_t> keys = IndexedKeyTimes(records);
    ASSERT_GT(keys.size(), 20u);
    // Holds of 5 s and more outlast the watchdog's time-out: it ends the service and starts
    // it again 5 s later, so that the ring of 10 s may have moved past the last recorded
    // frame meanwhile.
    auto mayLose = [&](uint64_t tm) {
        for (const Hold &h : holds)
            if (h.ms >= 5000 && tm + 2 * kGopMs >= h.from && tm <= h.to)
                return true;
        return false;
    };
    std::string all;
    for (const Hold &h : holds)
        all += "held " + std::to_string(h.from) + "-" + std::to_string(h.to) + "\n";
    for (size_t i = 1; i < keys.size(); ++i)
        if (keys[i] - keys[i - 1] > kGopMs + kSlackMs)
        {
            all += "key step " + std::to_string(keys[i - 1]) + " +" + std::to_string(keys[i] - keys[i - 1]) + "\n";
            EXPECT_TRUE(mayLose(keys[i - 1])) << "GOP missing after " << keys[i - 1];
        }

    // Every hole in the recorded frames has its row, which tells its length.
    std::vector<uint64_t> holes;
    std::vector<RecTestFrame> frames =
        RecTestReadVideo(demo.Paths(), 0, NowMs() - 86400000ULL, NowMs() + 86400000ULL);
    std::vector<uint64_t> tms;
    for (const RecTestFrame &f : frames)
        tms.push_back(f.nTm);
    std::sort(tms.begin(), tms.end());
    for (size_t i = 1; i < tms.size(); ++i)
        if (tms[i] - tms[i - 1] > 40 + kSlackMs)
        {
            holes.push_back(tms[i] - tms[i - 1] - 40);
            all += "hole " + std::to_string(tms[i - 1]) + " +" + std::to_string(tms[i] - tms[i - 1]) + "\n";
            EXPECT_TRUE(mayLose(tms[i - 1])) << "frames missing after " << tms[i - 1];
        }
    // 13 s is past the ring's length, with a restart or without.
    EXPECT_FALSE(holes.empty()) << all;
    std::vector<std::string> rows = LossRows();
    if (rows.size() < holes.size())
    {
        QxTest::Await([&] { return (rows = LossRows()).size() >= holes.size(); }, 30000);
    }
    std::vector<uint64_t> told;
    for (const std::string &r : rows)
    {
        all += r + "\n";
        unsigned n = 0;
        double sec = 0;
        const size_t at = r.find("Camera D000 main stream: ");
        ASSERT_NE(at, std::string::npos) << r;
        ASSERT_EQ(std::sscanf(r.c_str() + at, "Camera D000 main stream: %u frames of %lf s lost", &n, &sec), 2) << r;
        EXPECT_NEAR(double(n), sec * 25, 2) << r;
        told.push_back(uint64_t(sec * 1000 + 0.5));
    }
    std::sort(holes.begin(), holes.end());
    std::sort(told.begin(), told.end());
    ASSERT_EQ(holes.size(), told.size()) << all << demo.Log();
    for (size_t i = 0; i < holes.size(); ++i)
        EXPECT_NEAR(double(holes[i]), double(told[i]), 150) << all;

    // And the run status has a dated line for each.
    for (const uint64_t ms : told)
    {
        char line[64];
        std::snprintf(line, sizeof line, "recording of camera D000 lost %.1f s", double(ms) / 1000);
        EXPECT_TRUE(QxTest::Await([&] { return QxTest::ReadFile(statusOut).find(line) != std::string::npos; }, 30000))
            << line << "\n" << QxTest::ReadFile(statusOut);
    }

    ASSERT_EQ(kill(demo.manage.Pid(), SIGINT), 0);
    EXPECT_EQ(demo.manage.Wait(60000), 0) << demo.Log();
}
} // namespace HoldTest
