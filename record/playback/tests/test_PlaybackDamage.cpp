/*
 * Records video, damages the files on disk and only then attaches the playback engine, so that the
 * engine meets the damage when it first reads. One parameterised test runs the same course for
 * each row of a damage table: captured seeks to a good and a bad frame, then forward and backward
 * play across the record. A second test scrambles one record's GOP index and checks that the
 * record after it can still be reached by seeking and by playing.
 */
#include "record/playback/tests/PlaybackFixture.h"
#include "record/playback/tests/RecordEdit.h"
#include "testkit/RecTestDamage.h"

#include <QFile>

#include <chrono>
#include <thread>

using namespace PbFix;

namespace
{
    // One row of the table: the edit, and what a seek must show afterwards. The edit returns false
    // when it could not be made, which ends the test instead of letting it run on an intact
    // record.
    struct DamageCase
    {
        const char *name;
        std::function<bool(const QString &img)> damage;
        int goodFrame;          // a frame still shown, -1 for none
        int badFrame;           // a frame of the damaged part: no picture
        const char *diagnostic; // expected in the diagnostics, or null
    };

    // Found by googletest through the namespace of DamageCase, so it has to stay beside the
    // struct; failures then print the case name instead of raw bytes.
    void PrintTo(const DamageCase &c, std::ostream *os) { *os << c.name; }

    // Keeps the leading part of the file: 0.5 keeps the first half, 0 leaves an empty file.
    bool Truncate(const QString &path, double part)
    {
        QFile f(path);
        return f.resize(qint64(double(f.size()) * part));
    }

    // Overwrites the first four bytes of a 12-byte index entry; entry 3 starts at byte 36.
    // ReadWrite keeps the other entries.
    bool SetDatEntry(const QString &img, int entry, uint32_t offset)
    {
        QFile f(CRecordFile::s_F_s_GopIndexPath(img));
        return f.open(QIODevice::ReadWrite) && f.seek(entry * 12) &&
               f.write(reinterpret_cast<const char *>(&offset), 4) == 4;
    }

    // GOPs hold 25 frames, so frame 10 lies in GOP 1, 30 in GOP 2, 60 in GOP 3 and 90 in GOP 4.
    // Rows with -1 expect no picture from the record at all.
    const DamageCase kCases[] = {
        {"truncated img", [](const QString &img) { return Truncate(img, 0.5); }, 10, 90, nullptr},
        {"truncated dat", [](const QString &img) { return Truncate(CRecordFile::s_F_s_GopIndexPath(img), 0.1); }, -1,
         30, nullptr},
        {"record and GOP past the file",
         [](const QString &img) {
             // The claimed record size is raised as well, because the false offset 0x7FFFFFF0 lies
             // below 0xFFFFFFF0: comparing these two values with each other does not reveal the
             // damage.
             return RecEdit::EditRecord(img, "v_fileindex", nsRecord::vs_nProfileSize_V,
                                        [](nsRecord::stDef_ProfileData &d) { d.nSize = 0xFFFFFFF0u; }) &&
                    SetDatEntry(img, 3, 0x7FFFFFF0u);
         },
         10, 60, "outside"},
        {"frame size past the file",
         [](const QString &img) {
             // The header of frame 51 (inside GOP 3) claims a huge payload.
             QFile f(img);
             if (!f.open(QIODevice::ReadWrite))
                 return false;
             const QByteArray all = f.readAll();
             uint64_t tm = FrameTm(kTA, 51);
             // The header is located by the frame's 8-byte time; the size field starts 8 bytes
             // before it. A failed search gives -1, which the test for at > 8 rejects. Frame 60 is
             // reached by reading on from frame 50, so it lies behind this header.
             const qsizetype at = all.indexOf(QByteArray(reinterpret_cast<const char *>(&tm), 8));
             const uint32_t huge = 0x7FFFFFFFu;
             return at > 8 && f.seek(at - 8) && f.write(reinterpret_cast<const char *>(&huge), 4) == 4;
         },
         10, 60, nullptr},
        {"dat version 2",
         [](const QString &img) {
             const QString dat = CRecordFile::s_F_s_GopIndexPath(img);
             // The old index is read completely before Write truncates the same file.
             return RecEdit::Write(dat, RecEdit::InfoBlock(nsRecord::vs_szKindDat, 2) + RecEdit::Read(dat));
         },
         -1, 30, "need dat ver=2"},
        {"name outside the folder",
         [](const QString &img) {
             return RecEdit::EditRecord(img, "v_fileindex", nsRecord::vs_nProfileSize_V, [](nsRecord::stDef_ProfileData &d) {
                 std::memset(d.szName, 0, sizeof d.szName);
                 std::strcpy(d.szName, "..");
             });
         },
         -1, 30, "bad file name"},
        {"empty img", [](const QString &img) { return Truncate(img, 0); }, -1, 30, nullptr},
    };
}

class PlaybackDamage : public PlaybackTest, public ::testing::WithParamInterface<DamageCase>
{
};

// Damaged files show no picture where they are damaged, write a diagnostic and never
// stop the engine; play runs on over them.
TEST_P(PlaybackDamage, FillersInPlaceOfDamagedParts)
{
    const DamageCase &c = GetParam();
    WriteRecord(disk, 0, kTA, kFramesAB, false);
    const QString img = CRecordFile::s_F_s_RecordFolder(disk, kTA, 0) + "/" +
                        CRecordFile::s_F_s_FileBaseName("V", 0, kTA) + ".img";
    ASSERT_TRUE(c.damage(img));
    Attach(0, 0);
    // Only the seeks are captured, so the expected diagnostic has to come from them and not from
    // the later play.
    const std::string diag = RecEdit::CaptureDebug([&] {
        if (c.goodFrame >= 0)
        {
            proc->m_S_Seek(FrameTm(kTA, c.goodFrame), -1, 10);
            EXPECT_EQ(Pic(0).byNotCurrent, 0);
            EXPECT_TRUE(PictureIs(0, c.goodFrame));
        }
        proc->m_S_Seek(FrameTm(kTA, c.badFrame), -1, 10);
        EXPECT_EQ(Pic(0).byNotCurrent, 1);
    });
    if (c.diagnostic)
    {
        EXPECT_NE(diag.find(c.diagnostic), std::string::npos) << diag;
    }
    // Play over the damaged part and on past the record.
    proc->m_S_Seek(FrameTm(kTA, 0), -1, 10);
    // Speed 4.0 fetches key frames only. The later run at 1.0 from frame 40 reads every frame, and
    // backward play then crosses the same stretch again.
    proc->m_S_Play(4.0);
    ASSERT_TRUE(QxTest::Await([&] { return proc->m_F_n_GetPlayTime() > FrameTm(kTA, 99) + 1000; }, 20000));
    proc->m_S_Pause();
    proc->m_S_Seek(FrameTm(kTA, 40), -1, 10);
    proc->m_S_Play(1.0);
    ASSERT_TRUE(QxTest::Await([&] { return proc->m_F_n_GetPlayTime() > FrameTm(kTA, 60); }, 20000));
    proc->m_S_PlayR(2.0);
    ASSERT_TRUE(QxTest::Await([&] { return proc->m_F_n_GetPlayTime() < FrameTm(kTA, 30); }, 20000));
    EXPECT_EQ(proc->m_F_n_GetPlayStatus(), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlaybackDamage, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DamageCase> &i) {
                             // Test names may hold only letters, digits and underscores, so
                             // "truncated img" becomes "truncated_img". Case names must still
                             // differ after this.
                             std::string s = i.param.name;
                             for (char &ch : s)
                             {
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return s;
                         });

// The back half of record A's GOP index overwritten with random bytes: seeking uses only
// its sound entries, and B, the record after it, is found and played as before.
TEST_F(PlaybackTest, ScrambledGopIndexHidesNoLaterRecord)
{
    WriteRecord(disk, 0, kTA, kFramesAB, false);
    WriteRecord(disk, 0, kTB, kFramesAB, false);
    const QString img = CRecordFile::s_F_s_RecordFolder(disk, kTA, 0) + "/" +
                        CRecordFile::s_F_s_FileBaseName("V", 0, kTA) + ".img";
    ASSERT_TRUE(RecTestScramble(CRecordFile::s_F_s_GopIndexPath(img)));
    Attach(0, 0);
    const std::string diag = RecEdit::CaptureDebug([&] {
        proc->m_S_Seek(FrameTm(kTA, 10), -1, 10);
        EXPECT_EQ(Pic(0).byNotCurrent, 0);
        EXPECT_TRUE(PictureIs(0, 10));
        // No picture is checked here: frame 80 belongs to GOP 4, whose entry lies in the scrambled
        // half. The seek just must not spoil the following one to B.
        proc->m_S_Seek(FrameTm(kTA, 80), -1, 10);
        proc->m_S_Seek(FrameTm(kTB, 60), -1, 10);
        EXPECT_EQ(Pic(0).byNotCurrent, 0);
        EXPECT_TRUE(PictureIs(0, 60));
    });
    EXPECT_NE(diag.find("damaged after entry"), std::string::npos) << diag;
    proc->m_S_Seek(FrameTm(kTA, 0), -1, 10);
    proc->m_S_Play(4.0);
    ASSERT_TRUE(QxTest::Await([&] { return proc->m_F_n_GetPlayTime() > FrameTm(kTB, 50); }, 30000));
    proc->m_S_Pause();
}
