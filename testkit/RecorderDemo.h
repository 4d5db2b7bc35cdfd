#pragma once

// A recording instance of the real programs, as scripts/run.sh runs it: simulated cameras
// playing an ffmpeg-made H.264 clip, recorded all day by the schedule, and the system
// manager, which starts the other programs. In a test:
//     QxTest::RecorderDemo demo;
//     if (!demo.Start(opt))
//         return;

#include "platform/QxInstance.h"
#include "record/CRecordProfile.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include "base/CSFunc.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace QxTest
{
    // The main-stream records of a channel from a day ago to a day ahead, oldest first.
    inline std::vector<nsRecord::stDef_ProfileData> RecordedPairs(const QStringList &paths, uint32_t ch = 0)
    {
        constexpr uint64_t kDayMs = 86400000ULL;
        const uint64_t now = CSFunc::s_F_n_GetCurTm();
        CRecordProfile_V p;
        p.m_S_SetRecordPath(&paths);
        CRecordProfile::stDef_QueryInfo q{};
        q.nStartTime = now - kDayMs;
        q.nEndTime = now + kDayMs;
        q.nChannel = ch;
        std::memset(q.bRecMode, 1, sizeof(q.bRecMode));
        p.m_F_b_QueryRecordNoSort(q);
        p.m_S_SortRecInfo();
        std::vector<nsRecord::stDef_ProfileData> out;
        for (POSITION pos = p.m_F_r_GetRecInfoList().m_F_n_GetHeadPosition(); pos;)
            out.push_back(*static_cast<nsRecord::stDef_ProfileData *>(p.m_F_r_GetRecInfoList().m_F_p_GetNext(pos)));
        return out;
    }

    class RecorderDemo
    {
    public:
        struct Options
        {
            std::vector<std::string> programs = {"Kiv_ManageSystemService", "Kiv_DatabaseService", "Kiv_WatchDog",
                                                 "Kiv_StreamingService",    "Kiv_RecordService",   "Kiv_RecycleService"};
            std::string clip = "-t 4 -c:v libx264 -preset veryfast -bf 0 -g 25"; // its encoding
            int cameras = 1;                                     // device i, channel 0 each
            std::string serverSetup = " ServerAutoRun=\"0\"";    // attributes of ServerSetup
            std::string users;                                   // the User element, if any
        };

        RecorderDemo() = default;
        ~RecorderDemo()
        {
            unsetenv("QX_PROGRAM_DIR");
            QxInstance::Reset();
        }
        RecorderDemo(const RecorderDemo &) = delete;
        RecorderDemo &operator=(const RecorderDemo &) = delete;

        // The cameras, their configuration and the system manager (QX_DEBUG=1, its errors in
        // manage.err of Work()). Skips the test without simcam or room on the disk; false when
        // the test is to end here (skipped or failed).
        bool Start(const Options &o)
        {
            Run(o);
            return !::testing::Test::HasFatalFailure() && !::testing::Test::IsSkipped();
        }

        // The test's folder: the clip, the records, manage.err.
        const TempDir &WorkDir() const { return *m_work; }
        std::string Work(const std::string &rel) const { return m_work->Path(rel); }
        // The record folder, as the record profile takes it.
        const QStringList &Paths() const { return m_paths; }
        // What the system manager and its programs wrote to stderr.
        std::string Log() const { return ReadFile(Work("manage.err")); }

    private:
        void Run(const Options &o)
        {
            namespace fs = std::filesystem;
            const fs::path bin = fs::path(SelfExe()).parent_path();
            if (!fs::exists(bin / "simcam"))
                QX_SKIP_MISSING() << "simcam missing";
            m_inst = std::make_unique<TempInstance>();
            m_prog = std::make_unique<TempDir>();
            m_work = std::make_unique<TempDir>();
            // On a disk without room above the recycle floor (a small tmpfs /tmp) the instance
            // gets a floor made for tests, so that the recycle service leaves the recording
            // alone, and a KeepSpace of 0, so that the record service's own floor (KeepSpace
            // GB) lets it record.
            m_floor = std::make_unique<RecordFloor>(m_work->Path());
            if (m_floor->NoRoom())
                GTEST_SKIP() << "the temporary folder's disk has " << m_floor->FreeMB() << " MB free, under "
                             << RecordFloor::kTestFloorMB + RecordFloor::kRoomMB << " MB";
            ASSERT_EQ(UseProgramsFrom(m_prog->Path(), o.programs), "");

            ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 " + o.clip + " -pix_fmt yuv420p -f h264 " +
                               Work("clip.h264")));
            for (int i = 0; i < o.cameras; ++i)
            {
                const int port = FreeTcpPort();
                m_cams.push_back(std::make_unique<OutsideProgram>());
                OutsideProgram::Options camOpt;
                camOpt.awaitReady = true;
                ASSERT_EQ(m_cams.back()->Start((bin / "simcam").string(),
                                               {"--port", std::to_string(port), "--video", Work("clip.h264"), "--codec",
                                                "h264"},
                                               camOpt),
                          port);
                m_ports.push_back(port);
            }

            const std::string records = Work("records");
            fs::create_directories(records);
            m_paths = QStringList{QString::fromStdString(records)};
            const std::string cfg = QxInstance::ConfigDir();
            {
                std::ofstream sys(cfg + "/system.xml");
                sys << "<root><System AutoMonitorAll=\"1\"" << m_floor->KeepSpaceAttr() << "/><ServerSetup"
                    << o.serverSetup << "/>" << o.users << "<RecordPath Count=\"1\" Path0=\"" << records
                    << "\"/><Device>";
                for (int i = 0; i < o.cameras; ++i)
                    sys << "<" << Tag('D', i) << " DevType=\"2\" IP=\"127.0.0.1\" RtspPort=\"" << m_ports[size_t(i)]
                        << "\"><C000 Enable=\"1\" MainStreamURL=\"stream\" SecondStreamURL=\"stream\"/></"
                        << Tag('D', i) << ">";
                sys << "</Device></root>";
                std::ofstream sch(cfg + "/schedule.xml");
                sch << "<root><Schedule>";
                for (int i = 0; i < o.cameras; ++i)
                {
                    sch << "<" << Tag('C', i) << ">";
                    for (const char *d : {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"})
                        sch << "<" << d
                            << " Count=\"1\"><Sch000 DayMinuteStart=\"0\" DayMinuteEnd=\"1439\" RecordType=\"1\"/></"
                            << d << ">";
                    sch << "</" << Tag('C', i) << ">";
                }
                sch << "</Schedule></root>";
            }

            OutsideProgram::Options opt;
            opt.env = {"QX_DEBUG=1"};
            opt.stderrFile = Work("manage.err");
            ASSERT_EQ(manage.Start(m_prog->Path("Kiv_ManageSystemService"), {}, opt), 0);
        }

        static std::string Tag(char kind, int i)
        {
            char s[8];
            std::snprintf(s, sizeof s, "%c%03d", kind, i);
            return s;
        }

        std::unique_ptr<TempInstance> m_inst;
        std::unique_ptr<TempDir> m_prog, m_work;
        std::unique_ptr<RecordFloor> m_floor;
        std::vector<std::unique_ptr<OutsideProgram>> m_cams;
        std::vector<int> m_ports;
        QStringList m_paths;

    public:
        OutsideProgram manage; // the system manager; ends first
    };
}
