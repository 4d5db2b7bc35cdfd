/*
 * Drives the reader directly, without the playback engine, on recordings spread over two folders.
 * A search first picks the record for a time, then the GOP within it, and reading continues frame
 * by frame from there. The place reached is kept in a position object that the caller passes to
 * each call, so a later read goes on where the last one stopped. Frames are handed out as pointers
 * that the caller deletes, and null means there is nothing more to read for now.
 */
#include "record/playback/CReadObj.h"
#include "record/playback/tests/PlaybackFixture.h"
#include "record/playback/tests/RecordEdit.h"

#include <QDir>

using namespace PbFix;

namespace
{
    class ReadObjTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(TheMedia().Ok());
            disk1 = QString::fromStdString(dir.Path("d1"));
            disk2 = QString::fromStdString(dir.Path("d2"));
            // The list also holds an empty entry and a folder with a trailing slash, so every test
            // runs with both forms present.
            folders << disk1 << QString() << disk2 + "/";
        }
        std::unique_ptr<CReadObj> Reader(uint32_t ch = 0)
        {
            auto r = std::make_unique<CReadObj_V>(int(ch), 0, folders);
            r->m_S_SetIndexFile(QStringLiteral("v_fileindex"), nsRecord::vs_nProfileSize_V);
            return r;
        }
        // Every frame from the position on: times and payload sizes.
        static std::vector<std::pair<uint64_t, size_t>> ReadAll(CReadObj &r, stDef_ReadPos &pos)
        {
            // Leaves pos behind the last frame read, so a second call returns only frames that
            // have become readable since.
            std::vector<std::pair<uint64_t, size_t>> v;
            while (stDef_FrameNode *p = r.m_F_p_ReadNextFrame(pos))
            {
                v.push_back({p->m_F_n_Time(), p->data.size()});
                delete p;
            }
            return v;
        }
        // start must be the exact start time of the record, since both folder and file name are
        // built from it.
        QString Img(const QString &disk, uint32_t ch, uint64_t start)
        {
            return CRecordFile::s_F_s_RecordFolder(disk, start, ch) + "/" +
                   CRecordFile::s_F_s_FileBaseName("V", ch, start) + ".img";
        }

        QxTest::TempDir dir;
        QString disk1, disk2;
        QStringList folders;
    };
}

// Records of one day in two folders: an enclosing record wins in whichever folder it lies;
// a time in a gap finds the later record forward and the earlier backward, across folders.
TEST_F(ReadObjTest, FindRecordAcrossFolders)
{
    // Each record lasts about 4 s, with starts 10 s apart and the middle one in the other folder.
    // A time of 7000 therefore falls into a gap: forward leads to the record at 10000 in disk2,
    // backward to the one at 0 in disk1.
    WriteRecord(disk1, 0, kTA, kFramesAB, false);
    WriteRecord(disk2, 0, kTA + 10000, kFramesAB, false);
    WriteRecord(disk1, 0, kTA + 20000, kFramesAB, false);
    auto r = Reader();
    struct Case
    {
        uint64_t t;
        bool forward;
        QString img;
    } cases[] = {
        {kTA + 11000, true, Img(disk2, 0, kTA + 10000)},
        {kTA + 11000, false, Img(disk2, 0, kTA + 10000)},
        {kTA + 1000, false, Img(disk1, 0, kTA)},
        {kTA + 7000, true, Img(disk2, 0, kTA + 10000)},
        {kTA + 7000, false, Img(disk1, 0, kTA)},
        {kTA + 16000, true, Img(disk1, 0, kTA + 20000)},
        {kTA + 16000, false, Img(disk2, 0, kTA + 10000)},
        {kTA - 5000, true, Img(disk1, 0, kTA)},
        {kTA - 5000, false, Img(disk1, 0, kTA)}, // nothing earlier: the later one
        {kTA + 90000, false, Img(disk1, 0, kTA + 20000)},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::to_string(c.t - kTA) + (c.forward ? " forward" : " backward"));
        stDef_ReadPos pos;
        ASSERT_TRUE(r->m_F_b_FindRecord(c.t, c.forward, pos));
        // Paths are normalised, because the trailing slash of the second folder may leave a double
        // slash.
        EXPECT_EQ(QDir::cleanPath(pos.sImgPath), QDir::cleanPath(c.img));
    }
    stDef_ReadPos pos;
    // The search does not run on into the next day, although records exist there.
    EXPECT_FALSE(r->m_F_b_FindRecord(kTA - kDay, true, pos)); // a day without records
    EXPECT_FALSE(Reader(7)->m_F_b_FindRecord(kTA, true, pos));
}

// The GOP of a time: the one that holds it, the first before the record, the last after it.
TEST_F(ReadObjTest, FindGopAndReadFrames)
{
    WriteRecord(disk1, 0, kTA, kFramesAB, false);
    auto r = Reader();
    // GOP numbers start at 1. Frame 24 is the last of GOP 1 and frame 25 the first of GOP 2, which
    // tests the border from both sides.
    struct Case
    {
        uint64_t t;
        int gop;
        int firstFrame;
    } cases[] = {{FrameTm(kTA, 0), 1, 0}, {FrameTm(kTA, 24), 1, 0}, {FrameTm(kTA, 25), 2, 25},
                 {FrameTm(kTA, 74), 3, 50}, {FrameTm(kTA, 99) + 5000, 4, 75}, {kTA - 3000, 1, 0}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.t - kTA);
        stDef_ReadPos pos;
        // For the time 5 s after the last frame, the forward search finds no later record and
        // falls back to the earlier one.
        ASSERT_TRUE(r->m_F_b_FindRecord(c.t, true, pos));
        ASSERT_TRUE(r->m_F_b_FindGop(c.t, pos));
        EXPECT_EQ(pos.nGop, c.gop);
        EXPECT_EQ(pos.nGopTm, FrameTm(kTA, c.firstFrame));
        const auto frames = ReadAll(*r, pos);
        // Reading crosses GOP borders up to the end of the record: from frame 50 on, 50 of the 100
        // frames remain.
        ASSERT_EQ(frames.size(), size_t(kFramesAB - c.firstFrame));
        for (size_t i = 0; i < frames.size(); ++i)
        {
            const int k = c.firstFrame + int(i);
            EXPECT_EQ(frames[i].first, FrameTm(kTA, k));
            EXPECT_EQ(frames[i].second, size_t(TheMedia().units[size_t(k)].length));
        }
        EXPECT_EQ(pos.nGop, 4);
    }
    // Stepping to the start of GOP 2.
    stDef_ReadPos pos;
    ASSERT_TRUE(r->m_F_b_FindAndSeek(FrameTm(kTA, 80), pos));
    // The search left the position in GOP 4; changing the number alone is enough for ReadGopStart
    // to go back to frame 25.
    pos.nGop = 2;
    stDef_FrameNode *p = r->m_F_p_ReadGopStart(pos);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_F_n_Time(), FrameTm(kTA, 25));
    EXPECT_TRUE(p->m_F_b_IsKey());
    EXPECT_EQ(p->nCodec, QX_FourCC("H264"));
    EXPECT_EQ(p->nParam[0], uint32_t(W));
    EXPECT_EQ(p->nParam[1], uint32_t(H));
    delete p;
    // The record has only four GOPs, so a number past them gives null.
    pos.nGop = 9;
    EXPECT_EQ(r->m_F_p_ReadGopStart(pos), nullptr);
}

// A version-1 pair (file-info blocks, GOP sizes) reads the same frames as version 0.
TEST_F(ReadObjTest, Version1PairReadsLikeVersion0)
{
    WriteRecord(disk1, 0, kTA, kFramesAB, false);
    WriteRecord(disk2, 0, kTA + 10000, kFramesAB, false);
    const QString img = Img(disk2, 0, kTA + 10000);
    ASSERT_TRUE(RecEdit::MakeVersion1(img));
    // The info block made the image 16 bytes longer, and the size in the channel index has to
    // follow.
    ASSERT_TRUE(RecEdit::EditRecord(img, "v_fileindex", nsRecord::vs_nProfileSize_V,
                                    [](nsRecord::stDef_ProfileData &d) { d.nSize += 16; }));
    auto r = Reader();
    for (uint64_t start : {kTA, kTA + 10000})
    {
        stDef_ReadPos pos;
        ASSERT_TRUE(r->m_F_b_FindAndSeek(FrameTm(start, 30), pos));
        // Only the version-1 index stores GOP sizes, so nGopEnd is set for the second record and
        // stays 0 for the first.
        EXPECT_EQ(pos.nGopEnd != 0, start != kTA);
        const auto frames = ReadAll(*r, pos);
        // Frame 30 lies in GOP 2, so reading begins at its key frame 25 and yields 100 - 25 = 75
        // frames.
        ASSERT_EQ(frames.size(), 75u) << start;
        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(frames[i].first, FrameTm(start, 25 + int(i)));
    }
}

// A record still being written is read up to the last time of its index record, and
// further once the recording service registers a later one.
TEST_F(ReadObjTest, GrowingRecordFollowsTheIndexRecord)
{
    WriteRecord(disk1, 0, kTA, kFramesAB, false);
    const QString img = Img(disk1, 0, kTA);
    // The image already holds all 100 frames; only the last time in the index record is lowered,
    // so the limit must come from there.
    ASSERT_TRUE(RecEdit::EditRecord(img, "v_fileindex", nsRecord::vs_nProfileSize_V,
                                    [](nsRecord::stDef_ProfileData &d) { d.nLastTime = FrameTm(kTA, 59); }));
    auto r = Reader();
    stDef_ReadPos pos;
    ASSERT_TRUE(r->m_F_b_FindAndSeek(kTA, pos));
    EXPECT_EQ(ReadAll(*r, pos).size(), 60u);
    EXPECT_EQ(pos.nLastTm, FrameTm(kTA, 59));
    ASSERT_TRUE(RecEdit::EditRecord(img, "v_fileindex", nsRecord::vs_nProfileSize_V,
                                    [](nsRecord::stDef_ProfileData &d) { d.nLastTime = FrameTm(kTA, 99); }));
    // Goes on with the same reader and position, without a new search: after frames 0 to 59 come
    // the 40 frames from 60 to 99.
    const auto rest = ReadAll(*r, pos);
    ASSERT_EQ(rest.size(), 40u);
    EXPECT_EQ(rest.front().first, FrameTm(kTA, 60));
    EXPECT_EQ(pos.nLastTm, FrameTm(kTA, 99));
}
