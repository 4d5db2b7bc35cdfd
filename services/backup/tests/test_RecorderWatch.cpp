/*
 * Checks CRecorderWatch by running it against simulated recorders and reading the flags it sets in
 * the shared memory of the cameras. SetUp starts the log service as a separate process, and
 * LogTexts reads the records of the take-overs back from the database. A test builds the watch
 * with Make, loads the recorders, clears the signal and then starts the watch. From there the work
 * goes on in the background, so the tests wait with Await for a state before they compare Flags.
 */
#include "base/CSFunc.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "platform/QxInstance.h"
#include "services/backup/BackupShmFields.h"
#include "services/backup/CBackupSignal.h"
#include "services/backup/CBackupSysLog.h"
#include "services/backup/CRecorderWatch.h"
#include "services/backup/tests/SimRecorder.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace
{
struct Flags
{
    int camera, recording, status, alarm;
    bool operator==(const Flags &) const = default;
};
// gtest prints both sides with this operator when a compare of Flags fails.
std::ostream &operator<<(std::ostream &o, const Flags &f)
{
    return o << "{camera " << f.camera << " recording " << f.recording << " status " << f.status << " alarm "
             << f.alarm << "}";
}

// The system-log texts of one type, oldest first.
QStringList LogTexts(int type)
{
    // A new reader for each call lets a polling caller see records written since its last try; 0
    // to UINT64_MAX leaves the time open.
    CDatabaseRead_System reader({QString::fromStdString(QxInstance::ConfigDir()) + "/"});
    reader.m_S_Search(0, UINT64_MAX, type, -1, 1000, true);
    QStringList out;
    CDatabaseRead_System::POSITION pos = reader.m_F_p_GetFitLogHeadPos();
    while (const CDatabaseRead_System::stDef_Log *l = reader.m_F_p_GetFitLogNext(pos))
        out << l->m_F_s_Text();
    return out;
}

stDef_WatchedRecorder Watched(int index, int port, std::initializer_list<std::pair<int, int>> cams)
{
    stDef_WatchedRecorder w;
    w.nIndex = index;
    w.sIP = QStringLiteral("127.0.0.1");
    w.sUser = QStringLiteral("admin");
    w.sPass = QStringLiteral("secret");
    w.nPort = port;
    // The size is read before the element is added, so the middle value numbers the cameras from
    // 0: {0, 1}, {1, 4}, {9, 1} become {0, 0, 1}, {1, 1, 4}, {9, 2, 1}.
    for (auto [dev, status] : cams)
        w.lstCam.push_back({dev, int(w.lstCam.size()), status});
    w.nCamNum = int(w.lstCam.size());
    return w;
}

class RecorderWatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!SimRecorder::Available())
            QX_SKIP_MISSING() << "python3 or simrecorder.py missing";
        QxInstance::Reset();
        std::filesystem::create_directories(QxInstance::ConfigDir());
        ASSERT_EQ(m_sys.m_F_n_Init(true), 1);
        for (int d = 0; d < 4; ++d)
            ASSERT_EQ(m_dev[d].m_F_n_Init(d, true), 1);
        ASSERT_GT(m_logService.Start(QxTest::BesideTest("Kiv_DatabaseService"), {}), -1);
        m_env = std::make_unique<CEnvObj>();
        // Takes a pointer into m_sys, so m_sys has to be initialised before and has to outlive
        // m_log.
        m_log = std::make_unique<CBackupSysLog>(m_sys.m_F_p_GetData());
        const char16_t user[] = u"admin";
        // sizeof counts the closing zero too, 6 units of 2 bytes, so the stored name is
        // terminated.
        std::memcpy(m_sys.m_F_p_GetData()->szUserName, user, sizeof user);
    }
    void TearDown() override
    {
        // The watch goes first because it was given plain pointers to m_env and m_log; the log
        // service is stopped before the instance is reset under it.
        m_watch.reset();
        m_log.reset();
        m_env.reset();
        m_logService.Stop();
        QxInstance::Reset();
    }

    Flags Get(int d)
    {
        // The four fields are read one after another, not as one snapshot, so compare them only
        // when the watch has settled.
        nsBase::stDef_DeviceInfo &i = *m_dev[d].m_F_p_GetData();
        return {BackupShm::FailoverCamera(i), BackupShm::FailoverRecording(i), BackupShm::FailoverRecordStatus(i).Load(),
                BackupShm::AlarmRecord(i).Load()};
    }

    void Make(const CRecorderWatch::stDef_Timing &t)
    {
        m_watch = std::make_unique<CRecorderWatch>(m_env.get(), m_log.get(), m_signal, t);
    }

    // As the first member it is built before the shared memory objects and destroyed after them.
    QxTest::TempInstance m_inst;
    CShmSystem m_sys;
    CShmDev_QX m_dev[4];
    QxTest::OutsideProgram m_logService;
    std::unique_ptr<CEnvObj> m_env;
    std::unique_ptr<CBackupSysLog> m_log;
    std::shared_ptr<CBackupSignal> m_signal = std::make_shared<CBackupSignal>();
    std::unique_ptr<CRecorderWatch> m_watch;
};
} // namespace

// One recorder reports a disk error, the other stops answering: both are taken over after
// the grace, with the flags their record statuses ask for and a log record each; both come
// back; a stop gives back what is still taken over.
TEST_F(RecorderWatch, TakeOverAndGiveBack)
{
    SimRecorder::Recorder a, b;
    ASSERT_TRUE(a.Start(100));
    ASSERT_TRUE(b.Start(100));
    ASSERT_TRUE(a.SetDiskError(true));

    CRecorderWatch::stDef_Timing t;
    t.nGraceMs = 1500;
    t.nSilenceMs = 1000;
    t.nStatusMs = 50;
    t.nCheckMs = 50;
    t.nReadTimeOutMs = 300;
    Make(t);
    // Only devices 0 to 3 have a block, so camera 9 is the one left out.
    m_watch->m_S_Load({Watched(0, a.Port(), {{0, 1}, {1, 4}, {9, 1}}), Watched(1, b.Port(), {{2, 1}, {3, 4}})});
    // Loading marks the cameras; a camera without a device block is left out.
    EXPECT_EQ(Get(0), (Flags{1, 0, 1, 0}));
    EXPECT_EQ(Get(1), (Flags{1, 0, 4, 0}));
    EXPECT_EQ(Get(3), (Flags{1, 0, 4, 0}));
    m_signal->m_S_Clear();
    m_watch->m_S_Start();
    // Recorder 1 must have answered once before it goes silent, so that the test covers a lost
    // connection and not one that never came up.
    ASSERT_TRUE(QxTest::Await([&] { return m_watch->m_F_b_Online(1); }, 10000));
    ASSERT_TRUE(b.SetSilent(true));

    ASSERT_TRUE(QxTest::Await([&] { return m_watch->m_F_b_TakenOver(0) && m_watch->m_F_b_TakenOver(1); }, 15000));
    // Both statuses switch recording on, but only status 1 also sets the alarm flag; status 4
    // leaves it at 0.
    EXPECT_EQ(Get(0), (Flags{1, 1, 1, 1}));
    EXPECT_EQ(Get(1), (Flags{1, 1, 4, 0}));
    EXPECT_EQ(Get(2), (Flags{1, 1, 1, 1}));
    EXPECT_EQ(Get(3), (Flags{1, 1, 4, 0}));
    QStringList texts;
    EXPECT_TRUE(QxTest::Await([&] { return (texts = LogTexts(22)).size() == 2; }, 5000)) << texts.join('|').toStdString();
    // The two recorders may be taken over in either order, so the texts are sorted before the
    // compare.
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"admin NVR 000 Disconnect", "admin NVR 001 Disconnect"}));

    ASSERT_TRUE(a.SetDiskError(false));
    ASSERT_TRUE(b.SetSilent(false));
    ASSERT_TRUE(QxTest::Await([&] { return !m_watch->m_F_b_TakenOver(0) && !m_watch->m_F_b_TakenOver(1); }, 15000));
    EXPECT_EQ(Get(0), (Flags{1, 0, 1, 0}));
    // Giving back clears the recording flag for status 1 only; a camera with status 4 keeps it.
    EXPECT_EQ(Get(1), (Flags{1, 1, 4, 0}));
    EXPECT_EQ(Get(2), (Flags{1, 0, 1, 0}));
    EXPECT_EQ(Get(3), (Flags{1, 1, 4, 0}));
    EXPECT_TRUE(QxTest::Await([&] { return (texts = LogTexts(23)).size() == 2; }, 5000));
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"admin NVR 000 Reconnect", "admin NVR 001 Reconnect"}));

    ASSERT_TRUE(a.SetDiskError(true));
    ASSERT_TRUE(QxTest::Await([&] { return m_watch->m_F_b_TakenOver(0); }, 10000));
    EXPECT_EQ(Get(0), (Flags{1, 1, 1, 1}));
    m_signal->m_S_Stop();
    m_watch->m_S_Stop(10000);
    // No wait is needed for the flags once m_S_Stop has returned; the log record passes through
    // another process and is polled for. It is the third, after the two from above.
    EXPECT_EQ(Get(0), (Flags{1, 0, 1, 0}));
    EXPECT_TRUE(QxTest::Await([&] { return LogTexts(23).size() == 3; }, 5000));
}

// Nothing is taken over during the grace, however long the recorder has been silent.
TEST_F(RecorderWatch, GraceHoldsTheCheck)
{
    SimRecorder::Recorder a;
    ASSERT_TRUE(a.Start(100));
    ASSERT_TRUE(a.SetSilent(true));
    CRecorderWatch::stDef_Timing t;
    t.nGraceMs = 2500;
    // The silence limit has long passed when the grace ends, so only the grace can delay the
    // take-over.
    t.nSilenceMs = 10;
    t.nReadTimeOutMs = 200;
    Make(t);
    m_watch->m_S_Load({Watched(0, a.Port(), {{0, 1}})});
    m_signal->m_S_Clear();
    // Taken before the start, so the measured time cannot come out shorter than the grace.
    const auto start = std::chrono::steady_clock::now();
    m_watch->m_S_Start();
    ASSERT_TRUE(QxTest::Await([&] { return m_watch->m_F_b_TakenOver(0); }, 10000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}
