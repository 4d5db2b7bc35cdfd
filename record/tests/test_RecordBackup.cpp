// Backup copies of recordings: repeatable runs into one destination, recordings still being
// written, rebuilt destination files, the stop flag and the player copy beside the backup.

#include "record/CPrepareData.h"
#include "record/CReadData.h"
#include "record/CRecordFile.h"
#include "record/backup/CRecordBackup.h"

#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"
#include "testkit/RecTestDamage.h"
#include "testkit/RecTestWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

namespace
{
    constexpr uint64_t kDay = 86400000ULL;
    constexpr uint64_t kT0 = 19700ULL * kDay + 3600000ULL; // 2023-12-09 01:00 UTC

    // GOPs of 5 frames 200 ms apart (one a second) from t0; payloads name their frame.
    void WriteVideo(RecTestWriter &w, uint64_t t0, int gops, int firstFrame = 0)
    {
        for (int i = firstFrame; i < firstFrame + gops * 5; ++i)
        {
            BYTE payload[300];
            for (size_t k = 0; k < sizeof payload; ++k)
                payload[k] = BYTE(i * 7 + int(k));
            ASSERT_EQ(w.WriteFrame(t0 + uint64_t(i) * 200, i % 5 == 0, payload, sizeof payload), 1);
        }
    }

    QByteArray ReadFile(const QString &p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Every file below a folder with its bytes.
    std::map<QString, QByteArray> Tree(const QString &root)
    {
        std::map<QString, QByteArray> t;
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
        {
            const QString p = it.next();
            t[QDir(root).relativeFilePath(p)] = ReadFile(p);
        }
        return t;
    }

    std::vector<nsRecord::stDef_GopEntry_V1> DatEntries(const QString &p)
    {
        const QByteArray b = ReadFile(p);
        std::vector<nsRecord::stDef_GopEntry_V1> e(b.size() >= 16 ? size_t(b.size() - 16) / 16 : 0);
        if (!e.empty())
            std::memcpy(e.data(), b.constData() + 16, e.size() * 16);
        return e;
    }

    // The GOPs of a channel from the GOP tables over one record path: time and bytes.
    std::map<uint64_t, QByteArray> Gops(const QString &path, uint32_t ch, uint64_t s, uint64_t e)
    {
        QStringList paths{path};
        CPrepareData::stDef_Init init{};
        init.nStartTime = s;
        init.nEndTime = e;
        std::memset(init.bRecMode, 1, sizeof init.bRecMode);
        init.nChannel = ch;
        init.pRecordPath = &paths;
        CPrepareData_V prep;
        prep.m_F_n_Init(init);
        CReadData reader;
        reader.m_S_SetIndextable(prep.m_F_p_GetIndexTable());
        std::map<uint64_t, QByteArray> out;
        const CPrepareData::stDef_IdxTable *t = prep.m_F_p_GetIndexTable();
        for (uint32_t i = 0; t && i < t->nCount; ++i)
        {
            if ((*t)[i].nTime < s || (*t)[i].nTime > e)
                continue;
            std::unique_ptr<CGroup> g(reader.m_F_p_GetGroup(prep.m_F_p_GetProfileData(i), i));
            if (g && g->m_F_n_GetFrameCount())
                out[(*t)[i].nTime] = QByteArray(g->m_F_p_GetFrameByPos(0), int((*t)[i].nSize));
        }
        return out;
    }

    // Writes GOPs of device 5 into the disk, keeps the pair open and locked until the test
    // drops "close" into the folder given, then writes two more GOPs and closes.
    QX_CHILD(backup_writer)
    {
        const QString disk = QString::fromStdString(args.at(0)), flag = QString::fromStdString(args.at(1));
        RecTestWriter w(disk, 5, 0, "H264");
        WriteVideo(w, kT0, 4);
        std::ofstream((flag + "/ready").toStdString()).close();
        if (!QxTest::Await([&] { return QFile::exists(flag + "/close"); }, 30000))
            return 3;
        WriteVideo(w, kT0, 2, 20);
        w.CloseFile();
        return 0;
    }

    class RecordBackup : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_disk = QString::fromStdString(m_dir.Path("disk"));
            m_dest = QString::fromStdString(m_dir.Path("out/Backup1"));
            m_paths = {m_disk};
        }

        CRecordBackup::stDef_Info Info(uint64_t s, uint64_t e, std::initializer_list<int> channels)
        {
            CRecordBackup::stDef_Info info;
            info.query.nStartTime = s;
            info.query.nEndTime = e;
            std::memset(info.query.bRecMode, 1, sizeof info.query.bRecMode);
            info.pRecordPath = &m_paths;
            info.sDestination = m_dest;
            for (int c : channels)
                info.bChannel[c] = 1;
            info.pProgress = &m_progress;
            info.pCurrentFile = &m_current;
            return info;
        }

        bool Run(const CRecordBackup::stDef_Info &info, bool *stop = nullptr)
        {
            CRecordBackup b;
            bool never = false;
            return b.m_F_b_SetInfo(info) && b.m_F_b_Backup(stop ? stop : &never);
        }

        QString DestRoot() const { return m_dest + "/" + CRecordBackup::s_F_s_RecordPathFolder(m_disk); }

        QxTest::TempDir m_dir;
        QString m_disk, m_dest;
        QStringList m_paths;
        int m_progress = 0;
        QString m_current;
    };
}

TEST(RecordBackupNames, RecordPathFolder)
{
    EXPECT_EQ(CRecordBackup::s_F_s_RecordPathFolder("/srv/rec"), "srv_rec");
    EXPECT_EQ(CRecordBackup::s_F_s_RecordPathFolder("/srv//rec/"), "srv_rec");
    EXPECT_EQ(CRecordBackup::s_F_s_RecordPathFolder("/"), "");
}

// Two channels twice into one destination: the same tree, nothing copied the second time,
// GOPs outside the range listed with offset 0, and the range's GOPs readable there with
// the source's bytes.
TEST_F(RecordBackup, RepeatedRunsGiveTheSameTreeAndTheRangeOnly)
{
    for (uint32_t ch : {2u, 3u})
    {
        RecTestWriter v(m_disk, ch, 0, "H264");
        WriteVideo(v, kT0, 20);
        v.CloseFile();
    }
    RecTestWriter other(m_disk, 4, 0, "H264");
    WriteVideo(other, kT0, 3);
    other.CloseFile();

    const uint64_t s = kT0 + 5000, e = kT0 + 12000;
    auto info = Info(s, e, {2, 3});
    info.bChannel[4] = 2; // only 1 selects
    ASSERT_TRUE(Run(info));
    EXPECT_EQ(m_progress, 100);
    const auto first = Tree(m_dest);
    ASSERT_TRUE(Run(info));
    EXPECT_EQ(Tree(m_dest), first);
    EXPECT_FALSE(QDir(DestRoot() + "/20231209UTC/CH004").exists());
    EXPECT_TRUE(QFile::exists(m_dest + "/backup.ini"));
    EXPECT_TRUE(QDir(m_dest).entryList({"*.tmp"}, QDir::Files).isEmpty());

    for (uint32_t ch : {2u, 3u})
    {
        const QString folder = DestRoot() + "/20231209UTC/" + CRecordFile::s_F_s_ChannelFolderName(ch);
        const QStringList dats = QDir(folder).entryList({"*.dat"}, QDir::Files);
        ASSERT_EQ(dats.size(), 1);
        const auto entries = DatEntries(folder + "/" + dats[0]);
        ASSERT_EQ(entries.size(), 21u); // entry 0 and twenty GOPs
        int copied = 0;
        for (size_t k = 1; k < entries.size(); ++k)
        {
            const bool inRange = entries[k].nTime >= s && entries[k].nTime <= e;
            EXPECT_EQ(entries[k].nOffset != 0, inRange) << k;
            EXPECT_GT(entries[k].nSize, 0u);
            copied += inRange;
        }
        EXPECT_EQ(copied, 8);
        const auto src = Gops(m_disk, ch, s, e), dst = Gops(DestRoot(), ch, s, e);
        EXPECT_EQ(src.size(), 8u);
        EXPECT_EQ(dst, src);
    }
}

// A pair still held by its writer is copied without its growing GOP; once it is closed the
// next run adds that GOP and the newer ones. A deleted destination GOP index makes the next
// run rebuild both files of that recording.
TEST_F(RecordBackup, GrowingRecordingIsCompletedLaterAndDeletedIndexRebuilt)
{
    QxTest::TempDir flags;
    const pid_t child = QxTest::SpawnChild("backup_writer", {m_disk.toStdString(), flags.Path()});
    ASSERT_GT(child, 0);
    struct Reap
    {
        pid_t pid;
        ~Reap() { QxTest::WaitChild(pid, 100); }
    } reap{child};
    ASSERT_TRUE(QxTest::Await([&] { return QFile::exists(QString::fromStdString(flags.Path("ready"))); }, 10000));

    const auto info = Info(kT0, kT0 + 60000, {5});
    ASSERT_TRUE(Run(info));
    const QString folder = DestRoot() + "/20231209UTC/CH005";
    const QStringList dats = QDir(folder).entryList({"*.dat"}, QDir::Files);
    ASSERT_EQ(dats.size(), 1);
    const QString dat = folder + "/" + dats[0];
    auto entries = DatEntries(dat);
    ASSERT_EQ(entries.size(), 4u); // entry 0 and GOPs 1-3: the fourth still grows
    EXPECT_EQ(Gops(DestRoot(), 5, kT0, kT0 + 60000).size(), 3u);

    std::ofstream(flags.Path("close")).close();
    ASSERT_EQ(QxTest::WaitChild(child, 10000), 0);
    ASSERT_TRUE(Run(info));
    entries = DatEntries(dat);
    ASSERT_EQ(entries.size(), 7u);
    for (size_t k = 1; k < entries.size(); ++k)
        EXPECT_NE(entries[k].nOffset, 0u) << k;
    const auto src = Gops(m_disk, 5, kT0, kT0 + 60000);
    EXPECT_EQ(src.size(), 6u);
    EXPECT_EQ(Gops(DestRoot(), 5, kT0, kT0 + 60000), src);

    const auto before = Tree(m_dest);
    ASSERT_TRUE(QFile::remove(dat));
    ASSERT_TRUE(Run(info));
    const auto after = Tree(m_dest);
    ASSERT_EQ(after.size(), before.size());
    // Rebuilt from the closed recording: the same GOPs and index; only the copied header
    // now carries the recording's final times.
    for (const auto &[name, bytes] : before)
        EXPECT_EQ(after.at(name).mid(name.endsWith(".img") ? 96 : 0), bytes.mid(name.endsWith(".img") ? 96 : 0))
            << name.toStdString();
    EXPECT_EQ(Gops(DestRoot(), 5, kT0, kT0 + 60000), src);
}

// A stop during the copy lets the GOP in hand finish: every GOP the destination lists as
// copied holds the source's bytes, later ones stay uncopied, and the run reports false
// while another index file was still listed.
TEST_F(RecordBackup, StopFinishesTheGopInHandAndCopiesNothingMore)
{
    for (uint32_t ch : {1u, 2u})
    {
        RecTestWriter v(m_disk, ch, 0, "H264");
        WriteVideo(v, kT0, 4000);
        v.CloseFile();
    }
    bool stop = false;
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done && m_progress == 0)
            std::this_thread::yield();
        stop = true;
    });
    CRecordBackup b;
    ASSERT_TRUE(b.m_F_b_SetInfo(Info(kT0, kT0 + 10000000, {1, 2})));
    const bool ok = b.m_F_b_Backup(&stop);
    done = true;
    watcher.join();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(QDir(m_dest).entryList({"*.tmp"}, QDir::Files).isEmpty());
    EXPECT_FALSE(QDir(QString::fromStdString(m_dir.Path("out/Player"))).exists());

    const QString folder = DestRoot() + "/20231209UTC/CH001";
    const QStringList dats = QDir(folder).entryList({"*.dat"}, QDir::Files);
    ASSERT_EQ(dats.size(), 1);
    const auto entries = DatEntries(folder + "/" + dats[0]);
    const QByteArray img = ReadFile(folder + "/" + QString(dats[0]).replace(".dat", ".img"));
    const auto src = Gops(m_disk, 1, kT0, kT0 + 10000000);
    size_t copied = 0;
    for (size_t k = 1; k < entries.size(); ++k)
    {
        if (!entries[k].nOffset)
            continue;
        ++copied;
        ASSERT_LE(uint64_t(entries[k].nOffset) + entries[k].nSize, uint64_t(img.size()));
        EXPECT_EQ(img.mid(int(entries[k].nOffset), int(entries[k].nSize)), src.at(entries[k].nTime));
    }
    EXPECT_GE(copied, 1u);
    EXPECT_LT(copied, 4000u);
    EXPECT_EQ(uint64_t(img.size()), 96 + [&] {
        uint64_t n = 0;
        for (size_t k = 1; k < entries.size(); ++k)
            n += entries[k].nOffset ? entries[k].nSize : 0;
        return n;
    }());
    EXPECT_FALSE(QDir(DestRoot() + "/20231209UTC/CH002").exists());
}

// After a finished run the player, its libraries and the skin and language files sit in
// "Player" beside the destination, with the destination's name in its backup.ini.
TEST_F(RecordBackup, PlayerCopyBesideTheDestination)
{
    QxTest::TempDir install;
    const QString bin = QString::fromStdString(install.Path("bin"));
    for (const QString &f : {bin + "/skin_player/black.bmp", bin + "/language/English.xml",
                             QString::fromStdString(install.Path("lib/libKvl_Test.so.1")), bin + "/other/x.txt"})
    {
        QDir().mkpath(QFileInfo(f).path());
        std::ofstream(f.toStdString()) << f.toStdString();
    }
    setenv("QX_PROGRAM_DIR", bin.toUtf8().constData(), 1);
    QxInstance::Reset();
    RecTestWriter v(m_disk, 0, 0, "H264");
    WriteVideo(v, kT0, 2);
    v.CloseFile();
    const bool ok = Run(Info(kT0, kT0 + 10000, {0}));
    unsetenv("QX_PROGRAM_DIR");
    QxInstance::Reset();
    ASSERT_TRUE(ok);

    const QString player = QString::fromStdString(m_dir.Path("out/Player"));
    EXPECT_EQ(ReadFile(player + "/bin/skin_player/black.bmp"), ReadFile(bin + "/skin_player/black.bmp"));
    EXPECT_EQ(ReadFile(player + "/bin/language/English.xml"), ReadFile(bin + "/language/English.xml"));
    EXPECT_TRUE(QFile::exists(player + "/lib/libKvl_Test.so.1"));
    EXPECT_FALSE(QFile::exists(player + "/bin/other/x.txt"));
    EXPECT_TRUE(QFile::exists(player + "/bin/" + QFileInfo(QString::fromStdString(QxTest::SelfExe())).fileName()));
    EXPECT_EQ(ReadFile(player + "/backup.ini"), QByteArray("[Start]\r\nPath=Backup1\r\n"));
}

// Damaged sources: a GOP index of version 2 fails the run; entries pointing past the image
// and a truncated image copy nothing wrong; nothing is written outside the destination.
TEST_F(RecordBackup, DamagedSourcesFailCleanly)
{
    RecTestWriter v(m_disk, 0, 0, "H264");
    WriteVideo(v, kT0, 6);
    v.CloseFile();
    const QString img = v.ImagePath(), dat = CRecordFile::s_F_s_GopIndexPath(img);
    const QByteArray datBytes = ReadFile(dat);

    {
        // a valid block of version 2
        nsRecord::stDef_FileInfo fi;
        CRecordFile::s_S_MakeFileInfo(fi, nsRecord::vs_szKindDat);
        fi.nVersion = 2;
        int sum = 0;
        for (int i = 0; i < 14; ++i)
            sum += reinterpret_cast<const int8_t *>(&fi)[i];
        fi.nChecksum = uint16_t(sum);
        QFile f(dat);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char *>(&fi), sizeof fi);
        f.write(datBytes);
    }
    const auto info = Info(kT0, kT0 + 10000, {0});
    EXPECT_FALSE(Run(info));

    // offsets past the image and a truncated image
    {
        QFile f(dat);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray b = datBytes;
        const uint32_t far = 0x7FFFFFF0;
        std::memcpy(b.data() + 3 * 12, &far, 4);
        f.write(b);
    }
    QFile(img).resize(QFile(img).size() - 700);
    EXPECT_TRUE(Run(info));
    const auto before = Tree(QString::fromStdString(m_dir.Path()));
    for (const auto &[name, bytes] : before)
        EXPECT_TRUE(name.startsWith("out/Backup1/") || name.startsWith("out/Player/") || name.startsWith("disk/"))
            << name.toStdString();
    const QString folder = DestRoot() + "/20231209UTC/CH000";
    const QStringList dats = QDir(folder).entryList({"*.dat"}, QDir::Files);
    ASSERT_EQ(dats.size(), 1);
    const QByteArray copy = ReadFile(folder + "/" + QString(dats[0]).replace(".dat", ".img"));
    const QByteArray src = ReadFile(img);
    for (const auto &e : DatEntries(folder + "/" + dats[0]))
        if (e.nOffset)
        {
            ASSERT_LE(uint64_t(e.nOffset) + e.nSize, uint64_t(copy.size()));
            EXPECT_NE(src.indexOf(copy.mid(int(e.nOffset), int(e.nSize))), -1);
        }
}

// Three pairs a minute apart; the middle one's GOP index has its back half overwritten with
// random bytes. The backup copies the sound GOPs of the middle pair, none of the noise, and
// the pair after it in full.
TEST_F(RecordBackup, ScrambledGopIndexHidesNoLaterPair)
{
    std::vector<QString> images;
    {
        RecTestWriter v(m_disk, 2, 0, "H264");
        for (int pair = 0; pair < 3; ++pair)
        {
            WriteVideo(v, kT0 + uint64_t(pair) * 60000, 10);
            v.CloseFile();
            images.push_back(v.ImagePath());
        }
    }
    ASSERT_TRUE(RecTestScramble(CRecordFile::s_F_s_GopIndexPath(images[1])));
    const uint64_t s = kT0, e = kT0 + 180000;
    ASSERT_TRUE(Run(Info(s, e, {2})));
    const auto src = Gops(m_disk, 2, s, e), dst = Gops(DestRoot(), 2, s, e);
    EXPECT_EQ(dst, src);
    int first = 0, middle = 0, last = 0;
    for (const auto &[t, bytes] : dst)
    {
        ASSERT_LT(t, kT0 + 130000) << "a GOP out of the noise";
        (t < kT0 + 60000 ? first : t < kT0 + 120000 ? middle : last)++;
    }
    EXPECT_EQ(first, 10);
    EXPECT_GE(middle, 3);
    EXPECT_LE(middle, 6);
    EXPECT_EQ(last, 10) << "the pair after the damaged one";
    // The copy's index holds no entry from the noise.
    for (const QString &img : images)
    {
        const QString dat = CRecordFile::s_F_s_GopIndexPath(img).replace(m_disk, DestRoot());
        for (const auto &entry : DatEntries(dat))
            EXPECT_TRUE(entry.nTime >= kT0 && entry.nTime < kT0 + 180000) << dat.toStdString();
    }
}
