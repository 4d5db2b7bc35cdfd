/*
 * Tests the copying of recordings from a recorder into a local backup folder. The fixture writes
 * three recordings, serves them on a local port and runs one copier per channel against them; the
 * copies are then compared byte for byte with the sources and read back with the playback loader.
 * The request logs show which GOPs were fetched, so a repeated run can be checked for asking only
 * for what it lacks. Two further tests do without the fixture: one maps remote index paths to
 * local ones, the other points the copier at a script that sends bad answers.
 */
#include "browser/remoteplayback/CRecordBackupKOPT.h"
#include "browser/remoteplayback/CLoadDataByFile.h"
#include "browser/remoteplayback/CRecFunc.h"

#include "browser/remoteplayback/tests/ExportFrontDoor.h"
#include "browser/remoteplayback/tests/LocalRecordings.h"
#include "base/CBackupFiles.h"
#include "global/env/CEnvObj.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdlib>
#include <cstring>

namespace RecordBackupKOPTTests
{
using namespace LocalServeTests;

// One entry of a version 1 GOP index, laid out as in the file: 8 + 4 + 4 = 16 bytes with no
// padding, so ReadDatV1 can copy it in one piece. A field of another size breaks that match.
struct LocalEntry
{
    uint64_t nTime;
    // Counted from the start of the local image file; 0 marks a GOP that has not been copied.
    uint32_t nOffset;
    uint32_t nSize;
};

// Skips the 16-byte file block, then reads whole entries until fewer than 16 bytes are left. A
// file of 48 bytes gives two entries, from offsets 16 and 32; one with the block alone, or less,
// gives none.
std::vector<LocalEntry> ReadDatV1(const QString &dat)
{
    const QByteArray raw = ReadAll(dat);
    std::vector<LocalEntry> out;
    for (qsizetype i = 16; i + 16 <= raw.size(); i += 16)
    {
        LocalEntry e{};
        std::memcpy(&e, raw.constData() + i, 16);
        out.push_back(e);
    }
    return out;
}

// The size test has to come first, because the block is then read in place through a cast pointer.
bool Block(const QByteArray &raw, const char *kind, int16_t version)
{
    if (raw.size() < 16)
        return false;
    const auto *info = reinterpret_cast<const nsRecord::stDef_FileInfo *>(raw.constData());
    return nsRemotePlayback::CRecFunc::s_F_b_ChkFileInfo(info, kind) && info->nVersion == version;
}

// The image files of a folder tree, by path.
QStringList Images(const QString &root)
{
    QStringList out;
    QDirIterator it(root, {"*.img"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    // The directory iterator promises no order, so sorting keeps the list the same from run to
    // run.
    out.sort();
    return out;
}

class BackupKOPT : public ::testing::Test
{
protected:
    void SetUp() override
    {
        disk = QString::fromStdString(dir.Path("disk"));
        // Channel 0 gets video (kind 0) and audio (kind 2) of 30 GOPs each, channel 1 gets video
        // of 20. The tests pick sources by position: 0 and 1 are the video and audio of channel 0,
        // 2 is the video of channel 1.
        sources << WriteRecording(disk, 0, 0, kT0, 30) << WriteRecording(disk, 0, 2, kT0, 30)
                << WriteRecording(disk, 1, 0, kT0, 20);
        // A recording split over two images would shift those positions, so the tests rely on one
        // image each.
        ASSERT_EQ(sources.size(), 3);
        std::string why;
        ASSERT_TRUE(door.Open(disk.toStdString(), why)) << why;
        target = QString::fromStdString(dir.Path("target"));
        root = target + "/bk/" + CBackupFiles::s_F_s_RecordPathFolder(disk) + "_record";
    }

    // Describes the copy of a single channel. The range runs from 1 second before the first GOP to
    // 60 seconds after it, while the longest recording starts its last GOP at 29 seconds, so every
    // GOP falls inside.
    CRecordBackupKOPT::stDef_RecordBackupInfo Job(int ch)
    {
        CRecordBackupKOPT::stDef_RecordBackupInfo j;
        j.sTarget = target;
        j.sName = "bk";
        j.nStartTime = kT0 - 1000;
        j.nEndTime = kT0 + 60000;
        // One character per channel, 64 in all: '0' leaves a channel out and the single '1' picks
        // ch.
        std::memset(j.szChannel, '0', 64);
        j.szChannel[ch] = '1';
        j.sHost = "127.0.0.1";
        j.sUser = "viewer";
        j.sPass = "s3cret";
        j.nPort = door.http;
        // Both pointers lead into the fixture, so after several copiers the values left are those
        // of the last one.
        j.pProgress = &progress;
        j.pStatus = &status;
        return j;
    }

    // One copier per channel, as the player's backup worker runs them; the request logs.
    QStringList Run(std::initializer_list<int> channels)
    {
        QStringList log;
        for (int ch : channels)
        {
            // A new copier per channel carries nothing over from the one before, so whatever a
            // second Run skips must have been found in the files on disk.
            CRecordBackupKOPT k(&env);
            EXPECT_TRUE(k.m_F_b_SetInfo(Job(ch))) << ch;
            EXPECT_EQ(k.m_F_n_DatVersion(), 1);
            EXPECT_EQ(k.m_F_n_ImgVersion(), 0);
            EXPECT_FALSE(k.m_F_l_RemoteIndexPaths().isEmpty());
            EXPECT_TRUE(k.m_F_b_Backup(&stop)) << ch;
            log << k.m_F_l_RequestLog();
        }
        return log;
    }

    // Swaps the disk prefix for the backup root and keeps the rest, so the source has to lie below
    // disk.
    QString Local(const QString &source) const { return root + source.mid(disk.size()); }

    // Every copied GOP equals the source's bytes; GOPs of the range are all copied.
    void ExpectCopy(const QString &src)
    {
        SCOPED_TRACE(src.toStdString());
        const QString img = Local(src), dat = DatOf(img);
        const QByteArray local = ReadAll(img), source = ReadAll(src);
        // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
        ASSERT_TRUE(Block(ReadAll(dat), nsRecord::vs_szKindDat, 1));
        ASSERT_TRUE(Block(local, nsRecord::vs_szKindImg, 0));
        // The copy has a 16-byte block in front, so the 96 header bytes that open the source are
        // found at offset 16 here.
        EXPECT_EQ(local.mid(16, 96), source.left(96)) << "the record header as the recorder keeps it";
        const auto want = GopSlices(src);
        const auto times = ReadDatV0(DatOf(src));
        const auto got = ReadDatV1(dat);
        // Both indexes hold a start entry and then one entry per GOP: 30 GOPs give 31 entries.
        ASSERT_EQ(got.size(), times.size());
        EXPECT_EQ(got[0].nTime, times[0].nTime);
        EXPECT_NE(got[0].nOffset, 0u) << "the start entry points at its GOP";
        for (size_t k = 1; k < got.size(); ++k)
        {
            EXPECT_EQ(got[k].nTime, times[k].nTime) << k;
            ASSERT_NE(got[k].nOffset, 0u) << k;
            // The start entry has no slice of its own, so entry k goes with slice k - 1. Reading
            // through the stored offset lets the GOPs lie anywhere in the local image.
            EXPECT_EQ(local.mid(got[k].nOffset, got[k].nSize), want[k - 1]) << k;
        }
    }

    // Declared first and therefore destroyed last, after the server that works on the files in it.
    QxTest::TempDir dir;
    ExportTests::FrontDoor door;
    CEnvObj env;
    QString disk, target, root;
    QStringList sources;
    std::atomic<int> progress{0};
    std::atomic<bool> stop{false};
    QString status;
};

TEST_F(BackupKOPT, TwoChannelsCopyAsVersionOneFilesThatTheLoaderReads)
{
    const QStringList log = Run({0, 1});
    ASSERT_EQ(Images(root).size(), 3) << Images(root).join(' ').toStdString();
    for (const QString &src : sources)
        ExpectCopy(src);
    // The progress value ends at 100, while the status text stays as the last request left it: 19
    // of 20 GOPs done is 95%.
    EXPECT_EQ(progress.load(), 100);
    // The last request of channel 1: the 20th of its 20 GOPs.
    EXPECT_TRUE(QRegularExpression("^VCH001[0-9]+\\.img-95%$").match(status).hasMatch()) << status.toStdString();
    // Video GOPs one a request, audio in hundreds.
    const QString audio = QFileInfo(sources[1]).fileName();
    // The 30 audio GOPs fit into one request, whereas the 30 video GOPs take one each.
    EXPECT_EQ(log.filter(QRegularExpression("^img .*" + QRegularExpression::escape(audio))).size(), 1);
    EXPECT_EQ(log.filter(QRegularExpression("^img .*VCH000")).size(), 30);
    // The marker went; backup.ini carries the zone as 344 hex digits.
    EXPECT_TRUE(QDir(target).entryList({"*.tmp"}, QDir::Files).isEmpty());
    const QString ini = QString::fromUtf8(ReadAll(target + "/bk/backup.ini"));
    EXPECT_TRUE(ini.contains("[TimeZone]\r\nInfo=" + CBackupFiles::s_F_s_TimeZoneHex(*env.m_F_p_GetTimeZoneInfo())));
    // At two hex digits a byte, 344 digits stand for 172 bytes.
    EXPECT_EQ(CBackupFiles::s_F_s_TimeZoneHex(*env.m_F_p_GetTimeZoneInfo()).size(), 344);

    nsRemotePlayback::CLoadDataByFile::st_PB_PathInfo path;
    path.lstFolders = {root};
    path.sBackup = "backup";
    nsRemotePlayback::CLoadDataByFile loader;
    loader.m_S_SetPathInfo(&path);
    nsRemotePlayback::CLoadDataByFile::st_PB_SearchInfo q{};
    q.nStartTime = kT0 - 1000;
    q.nEndTime = kT0 + 60000;
    std::strcpy(q.szRecMode, "11111");
    q.nChannel = 0;
    std::vector<RPBDef::struct_PERIOD_ENTRY> periods;
    loader.m_S_LoadOnlyVideoProfile(&q, periods);
    ASSERT_EQ(periods.size(), 1u);
    EXPECT_EQ(uint64_t(periods[0].nFirstTime), kT0);
    // With 30 GOPs one second apart, the period ends at the start of the last GOP, 29 seconds in,
    // and not at its last frame.
    EXPECT_EQ(uint64_t(periods[0].nLastTime), kT0 + 29000);
    loader.m_S_LoadIndex(&q);
    const nsRemotePlayback::CPrepareData *v = loader.m_F_p_Builder(1);
    // The loader counts GOPs from 0 and leaves the start entry out, so 31 entries in the file
    // become 30 here.
    ASSERT_EQ(v->m_F_n_IndexCount(), 30u);
    const auto slices = GopSlices(sources[0]);
    for (uint32_t g = 0; g < 30; ++g)
    {
        nsRemotePlayback::CPrepareData::stDef_IdxEntry e{};
        ASSERT_TRUE(v->m_F_b_IndexEntry(g, e));
        // The buffer is the caller's, so the index entry has to be read first to learn its size.
        QByteArray got(int(e.nSize), '\0');
        EXPECT_EQ(loader.m_F_n_LoadVideoGOP(g, reinterpret_cast<BYTE *>(got.data()), int(e.nSize)), 0);
        EXPECT_EQ(got, slices[g]) << g;
    }
}

TEST_F(BackupKOPT, ASecondRunFetchesOnlyWhatIsMissingAndADeletedGopIndexIsRebuilt)
{
    Run({0, 1});
    const QString video = Local(sources[0]), other = Local(sources[2]);
    const QByteArray first = ReadAll(video);

    // Everything there: only the entries past the end are asked for.
    const QStringList again = Run({0, 1});
    EXPECT_TRUE(again.filter(QRegularExpression("^img ")).isEmpty()) << again.join('\n').toStdString();
    // Entries 0 to 30 are already there, so the index is asked for from 31 on.
    EXPECT_EQ(again.filter(QRegularExpression("^dat .*VCH000.* 31$")).size(), 1) << again.join('\n').toStdString();
    EXPECT_EQ(ReadAll(video), first);

    // An interrupted run left the first ten GOPs' entries: the rest is fetched, nothing else.
    QFile(DatOf(video)).resize(16 + 16 * 11);
    // The cut index has 16 + 16 * 11 = 192 bytes: the start entry and ten GOPs. The image was not
    // shortened, yet the index decides what counts as copied, so GOPs 11 to 30 are requested
    // again.
    const QStringList resumed = Run({0});
    EXPECT_EQ(resumed.filter(QRegularExpression("^dat .*VCH000.* 11$")).size(), 1) << resumed.join('\n').toStdString();
    QStringList imgs = resumed.filter(QRegularExpression("^img .*VCH000"));
    ASSERT_EQ(imgs.size(), 20);
    EXPECT_TRUE(imgs.front().endsWith(" 11"));
    EXPECT_TRUE(imgs.back().endsWith(" 30"));
    ExpectCopy(sources[0]);

    // Without its GOP index the copy of that record starts again.
    ASSERT_TRUE(QFile::remove(DatOf(other)));
    const QStringList rebuilt = Run({1});
    // The image still exists, but nothing tells where its GOPs lie, so all 20 are requested.
    EXPECT_EQ(rebuilt.filter(QRegularExpression("^img .*VCH001")).size(), 20);
    ExpectCopy(sources[2]);
}

TEST(BackupKOPTPaths, RemoteIndexPathsMapUnderTheBackupFolderOrAreRefused)
{
    // The last three parts (date, channel, file name) are kept and what precedes them becomes one
    // folder name: /srv/rec gives srv_rec_record, a drive path gives its letter alone, D_record.
    // The refused rows have ".." among their parts, no folders at all, or an empty part between
    // two slashes.
    struct Case
    {
        const char *remote, *local;
    } cases[] = {
        {"D:\\Rec\\20260301UTC\\CH001\\v_fileindex", "/B/D_record/20260301UTC/CH001/v_fileindex"},
        {"/srv/rec/20260301UTC/CH001/a_fileindex", "/B/srv_rec_record/20260301UTC/CH001/a_fileindex"},
        {"/srv/rec/../../etc/x", ""},
        {"/srv/rec/20260301UTC/../v_fileindex", ""},
        {"D:\\Rec\\..\\CH001\\v_fileindex", ""},
        {"v_fileindex", ""},
        {"/a//v_fileindex", ""},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.remote);
        EXPECT_EQ(CRecordBackupKOPT::s_F_s_LocalIndexPath("/B", QString::fromUtf8(c.remote)), QString::fromUtf8(c.local));
    }
}
}

namespace RecordBackupKOPTTests
{
// A recorder that sends bad backup answers: the copier says why, writes nothing outside the
// backup folder and does not crash.
TEST(BackupKOPTHostile, BadPathsNamesSizesAndVersionsGiveTheirDiagnosticsAndStayInside)
{
    // One run against the script: mode tells it how to misbehave, setInfo and backup are the
    // results expected of the two calls, and each string in says has to turn up in stderr.
    struct Case
    {
        const char *mode;
        bool setInfo, backup;
        std::vector<const char *> says;
    } cases[] = {
        {"datver2", false, false, {"vm_nFileVerDat(2) > g_nFileVerRecDat(1)"}},
        {"paths", true, false,
         {"index path refused: /rec/20250310UTC/../../../../escape/v_fileindex", "index path refused: ../../x/y/v_fileindex",
          "record name refused: /etc/evil.img", "record name refused: ../../evil.img", "GOP index reply of 20 bytes"}},
        {"items", true, true, {"GOP 7 was not asked for", "runs past the reply"}},
        {"dropfile", true, false, {"/rec/20250310UTC/CH000/v_fileindex not copied"}},
    };
    const char *env0 = std::getenv("QX_DEBUG");
    // Copied at once, because the pointer from getenv may not survive setenv. hadDebug tells an
    // unset variable from an empty one, so that either state can be put back at the end.
    const std::string wasDebug = env0 ? env0 : "";
    const bool hadDebug = env0 != nullptr;
    setenv("QX_DEBUG", "1", 1);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.mode);
        QxTest::OutsideProgram py;
        QxTest::OutsideProgram::Options opt;
        opt.awaitReady = true;
        const int port = py.Start("python3", {QX_RPB_LOCAL_TEST_DIR "/rpb_backup_hostile.py", QX_RPB_CLIENT_DIR,
                                              std::to_string(kT0), c.mode},
                                  opt);
        ASSERT_GT(port, 0) << py.Failure();
        QxTest::TempDir d;
        // The target is a folder inside the temporary one, so a file written just above the target
        // still shows up when the whole tree is walked.
        const QString all = QString::fromStdString(d.Path("")), target = all + "in";
        CEnvObj env;
        std::atomic<bool> stop{false};
        testing::internal::CaptureStderr();
        bool setInfo = false, backup = false;
        {
            CRecordBackupKOPT k(&env);
            CRecordBackupKOPT::stDef_RecordBackupInfo j;
            j.sTarget = target;
            j.sName = "bk";
            j.nStartTime = kT0 - 1000;
            j.nEndTime = kT0 + 60000;
            std::memset(j.szChannel, '0', 64);
            j.szChannel[0] = '1';
            j.sHost = "127.0.0.1";
            j.nPort = port;
            setInfo = k.m_F_b_SetInfo(j);
            if (setInfo)
                backup = k.m_F_b_Backup(&stop);
        }
        // The copier has been destroyed by now, so what it reported or removed on its way out is
        // counted too.
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(setInfo, c.setInfo);
        EXPECT_EQ(backup, c.backup);
        for (const char *s : c.says)
            EXPECT_NE(said.find(s), std::string::npos) << s << "\n" << said;
        QDirIterator it(all, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
        {
            const QString p = QDir::cleanPath(it.next());
            // The slash after bk keeps a sibling such as bk2 from passing. A marker file left
            // beside bk would fail here as well.
            EXPECT_TRUE(p == target || p == target + "/bk" || p.startsWith(target + "/bk/")) << p.toStdString();
        }
        if (std::string(c.mode) == "dropfile")
        {
            EXPECT_FALSE(QDir(target + "/bk/rec_record").exists()) << "the index file in progress and its folders went";
        }
        if (std::string(c.mode) == "items")
        {
            // The GOP that never arrived whole stays marked as not copied.
            const auto e = ReadDatV1(target + "/bk/rec_record/20250310UTC/CH000/VCH000good.dat");
            // One GOP makes two entries. The start entry points at that GOP, so its offset stays 0
            // along with the GOP's own.
            ASSERT_EQ(e.size(), 2u);
            EXPECT_EQ(e[1].nOffset, 0u);
            EXPECT_EQ(e[0].nOffset, 0u);
        }
        py.Stop(0);
    }
    if (hadDebug)
        setenv("QX_DEBUG", wasDebug.c_str(), 1);
    else
        unsetenv("QX_DEBUG");
}
}
