// The recorder as scripts/run.sh runs it: the real programs, a simulated camera recorded
// continuously, then SIGINT.
#include "base/CSFunc.h"
#include "global/env/QxPreDef.h"
#include "platform/QxInstance.h"
#include "platform/QxProcess.h"
#include "record/CGroup.h"
#include "record/CPrepareData.h"
#include "record/CReadData.h"
#include "record/CRecordFile.h"
#include "record/CRecordProfile.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"
#include "testkit/RecTestReader.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>


namespace fs = std::filesystem;

namespace
{
    constexpr uint64_t kDayMs = 86400000ULL;
    using QxTest::ReadFile;

    uint64_t NowMs() { return CSFunc::s_F_n_GetCurTm(); }

    std::vector<nsRecord::stDef_ProfileData> Registered(const QStringList &paths)
    {
        CRecordProfile_V p;
        p.m_S_SetRecordPath(&paths);
        CRecordProfile::stDef_QueryInfo q{};
        q.nStartTime = NowMs() - kDayMs;
        q.nEndTime = NowMs() + kDayMs;
        std::memset(q.bRecMode, 1, sizeof(q.bRecMode));
        q.nChannel = 0;
        q.nStream = 0;
        p.m_F_b_QueryRecordNoSort(q);
        p.m_S_SortRecInfo();
        std::vector<nsRecord::stDef_ProfileData> out;
        POSITION pos = p.m_F_r_GetRecInfoList().m_F_n_GetHeadPosition();
        while (pos)
            out.push_back(*static_cast<nsRecord::stDef_ProfileData *>(p.m_F_r_GetRecInfoList().m_F_p_GetNext(pos)));
        return out;
    }

    bool AnyRunning()
    {
        for (int slot = 0; slot < QX_AP_SLOT_COUNT; ++slot)
            if (!g_sProgramExe[slot].isEmpty() && !QxProcess::Find(g_sProgramExe[slot].toString(), 0).empty())
                return true;
        return false;
    }
}

TEST(RecorderDemo, RecordsTheCameraAndEndsEverythingOnInterrupt)
{
    const fs::path bin = fs::path(QxTest::SelfExe()).parent_path();
    QX_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    if (!fs::exists(bin / "simcam"))
        QX_SKIP_MISSING() << "simcam missing";
    QxTest::TempInstance inst;
    QxTest::TempDir prog, work;
    // On a disk without room above the recycle floor (a small tmpfs /tmp) the instance gets a
    // floor made for tests, so that the recycle service leaves the recording alone, and a
    // KeepSpace of 0, so that the record service's own floor (KeepSpace GB) lets it record.
    QxTest::RecordFloor floor(work.Path());
    if (floor.NoRoom())
        GTEST_SKIP() << "the temporary folder's disk has " << floor.FreeMB() << " MB free, under "
                     << QxTest::RecordFloor::kTestFloorMB + QxTest::RecordFloor::kRoomMB << " MB";

    ASSERT_EQ(QxTest::UseProgramsFrom(prog.Path(), {"Kiv_ManageSystemService", "Kiv_DatabaseService", "Kiv_WatchDog",
                              "Kiv_StreamingService", "Kiv_RecordService", "Kiv_RecycleService"}), "");

    ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -t 4 -c:v libx264 -preset veryfast -bf 0 "
                               "-g 25 -pix_fmt yuv420p -f h264 " + work.Path("clip.h264")));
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
    std::ofstream(cfg + "/system.xml") << "<root><System AutoMonitorAll=\"1\"" << floor.KeepSpaceAttr()
                                       << "/><ServerSetup ServerAutoRun=\"0\"/>"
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

    // A few seconds of video registered in the channel folder of today's day folder.
    const QStringList paths{QString::fromStdString(records)};
    ASSERT_TRUE(QxTest::Await(
        [&] {
            const auto r = Registered(paths);
            return !r.empty() && r.back().nLastTime >= r.front().nFirstTime + 3000;
        },
        90000))
        << ReadFile(work.Path("manage.err"));
    const fs::path channel = fs::path(records) / CRecordFile::s_F_s_DayFolderName(NowMs()).toStdString() / "CH000";
    EXPECT_TRUE(fs::exists(channel / "v_fileindex")) << channel;

    ASSERT_EQ(kill(manage.Pid(), SIGINT), 0);
    EXPECT_EQ(manage.Wait(60000), 0) << ReadFile(work.Path("manage.err"));
    EXPECT_FALSE(AnyRunning());

    // The last pair is registered up to its last frame, and the payloads decode.
    const auto reg = Registered(paths);
    const auto frames = RecTestReadVideo(paths, 0, NowMs() - kDayMs, NowMs() + kDayMs);
    ASSERT_FALSE(reg.empty());
    ASSERT_GT(frames.size(), 50u);
    uint64_t lastTm = 0;
    for (const RecTestFrame &f : frames)
        lastTm = std::max(lastTm, f.nTm);
    EXPECT_EQ(reg.back().nLastTime, lastTm);
    {
        std::ofstream o(work.Path("out.h264"), std::ios::binary);
        for (const RecTestFrame &f : frames)
            o.write(reinterpret_cast<const char *>(f.data.data()), long(f.data.size()));
    }
    const std::string count = work.Path("count.txt");
    ASSERT_EQ(QxTest::Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                            "-of csv=p=0 " + work.Path("out.h264") + " > " + count),
              0);
    EXPECT_EQ(std::atoi(ReadFile(count).c_str()), int(frames.size()));

    unsetenv("QX_PROGRAM_DIR");
    QxInstance::Reset();
}
