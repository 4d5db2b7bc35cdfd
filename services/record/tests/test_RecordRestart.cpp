// The recording service killed under a running instance (system manager, watchdog,
// streaming service, simulated camera): the watchdog starts it again, and the recording
// goes on from the ring where the killed service stopped.
#include "base/CSFunc.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "record/CRecordProfile.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"
#include "testkit/RecTestReader.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{
    constexpr uint64_t kDayMs = 86400000ULL;
    // The clip: 25 frames a second, a key frame every 50. The main ring holds 10 GOPs, so
    // 20 s of it outlast the watchdog's restart of the killed service.
    constexpr uint64_t kGopMs = 2000;

    uint64_t NowMs() { return CSFunc::s_F_n_GetCurTm(); }

    // The main-stream records of channel 0 from a day ago to a day ahead, oldest first.
    std::vector<nsRecord::stDef_ProfileData> Records(const QStringList &paths)
    {
        CRecordProfile_V p;
        p.m_S_SetRecordPath(&paths);
        CRecordProfile::stDef_QueryInfo q{};
        q.nStartTime = NowMs() - kDayMs;
        q.nEndTime = NowMs() + kDayMs;
        std::memset(q.bRecMode, 1, sizeof(q.bRecMode));
        p.m_F_b_QueryRecordNoSort(q);
        p.m_S_SortRecInfo();
        std::vector<nsRecord::stDef_ProfileData> out;
        for (POSITION pos = p.m_F_r_GetRecInfoList().m_F_n_GetHeadPosition(); pos;)
            out.push_back(*static_cast<nsRecord::stDef_ProfileData *>(p.m_F_r_GetRecInfoList().m_F_p_GetNext(pos)));
        return out;
    }

    uint64_t LastRegistered(const QStringList &paths)
    {
        uint64_t last = 0;
        for (const auto &r : Records(paths))
            last = std::max(last, r.nLastTime);
        return last;
    }

    // "first-last size name" per record, for a failure's message.
    std::string RecordText(const QStringList &paths)
    {
        std::string out;
        for (const auto &r : Records(paths))
            out += std::to_string(r.nFirstTime) + "-" + std::to_string(r.nLastTime) + " " + std::to_string(r.nSize) +
                   " " + r.szName + "\n";
        return out;
    }
}

TEST(RecordRestart, KilledRecordingServiceLosesAtMostOneGop)
{
    const fs::path bin = fs::path(QxTest::SelfExe()).parent_path();
    QX_REQUIRE_TOOLS("ffmpeg");
    if (!fs::exists(bin / "simcam"))
        QX_SKIP_MISSING() << "simcam missing";
    QxTest::TempInstance inst;
    QxTest::TempDir prog, work;
    QxTest::RecordFloor floor(work.Path());
    if (floor.NoRoom())
        GTEST_SKIP() << "the temporary folder's disk has " << floor.FreeMB() << " MB free";
    ASSERT_EQ(QxTest::UseProgramsFrom(prog.Path(), {"Kiv_ManageSystemService", "Kiv_DatabaseService", "Kiv_WatchDog",
                              "Kiv_StreamingService", "Kiv_RecordService", "Kiv_RecycleService"}), "");

    ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -t 4 -c:v libx264 -preset veryfast -bf 0 "
                               "-g 50 -pix_fmt yuv420p -f h264 " + work.Path("clip.h264")));
    QxTest::OutsideProgram cam;
    const int port = QxTest::FreeTcpPort();
    QxTest::OutsideProgram::Options camOpt;
    camOpt.awaitReady = true;
    ASSERT_EQ(cam.Start((bin / "simcam").string(),
                        {"--port", std::to_string(port), "--video", work.Path("clip.h264"), "--codec", "h264"}, camOpt),
              port);

    const std::string records = work.Path("records");
    fs::create_directories(records);
    const std::string cfg = QxInstance::ConfigDir();
    std::ofstream(cfg + "/system.xml") << "<root><System AutoMonitorAll=\"1\"" << floor.KeepSpaceAttr() << "/><ServerSetup ServerAutoRun=\"0\"/>"
                                          "<RecordPath Count=\"1\" Path0=\"" << records
                                       << "\"/><Device><D000 DevType=\"2\" IP=\"127.0.0.1\" RtspPort=\"" << port
                                       << "\"><C000 Enable=\"1\" MainStreamURL=\"stream\" SecondStreamURL=\"stream\"/>"
                                          "</D000></Device></root>";
    std::ofstream sch(cfg + "/schedule.xml");
    sch << "<root><Schedule><C000>";
    for (const char *d : {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"})
        sch << "<" << d << " Count=\"1\"><Sch000 DayMinuteStart=\"0\" DayMinuteEnd=\"1439\" RecordType=\"1\"/></" << d
            << ">";
    sch << "</C000></Schedule></root>";
    sch.close();

    QxTest::OutsideProgram manage;
    QxTest::OutsideProgram::Options opt;
    opt.env = {"QX_DEBUG=1"};
    opt.stderrFile = work.Path("manage.err");
    ASSERT_EQ(manage.Start(prog.Path("Kiv_ManageSystemService"), {}, opt), 0);
    const auto log = [&] { return QxTest::ReadFile(work.Path("manage.err")); };

    const QStringList paths{QString::fromStdString(records)};
    uint64_t first = 0;
    ASSERT_TRUE(QxTest::Await(
        [&] {
            const uint64_t last = LastRegistered(paths);
            if (last && !first)
                first = last;
            return first && last >= first + 3000;
        },
        90000))
        << log();

    // The kill lands inside a GOP: frames after the newest registered key frame are on the
    // disk and not yet registered.
    const std::vector<nsRecord::stDef_ProfileData> before = Records(paths);
    ASSERT_FALSE(before.empty());
    const nsRecord::stDef_ProfileData open = before.back();
    ASSERT_TRUE(QxTest::Await([&] {
        std::error_code ec;
        return fs::file_size(open.szName, ec) > uint64_t(open.nSize) + 30000;
    }, 30000));

    CShmSystem sys;
    ASSERT_EQ(sys.m_F_n_Init(false), 1);
    const stDef_HeartBeat &hb = sys.m_F_p_GetData()->hb[QX_AP_RECORD];
    const pid_t victim = pid_t(hb.dwProcessId.Load());
    ASSERT_GT(victim, 0);
    ASSERT_EQ(kill(victim, SIGKILL), 0);
    const uint64_t killedAt = NowMs();
    // The watchdog starts it again; the recording reaches well past the kill.
    ASSERT_TRUE(QxTest::Await(
        [&] {
            const pid_t now = pid_t(hb.dwProcessId.Load());
            return now > 0 && now != victim && hb.hWnd.Load() != 0;
        },
        60000))
        << log();
    ASSERT_TRUE(QxTest::Await([&] { return LastRegistered(paths) >= killedAt + 3000; }, 60000)) << log();

    ASSERT_EQ(kill(manage.Pid(), SIGINT), 0);
    EXPECT_EQ(manage.Wait(60000), 0) << log();

    // The killed pair is registered to its end.
    std::error_code ec;
    bool found = false;
    for (const auto &r : Records(paths))
        if (r.nFirstTime == open.nFirstTime)
        {
            found = true;
            EXPECT_GT(r.nSize, open.nSize + 30000);
            EXPECT_EQ(uint64_t(r.nSize), fs::file_size(r.szName, ec));
        }
    EXPECT_TRUE(found);

    std::vector<RecTestFrame> frames = RecTestReadVideo(paths, 0, NowMs() - kDayMs, NowMs() + kDayMs);
    ASSERT_GT(frames.size(), 100u);
    std::sort(frames.begin(), frames.end(),
              [](const RecTestFrame &a, const RecTestFrame &b) { return a.nTm < b.nTm; });
    uint64_t gap = 0, at = 0;
    for (size_t i = 1; i < frames.size(); ++i)
        if (frames[i].nTm - frames[i - 1].nTm > gap)
        {
            gap = frames[i].nTm - frames[i - 1].nTm;
            at = frames[i - 1].nTm;
        }
    std::printf("largest step between recorded frame times: %llu ms (after %llu; killed at %llu)\n",
                (unsigned long long)gap, (unsigned long long)at, (unsigned long long)killedAt);
    // One GOP, and a little for the camera's timing on a busy machine.
    EXPECT_LE(gap, kGopMs + 250) << "gap after " << at << " (killed at " << killedAt << ")\n"
                                 << RecordText(paths) << log();

    unsetenv("QX_PROGRAM_DIR");
    QxInstance::Reset();
}
