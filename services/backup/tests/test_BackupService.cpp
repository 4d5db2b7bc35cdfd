/*
 * Runs the built Kiv_BackupService as a child process against two simulated recorders and judges
 * it from outside, by the shared memory blocks, the system log and its exit code. The test creates
 * the shared blocks and system.xml first, because the service works on what it finds there. It
 * then follows one sequence: takeover after the grace, a settings change that restarts the
 * workers, and an orderly stop.
 */
#include "global/env/QxPreDef.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "platform/QxInstance.h"
#include "services/backup/BackupShmFields.h"
#include "services/backup/tests/SimRecorder.h"
#include "services/servicekit/CServiceApp.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace
{
// Opens a new reader on each call, so polling it through Await picks up entries written in the
// meantime.
QStringList LogTexts(int type)
{
    CDatabaseRead_System reader({QString::fromStdString(QxInstance::ConfigDir()) + "/"});
    reader.m_S_Search(0, UINT64_MAX, type, -1, 1000, true);
    QStringList out;
    CDatabaseRead_System::POSITION pos = reader.m_F_p_GetFitLogHeadPos();
    while (const CDatabaseRead_System::stDef_Log *l = reader.m_F_p_GetFitLogNext(pos))
        out << l->m_F_s_Text();
    return out;
}

// Recorder 1 on device 1 becomes a "Backup001" element with OwnCamID 1. RecordStatus 1 matters:
// for that status a takeover raises the AlarmRecord mark, which the test waits for.
std::string Recorder(int i, int port, int dev)
{
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "<Backup%03d Enable=\"1\" IP=\"127.0.0.1\" UID=\"admin\" PWD=\"secret\" Port=\"%d\" CamNum=\"1\">"
                  "<D000 OwnCamID=\"%d\" BackupCamID=\"0\" RecordStatus=\"1\"/></Backup%03d>",
                  i, port, dev, i);
    return buf;
}

// Replaces the whole file; count must match the number of elements in recorders. The temporary
// stream closes at the end of the statement, so the file is complete before the caller raises the
// stamp.
void WriteSystemXml(const std::string &recorders, int count)
{
    std::ofstream(QxInstance::ConfigDir() + "/system.xml")
        << "<?xml version=\"1.0\"?><root><BackupSetting Enable=\"1\" Count=\"" << count << "\">" << recorders
        << "<ProfileG Enable=\"0\"/></BackupSetting></root>";
}
} // namespace

// The real program with its own timings: the two failing recorders are taken over after the
// 30 s grace, which the wall clock set an hour ahead just after the start does not shorten;
// a saved list without one of them restarts the workers, which gives that one back at once.
TEST(BackupService, TakesOverAfterTheGraceAndRestartsOnAStampChange)
{
    if (!SimRecorder::Available())
        QX_SKIP_MISSING() << "python3 or simrecorder.py missing";
    QxTest::TempInstance inst;
    QxInstance::Reset();
    std::filesystem::create_directories(QxInstance::ConfigDir());
    CShmSystem sys;
    ASSERT_EQ(sys.m_F_n_Init(true), 1);
    CShmSystem::stDef_Info *info = sys.m_F_p_GetData();
    // The watch drops a camera whose device block does not exist, so both are created before the
    // service starts.
    CShmDev_QX dev[2];
    for (int d = 0; d < 2; ++d)
        ASSERT_EQ(dev[d].m_F_n_Init(d, true), 1);

    SimRecorder::Recorder a, b;
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
    // The two recorders cover both reasons for a takeover: one answers but reports a disk error,
    // the other does not answer at all.
    ASSERT_TRUE(a.SetDiskError(true));
    ASSERT_TRUE(b.SetSilent(true));
    WriteSystemXml(Recorder(0, a.Port(), 0) + Recorder(1, b.Port(), 1), 2);

    QxTest::ProgramSet progs(inst.Path("programs.err"));
    ASSERT_GT(progs.Start("Kiv_DatabaseService"), 0);
    QxTest::OutsideProgram service;
    QxTest::OutsideProgram::Options opt;
    opt.stderrFile = inst.Path("service.err");
    // The service's wall clock runs ahead by what the file holds.
    const std::string shift = inst.Path("wallshift");
    // Opened for reading and writing so that the eight bytes are replaced in place; a plain output
    // stream would first truncate the file the service is using.
    const auto setShift = [&](int64_t ms) {
        std::fstream f(shift, std::ios::in | std::ios::out | std::ios::binary);
        f.write(reinterpret_cast<const char *>(&ms), sizeof ms);
        return bool(f.flush());
    };
    // Creates the file with a shift of zero, as the open mode in setShift does not create one.
    std::ofstream(shift, std::ios::binary).write("\0\0\0\0\0\0\0\0", 8);
    const char *asan = std::getenv("ASAN_OPTIONS");
    // AddressSanitizer normally refuses to run when another preloaded library comes before its
    // runtime; the appended option lifts that check and keeps the options already set.
    opt.env = {"LD_PRELOAD=" + QxTest::BesideTest("qx_wallshift.so"), "QX_TEST_WALL_SHIFT=" + shift,
               std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
    ASSERT_GT(service.Start(QxTest::BesideTest("Kiv_BackupService"), {}, opt), -1);
    const pid_t pid = service.Pid();
    const auto started = std::chrono::steady_clock::now();
    const stDef_HeartBeat &hb = info->hb[QX_AP_BACKUP];
    ASSERT_TRUE(QxTest::Await([&] { return hb.dwProcessId.Load() == DWORD(pid); }, 20000));
    // Shifted only once the heartbeat shows the service running, so the jump of 3600000 ms falls
    // into the grace.
    ASSERT_TRUE(setShift(3600 * 1000));
    EXPECT_EQ(hb.dwTimeOut.Load(), 120000u);
    auto alarm = [&](int d) { return BackupShm::AlarmRecord(*dev[d].m_F_p_GetData()).Load(); };
    ASSERT_TRUE(QxTest::Await([&] { return alarm(0) == 1 && alarm(1) == 1; }, 50000));
    // Measured on the test's own steady clock. The service may begin its grace shortly before
    // started is taken, so the bound is one second below the 30 s.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(29));
    EXPECT_TRUE(QxTest::Await([&] { return LogTexts(22).size() == 2; }, 30000));

    WriteSystemXml(Recorder(0, a.Port(), 0), 1);
    // Raised after the new file is in place, since the change of the stamp is what makes the
    // service read it.
    info->qwStampSystem = info->qwStampSystem.Load() + 1;
    // The restart gives back both recorders. Recorder 0 still reports its disk error, but a new
    // grace keeps it from being taken over again at once, which leaves time to see both marks at
    // 0.
    ASSERT_TRUE(QxTest::Await([&] { return alarm(1) == 0 && alarm(0) == 0; }, 30000));
    QStringList back;
    EXPECT_TRUE(QxTest::Await([&] { return (back = LogTexts(23)).size() == 2; }, 30000));
    // Sorted so that the comparison does not depend on the order in which the log returns the
    // entries.
    back.sort();
    EXPECT_EQ(back, (QStringList{"NVR 000 Reconnect", "NVR 001 Reconnect"}));
    // The restarted watch marks its one camera again, and leaves the removed one alone.
    EXPECT_EQ(BackupShm::FailoverCamera(*dev[0].m_F_p_GetData()), 1);
    EXPECT_EQ(BackupShm::FailoverRecording(*dev[1].m_F_p_GetData()), 0);

    EXPECT_EQ(service.Stop(30000), CServiceApp::vs_nExitOK);
    // An orderly exit also clears the process id in the heartbeat.
    EXPECT_EQ(hb.dwProcessId.Load(), 0u);
    QxInstance::Reset();
}
