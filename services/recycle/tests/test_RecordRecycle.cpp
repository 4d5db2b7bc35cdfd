#include "global/shm/CShmDev_QX.h"
#include "record/CRecordLock.h"
#include "services/recycle/tests/RecycleFixture.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace
{
    class RecordRecycle : public RecycleFixture
    {
    };
}

// The keep floor is KeepSpace GB, never below 20 GB; the folder lists and the disk table
// follow the configuration, and construction clears the three flags.
TEST_F(RecordRecycle, ConfigurationFloorListsAndClearedFlags)
{
    struct Case
    {
        const char *keepSpace; // null: not given
        uint64_t floorMB;
    } cases[] = {{nullptr, 20480}, {"5", 20480}, {"20", 20480}, {"25", 25600}, {"-3", 20480}, {"abc", 20480}};
    for (const Case &c : cases)
    {
        std::map<std::string, std::string> sys;
        if (c.keepSpace)
            sys["KeepSpace"] = c.keepSpace;
        WriteConfig(sys);
        Make();
        EXPECT_EQ(m_worker->m_F_n_GetKeepFloorMB(), c.floorMB) << (c.keepSpace ? c.keepSpace : "(none)");
    }
    // A test instance on a small disk sets its own floor (QX_TEST_KEEP_FLOOR_MB); a value that
    // is no number leaves the configured one.
    for (const auto &[text, floorMB] : std::vector<std::pair<const char *, uint64_t>>{{"256", 256}, {"0", 0}, {"x", 25600}})
    {
        setenv("QX_TEST_KEEP_FLOOR_MB", text, 1);
        WriteConfig({{"KeepSpace", "25"}});
        Make();
        unsetenv("QX_TEST_KEEP_FLOOR_MB");
        EXPECT_EQ(m_worker->m_F_n_GetKeepFloorMB(), floorMB) << text;
    }
    EXPECT_EQ(m_worker->m_F_n_GetWriteDiskMode(), 1);
    // Profile G backup is on by default: one "BackupOnvifData" per record path.
    ASSERT_EQ(m_worker->m_F_r_ProfileGFolders().size(), 2u);
    EXPECT_EQ(m_worker->m_F_r_ProfileGFolders()[1], m_disk[1] + "/BackupOnvifData");
    EXPECT_TRUE(m_worker->m_F_r_BackupFolders().empty());

    // Backup on, Profile G off, one record path; stale entries and flags from before.
    std::copy_n(u"/stale", 7, m_info->disk[5].szPath);
    RecycleShm::RecyclingFlag(*m_info) = 1;
    RecycleShm::RecordErrorFlag(*m_info) = 1;
    RecycleShm::RecycleErrorFlag(*m_info) = 1;
    WriteConfig({{"WriteDiskMode", "0"}}, "<BackupSetting Enable=\"1\"><ProfileG Enable=\"0\"/></BackupSetting>", 1);
    Make();
    EXPECT_EQ(m_worker->m_F_n_GetWriteDiskMode(), 0);
    ASSERT_EQ(m_worker->m_F_r_RecordPaths().size(), 1u);
    ASSERT_EQ(m_worker->m_F_r_BackupFolders().size(), 26u);
    EXPECT_EQ(m_worker->m_F_r_BackupFolders()[0], m_disk[0] + "/BackupData000");
    EXPECT_EQ(m_worker->m_F_r_BackupFolders()[25], m_disk[0] + "/BackupData025");
    EXPECT_TRUE(m_worker->m_F_r_ProfileGFolders().empty());
    EXPECT_EQ(QString::fromUtf16(m_info->disk[0].szPath), m_disk[0]);
    EXPECT_EQ(m_info->disk[1].szPath[0], 0);
    EXPECT_EQ(m_info->disk[5].szPath[0], 0);
    EXPECT_EQ(RecycleShm::RecyclingFlag(*m_info), 0);
    EXPECT_EQ(RecycleShm::RecordErrorFlag(*m_info), 0);
    EXPECT_EQ(RecycleShm::RecycleErrorFlag(*m_info), 0);
}

// Sum and minimum forms of the totals; a lost disk is logged once when lost and once when
// back, with sizes 0 meanwhile.
TEST_F(RecordRecycle, DiskScanTotalsAndLostDisk)
{
    // disk 0: 5 GB above the floor; disk 1: at the floor
    m_space->Set(m_disk[0], 100000, 20480 + 5120);
    m_space->Set(m_disk[1], 80000, 20480);
    WriteConfig({{"WriteDiskMode", "0"}});
    Make();
    m_worker->m_S_ChkDiskSpace();
    EXPECT_EQ(m_info->disk[0].qwTotalMB.Load(), 100000u);
    EXPECT_EQ(m_info->disk[0].qwFreeMB.Load(), 25600u);
    EXPECT_EQ(RecycleShm::SpareMB(m_info->disk[0]).Load(), 5120u);
    EXPECT_EQ(RecycleShm::SpareMB(m_info->disk[1]).Load(), 0u);
    EXPECT_EQ(m_info->qwTotalMB.Load(), 180000u);
    EXPECT_EQ(m_info->qwFreeMB.Load(), 46080u);
    EXPECT_EQ(RecycleShm::TotalSpareMB(*m_info).Load(), 5120u);

    m_worker->m_S_ChkDiskSpaceMin();
    EXPECT_EQ(m_info->qwTotalMB.Load(), 180000u);
    EXPECT_EQ(m_info->qwFreeMB.Load(), 2u * 20480u);
    EXPECT_EQ(RecycleShm::TotalSpareMB(*m_info).Load(), 0u);

    // disk 1 goes away for two rounds, then comes back
    m_space->Set(m_disk[1], 0, 0, false);
    m_worker->m_S_ChkDiskSpaceMin();
    m_worker->m_S_ChkDiskSpaceMin();
    EXPECT_EQ(RecycleShm::LostFlag(m_info->disk[1]), 1);
    EXPECT_EQ(m_info->disk[1].qwTotalMB.Load(), 0u);
    EXPECT_EQ(m_info->disk[1].qwFreeMB.Load(), 0u);
    EXPECT_EQ(m_info->qwTotalMB.Load(), 100000u);
    EXPECT_EQ(m_info->qwFreeMB.Load(), 25600u);
    EXPECT_EQ(RecycleShm::TotalSpareMB(*m_info).Load(), 5120u);
    m_space->Set(m_disk[1], 80000, 30000);
    m_worker->m_S_ChkDiskSpaceMin();
    m_worker->m_S_ChkDiskSpaceMin();
    EXPECT_EQ(RecycleShm::LostFlag(m_info->disk[1]), 0);
    m_space->Set(m_disk[1], 0, 0, false);
    m_worker->m_S_ChkDiskSpace();
    m_space->Set(m_disk[1], 80000, 30000);
    m_worker->m_S_ChkDiskSpace();

    const QString d1 = m_disk[1];
    const std::vector<QString> lines = LinesWith(QStringLiteral("Disk "), 4);
    const std::vector<QString> want = {"Recycle Error " + d1 + " Disk lose", "Recycle Error " + d1 + " Disk link",
                                       "Recycle Error " + d1 + " Disk lose", "Recycle Error " + d1 + " Disk turn up"};
    EXPECT_EQ(lines, want);

    // No disk answers: the minimum form gives 0.
    m_space->Set(m_disk[0], 0, 0, false);
    m_space->Set(m_disk[1], 0, 0, false);
    m_worker->m_S_ChkDiskSpaceMin();
    EXPECT_EQ(m_info->qwTotalMB.Load(), 0u);
    EXPECT_EQ(m_info->qwFreeMB.Load(), 0u);
}

// While no disk has spare space (minimum form), each round moves the lowest channel of the
// oldest day from every disk into "del" and empties "del"; the sum form with the same
// disks moves nothing; a day holding only CH065 is never chosen.
TEST_F(RecordRecycle, OldestDayOneChannelPerRoundFromEveryDisk)
{
    m_space->Set(m_disk[0], 100000, 20480 + 5120);
    m_space->Set(m_disk[1], 100000, 20480);
    const QString old = DayAgo(10), next = DayAgo(9), newest = DayAgo(1);
    for (int d = 0; d < 2; ++d)
    {
        MakeChannel(d, old, "CH003");
        MakeChannel(d, old, "CH001");
        MakeChannel(d, next, "CH000");
        MakeChannel(d, newest, "CH002");
    }
    MakeChannel(0, DayAgo(20), "CH065"); // only the replay device: never the oldest day

    WriteConfig({{"WriteDiskMode", "0"}});
    Make();
    m_worker->m_S_RecycleRound();
    EXPECT_EQ(RecycleShm::TotalSpareMB(*m_info).Load(), 5120u);
    for (int d = 0; d < 2; ++d)
        EXPECT_TRUE(Exists((m_disk[d] + "/" + old + "/CH001").toStdString()));

    WriteConfig({{"WriteDiskMode", "1"}});
    Make();
    m_worker->m_S_RecycleRound();
    EXPECT_EQ(RecycleShm::TotalSpareMB(*m_info).Load(), 0u);
    for (int d = 0; d < 2; ++d)
    {
        EXPECT_FALSE(Exists((m_disk[d] + "/" + old + "/CH001").toStdString())) << d;
        EXPECT_TRUE(Exists((m_disk[d] + "/" + old + "/CH003").toStdString())) << d;
        EXPECT_TRUE(Names(Del(d)).empty()) << "the purge of the same round empties del";
    }
    EXPECT_EQ(RecycleShm::RecyclingFlag(*m_info), 0);

    m_worker->m_S_RecycleRound(); // CH003, and the emptied day folder goes with it
    for (int d = 0; d < 2; ++d)
        EXPECT_FALSE(Exists((m_disk[d] + "/" + old).toStdString())) << d;
    m_worker->m_S_RecycleRound(); // the next day
    for (int d = 0; d < 2; ++d)
    {
        EXPECT_FALSE(Exists((m_disk[d] + "/" + next).toStdString())) << d;
        EXPECT_TRUE(Exists((m_disk[d] + "/" + newest + "/CH002").toStdString())) << d;
    }
    EXPECT_TRUE(Exists((m_disk[0] + "/" + DayAgo(20) + "/CH065").toStdString()));

    const std::vector<QString> moves = LinesWith(QStringLiteral("MoveOverDay Src:"), 6);
    ASSERT_EQ(moves.size(), 6u);
    EXPECT_TRUE(moves[0].startsWith("Recycle MoveOverDay Src:" + m_disk[0] + "/" + old + "/CH001 Tm:"));
    EXPECT_TRUE(moves[1].startsWith("Recycle MoveOverDay Src:" + m_disk[1] + "/" + old + "/CH001 Tm:"));
}

// A moved file is "<del>/<name><ms>" until the purge removes it; the recycling flag is 1
// from the oldest-day move to the end of the purge.
TEST_F(RecordRecycle, MovedFileKeepsNameWithMsUntilPurge)
{
    m_space->Set(m_disk[0], 100000, 100);
    const QString day = DayAgo(3);
    const std::string dir = MakeChannel(0, day, "CH007", 1);
    WriteConfig({}, "", 1);
    Make();
    // a file of the same target name is replaced
    WriteFile(Del(0) + "/v_fileindex" + std::to_string(m_now.load()), "older");
    m_worker->m_S_ChkDiskSpaceMin();
    std::vector<QString> paths = m_worker->m_F_r_RecordPaths();
    uint64_t start = 0;
    m_worker->m_S_MoveOldest(paths, start);
    EXPECT_EQ(start, m_now.load());
    EXPECT_EQ(RecycleShm::RecyclingFlag(*m_info), 1);
    const std::string ms = std::to_string(m_now.load());
    EXPECT_EQ(Names(Del(0)), (std::vector<std::string>{"VCH0071000.img" + ms, "v_fileindex" + ms}));
    std::ifstream in(Del(0) + "/v_fileindex" + ms);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "idx");
    EXPECT_FALSE(Exists(dir));

    m_worker->m_S_DeleteDelFile(paths, start);
    EXPECT_TRUE(Names(Del(0)).empty());
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(RecycleShm::RecyclingFlag(*m_info), 0);
}

// KeepTime 365 moves a 366-day-old day on the first round and runs no more that UTC day;
// the next UTC day it runs again. KeepTime 0 moves nothing however old. Only "CH" folders
// of channels 0 to 63 move.
TEST_F(RecordRecycle, ExpiryOncePerUtcDay)
{
    m_space->Set(m_disk[0], 100000, 90000);
    m_space->Set(m_disk[1], 100000, 90000);
    WriteConfig({{"KeepTime", "0"}});
    Make();
    const std::string ancient = MakeChannel(0, DayAgo(3000), "CH000");
    m_worker->m_S_RecycleRound();
    EXPECT_TRUE(Exists(ancient));

    WriteConfig({{"KeepTime", "365"}});
    Make();
    const std::string old = MakeChannel(1, DayAgo(366), "CH002");
    const std::string far = MakeChannel(1, DayAgo(366), "CH070");
    const std::string edge = MakeChannel(1, DayAgo(365), "CH004");
    m_worker->m_S_RecycleRound();
    EXPECT_FALSE(Exists(old));
    EXPECT_FALSE(Exists(ancient));
    EXPECT_TRUE(Exists(far)) << "channel 70 is no camera";
    EXPECT_TRUE(Exists(edge)) << "365 days old is kept";

    const std::string later = MakeChannel(0, DayAgo(400), "CH005");
    m_now += 11 * 3600 * 1000ull; // 23:00 the same UTC day
    m_worker->m_S_RecycleRound();
    EXPECT_TRUE(Exists(later));
    m_now += 2 * 3600 * 1000ull; // 01:00 the next day
    m_worker->m_S_RecycleRound();
    EXPECT_FALSE(Exists(later));
    EXPECT_FALSE(Exists(edge)) << "now 366 days old";
}

// A channel whose schedule records on events that weekday keeps its day within
// EventLogKeepDay; a backup source that is not being recorded, a broken schedule.xml or a
// missing device block protect nothing.
TEST_F(RecordRecycle, EventRecordingProtection)
{
    const QString cfg = m_config;
    const uint64_t dayTime = m_now.load() - 5 * kDayMs; // a Friday
    const uint32_t day = CRecordRecycle::s_F_n_UtcDay(dayTime);
    const std::string schedule = "<root><Schedule><C003><FRI Count=\"2\"><Sch000 RecordType=\"1\"/>"
                                 "<Sch001 RecordType=\"4\"/></FRI><MON Count=\"1\"><Sch000 RecordType=\"4\"/></MON>"
                                 "</C003><C009><FRI Count=\"1\"><Sch000 RecordType=\"4\"/></FRI></C009></Schedule></root>";
    WriteFile(cfg.toStdString() + "schedule.xml", schedule);
    CShmDev_QX dev3;
    ASSERT_EQ(dev3.m_F_n_Init(3, true), 1);
    WriteConfig({{"EventLogKeepDay", "30"}});
    Make();

    EXPECT_TRUE(m_worker->m_F_b_IsEventRecordDay(3, day));
    EXPECT_FALSE(m_worker->m_F_b_IsEventRecordDay(3, day - 1)) << "Thursday has no slot";
    EXPECT_FALSE(m_worker->m_F_b_IsEventRecordDay(9, day)) << "no device block";
    EXPECT_FALSE(m_worker->m_F_b_IsEventRecordDay(-1, day));
    EXPECT_FALSE(m_worker->m_F_b_IsEventRecordDay(3, 20261399)) << "no such date";

    // Day -5 holds only the protected channel: day -4 is the oldest.
    m_space->Set(m_disk[0], 100000, 100);
    m_space->Set(m_disk[1], 100000, 100);
    const std::string prot = MakeChannel(0, DayName(dayTime), "CH003");
    const std::string plain = MakeChannel(0, DayAgo(4), "CH008");
    m_worker->m_S_RecycleRound();
    EXPECT_TRUE(Exists(prot));
    EXPECT_FALSE(Exists(plain));

    // A recorder replayed by the backup service and not recorded (status not 4) is not protected.
    dev3.m_F_p_GetData()->nBackupBusy = 1;
    dev3.m_F_p_GetData()->nBackupJob = 0;
    EXPECT_FALSE(m_worker->m_F_b_IsEventRecordDay(3, day));
    dev3.m_F_p_GetData()->nBackupJob = 4;
    EXPECT_TRUE(m_worker->m_F_b_IsEventRecordDay(3, day));

    // A broken schedule.xml protects nothing and breaks nothing.
    WriteFile(cfg.toStdString() + "schedule.xml", "<root><Schedule><C003 <<<");
    EXPECT_FALSE(m_worker->m_F_b_IsEventRecordDay(3, day));
    m_worker->m_S_RecycleRound();
    EXPECT_FALSE(Exists(prot));

    // Outside EventLogKeepDay the schedule does not matter.
    WriteFile(cfg.toStdString() + "schedule.xml", schedule);
    const std::string aged = MakeChannel(1, DayName(m_now.load() - 40 * kDayMs), "CH003");
    const std::string young = MakeChannel(1, DayName(dayTime), "CH003");
    m_worker->m_S_RecycleRound();
    EXPECT_FALSE(Exists(aged));
    m_worker->m_S_RecycleRound();
    EXPECT_TRUE(Exists(young));
}

// A file that cannot be moved is logged and stays; its folder waits an hour before it is
// tried again and the next channel goes meanwhile. Links are moved and deleted as links,
// a "del" that is a link is not used, odd names are left alone.
TEST_F(RecordRecycle, BadInputIsLoggedSkippedAndNothingElseTouched)
{
    m_space->Set(m_disk[0], 100000, 100);
    const QString day = DayAgo(8);
    const std::string stuck = MakeChannel(0, day, "CH001", 1);
    const std::string next = MakeChannel(0, day, "CH002", 1);
    // a folder in the way of the moved file's name
    const std::string ms = std::to_string(m_now.load());
    fs::create_directories(Del(0) + "/VCH0011000.img" + ms + "/keep");
    // a link to a file outside, inside a channel folder
    const std::string outsideFile = m_outside.Path("precious.txt");
    WriteFile(outsideFile, "keep me");
    fs::create_symlink(outsideFile, next + "/link.img");
    // odd names and a day folder that is a link to a folder outside
    const std::string outsideDay = m_outside.Path("day");
    MakeChannel(0, DayAgo(30), "CH000");
    fs::create_directories(outsideDay + "/CH000");
    WriteFile(outsideDay + "/CH000/x.img", "x");
    fs::create_symlink(outsideDay, (m_disk[0] + "/" + DayAgo(40)).toStdString());
    fs::rename((m_disk[0] + "/" + DayAgo(30)).toStdString(), (m_disk[0] + "/2026x101UTC").toStdString());
    const std::vector<std::string> odd = {"abc/CH000/a", "20200101utc/CH000/a", "20200101UTC/CHabc/a",
                                          "20200101UTC/CH5/a", "20200101UTC/ch001/a"};
    for (const std::string &o : odd)
        WriteFile(m_disk[0].toStdString() + "/" + o, "odd");
    WriteFile(m_disk[0].toStdString() + "/20100101UTC", "a file named like a day");

    WriteConfig({{"KeepTime", "365"}}, "", 1);
    Make();
    m_worker->m_S_RecycleRound();
    EXPECT_TRUE(Exists(stuck + "/VCH0011000.img"));
    EXPECT_FALSE(Exists(stuck + "/v_fileindex"));
    EXPECT_EQ(m_worker->m_F_n_MoveErrorCount(), 1u);
    EXPECT_EQ(RecycleShm::RecycleErrorFlag(*m_info), 0);
    EXPECT_EQ(LinesWith(QStringLiteral("MoveFileEx Err Src:") + QString::fromStdString(stuck), 1).size(), 1u);

    m_worker->m_S_RecycleRound(); // the stuck folder waits: CH002 goes
    EXPECT_FALSE(Exists(next));
    std::ifstream in(outsideFile);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me") << "the link went, not its target";

    m_worker->m_S_RecycleRound();
    EXPECT_TRUE(Exists(stuck + "/VCH0011000.img")) << "not tried again within the hour";
    fs::remove_all(Del(0) + "/VCH0011000.img" + ms);
    m_now += CRecordRecycle::vs_nRetryMs;
    m_worker->m_S_RecycleRound();
    EXPECT_FALSE(Exists(stuck));
    EXPECT_EQ(m_worker->m_F_n_MoveErrorCount(), 0u);

    // A "del" that is a link to a folder outside: nothing is moved or deleted there.
    const std::string outsideDel = m_outside.Path("del");
    WriteFile(outsideDel + "/victim", "v");
    fs::remove_all(Del(0));
    fs::create_symlink(outsideDel, Del(0));
    const std::string last = MakeChannel(0, DayAgo(2), "CH009", 1);
    for (int i = 0; i < 3; ++i)
        m_worker->m_S_RecycleRound();
    EXPECT_TRUE(Exists(outsideDel + "/victim"));
    EXPECT_EQ(Names(outsideDel), std::vector<std::string>{"victim"});
    EXPECT_TRUE(Exists(last + "/VCH0091000.img"));

    for (const std::string &o : odd)
        EXPECT_TRUE(Exists(m_disk[0].toStdString() + "/" + o)) << o;
    EXPECT_TRUE(Exists(m_disk[0].toStdString() + "/2026x101UTC/CH000"));
    EXPECT_TRUE(Exists(outsideDay + "/CH000/x.img"));
    EXPECT_TRUE(Exists(m_disk[0].toStdString() + "/20100101UTC"));
}

// Ten folders that fail to move raise the recycle error flag.
TEST_F(RecordRecycle, TenFailedFoldersRaiseTheRecycleErrorFlag)
{
    m_space->Set(m_disk[0], 100000, 100);
    const std::string ms = std::to_string(m_now.load());
    for (int ch = 0; ch < 10; ++ch)
    {
        const std::string name = QString::asprintf("CH%03d", ch).toStdString();
        MakeChannel(0, DayAgo(5), name, 1);
        fs::create_directories(Del(0) + "/V" + name + "1000.img" + ms);
    }
    WriteConfig({}, "", 1);
    Make();
    for (int i = 0; i < 9; ++i)
        m_worker->m_S_RecycleRound();
    EXPECT_EQ(m_worker->m_F_n_MoveErrorCount(), 9u);
    EXPECT_EQ(RecycleShm::RecycleErrorFlag(*m_info), 0);
    m_worker->m_S_RecycleRound();
    EXPECT_EQ(m_worker->m_F_n_MoveErrorCount(), 10u);
    EXPECT_EQ(RecycleShm::RecycleErrorFlag(*m_info), 1);
}

// A file in "del" that cannot be deleted stays, is reported once an hour rather than every
// round, and 100 failed deletions raise the recycle error flag.
TEST_F(RecordRecycle, UndeletableFileReportedHourlyAndFlagAtHundred)
{
    m_space->Set(m_disk[0], 100000, 90000);
    const std::string stuck = Del(0) + "/VCH0001000.img123";
    WriteFile(stuck, "x");
    WriteFile(Del(0) + "/other", "y");
    if (QxTest::Shell("chattr +i '" + stuck + "' 2>/dev/null") != 0)
        GTEST_SKIP() << "no immutable files on this file system";
    WriteConfig({}, "", 1);
    Make();
    for (int i = 0; i < 99; ++i)
        m_worker->m_S_RecycleRound();
    EXPECT_FALSE(Exists(Del(0) + "/other"));
    EXPECT_EQ(m_worker->m_F_n_DeleteErrorCount(), 99u);
    EXPECT_EQ(RecycleShm::RecycleErrorFlag(*m_info), 0);
    m_worker->m_S_RecycleRound();
    EXPECT_EQ(RecycleShm::RecycleErrorFlag(*m_info), 1);
    m_now += CRecordRecycle::vs_nRetryMs;
    m_worker->m_S_RecycleRound();
    QxTest::Shell("chattr -i '" + stuck + "'");
    m_worker->m_S_RecycleRound();
    EXPECT_FALSE(Exists(stuck));
    const std::vector<QString> lines = LinesWith(QStringLiteral("DelFile Err Src:") + QString::fromStdString(stuck), 2);
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(LinesWith(QStringLiteral("SetFileAttributes Err")).size(), 2u);
}

// Below the floor with nothing older than today, the day being recorded stays and the
// unmet floor is said once; an older day goes, but not its channel with an open pair nor
// the one registered a moment ago, until the pair is closed and the minute has passed.
TEST_F(RecordRecycle, DayBeingRecordedAndPairsInUseAreKept)
{
    m_space->Set(m_disk[0], 100000, 100);
    m_space->Set(m_disk[1], 100000, 100);
    const std::string today = MakeChannel(0, DayAgo(0), "CH000");
    WriteConfig({});
    Make();
    for (int i = 0; i < 3; ++i)
        m_worker->m_S_RecycleRound();
    EXPECT_TRUE(Exists(today + "/VCH0001000.img"));
    EXPECT_TRUE(Exists(today + "/v_fileindex"));
    const QString unmet = QStringLiteral("hold nothing that may be recycled");
    const std::vector<QString> unmetLines = LinesWith(unmet, 1);
    ASSERT_EQ(unmetLines.size(), 1u);
    EXPECT_TRUE(unmetLines[0].startsWith(QStringLiteral("Recycle The record disks"))) << unmetLines[0].toStdString();

    const QString older = DayAgo(1);
    const std::string open = MakeChannel(1, older, "CH001");
    CFileRW img, dat;
    ASSERT_EQ(CRecordLock::s_F_n_CreatePairFile(img, QString::fromStdString(open + "/VCH0012000.img")), 1);
    ASSERT_EQ(CRecordLock::s_F_n_CreatePairFile(dat, QString::fromStdString(open + "/VCH0012000.dat")), 1);
    Age(open, 3600000);
    const std::string recent = MakeChannel(1, older, "CH002");
    Age(recent, 10000);
    const std::string idle = MakeChannel(1, older, "CH003");
    m_worker->m_S_RecycleRound();
    EXPECT_FALSE(Exists(idle));
    m_worker->m_S_RecycleRound();
    EXPECT_TRUE(Exists(open + "/VCH0012000.img"));
    EXPECT_TRUE(Exists(recent + "/v_fileindex"));
    EXPECT_TRUE(Exists(today + "/VCH0001000.img"));
    EXPECT_EQ(LinesWith(unmet).size(), 1u);

    img.m_S_Close();
    dat.m_S_Close();
    m_now += 61000;
    m_worker->m_S_RecycleRound();
    m_worker->m_S_RecycleRound();
    EXPECT_FALSE(Exists(open));
    EXPECT_FALSE(Exists(recent));
    EXPECT_TRUE(Exists(today + "/VCH0001000.img"));

    m_space->Set(m_disk[0], 100000, 50000);
    m_space->Set(m_disk[1], 100000, 50000);
    m_worker->m_S_RecycleRound();
    m_worker->m_S_RecycleRound();
    EXPECT_EQ(LinesWith(QStringLiteral("above the floor of 20480 MB again"), 1).size(), 1u);
    EXPECT_EQ(LinesWith(unmet).size(), 1u);
}
