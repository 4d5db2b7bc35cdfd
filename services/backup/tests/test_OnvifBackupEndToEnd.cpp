// The ONVIF backup from end to end, every peer a real program: the log service holds the
// camera's stream loss, the ONVIF proxy asks the simulated ONVIF camera for its recordings,
// the backup service replays the missing time through the ONVIF driver on slot 65, the
// recording service records the slot, and the copy lands under BackupOnvifData, read back
// through the record library's readers.

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "testkit/SimOnvif.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CPreDef_QX.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Database/CDatabaseClient_System.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "platform/QxInstance.h"
#include "record/CPrepareData.h"
#include "record/CReadData.h"
#include "record/CRecordProfile.h"
#include "services/servicekit/CServiceApp.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"
#include "testkit/RecTestReader.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace
{
constexpr uint64_t kDay = 86400000ull;

std::string Slurp(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Attributes of one element of the state file; empty when it or the file is missing.
std::string StateValue(const std::string &path, const std::string &attr)
{
    CXmlObj x;
    if (!x.m_F_b_LoadXMLFile(QString::fromStdString(QxInstance::ConfigDir() + "/backup_onvif.xml")))
        return {};
    QString v;
    return x.m_F_n_GetValue(QString::fromStdString(path), QString::fromStdString(attr), v) > 0 ? v.toStdString()
                                                                                             : std::string();
}

} // namespace

// A camera whose live stream was lost twice yesterday after noon (UTC): for 1 s at 12:00:00,
// when its own storage began only 1 s before, and for 0.2 s at 12:00:30. The backup replays
// the later record first (10.2 s from 10 s before its loss), then the earlier one from the
// camera's earliest recording (2 s), the second replay continuing the slot's index of the
// first; both records end done and the camera's BackupOnvifData folder holds both copies,
// which the readers give back as decodable frames of those times.
TEST(OnvifBackupEndToEnd, ReplayLandsAsReadableRecordings)
{
    if (!SimOnvif::Available() || !fs::exists(QxTest::BesideTest("simcam")) || !QxTest::HaveProgram("ffmpeg"))
        QX_SKIP_MISSING() << "python3, simonvif, simcam or ffmpeg missing";
    QxTest::TempInstance inst;
    QxTest::TempDir dir;
    QxInstance::Reset();
    fs::create_directories(QxInstance::ConfigDir());
    const std::string disk = inst.Path("disk0");
    fs::create_directories(disk);

    // The recorder's view: one record disk with room, camera 0 streaming live again.
    CShmSystem sys;
    ASSERT_EQ(sys.m_F_n_Init(true), 1);
    CShmSystem::stDef_Info *info = sys.m_F_p_GetData();
    const std::u16string d16 = QString::fromStdString(disk).toStdU16String();
    std::memcpy(info->disk[0].szPath, d16.c_str(), (d16.size() + 1) * 2);
    info->qwTotalMB = 500000;
    info->qwFreeMB = 400000;
    CShmEncVideo_QX live(0, 0, 0, true);
    ASSERT_NE(live.m_F_p_GetData(), nullptr);
    live.m_F_p_GetData()->nStatus = 2;

    const uint64_t lost = (CSFunc::s_F_n_GetCurTm() / kDay - 1) * kDay + kDay / 2; // yesterday 12:00 UTC
    const uint64_t back = lost + 1000;
    const uint64_t lost2 = lost + 30000, back2 = lost2 + 200;
    const int64_t earliest = int64_t(lost / 1000) - 1; // the camera's storage begins here (s)

    // The camera: its first recording is replayed from an ffmpeg-made clip.
    const std::string clip = dir.Path("rec.h264");
    ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v libx264 -bf 0 -g 25 "
                               "-pix_fmt yuv420p -f h264 " + clip));
    SimOnvif::Fixture fx;
    fx.extraJson = "\"recordings\":[{\"token\":\"Rec0\",\"earliest\":" + std::to_string(earliest) +
                   ",\"latest\":" + std::to_string(earliest + 3600) +
                   ",\"replay_uri\":\"{replay}\",\"tracks\":[{\"token\":\"V0\",\"type\":\"Video\",\"from\":" +
                   std::to_string(earliest) + ",\"to\":" + std::to_string(earliest + 3600) + "}]}]";
    SimOnvif::Process cam;
    const int camPort = cam.Start(dir, fx, "admin", "camsecret",
                                  {"--replay-clip", clip, "--simcam", QxTest::BesideTest("simcam")});
    ASSERT_GT(camPort, 0) << cam.Failure();

    // The proxy on a port of the configuration; a port taken meanwhile gets another try.
    const std::string pwd = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("camsecret")).toStdString();
    QxTest::OutsideProgram proxy;
    for (int tries = 0; tries < 5 && !proxy.Running(); ++tries)
    {
        const int port = QxTest::FreeTcpPort();
        std::ofstream(QxInstance::ConfigDir() + "/system.xml")
            << "<?xml version=\"1.0\"?><root><ServerSetup OnvifPort=\"" << port << "\"/>"
            << "<BackupSetting><ProfileG Enable=\"1\" ChkConnectStatusSec=\"30\" KeepDay=\"30\"/></BackupSetting>"
            << "<Device><D000 Name=\"gate\" Model=\"SIM-100\" IP=\"127.0.0.1:" << camPort
            << "\" UID=\"admin\" PWD=\"" << pwd << "\" DevType=\"3\" MAC=\"00:11:22:33:44:55\">"
            << "<C000 ProfileMainFPS=\"25\" MaxFPS=\"25\" MinFPS=\"1\"/></D000></Device></root>";
        QxTest::OutsideProgram::Options opt;
        opt.awaitReady = true;
        opt.stderrFile = dir.Path("proxy.err");
        if (proxy.Start(QxTest::BesideTest("Kiv_OnvifService"), {}, opt) != port)
            proxy.Stop(0);
    }
    ASSERT_TRUE(proxy.Running()) << proxy.Failure();

    QxTest::ProgramSet progs(dir.Path("programs.err"));
    ASSERT_GT(progs.Start("Kiv_DatabaseService"), 0);
    {
        CDatabaseClient_System client(CPreDef_QX::vs_sPipeNameSystem.toString());
        for (auto [t, type] : {std::pair{lost, 16}, std::pair{back, 15}, std::pair{lost2, 16}, std::pair{back2, 15}})
        {
            stDef_DatabaseIdx_System idx;
            idx.u64Time = t;
            idx.nLogType = type;
            client.m_F_n_AddRecord(idx, QStringLiteral("Cam000 Stream0"));
        }
        ASSERT_TRUE(QxTest::Await(
            [] {
                CDatabaseRead_System r({QString::fromStdString(QxInstance::ConfigDir()) + "/"});
                r.m_S_Search(0, UINT64_MAX, -1, -1, 100, true);
                return r.m_F_n_GetFitLogCount() >= 4;
            },
            10000));
    }
    const pid_t recorder = progs.Start("Kiv_RecordService");
    ASSERT_GT(recorder, 0);
    ASSERT_TRUE(QxTest::Await([&] { return info->hb[QX_AP_RECORD].dwProcessId.Load() == DWORD(recorder); }, 20000));
    QxTest::OutsideProgram backup;
    QxTest::OutsideProgram::Options opt;
    opt.stderrFile = dir.Path("programs.err");
    opt.env = {"QX_DEBUG=1"};
    ASSERT_GT(backup.Start(QxTest::BesideTest("Kiv_BackupService"), {}, opt), -1);

    std::string dayPath;
    ASSERT_TRUE(QxTest::Await(
        [&] {
            const std::string d = StateValue("/root/Device/D000", "EarliestDay");
            dayPath = "/root/Device/D000/Day" + d;
            return !d.empty() && StateValue(dayPath + "/R000", "Status") == "2" &&
                   StateValue(dayPath + "/R001", "Status") == "2";
        },
        90000))
        << Slurp(QxInstance::ConfigDir() + "/backup_onvif.xml") << Slurp(dir.Path("programs.err"));
    EXPECT_EQ(StateValue(dayPath + "/R000", "DisTm"), std::to_string(lost - 10000));
    EXPECT_EQ(StateValue(dayPath + "/R000", "ReTm"), std::to_string(back));
    EXPECT_EQ(StateValue(dayPath + "/R000", "StartTm"), std::to_string(earliest * 1000));
    EXPECT_EQ(StateValue(dayPath + "/R000", "ReTry"), "1");
    EXPECT_EQ(StateValue(dayPath + "/R001", "DisTm"), std::to_string(lost2 - 10000));
    EXPECT_EQ(StateValue(dayPath + "/R001", "ReTm"), std::to_string(back2));
    EXPECT_EQ(StateValue(dayPath + "/R001", "StartTm"), "");
    EXPECT_EQ(StateValue(dayPath + "/R001", "ReTry"), "1");
    // The next pass finds nothing left of the day.
    EXPECT_TRUE(QxTest::Await([&] { return StateValue(dayPath, "Status") == "2"; }, 10000));

    // The slot's day folder keeps only the index copies; the recordings are the camera's.
    const std::string dayName = dayPath.substr(dayPath.rfind("Day") + 3) + "UTC";
    const std::string slot = disk + "/" + dayName + "/CH065";
    EXPECT_GT(fs::file_size(slot + "/IndexTemp/v_fileindex000"), 0u);
    for (const auto &e : fs::directory_iterator(slot))
        EXPECT_TRUE(e.is_directory()) << e.path();
    const std::string target = disk + "/BackupOnvifData/" + dayName + "/CH000";
    ASSERT_TRUE(fs::exists(target + "/v_fileindex"));

    size_t pairs = 0;
    for (const auto &e : fs::directory_iterator(target))
        pairs += e.path().extension() == ".img";
    EXPECT_EQ(pairs, 2u);

    // Both copies in time order, each from its start (a key frame) to its end, a picture
    // every 40 ms: no GOP of either replay is missing.
    const std::vector<RecTestFrame> frames =
        RecTestReadVideo({QString::fromStdString(disk + "/BackupOnvifData")}, 0, lost - 60000, back2 + 60000);
    ASSERT_FALSE(frames.empty());
    std::vector<std::vector<uint64_t>> runs;
    for (const RecTestFrame &f : frames)
    {
        if (runs.empty() || f.nTm != runs.back().back() + 40)
            runs.emplace_back();
        runs.back().push_back(f.nTm);
    }
    ASSERT_EQ(runs.size(), 2u) << "starts at " << runs[0].front() << ", " << runs.back().front();
    EXPECT_EQ(runs[0].front(), uint64_t(earliest) * 1000);
    EXPECT_GE(runs[0].back() + 80, back);
    EXPECT_LE(runs[0].back(), back);
    EXPECT_EQ(runs[1].front(), lost2 - 10000);
    EXPECT_GE(runs[1].back() + 80, back2);
    EXPECT_LE(runs[1].back(), back2);
    const std::string out = dir.Path("out.h264");
    {
        std::ofstream o(out, std::ios::binary);
        for (const RecTestFrame &f : frames)
            o.write(reinterpret_cast<const char *>(f.data.data()), long(f.data.size()));
    }
    const std::string decoded = QxTest::ShellOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                                    "stream=nb_read_frames -of csv=p=0 " + out);
    EXPECT_EQ(std::stoi("0" + decoded), int(frames.size())) << decoded;

    EXPECT_EQ(backup.Stop(30000), CServiceApp::vs_nExitOK);
    QxInstance::Reset();
}
