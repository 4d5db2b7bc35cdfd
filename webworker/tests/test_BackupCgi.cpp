// Backup.cgi through the real front door: backup listing and file transfer over a record
// tree of the format's writer, the settings archive, and the AVI export.
#include "webworker/cgi/CCgiBackup.h"
#include "webworker/cgi/CCgiBackupExport.h"
#include "webworker/cgi/CCgiShared.h"
#include "testkit/CgiFixture.h"

#include "global/env/CPreDef_QX.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "outside/Kvl_Database/CDatabaseServer_System.h"
#include "testkit/H264Units.h"
#include "testkit/RecTestWriter.h"

#include <chrono>
#include <random>

using namespace WorkerTest;

namespace
{
    constexpr uint64_t kT0 = 19700ULL * 86400000ULL + 3600000ULL; // 2023-12-09 01:00 UTC

    std::string Bytes(size_t n, unsigned seed)
    {
        std::mt19937 rng(seed);
        std::string s(n, 0);
        for (char &c : s)
            c = char(rng());
        return s;
    }

    // Cameras 0 to 2 are configured.
    const std::string kDevices = "<Device><D000/><D001/><D002/></Device>";

    std::string Python(const std::string &script)
    {
        QxTest::TempDir d;
        std::ofstream(d.Path("s.py")) << script;
        return WorkerTest::Run("python3 " + d.Path("s.py") + " 2>&1");
    }
}

TEST(BackupRules, ChunkPauseFollowsTheRateLimit)
{
    const std::pair<long long, int> cases[] = {{0, 100}, {-5, 100}, {204800, 100}, {409600, 500},
                                               {307200, 1000}, {2048000, 100}, {204800 * 20, 100}};
    for (auto [limit, ms] : cases)
        EXPECT_EQ(CCgiBackup::s_F_n_ChunkPauseMs(limit), ms) << limit;
}

class BackupCgi : public Cgi
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Cgi::SetUp());
        m_disk = m_data.Path("rec");
        std::filesystem::create_directories(m_disk);
        RecTestWriter w(QString::fromStdString(m_disk), 1, 0, "H264");
        const std::string frame = Bytes(70000, 3);
        for (int i = 0; i < 9; ++i)
            ASSERT_EQ(w.WriteFrame(kT0 + uint64_t(i) * 1000, true, reinterpret_cast<const BYTE *>(frame.data()), 70000), 1);
        w.CloseFile();
        m_image = w.ImagePath().toStdString();
        // Skipped days: too old, and one without the camera's folder.
        std::filesystem::create_directories(m_disk + "/20200101UTC/CH001");
        std::ofstream(m_disk + "/20200101UTC/CH001/v_fileindex") << "x";
        std::filesystem::create_directories(m_disk + "/20240101UTC/CH002");
        System("<RecordPath Count=\"1\" Path0=\"" + m_disk +
               "\"/><BackupSetting Count=\"2\" OwnIP=\"10.0.0.1\" OwnPort=\"80\" OwnUID=\"bk\" OwnPWD=\"stored\" "
               "LimitStreamPerSecond=\"409600\"><Backup000 IP=\"1.2.3.4\" CamNum=\"1\"><D000 BackupCamID=\"7\" "
               "OwnCamID=\"1\"/></Backup000><Backup001 IP=\"1.2.3.4\" CamNum=\"1\"><D000 BackupCamID=\"9\" "
               "OwnCamID=\"1\"/></Backup001></BackupSetting>");
    }
    QxTest::TempDir m_data;
    std::string m_disk, m_image;
};

TEST_F(BackupCgi, ListsAndSendsRecordFilesAtTheAskedPace)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string info = Body(Cmd("Backup.cgi?action=GetRecordXmlInfo&IP=1.2.3.4"));
    ASSERT_NE(info.find("<XmlInfo"), std::string::npos) << info << Log();
    const std::string xml = m_disk + "/BackupServer000/Backup.xml";
    ASSERT_TRUE(std::filesystem::exists(xml));
    // The document as a peer reads it: the later entry, the one day, the files and their sizes.
    const std::string facts = Python(
        "import xml.etree.ElementTree as E, os\n"
        "r=E.parse('" + xml + "').getroot()\n"
        "s=r.find('ServerInfo'); d=r.find('D000'); p=d.find('Path000')\n"
        "print(s.get('ServerIP'), s.get('ServerUID'), repr(s.get('ServerPWD')), s.get('CamNum'))\n"
        "print(d.get('CamId'), d.get('PathCount'), p.get('DayCount'))\n"
        "day=p.find('Day000'); print(day.get('Day'), day.get('FileCount'))\n"
        "folder=day.get('Path').replace('//','/')\n"
        "for f in day: print(f.get('Title'), f.get('Size')==str(os.path.getsize(folder+f.get('Title'))))\n");
    const std::string name = std::filesystem::path(m_image).filename().string();
    const std::string stem = name.substr(0, name.rfind('.'));
    EXPECT_EQ(facts, "10.0.0.1 bk '' 1\n9 1 1\n20231209 3\nv_fileindex True\n" + name + " True\n" + stem +
                         ".dat True\n")
        << facts;
    EXPECT_EQ(ReadFile(xml).find("stored"), std::string::npos);

    // The image file, byte for byte, in 204800-byte chunks about 500 ms apart.
    const std::string want = ReadFile(m_image);
    ASSERT_GT(want.size(), 3u * 204800u);
    const int fd = Connect(m_http);
    ASSERT_GE(fd, 0);
    // Taken before the request: a late reader only moves the marks later.
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(SendAll(fd, "GET /cgi-bin/Backup.cgi?action=GetBackupFile&IP=1.2.3.4&Path=" +
                                CCgiShared::s_F_s_AnswerPath(m_image) +
                                " HTTP/1.1\r\nAuthorization: Basic YWRtaW46\r\n\r\n"));
    std::string got;
    std::vector<std::chrono::steady_clock::time_point> marks;
    char buf[65536];
    for (;;)
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 15000) <= 0)
            break;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.append(buf, size_t(n));
        const size_t head = got.find("\r\n\r\n");
        if (head == std::string::npos)
            continue;
        // When the body passes each chunk's end, the next chunk has begun.
        const size_t body = got.size() - head - 4;
        while (marks.size() < 3 && body > (marks.size() + 1) * 204800)
            marks.push_back(std::chrono::steady_clock::now());
    }
    close(fd);
    ASSERT_EQ(Body(got), want);
    EXPECT_EQ(got.substr(0, got.find("\r\n\r\n") + 4), "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(want.size()) +
                                                         "\r\nConnection: keep-alive\r\nContent-Type: text/plain\r\n\r\n");
    // The third chunk comes after two pauses.
    ASSERT_GE(marks.size(), 2u);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(marks[1] - asked).count(), 800);

    EXPECT_EQ(Body(Cmd("Backup.cgi?action=GetBackupFileSize&IP=1&Ch=1&Path=" + m_image)), std::to_string(want.size()));
    // The user without System_Setting may read but not delete.
    EXPECT_EQ(Cmd("Backup.cgi?action=DeleteBackupFile&IP=1&Ch=1&Path=" + xml, "-u op:secret ").rfind("HTTP/1.1 403", 0), 0u);
    EXPECT_EQ(Body(Cmd("Backup.cgi?action=DeleteBackupFile&IP=1&Ch=1&Path=" + xml)), "OK");
    EXPECT_FALSE(std::filesystem::exists(xml));
}

TEST_F(BackupCgi, PathsOutsideTheRecordFoldersGetNothing)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string outside = m_data.Path("outside.txt");
    std::ofstream(outside) << "keep";
    std::filesystem::create_symlink(outside, m_disk + "/link.txt");
    const std::string trick = m_disk + "/20231209UTC/../../outside.txt";
    for (const std::string &path : {outside, trick, m_disk + "/link.txt", std::string("/etc/passwd"),
                                    std::string("relative.txt")})
    {
        EXPECT_EQ(Cmd("Backup.cgi?action=GetBackupFile&IP=1&Path=" + path), "") << path;
        EXPECT_EQ(Cmd("Backup.cgi?action=DeleteBackupFile&IP=1&Ch=1&Path=" + path), "") << path;
        EXPECT_EQ(Body(Cmd("Backup.cgi?action=GetBackupFileSize&IP=1&Ch=1&Path=" + path)), "0") << path;
    }
    // A long path that names no file gets nothing.
    EXPECT_EQ(Cmd("Backup.cgi?action=DeleteBackupFile&Path=/" + std::string(5000, 'A')), "");
    EXPECT_EQ(ReadFile(outside), "keep");
    // A camera the user may not see is not sent either ("op" sees camera 0 only).
    EXPECT_EQ(Cmd("Backup.cgi?action=GetBackupFile&IP=1&Path=" + m_image, "-u op:secret "), "");
    // Missing keys, unknown actions, no query: nothing; bad numbers: "Fail".
    for (const char *q : {"Backup.cgi", "Backup.cgi?action=Nope", "Backup.cgi?action=GetBackupFile",
                                 "Backup.cgi?action=DeleteBackupFile", "Backup.cgi?action=ImportSetting"})
        EXPECT_EQ(Cmd(q), "") << q;
    EXPECT_EQ(Body(Cmd("Backup.cgi?action=GetRecordXmlInfo&IP=9.9.9.9")), "Fail");
    EXPECT_EQ(Body(Cmd("Backup.cgi?action=ConverToAvi&Dev=65&StartTm=1&EndTm=2&Path=/tmp")), "Fail");
    EXPECT_EQ(Body(Cmd("Backup.cgi?action=ChkConverStatus&Dev=-1")), "Fail");
    // A client that stops reading a transfer: the worker ends on its own.
    const int fd = Connect(m_http);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, (const int[]){4096}, sizeof(int));
    SendAll(fd, "GET /cgi-bin/Backup.cgi?action=GetBackupFile&Path=" + m_image +
                    " HTTP/1.1\r\nAuthorization: Basic YWRtaW46\r\n\r\n");
    const bool ended = QxTest::Await([&] { return ServingWorkers(m_svc.Pid()).empty(); }, 40000);
    EXPECT_TRUE(ended) << WorkerTest::Run("ps -ef --forest | grep -A3 Kiv_Rtsp | head -20");
    close(fd);
    EXPECT_TRUE(m_svc.Running());
}

// Deleting a recording names its camera by the folder it lies in: a user with the set-up
// right but without that camera's grant deletes nothing, however the path gets there; the
// granted user deletes the pair through the same roundabout path.
TEST_F(BackupCgi, DeleteNeedsTheGrantOfTheCameraThePathReaches)
{
    const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString();
    WriteSystem(std::to_string(m_rtsp), std::to_string(m_http),
                "<User001 UID=\"cam0\" PWD=\"" + pw + "\" Privilege=\"1110001000000\" Preview=\"1000\"/>"
                "<User002 UID=\"cam1\" PWD=\"" + pw + "\" Privilege=\"1110001000000\" Preview=\"0100\"/>"
                "<User003 UID=\"view1\" PWD=\"" + pw + "\" Privilege=\"1110000000000\" Preview=\"0100\"/>",
                3, "<RecordPath Count=\"1\" Path0=\"" + m_disk + "\"/>");
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string dat = m_image.substr(0, m_image.rfind('.')) + ".dat";
    ASSERT_TRUE(std::filesystem::exists(dat));
    const std::string dir = std::filesystem::path(m_image).parent_path().string(); // .../CH001
    const std::string day = std::filesystem::path(dir).parent_path().string();
    std::filesystem::create_directories(day + "/CH000");
    const std::string name = std::filesystem::path(m_image).filename().string();
    const std::string datName = std::filesystem::path(dat).filename().string();
    auto del = [&](const std::string &path, const std::string &user) {
        return Cmd("Backup.cgi?action=DeleteBackupFile&IP=1&Ch=0&Path=" + path, "-u " + user + ":secret ");
    };
    const std::string refused[][2] = {
        {m_image, "cam0"},
        {day + "/CH000/../CH001/" + name, "cam0"},
        {day + "/CH000//..//CH001//" + name, "cam0"},
        {CCgiShared::s_F_s_AnswerPath(m_image), "cam0"},
    };
    for (const auto &[path, user] : refused)
        EXPECT_EQ(del(path, user), "") << path << " " << user;
    EXPECT_EQ(del(m_image, "view1").rfind("HTTP/1.1 403", 0), 0u) << "the grant alone is not the set-up right";
    EXPECT_TRUE(std::filesystem::exists(m_image));
    EXPECT_TRUE(std::filesystem::exists(dat));

    EXPECT_EQ(Body(del(day + "/CH000/../CH001/" + name, "cam1")), "OK");
    EXPECT_EQ(Body(del(day + "/CH000/../CH001/" + datName, "cam1")), "OK");
    EXPECT_FALSE(std::filesystem::exists(m_image));
    EXPECT_FALSE(std::filesystem::exists(dat));
}

TEST_F(BackupCgi, CheckBackupFileNumbersPerDayAndStatusAnswers)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string a = Body(Cmd("Backup.cgi?action=CheckBackupFile&IP=1.2.3.4&Ch=9"));
    EXPECT_EQ(a.rfind("<XML ID = \"Backup\">", 0), 0u) << a;
    EXPECT_NE(a.find("<Day20231209 FilePath000=\"//"), std::string::npos) << a;
    EXPECT_NE(a.find("FilePath002="), std::string::npos) << a;
    EXPECT_EQ(a.find("FilePath003="), std::string::npos) << a;
    m_shm->m_F_p_GetData()->qwTotalMB.Store(0);
    EXPECT_NE(Body(Cmd("Backup.cgi?action=RecordStatusXml")).find("DiskError=\"true\""), std::string::npos);
    m_shm->m_F_p_GetData()->qwTotalMB.Store(1000);
    EXPECT_NE(Body(Cmd("Backup.cgi?action=RecordStatusXml")).find("DiskError=\"false\""), std::string::npos);
    const std::string push = Curl("-u admin: -m 3 '" + Url("/cgi-bin/Backup.cgi?action=RecordStatus") + "'");
    EXPECT_EQ(push.rfind("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=NVR_RecordStatus\r\n\r\n"
                         "--NVR_RecordStatus\r\nDiskError=false--NVR_RecordStatus\r\nDiskError=false",
                         0),
              0u)
        << push;
}

TEST_F(BackupCgi, SettingsArchiveRestoresTheFilesAndRefusesBadArchives)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string cfg = QxInstance::ConfigDir();
    std::ofstream(cfg + "/event.xml") << "<root><A v=\"1\"/></root>";
    std::ofstream(cfg + "/key.bin") << "not exported";
    const std::string sys = ReadFile(cfg + "/system.xml");
    const std::string exported = Cmd("Backup.cgi?action=ExportSetting");
    const std::string zip = Body(exported);
    ASSERT_EQ(zip.rfind("PK", 0), 0u) << exported.substr(0, 300);
    for (const auto &e : std::filesystem::directory_iterator(cfg))
        EXPECT_NE(e.path().extension(), ".pck") << "the archive is removed after sending";
    QxTest::TempDir d;
    std::ofstream(d.Path("a.pck"), std::ios::binary) << zip;
    EXPECT_EQ(WorkerTest::Run("python3 -c \"import zipfile;print(sorted(zipfile.ZipFile('" + d.Path("a.pck") + "').namelist()))\""),
              "['event.xml', 'system.xml']\n");

    auto import = [&](const std::string &file) {
        const auto size = std::filesystem::file_size(file);
        return Curl("-u admin: --data-binary @" + file + " -H 'Content-Type: application/octet-stream' '" +
                    Url("/cgi-bin/Backup.cgi?action=ImportSetting&Size=" + std::to_string(size)) + "'");
    };
    // Bad archives change nothing.
    Python("import zipfile\n"
           "for n,e in [('slip','../x.xml'),('txt','a.txt'),('bad','bad.xml')]:\n"
           "  z=zipfile.ZipFile('" + d.Path("") + "'+n+'.pck','w'); z.writestr('event.xml','<root/>')\n"
           "  z.writestr(e,'<root>' if n=='bad' else '<root/>'); z.close()\n");
    std::ofstream(d.Path("broken.pck"), std::ios::binary) << zip.substr(0, zip.size() / 2);
    std::ofstream(cfg + "/event.xml", std::ios::trunc) << "<root><B/></root>";
    for (const char *bad : {"slip.pck", "txt.pck", "bad.pck", "broken.pck"})
    {
        EXPECT_EQ(import(d.Path(bad)), "") << bad;
        EXPECT_EQ(ReadFile(cfg + "/event.xml"), "<root><B/></root>") << bad;
        EXPECT_EQ(ReadFile(cfg + "/system.xml"), sys) << bad;
        EXPECT_FALSE(std::filesystem::exists(m_data.Path("x.xml")));
    }
    // The good one: both files as exported, an extra file gone, the stamps moved.
    std::ofstream(cfg + "/extra.xml") << "<root/>";
    auto *data = m_shm->m_F_p_GetData();
    data->qwStampSystem.Store(0);
    data->qwStampEvent.Store(0);
    EXPECT_EQ(import(d.Path("a.pck")), "");
    EXPECT_EQ(ReadFile(cfg + "/event.xml"), "<root><A v=\"1\"/></root>");
    EXPECT_EQ(ReadFile(cfg + "/system.xml"), sys);
    EXPECT_FALSE(std::filesystem::exists(cfg + "/extra.xml"));
    EXPECT_TRUE(std::filesystem::exists(cfg + "/key.bin"));
    EXPECT_NE(data->qwStampSystem.Load(), 0u);
    EXPECT_NE(data->qwStampEvent.Load(), 0u);
    EXPECT_EQ(data->byRenderType, 1);
}

// An archive packed by another installation's helper under that installation's key: the
// import through the worker restores the files, answers the name of every password that
// must be entered again (names escaped for the page) and writes each to the system log;
// blank passwords are not named.
TEST_F(BackupCgi, ImportNamesThePasswordsAnotherInstallationSaved)
{
    QxTest::TempDir d;
    const std::string archive = d.Path("other.pck");
    {
        QxTest::TempInstance other;
        const std::string cfg = QxInstance::ConfigDir();
        ASSERT_TRUE(QxInstance::MakeDirs(cfg));
        const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("camsecret")).toStdString();
        ASSERT_FALSE(pw.empty());
        std::ofstream(cfg + "/system.xml")
            << "<root><Device><D000 Name=\"Gate\" UID=\"admin\" PWD=\"" << pw << "\"/><D001 Name=\"Yard <b>\" PWD=\""
            << pw << "\"/><D002 Name=\"Lobby\" PWD=\"\"/></Device><User UserCount=\"2\"><User000 UID=\"admin\" PWD=\"\"/>"
            << "<User001 UID=\"op\" PWD=\"" << pw << "\"/></User></root>";
        ASSERT_EQ(WorkerTest::Run(Built("Kiv_HttpCgiHelper") + " zip " + archive + " " + cfg + "; echo $?"), "0\n");
    }
    const std::string cfg = QxInstance::ConfigDir();
    const QString config = QString::fromStdString(cfg);
    CDatabaseServer_System log(CPreDef_QX::vs_sPipeNameSystem.toString(), config);
    ASSERT_EQ(log.m_F_n_Start(), 1);
    ASSERT_NO_FATAL_FAILURE(Start());

    const std::string answer =
        Curl("-u admin: --data-binary @" + archive + " '" +
             Url("/cgi-bin/Backup.cgi?action=ImportSetting&Size=" + std::to_string(std::filesystem::file_size(archive))) + "'");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_EQ(Body(answer), "These passwords were saved by another installation and cannot be read here; enter them "
                            "again:\r\ncamera \"Gate\" (D000)\r\ncamera \"Yard &lt;b&gt;\" (D001)\r\nuser \"op\"")
        << answer;
    EXPECT_NE(ReadFile(cfg + "/system.xml").find("Lobby"), std::string::npos) << "the archive's files are in place";

    std::vector<std::string> rows;
    EXPECT_TRUE(QxTest::Await([&] {
        rows.clear();
        CDatabaseRead_System reader({config});
        reader.m_S_Search(0, UINT64_MAX, 35, -1, 100, true);
        for (auto pos = reader.m_F_p_GetFitLogHeadPos(); pos;)
            rows.push_back(reader.m_F_p_GetFitLogNext(pos)->m_F_s_Text().toStdString());
        std::sort(rows.begin(), rows.end());
        return rows.size() >= 3;
    }, 30000));
    EXPECT_EQ(rows, (std::vector<std::string>{"Import Setting: the password of camera \"Gate\" (D000) must be entered again",
                                              "Import Setting: the password of camera \"Yard <b>\" (D001) must be entered again",
                                              "Import Setting: the password of user \"op\" must be entered again"}));
}

TEST_F(BackupCgi, ConverToAviAnswersFirstAndReportsProgress)
{
    // The export must go to a disk that holds no record folder: the records move to /dev/shm.
    QxTest::TempDir out;
    if (!std::filesystem::is_directory("/dev/shm"))
        GTEST_SKIP() << "no /dev/shm";
    const std::string shmDisk = "/dev/shm/qx-cgi2-" + std::to_string(getpid());
    std::filesystem::remove_all(shmDisk);
    {
        QxTest::TempDir clip;
        ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 100 -c:v libx264 -g 25 -bf 0 "
                                   "-pix_fmt yuv420p -f h264 " + clip.Path("c.h264")));
        RecTestWriter w(QString::fromStdString(shmDisk), 2, 0, "H264");
        w.vm_nWidth = 320;
        w.vm_nHeight = 240;
        const auto units = QxTest::ReadAccessUnits(clip.Path("c.h264"));
        for (size_t i = 0; i < units.size(); ++i)
            w.WriteFrame(kT0 + i * 40, units[i].key, units[i].data.data(), uint32_t(units[i].data.size()));
        w.CloseFile();
    }
    System("<RecordPath Count=\"1\" Path0=\"" + shmDisk + "\"/>" + kDevices);
    const auto roots = CCgiBackupExport::s_F_v_ExportRoots({QString::fromStdString(shmDisk)});
    if (!CCgiBackupExport::s_F_b_InExportRoot(out.Path(), roots))
    {
        std::filesystem::remove_all(shmDisk);
        GTEST_SKIP() << "the temporary folder is on no export disk here";
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string disks = Body(Cmd("Backup.cgi?action=ChkDisk"));
    EXPECT_EQ(disks.rfind("<XML ID = \"BackupDisk\"><root><SavePath Path000=", 0), 0u) << disks;
    // Outside the export disks: refused.
    EXPECT_EQ(Body(Cmd("Backup.cgi?action=ConverToAvi&Dev=2&StartTm=1&EndTm=2&Path=" + shmDisk)), "Fail");
    EXPECT_EQ(Body(Cmd("Backup.cgi?action=ConverToAvi&Dev=2&StartTm=1&EndTm=2&Path=" + out.Path("../x"))), "Fail");
    // A range that ends before it starts, or where it starts, converts nothing: refused.
    for (const char *range : {"&StartTm=1702083600&EndTm=1702083500", "&StartTm=1702083600&EndTm=1702083600"})
        EXPECT_EQ(Body(Cmd("Backup.cgi?action=ConverToAvi&Dev=2" + std::string(range) + "&Path=" + out.Path())), "Fail")
            << range;
    EXPECT_TRUE(std::filesystem::is_empty(out.Path()));

    Cmd("Backup.cgi?action=StopConverAVI&Dev=2");
    EXPECT_EQ(m_shm->m_F_p_GetData()->aviConvert[2].byStop, 1);
    const int fd = Connect(m_http);
    const std::string q = "Backup.cgi?action=ConverToAvi&Dev=2&StartTm=" + std::to_string(kT0 / 1000) +
                          "&EndTm=" + std::to_string(kT0 / 1000 + 4) + "&Path=" + out.Path();
    ASSERT_TRUE(SendAll(fd, "GET /cgi-bin/" + q + " HTTP/1.1\r\nAuthorization: Basic YWRtaW46\r\n\r\n"));
    const std::string ok = Receive(fd, 15000, "\r\n\r\nOK");
    EXPECT_EQ(Body(ok), "OK");
    const std::string first = Body(Cmd("Backup.cgi?action=ChkConverStatus&Dev=2"));
    EXPECT_TRUE(!first.empty() && std::stoi(first) >= 0 && std::stoi(first) <= 100) << first;
    EXPECT_TRUE(QxTest::Await([&] { return Body(Cmd("Backup.cgi?action=ChkConverStatus&Dev=2")) == "100"; }, 60000));
    close(fd);
    EXPECT_EQ(m_shm->m_F_p_GetData()->aviConvert[2].byStop, 0);
    std::string avi;
    for (const auto &e : std::filesystem::recursive_directory_iterator(out.Path()))
        if (e.path().extension() == ".avi")
            avi = e.path().string();
    ASSERT_FALSE(avi.empty());
    // Path / local date / CHnnn
    EXPECT_EQ(std::filesystem::path(avi).parent_path().filename(), "CH002");
    EXPECT_EQ(std::filesystem::path(avi).parent_path().parent_path().filename().string().size(), 8u);
    EXPECT_EQ(WorkerTest::Run("ffprobe -v error -show_entries stream=codec_name -of default=nw=1 '" + avi + "'"),
              "codec_name=h264\n");
    std::filesystem::remove_all(shmDisk);
}

// A destination that fills up part way (a file-size limit on the helper stands in for a full
// disk): the export leaves neither AVI nor subtitle file, and ChkConverStatus then gives no
// progress at all; with room the same export ends at 100 with a whole file.
TEST_F(BackupCgi, ConverToAviOnAFullDiskReportsNoProgress)
{
    QxTest::TempDir out;
    QX_REQUIRE_TOOLS("prlimit");
    if (!std::filesystem::is_directory("/dev/shm"))
        GTEST_SKIP() << "no /dev/shm";
    const std::string shmDisk = "/dev/shm/qx-cgi3-" + std::to_string(getpid());
    std::filesystem::remove_all(shmDisk);
    {
        QxTest::TempDir clip;
        ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 250 -c:v libx264 -g 25 -bf 0 "
                                   "-pix_fmt yuv420p -f h264 " + clip.Path("c.h264")));
        RecTestWriter w(QString::fromStdString(shmDisk), 2, 0, "H264");
        w.vm_nWidth = 320;
        w.vm_nHeight = 240;
        const auto units = QxTest::ReadAccessUnits(clip.Path("c.h264"));
        for (size_t i = 0; i < units.size(); ++i)
            w.WriteFrame(kT0 + i * 40, units[i].key, units[i].data.data(), uint32_t(units[i].data.size()));
        w.CloseFile();
    }
    System("<RecordPath Count=\"1\" Path0=\"" + shmDisk + "\"/>" + kDevices);
    const auto roots = CCgiBackupExport::s_F_v_ExportRoots({QString::fromStdString(shmDisk)});
    if (!CCgiBackupExport::s_F_b_InExportRoot(out.Path(), roots))
    {
        std::filesystem::remove_all(shmDisk);
        GTEST_SKIP() << "the temporary folder is on no export disk here";
    }
    // The helper behind a file-size limit; SIGXFSZ ignored, so writes fail as on a full disk.
    const std::string helper = m_prog.Path() + "/Kiv_HttpCgiHelper";
    std::filesystem::rename(helper, helper + ".real");
    std::ofstream(helper) << "#!/bin/sh\ntrap '' XFSZ\nexec prlimit --fsize=30000 -- \"$0.real\" \"$@\"\n";
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    ASSERT_NO_FATAL_FAILURE(Start());

    stDef_AviConvert &slot = m_shm->m_F_p_GetData()->aviConvert[2];
    const std::string q = "Backup.cgi?action=ConverToAvi&Dev=2&StartTm=" + std::to_string(kT0 / 1000) +
                          "&EndTm=" + std::to_string(kT0 / 1000 + 10) + "&Path=" + out.Path();
    const auto files = [&](const char *ext) {
        int n = 0;
        for (const auto &e : std::filesystem::recursive_directory_iterator(out.Path()))
            n += e.path().extension() == ext;
        return n;
    };
    {
        const int fd = Connect(m_http);
        ASSERT_TRUE(SendAll(fd, "GET /cgi-bin/" + q + " HTTP/1.1\r\nAuthorization: Basic YWRtaW46\r\n\r\n"));
        EXPECT_EQ(Body(Receive(fd, 15000, "\r\n\r\nOK")), "OK");
        ASSERT_TRUE(QxTest::Await([&] { return *reinterpret_cast<volatile BYTE *>(&slot.byDone) == 1; }, 60000));
        close(fd);
    }
    EXPECT_EQ(Body(Cmd("Backup.cgi?action=ChkConverStatus&Dev=2")), "");
    EXPECT_LT(slot.nProgress.Load(), 0);
    EXPECT_EQ(files(".avi"), 0);
    EXPECT_EQ(files(".srt"), 0);

    std::filesystem::remove(helper);
    std::filesystem::rename(helper + ".real", helper);
    {
        const int fd = Connect(m_http);
        ASSERT_TRUE(SendAll(fd, "GET /cgi-bin/" + q + " HTTP/1.1\r\nAuthorization: Basic YWRtaW46\r\n\r\n"));
        EXPECT_EQ(Body(Receive(fd, 15000, "\r\n\r\nOK")), "OK");
        EXPECT_TRUE(QxTest::Await([&] { return Body(Cmd("Backup.cgi?action=ChkConverStatus&Dev=2")) == "100"; },
                                  60000));
        close(fd);
    }
    std::string avi;
    for (const auto &e : std::filesystem::recursive_directory_iterator(out.Path()))
        if (e.path().extension() == ".avi")
            avi = e.path().string();
    ASSERT_FALSE(avi.empty());
    EXPECT_EQ(WorkerTest::Run("ffprobe -v error -count_frames -select_streams v -show_entries "
                              "stream=nb_read_frames -of default=nw=1 '" + avi + "'"),
              "nb_read_frames=250\n");
    std::filesystem::remove_all(shmDisk);
}

// The AVI actions name a camera: one the user holds no grant for, or one that is not
// configured, is refused with "Fail" and nothing is written or flagged; the granted camera
// exports.
TEST_F(BackupCgi, AviActionsNeedAConfiguredGrantedCamera)
{
    QxTest::TempDir out;
    if (!std::filesystem::is_directory("/dev/shm"))
        GTEST_SKIP() << "no /dev/shm";
    const std::string shmDisk = "/dev/shm/qx-cgi4-" + std::to_string(getpid());
    std::filesystem::remove_all(shmDisk);
    {
        QxTest::TempDir clip;
        ASSERT_TRUE(QxTest::Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 50 -c:v libx264 -g 25 -bf 0 "
                                   "-pix_fmt yuv420p -f h264 " + clip.Path("c.h264")));
        RecTestWriter w(QString::fromStdString(shmDisk), 0, 0, "H264");
        w.vm_nWidth = 320;
        w.vm_nHeight = 240;
        const auto units = QxTest::ReadAccessUnits(clip.Path("c.h264"));
        for (size_t i = 0; i < units.size(); ++i)
            w.WriteFrame(kT0 + i * 40, units[i].key, units[i].data.data(), uint32_t(units[i].data.size()));
        w.CloseFile();
    }
    // Two cameras; both users may export, "op" sees camera 0, "other" only camera 1.
    const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString();
    WriteSystem(std::to_string(m_rtsp), std::to_string(m_http),
                "<User001 UID=\"op\" PWD=\"" + pw + "\" Privilege=\"1110001000000\" Preview=\"1000\"/>"
                "<User002 UID=\"other\" PWD=\"" + pw + "\" Privilege=\"1110001000000\" Preview=\"0100\"/>",
                2, "<RecordPath Count=\"1\" Path0=\"" + shmDisk + "\"/><Device><D000/><D001/></Device>");
    const auto roots = CCgiBackupExport::s_F_v_ExportRoots({QString::fromStdString(shmDisk)});
    if (!CCgiBackupExport::s_F_b_InExportRoot(out.Path(), roots))
    {
        std::filesystem::remove_all(shmDisk);
        GTEST_SKIP() << "the temporary folder is on no export disk here";
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string range =
        "&StartTm=" + std::to_string(kT0 / 1000) + "&EndTm=" + std::to_string(kT0 / 1000 + 2) + "&Path=" + out.Path();
    const auto written = [&] {
        return std::distance(std::filesystem::recursive_directory_iterator(out.Path()),
                             std::filesystem::recursive_directory_iterator());
    };
    auto &convert = m_shm->m_F_p_GetData()->aviConvert;
    const std::pair<std::string, std::string> refused[] = {
        {"0", "-u other:secret "}, {"9", "-u admin: "}, {"2", "-u admin: "}, {"1", "-u op:secret "}};
    for (const auto &[dev, cred] : refused)
    {
        EXPECT_EQ(Body(Cmd("Backup.cgi?action=ConverToAvi&Dev=" + dev + range, cred)), "Fail") << dev << cred;
        EXPECT_EQ(Body(Cmd("Backup.cgi?action=StopConverAVI&Dev=" + dev, cred)), "Fail") << dev << cred;
        EXPECT_EQ(Body(Cmd("Backup.cgi?action=ChkConverStatus&Dev=" + dev, cred)), "Fail") << dev << cred;
        EXPECT_EQ(convert[std::stoi(dev)].byStop, 0) << dev << cred;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // an export would have begun by now
    EXPECT_EQ(written(), 0);

    // The granted user's export of camera 0 works.
    const int fd = Connect(m_http);
    ASSERT_TRUE(SendAll(fd, "GET /cgi-bin/Backup.cgi?action=ConverToAvi&Dev=0" + range +
                                " HTTP/1.1\r\nAuthorization: Basic b3A6c2VjcmV0\r\n\r\n"));
    EXPECT_EQ(Body(Receive(fd, 15000, "\r\n\r\nOK")), "OK");
    EXPECT_TRUE(QxTest::Await(
        [&] { return Body(Cmd("Backup.cgi?action=ChkConverStatus&Dev=0", "-u op:secret ")) == "100"; }, 60000));
    close(fd);
    bool avi = false;
    for (const auto &e : std::filesystem::recursive_directory_iterator(out.Path()))
        avi = avi || (e.path().extension() == ".avi" && e.path().parent_path().filename() == "CH000");
    EXPECT_TRUE(avi);
    std::filesystem::remove_all(shmDisk);
}
