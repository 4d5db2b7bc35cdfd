// The backup side against a real recorder: a second instance of the suite (the front
// service with the HTTP worker and its helper) over a record tree of the format's writer.
#include "global/shm/CShmDev_QX.h"
#include "services/backup/BackupShmFields.h"
#include "services/backup/CBackupSignal.h"
#include "services/backup/CBackupSysLog.h"
#include "services/backup/CRecordRecovery.h"
#include "services/backup/CRecorderWatch.h"
#include "testkit/CgiFixture.h"

#include "testkit/RecTestWriter.h"

#include <random>

namespace fs = std::filesystem;

namespace
{
constexpr uint64_t kT0 = 19700ULL * 86400000ULL + 3600000ULL; // 2023-12-09 01:00 UTC

class BackupRealRecorder : public WorkerTest::Cgi
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Cgi::SetUp());
        m_disk = m_data.Path("rec");
        fs::create_directories(m_disk);
        RecTestWriter w(QString::fromStdString(m_disk), 1, 0, "H264");
        std::mt19937 rng(7);
        std::string frame(90000, 0);
        for (int i = 0; i < 6; ++i)
        {
            for (char &c : frame)
                c = char(rng());
            ASSERT_EQ(w.WriteFrame(kT0 + uint64_t(i) * 1000, true, reinterpret_cast<const BYTE *>(frame.data()),
                                   uint32_t(frame.size())),
                      1);
        }
        w.CloseFile();
        m_camDir = fs::path(w.ImagePath().toStdString()).parent_path().string();
        // The backup server at 10.0.0.9 keeps this recorder's camera 1 as its camera 5.
        System("<RecordPath Count=\"1\" Path0=\"" + m_disk +
               "\"/><BackupSetting Count=\"1\" OwnIP=\"10.0.0.1\" OwnPort=\"80\" OwnUID=\"bk\" OwnPWD=\"\">"
               "<Backup000 IP=\"10.0.0.9\" CamNum=\"1\"><D000 BackupCamID=\"5\" OwnCamID=\"1\"/></Backup000>"
               "</BackupSetting>");
        m_shm->m_F_p_GetData()->qwTotalMB.Store(1000);
    }
    QxTest::TempDir m_data;
    std::string m_disk, m_camDir;
};
} // namespace

// The watch reads the recorder's status stream (online, taken over on its disk error, given
// back when healthy), and a recovery pass copies its record files byte-equal into
// BackupData000/<day>UTC/CH<cam>.
TEST_F(BackupRealRecorder, WatchesAndRecoversFromTheRealRecorder)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    CShmSystem *recorder = m_shm;

    // The backup side: its own instance, with the device block of the watched camera.
    QxTest::TempInstance backup;
    QxInstance::Reset();
    fs::create_directories(QxInstance::ConfigDir());
    CShmSystem sys;
    ASSERT_EQ(sys.m_F_n_Init(true), 1);
    CShmDev_QX dev;
    ASSERT_EQ(dev.m_F_n_Init(0, true), 1);
    CEnvObj env;
    CBackupSysLog log(sys.m_F_p_GetData());
    auto signal = std::make_shared<CBackupSignal>();
    signal->m_S_Clear();

    CRecorderWatch::stDef_Timing t;
    t.nGraceMs = 1000;
    t.nStatusMs = 100;
    t.nCheckMs = 50;
    t.nReadTimeOutMs = 3000;
    CRecorderWatch watch(&env, &log, signal, t);
    stDef_WatchedRecorder w;
    w.sIP = QStringLiteral("127.0.0.1");
    w.sUser = QStringLiteral("admin");
    w.nPort = m_http;
    w.lstCam.push_back({0, 0, 1});
    w.nCamNum = 1;
    watch.m_S_Load({w});
    watch.m_S_Start();
    ASSERT_TRUE(QxTest::Await([&] { return watch.m_F_b_Online(0); }, 15000)) << Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(watch.m_F_b_TakenOver(0));
    recorder->m_F_p_GetData()->qwTotalMB.Store(0);
    EXPECT_TRUE(QxTest::Await([&] { return watch.m_F_b_TakenOver(0); }, 15000));
    EXPECT_EQ(BackupShm::FailoverRecording(*dev.m_F_p_GetData()), 1);
    recorder->m_F_p_GetData()->qwTotalMB.Store(1000);
    EXPECT_TRUE(QxTest::Await([&] { return !watch.m_F_b_TakenOver(0); }, 15000));

    // Recovery from the same recorder.
    stDef_BackupServer s;
    s.sIP = QStringLiteral("127.0.0.1");
    s.sUser = QStringLiteral("admin");
    s.nPort = m_http;
    s.nPathCount = 1;
    const std::string local = m_data.Path("backup");
    CRecoveryServer srv(s, signal, QString::fromStdString(QxInstance::ConfigDir() + "/"), QString::fromStdString(local),
                        QStringLiteral("10.0.0.9"), {});
    srv.m_S_Pass();
    const std::string day = fs::path(m_camDir).parent_path().filename().string();
    EXPECT_EQ(day, "20231209UTC");
    const std::string copy = local + "/BackupData000/" + day + "/CH005";
    int files = 0;
    for (const auto &e : fs::directory_iterator(m_camDir))
    {
        ++files;
        const std::string name = e.path().filename().string();
        EXPECT_EQ(RtspTest::ReadFile(copy + "/" + name), RtspTest::ReadFile(e.path().string())) << name;
    }
    EXPECT_EQ(files, 3);
    size_t copied = 0;
    for (const auto &e : fs::directory_iterator(copy))
        copied += e.is_regular_file();
    EXPECT_EQ(copied, 3u);

    signal->m_S_Stop();
    watch.m_S_Stop(10000);
}
