#include "eventengine/CActionItem_FTP.h"
#include "eventengine/CActionItem_SMTP.h"
#include "eventengine/tests/MailPipeServer.h"
#include "testkit/H264Units.h"
#include "eventengine/CActionItem_Snapshot.h"
#include "eventengine/CEventEngineEnvObj.h"
#include "eventengine/tests/EngineFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

// Event image files from a sub-stream ring that a feeder thread fills at 25 frames/s (GOP 10),
// read back by an independent python struct reader.
namespace
{
    namespace fs = std::filesystem;

    const char *const kReader = R"PY(
import struct, sys
d = open(sys.argv[1], 'rb').read()
pre, post, codec = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4].encode()
def is_key(p):
    # A made-up key frame starts with 0x65; a real one holds an IDR slice (NAL type 5).
    if p[:1] == b'\x65':
        return True
    i = p.find(b'\x00\x00\x01')
    while 0 <= i and i + 3 < len(p):
        if p[i + 3] & 0x1f == 5:
            return True
        i = p.find(b'\x00\x00\x01', i + 3)
    return False
assert d[0:4] == bytes([0x24, 0x53, 0x65, 0x23]), 'magic'
alarm, = struct.unpack_from('<Q', d, 25)
h = d[128:224]
assert h[67] == 4, 'record mode'
w, hh, depth = struct.unpack_from('<HHH', h, 70)
assert (w, hh, depth) == (320, 240, 24), (w, hh, depth)
assert h[76:80] == codec, h[76:80]
first, last = struct.unpack_from('<QQ', h, 80)
off, times, keys = 224, [], []
while off < len(d):
    size, pos, tm, flag = struct.unpack_from('<IIQB', d, off)
    assert pos == 224 and flag == 4, (pos, flag)
    payload = d[off + 20: off + 20 + size]
    assert len(payload) == size
    times.append(tm); keys.append(is_key(payload))
    off += 20 + size
assert times, 'no frames'
assert keys[0], 'first frame not a key frame'
assert times[0] >= alarm - pre and times[-1] < alarm + post, (alarm, times[0], times[-1])
assert times[-1] >= alarm + post - 200, 'clip ends early'
assert first == times[0] and last == times[-1]
print('OK', len(times))
)PY";

    class EventImage : public EngineFixture
    {
    protected:
        void SetUp() override
        {
            EngineFixture::SetUp();
            m_sub = std::make_unique<CShmEncVideo_QX>(0, 0, 1, true);
            m_sub->m_S_ResetBuf();
            m_rec = m_dir.Path("rec");
            std::ofstream(m_env->m_F_sz_GetConfigFolder().toStdString() + "system.xml")
                << "<root><RecordPath Path0=\"" << m_rec << "\"/><Device><D000><C000 Name=\"Gate\"/></D000></Device></root>";
            m_env->m_F_p_GetSystemXML()->m_F_b_Close();
            PyServer_Write();
            // No uploader: the FTP action's files stay in FTPNew for the test to read.
            m_prevUploader = CEventEngineEnvObj::s_F_p_SetUploaderFactory(nullptr);
        }
        void TearDown() override
        {
            StopFeed();
            m_engine.reset();
            m_sub.reset();
            CEventEngineEnvObj::s_F_p_SetUploaderFactory(m_prevUploader);
            EngineFixture::TearDown();
        }
        void PyServer_Write() { std::ofstream(m_dir.Path("reader.py")) << kReader; }
        // Frames of a real H.264 stream (320x240, GOP 10, parameter sets at every key frame),
        // played in a loop by the feeder instead of made-up payloads.
        bool UseRealH264()
        {
            const std::string clip = m_dir.Path("feed.h264");
            if (QxTest::Shell("ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v libx264 "
                              "-preset ultrafast -g 10 -keyint_min 10 -sc_threshold 0 -bf 0 -x264-params "
                              "repeat-headers=1 -pix_fmt yuv420p -f h264 -y " + clip) != 0)
                return false;
            m_units = QxTest::ReadAccessUnits(clip);
            return m_units.size() >= 20 && m_units[0].key;
        }
        void Feed(const char *codec, int status)
        {
            auto *head = m_sub->m_F_p_GetData();
            std::memset(head->szCodec, 0, sizeof head->szCodec);
            for (int i = 0; codec[i]; ++i)
                head->szCodec[i] = char16_t(codec[i]);
            head->nStatus = status;
            m_feed = std::thread([this] {
                int n = 0;
                while (!m_stop)
                {
                    std::vector<BYTE> data(700 + n % 50, BYTE(n));
                    data[0] = n % 10 == 0 ? 0x65 : 0x41;
                    bool key = n % 10 == 0;
                    if (!m_units.empty())
                    {
                        const QxTest::AccessUnit &unit = m_units[size_t(n) % m_units.size()];
                        data.assign(unit.data.begin(), unit.data.end());
                        key = unit.key;
                    }
                    CShmEncVideo::stDef_AddFrame f;
                    f.bNewGop = key;
                    f.nFrameType = f.bNewGop ? 4 : 1;
                    f.nWidth = 320;
                    f.nHeight = 240;
                    f.pData = data.data();
                    f.nLen = int(data.size());
                    f.nTm = CSFunc::s_F_n_GetCurTm();
                    m_sub->m_F_n_AddFrame(f);
                    ++n;
                    std::this_thread::sleep_for(std::chrono::milliseconds(40));
                }
            });
        }
        void StopFeed()
        {
            m_stop = true;
            if (m_feed.joinable())
                m_feed.join();
        }
        // A motion rule on channel 0 with one action node; built on the wall clock.
        CEventItem_Base *BuildRule(const std::string &action)
        {
            WriteEventXml("<D000><C000 SetCount=\"1\"><Set000 Type=\"0\" SchCount=\"1\"><Sch000 Weekday=\"1111111\" "
                          "StartTm=\"0\" EndTm=\"1439\" ActionSec=\"10\" Alarm=\"1\" ActionCount=\"1\">" +
                          action + "</Sch000></Set000></C000></D000>");
            TIME_ZONE_INFORMATION zone{};
            m_env->m_S_SetTimeZoneInfo(&zone);
            m_engine = std::make_unique<CEventEngine>(m_env.get());
            m_engine->m_F_b_Init();
            return CamItem();
        }
        std::string Check(const std::string &file, int pre, int post, const char *codec)
        {
            const std::string out = m_dir.Path("out.txt");
            QxTest::Shell("/usr/bin/python3 " + m_dir.Path("reader.py") + " '" + file + "' " + std::to_string(pre) + " " +
                          std::to_string(post) + " " + codec + " > " + out + " 2>&1");
            std::ifstream in(out);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            return text;
        }
        std::vector<std::string> Files(const std::string &folder) const
        {
            std::vector<std::string> v;
            if (fs::exists(folder))
                for (const auto &e : fs::recursive_directory_iterator(folder))
                    if (e.is_regular_file())
                        v.push_back(e.path().string());
            return v;
        }

        QxTest::TempDir m_dir;
        std::string m_rec;
        std::unique_ptr<CShmEncVideo_QX> m_sub;
        std::thread m_feed;
        std::atomic<bool> m_stop{false};
        std::vector<QxTest::AccessUnit> m_units;
        CEventEngineEnvObj::FnNewUploader m_prevUploader = nullptr;
    };
}

// A snapshot alarm: "<rec>/EventAction/Snapshot/<UTC day>/<six groups><identity>.snap" with
// the frames from the first key frame at or after alarm - 2 s to the last before alarm + 1 s.
TEST_F(EventImage, SnapshotFileFromTheSubStream)
{
    Feed("H264", 2);
    CEventItem_Base *item =
        BuildRule("<Action000 Type=\"6\" SnapshotCount=\"2\"><Snapshot000 Dev=\"0\" DevCh=\"0\"/>"
                  "<Snapshot001 Dev=\"-1\" DevCh=\"0\"/></Action000>");
    ASSERT_NE(item, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500)); // two seconds of ring before the alarm
    m_ch0->byEvent[10] = 1;
    item->m_F_n_ThreadRun();
    ASSERT_TRUE(item->m_F_b_GetAlarmed());
    const std::string folder = m_rec + "/EventAction/Snapshot";
    std::string result;
    ASSERT_TRUE(QxTest::Await([&] {
        const auto files = Files(folder);
        if (files.size() != 1)
            return false;
        result = Check(files[0], 2000, 1000, "H264");
        return result.rfind("OK", 0) == 0;
    }, 10000)) << result;
    const fs::path file = Files(folder)[0];
    const std::string name = file.filename().string();
    EXPECT_EQ(name.substr(0, 18), "000000000000000000");
    EXPECT_EQ(name.size(), 18 + 28 + 5u); // six groups, the identity text, ".snap"
    EXPECT_EQ(file.parent_path().filename().string(), item->m_F_s_GetEventSnapshotChildFolderStr().toStdString());
    EXPECT_EQ(static_cast<CActionItem_Snapshot *>(item->m_F_p_GetAction(0))->m_F_n_GetTargetCount(), 1);
}

// An FTP action: the clip lands in FTPNew only when complete; with an MJPEG ring it starts at
// the alarm; a second alarm while the writer runs is refused.
TEST_F(EventImage, FtpClipOfAnMjpegRing)
{
    Feed("JPEG", 2);
    CEventItem_Base *item = BuildRule("<Action000 Type=\"3\" RecordCount=\"1\" FileType=\"1\" PreAlarmSec=\"9\" "
                                      "PostAlarmSec=\"1\"><Record000 Dev=\"0\" DevCh=\"0\"/></Action000>");
    ASSERT_EQ(item->m_F_n_GetActionCount(), 0); // no schedule yet
    // The alarm time has whole seconds: the ring must already hold the alarm's second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    m_ch0->byEvent[10] = 1;
    item->m_F_n_ThreadRun();
    ASSERT_EQ(item->m_F_n_GetActionCount(), 2); // the FTP action and its snapshot action
    auto *ftp = static_cast<CActionItem_FTP *>(item->m_F_p_GetAction(0));
    EXPECT_EQ(ftp->m_F_n_GetPreAlarm(), 5000u);
    EXPECT_EQ(ftp->m_F_s_GetExtension(), QStringLiteral(".eimg"));
    EXPECT_FALSE(ftp->m_F_b_Alarm()); // its writer still runs
    const std::string folder = m_env->m_F_s_GetFolderFTPNew().toStdString();
    std::string result;
    ASSERT_TRUE(QxTest::Await([&] {
        const auto files = Files(folder);
        if (files.size() != 1 || fs::path(files[0]).filename().string()[0] == '.')
            return false;
        result = Check(files[0], 0, 1000, "MJPG");
        return result.rfind("OK", 0) == 0;
    }, 10000)) << result;
}

// A ring that is not streaming gives no file; frames that stop give a complete file by the
// writer's deadline.
TEST_F(EventImage, NotStreamingAndStalledRing)
{
    Feed("H264", 5);
    CEventItem_Base *item = BuildRule("<Action000 Type=\"3\" RecordCount=\"1\" FileType=\"1\" PreAlarmSec=\"0\" "
                                      "PostAlarmSec=\"4\"><Record000 Dev=\"0\" DevCh=\"0\"/></Action000>");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    m_ch0->byEvent[10] = 1;
    item->m_F_n_ThreadRun();
    const std::string folder = m_env->m_F_s_GetFolderFTPNew().toStdString();
    auto *ftp = static_cast<CActionItem_FTP *>(item->m_F_p_GetAction(0));
    ASSERT_TRUE(QxTest::Await([&] { return ftp->m_F_b_Alarm(); }, 5000)); // the writer ended at once
    EXPECT_TRUE(Files(folder).empty());

    m_sub->m_F_p_GetData()->nStatus = 2;
    // Frames for a second after the alarm, then none.
    const uint64_t alarm = item->m_F_n_GetAlarmTm();
    ASSERT_TRUE(QxTest::Await([&] { return m_sub->m_F_p_GetData()->nNewestTm.Load() > alarm + 1000; }, 5000));
    StopFeed();
    // A writer that meets the stalled ring holds on until its deadline, then leaves a
    // complete file. The event stays on, so on a slow machine the item may raise it again
    // once this alarm is over and start a second clip: the first one is checked.
    ASSERT_TRUE(QxTest::Await([&] { return ftp->m_F_b_Alarm(); }, 15000));
    std::string seen;
    ASSERT_TRUE(QxTest::Await([&] {
        std::vector<std::string> done;
        seen.clear();
        for (const auto &f : Files(folder))
        {
            seen += f + " " + std::to_string(fs::file_size(f)) + "\n";
            if (fs::path(f).filename().string()[0] != '.')
                done.push_back(f);
        }
        // Names begin with the alarm time.
        std::sort(done.begin(), done.end());
        return !done.empty() && fs::file_size(done[0]) > 224;
    }, 15000)) << seen;
}

// Mail: one request through the mail pipe, nothing awaited. Subject "<MailSubject> - <alarm
// name>", the body lines, and as attachments the non-empty clips of streaming targets only.
TEST_F(EventImage, MailWithTheClipsOfStreamingTargets)
{
    std::ofstream(m_env->m_F_sz_GetConfigFolder().toStdString() + "system.xml")
        << "<root><Notification MailSubject=\"Alarm at gate\" MailBody=\"Look now\"><SMTP SMTPServer=\"mail.test\" "
           "SMTPUID=\"cam\" SMTPFrom=\"nvr@test\" SMTPRequestAuth=\"1\"/></Notification>"
           "<Device><D000><C000 Name=\"Gate\"/></D000></Device></root>";
    m_env->m_F_p_GetSystemXML()->m_F_b_Close();
    MailPipeServer mail;
    ASSERT_EQ(mail.m_F_n_Start(), 1);
    Feed("H264", 2);
    CEventItem_Base *item = BuildRule("<Action000 Type=\"1\" RecordCount=\"3\" SendTo=\"a@test;b@test\">"
                                      "<Record000 Dev=\"0\" DevCh=\"0\"/><Record001 Dev=\"0\" DevCh=\"1\"/>"
                                      "<Record002 Dev=\"-1\" DevCh=\"0\"/></Action000>");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    m_ch0->byEvent[10] = 1;
    item->m_F_n_ThreadRun();
    ASSERT_TRUE(item->m_F_b_GetAlarmed());
    auto *smtp = static_cast<CActionItem_SMTP *>(item->m_F_p_GetAction(0));
    EXPECT_EQ(smtp->m_F_s_GetActionResult(), QStringLiteral("0:0,0:1,"));
    ASSERT_TRUE(QxTest::Await([&] { return mail.Mails().size() == 1; }, 10000));
    const auto m = mail.Mails()[0];
    EXPECT_EQ(m.vm_sSubject, QStringLiteral("Alarm at gate - Motion Alarm"));
    EXPECT_EQ(m.vm_sRecipients, QStringLiteral("a@test;b@test"));
    EXPECT_EQ(m.vm_sServer, QStringLiteral("mail.test"));
    EXPECT_EQ(m.vm_nPort, 25);
    EXPECT_TRUE(m.vm_bAuth);
    EXPECT_FALSE(m.vm_bSSL);
    EXPECT_EQ(m.vm_sPassword, QString());
    const QStringList lines = m.vm_sBody.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines[0], QStringLiteral("Look now"));
    EXPECT_EQ(lines[1], QString());
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("NVR ID : ")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Device Title : ")));
    EXPECT_TRUE(lines[4].contains(QRegularExpression(QStringLiteral(
        R"(^Event Time : \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\(UTC \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\)$)"))))
        << lines[4].toStdString();
    EXPECT_EQ(lines[5], QStringLiteral("Event Type - Motion Alarm"));
    EXPECT_EQ(lines[6], QStringLiteral("Device : CH001"));
    // One attachment: the clip of the streaming camera, in the private temporary folder.
    const QStringList files = m.vm_sAttachments.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    ASSERT_EQ(files.size(), 1) << m.vm_sAttachments.toStdString();
    EXPECT_TRUE(m.vm_sAttachments.endsWith(QLatin1Char(';')));
    EXPECT_TRUE(files[0].startsWith(m_env->m_F_s_GetTmpFolder()));
    EXPECT_TRUE(files[0].endsWith(QStringLiteral(".snap")));
    const std::string result = Check(files[0].toStdString(), 2000, 1000, "H264");
    EXPECT_EQ(result.rfind("OK", 0), 0u) << result;
    // The mail service deletes the attachments; the folder then goes with the action.
    QFile::remove(files[0]);
    const QString folder = QFileInfo(files[0]).path();
    m_engine.reset();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// "SendWithoutPicture": no clip and no attachment. No mail service: the alarm still gives true.
TEST_F(EventImage, MailWithoutPictureAndWithoutService)
{
    std::ofstream(m_env->m_F_sz_GetConfigFolder().toStdString() + "system.xml")
        << "<root><Notification MailSubject=\"S\"><SMTP SendWithoutPicture=\"1\" SMTPPort=\"587\" SMTPSSL=\"1\"/>"
           "</Notification></root>";
    m_env->m_F_p_GetSystemXML()->m_F_b_Close();
    Feed("H264", 2);
    CEventItem_Base *item = BuildRule("<Action000 Type=\"1\" RecordCount=\"1\" FileType=\"1\">"
                                      "<Record000 Dev=\"0\" DevCh=\"0\"/></Action000>");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        MailPipeServer mail;
        ASSERT_EQ(mail.m_F_n_Start(), 1);
        m_ch0->byEvent[10] = 1;
        item->m_F_n_ThreadRun();
        ASSERT_TRUE(QxTest::Await([&] { return mail.Mails().size() == 1; }, 10000));
        const auto m = mail.Mails()[0];
        EXPECT_EQ(m.vm_sAttachments, QString());
        EXPECT_EQ(m.vm_nPort, 587);
        EXPECT_TRUE(m.vm_bSSL);
        EXPECT_EQ(m.vm_sSubject, QStringLiteral("S - Motion Alarm"));
        EXPECT_TRUE(Files(m_env->m_F_s_GetTmpFolder().toStdString()).empty());
    }
    // The mail service is gone: the next alarm still gives true and the engine goes on.
    auto *smtp = static_cast<CActionItem_SMTP *>(item->m_F_p_GetAction(0));
    ASSERT_TRUE(QxTest::Await([&] { return !smtp->m_F_b_IsSending(); }, 5000));
    EXPECT_TRUE(smtp->m_F_b_Alarm());
    ASSERT_TRUE(QxTest::Await([&] { return !smtp->m_F_b_IsSending(); }, 5000));
}

TEST(MailAction, AlarmNames)
{
    const struct
    {
        int type;
        const char *key;
    } cases[] = {{0, "Motion_Alarm"}, {1, "DI_Alarm"}, {3, "DI_Alarm"}, {5, "HDD_Err_Alarm"}, {6, "Disconnect_Alarm"},
                 {16, "External_DI_Alarm"}, {19, "HttpNotifyEvent"}, {20, ""}, {-1, ""}};
    for (const auto &c : cases)
        EXPECT_EQ(CActionItem_SMTP::s_F_s_AlarmKey(c.type), QString::fromLatin1(c.key)) << c.type;
}

// A real H.264 feed: the snapshot clip's frames, taken out of the file by an independent
// reader, decode back to as many pictures as the file holds frames, of the stream's size.
TEST_F(EventImage, RealH264ClipDecodes)
{
    ASSERT_TRUE(UseRealH264());
    Feed("H264", 2);
    CEventItem_Base *item = BuildRule("<Action000 Type=\"6\" SnapshotCount=\"1\"><Snapshot000 Dev=\"0\" DevCh=\"0\"/>"
                                      "</Action000>");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    m_ch0->byEvent[10] = 1;
    item->m_F_n_ThreadRun();
    const std::string folder = m_rec + "/EventAction/Snapshot";
    std::string result;
    ASSERT_TRUE(QxTest::Await([&] {
        const auto files = Files(folder);
        if (files.size() != 1)
            return false;
        result = Check(files[0], 2000, 1000, "H264");
        return result.rfind("OK", 0) == 0;
    }, 10000)) << result;
    const std::string snap = Files(folder)[0];
    std::ofstream(m_dir.Path("frames.py")) << R"PY(
import struct, sys
d = open(sys.argv[1], 'rb').read()
off, n = 224, 0
with open(sys.argv[2], 'wb') as out:
    while off < len(d):
        size, = struct.unpack_from('<I', d, off)
        out.write(d[off + 20: off + 20 + size])
        off += 20 + size
        n += 1
print(n)
)PY";
    const std::string stream = m_dir.Path("clip.h264");
    const int frames = std::stoi(QxTest::ShellOutput("/usr/bin/python3 " + m_dir.Path("frames.py") + " '" + snap + "' " + stream));
    ASSERT_GT(frames, 20); // about 3 s at 25 frames/s
    const std::string probe = QxTest::ShellOutput(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=width,height,nb_read_frames "
        "-of csv=p=0 " + stream);
    EXPECT_EQ(probe.substr(0, probe.find_last_not_of("\n") + 1), "320,240," + std::to_string(frames));
}

// A record path that cannot hold a folder (a file stands in its way): no snapshot, a
// diagnostic only, and the rule's other action still delivers its clip.
TEST_F(EventImage, UnwritableRecordFolder)
{
    std::ofstream(m_dir.Path("blocker")) << "a file, not a folder";
    std::ofstream(m_env->m_F_sz_GetConfigFolder().toStdString() + "system.xml")
        << "<root><RecordPath Path0=\"" << m_dir.Path("blocker") << "/rec\"/></root>";
    m_env->m_F_p_GetSystemXML()->m_F_b_Close();
    Feed("H264", 2);
    // The snapshot fails; the FTP action beside it keeps working.
    WriteEventXml("<D000><C000 SetCount=\"1\"><Set000 Type=\"0\" SchCount=\"1\"><Sch000 Weekday=\"1111111\" "
                  "StartTm=\"0\" EndTm=\"1439\" ActionSec=\"10\" Alarm=\"1\" ActionCount=\"2\">"
                  "<Action000 Type=\"6\" SnapshotCount=\"1\"><Snapshot000 Dev=\"0\" DevCh=\"0\"/></Action000>"
                  "<Action001 Type=\"3\" RecordCount=\"1\"><Record000 Dev=\"0\" DevCh=\"0\"/></Action001>"
                  "</Sch000></Set000></C000></D000>");
    m_engine = std::make_unique<CEventEngine>(m_env.get());
    m_engine->m_F_b_Init();
    CEventItem_Base *item = CamItem();
    ASSERT_NE(item, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    m_ch0->byEvent[10] = 1;
    item->m_F_n_ThreadRun();
    ASSERT_TRUE(item->m_F_b_GetAlarmed());
    const std::string ftpNew = m_env->m_F_s_GetFolderFTPNew().toStdString();
    ASSERT_TRUE(QxTest::Await([&] {
        const auto files = Files(ftpNew);
        return files.size() == 1 && fs::path(files[0]).filename().string()[0] != '.';
    }, 10000));
    EXPECT_TRUE(fs::is_regular_file(m_dir.Path("blocker")));
}

// A disk with no room (the file leads to /dev/full): the writer stops at the first failed
// write with a diagnostic, leaves no half file and gives its result; nothing crashes.
TEST_F(EventImage, FullDiskEndsTheClip)
{
    Feed("H264", 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string name = m_dir.Path("clip.snap");
    fs::create_symlink("/dev/full", name);
    CActionItem_Base::stDef_FileInfo info;
    info.pRing = m_env->m_F_p_NewShmEncVideo(0, 0, 1, false);
    ASSERT_NE(info.pRing, nullptr);
    info.nCam = 0;
    info.nPreAlarm = 0;
    info.nPostAlarm = 1000;
    info.stEvent.nMagic = EVENT_FILE_DATA_S::vs_nMagic;
    info.stEvent.nAlarmTime = CSFunc::s_F_n_GetCurTm();
    info.sFileName = QString::fromStdString(name);
    EXPECT_TRUE(CActionItem_Base::m_F_b_CreateEventImgFile(info));
    EXPECT_FALSE(fs::is_symlink(name));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}
