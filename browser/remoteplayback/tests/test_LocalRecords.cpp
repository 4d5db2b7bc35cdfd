// Record profiles, tables and the local record loader over recordings made by the
// recorder's own writer.
#include "browser/remoteplayback/CLoadDataByFile.h"
#include "browser/remoteplayback/CPrepareData.h"
#include "browser/remoteplayback/CRecordProfile.h"
#include "browser/remoteplayback/tests/LocalRecordings.h"
#include "testkit/RecTestDamage.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using namespace nsRemotePlayback;

namespace LocalServeTests
{
namespace
{
// Index records hold full paths after a query; cut down to file names, they can be compared across
// roots and folder layouts.
QStringList NamesOf(const CRecordProfile &p)
{
    QStringList out;
    for (const auto &r : p.m_F_r_GetRecInfoList())
        out << QFileInfo(QString::fromStdString(nsIdx::Name(r.get()))).fileName();
    return out;
}

QString Name(const QString &path)
{
    return QFileInfo(path).fileName();
}
}

// Two roots with channel 3 in both. Root A has 20 GOPs at kT0, a ten-GOP record at +180 s in the
// old folder layout and a text track at +5 s. Root B has ten GOPs at kT0 and ten at +60 s in
// record mode 2. The shared start time at kT0 is there to test the order of ties.
class LocalRecords : public testing::Test
{
protected:
    void SetUp() override
    {
        rootA = QString::fromStdString(dir.Path("A"));
        rootB = QString::fromStdString(dir.Path("B"));
        const QString scratch = QString::fromStdString(dir.Path("scratch"));
        a1 = WriteRecording(rootA, 3, 0, kT0, 20);
        b1 = WriteRecording(rootB, 3, 0, kT0, 10);
        b2 = WriteRecording(rootB, 3, 0, kT0 + 60000, 10, 2);
        // Written to a scratch root first, since the writer makes the current layout; the move
        // below then turns it into an old one under root A.
        old = WriteRecording(scratch, 3, 0, kT0 + 180000, 10);
        // One image per recording, which is what lets the tests use element 0 of each list.
        ASSERT_EQ(a1.size() + b1.size() + b2.size() + old.size(), 4);
        ASSERT_TRUE(MoveToOldLayout(scratch, rootA, QStringLiteral("20250310"), 3));
        text = WriteTextTrack(rootA, 3, kT0 + 5000, 4);
        roots = {rootA, rootB};
    }

    QxTest::TempDir dir;
    QString rootA, rootB, text;
    QStringList a1, b1, b2, old, roots;
};

TEST_F(LocalRecords, QueryMergesRootsAndLayoutsInTimeOrder)
{
    const QString oldName = Name(old[0]);
    struct Case
    {
        const char *mask;
        QStringList want;
    };
    // Same first time in both roots: the first root's record is merged first, the other's
    // is then inserted in front of it. The old folder's record joins the same list.
    const Case cases[] = {
        {"11111", {Name(b1[0]), Name(a1[0]), Name(b2[0]), oldName}},
        {"01", {Name(b1[0]), Name(a1[0]), oldName}},
        {"001", {Name(b2[0])}},
    };
    // Character i of the mask switches record mode i on: 01 finds the three recordings of mode 1,
    // 001 the one written with mode 2. Characters missing at the end count as off.
    for (const Case &c : cases)
    {
        CRecordProfile_V v;
        v.m_S_SetSearchFolder(&roots);
        ASSERT_TRUE(v.m_F_b_QueryRecord(kT0 - 10000, kT0 + 400000, c.mask, 3));
        EXPECT_EQ(NamesOf(v), c.want) << c.mask;
        // Results carry full paths.
        for (const auto &r : v.m_F_r_GetRecInfoList())
            EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(nsIdx::Name(r.get()))));
    }
    CRecordProfile_T t;
    t.m_S_SetSearchFolder(&roots);
    // The text track starts at +5 s, within this range, and is found through its own profile
    // class, apart from the video records of the same folder.
    ASSERT_TRUE(t.m_F_b_QueryRecord(kT0, kT0 + 60000, "11", 3));
    EXPECT_EQ(NamesOf(t), QStringList{Name(text)});

    // Refused arguments change nothing and read nothing.
    CRecordProfile_V v;
    v.m_S_SetSearchFolder(&roots);
    ASSERT_TRUE(v.m_F_b_QueryRecord(kT0, kT0 + 1000, "1111", 3));
    const auto before = v.m_F_r_GetRecInfoList().size();
    // In turn: a negative channel, a range whose end equals its start, a start time of 0 and an
    // empty mask. The result of the last good query has to survive them.
    for (auto [from, to, mask, ch] : {std::tuple{kT0, kT0 + 1000, "1", -1}, {kT0, kT0, "1", 3}, {0ull, kT0, "1", 3},
                                       {kT0, kT0 + 1000, "", 3}})
        EXPECT_FALSE(v.m_F_b_QueryRecord(from, to, mask, ch));
    EXPECT_EQ(v.m_F_r_GetRecInfoList().size(), before);
}

TEST_F(LocalRecords, RecordsWithoutImageOrGopIndexAreDropped)
{
    // One record loses its GOP index and the other its image, while both keep their entry in the
    // file index. Only root A's first record has both files; the old one at +180 s lies outside
    // the range.
    QFile::remove(DatOf(b1[0]));
    QFile::remove(b2[0]);
    CRecordProfile_V v;
    v.m_S_SetSearchFolder(&roots);
    ASSERT_TRUE(v.m_F_b_QueryRecord(kT0 - 10000, kT0 + 120000, "11111", 3));
    EXPECT_EQ(NamesOf(v), QStringList{Name(a1[0])});
}

TEST_F(LocalRecords, BackupCopyPeriodsSplitAtUncopiedGops)
{
    const QString bk = QString::fromStdString(dir.Path("backup"));
    const QStringList img = WriteRecording(bk, 3, 0, kT0, 30);
    ASSERT_EQ(img.size(), 1);
    const auto slices = GopSlices(img[0]);
    ASSERT_EQ(slices.size(), 30u);
    // GOPs 10 to 19 are marked as not copied, which leaves 0 to 9 and 20 to 29.
    MakeBackupDat(img[0], 10, 19);
    CLoadDataByFile::st_PB_PathInfo path;
    path.lstFolders = {bk};
    path.sBackup = "backup";
    CLoadDataByFile loader;
    loader.m_S_SetPathInfo(&path);
    CLoadDataByFile::st_PB_SearchInfo q{};
    q.nStartTime = kT0 - 1000;
    q.nEndTime = kT0 + 60000;
    std::strcpy(q.szRecMode, "11111");
    q.nChannel = 3;
    std::vector<RPBDef::struct_PERIOD_ENTRY> periods;
    loader.m_S_LoadOnlyVideoProfile(&q, periods);
    // With one GOP per second, the first period runs from 0 to +9 s and the second from +20 s to
    // +29 s. A period's last time is the start of its last GOP, not the end of it.
    ASSERT_EQ(periods.size(), 2u);
    EXPECT_EQ(uint64_t(periods[0].nFirstTime), kT0);
    EXPECT_EQ(uint64_t(periods[0].nLastTime), kT0 + 9000);
    EXPECT_EQ(uint64_t(periods[1].nFirstTime), kT0 + 20000);
    EXPECT_EQ(uint64_t(periods[1].nLastTime), kT0 + 29000);

    // The GOP index table holds only the copied GOPs, each the image's bytes.
    loader.m_S_LoadIndex(&q);
    const CPrepareData *v = loader.m_F_p_Builder(1);
    ASSERT_EQ(v->m_F_n_IndexCount(), 20u);
    for (uint32_t g = 0; g < 20; ++g)
    {
        CPrepareData::stDef_IdxEntry e{};
        ASSERT_TRUE(v->m_F_b_IndexEntry(g, e));
        // Table numbers run on without a hole while the image keeps its old places: entry 9 is
        // slice 9, but entry 10 is slice 20 and entry 19 is slice 29.
        const QByteArray &want = slices[g < 10 ? g : g + 10];
        QByteArray got(int(e.nSize), '\0');
        EXPECT_EQ(loader.m_F_n_LoadVideoGOP(g, reinterpret_cast<BYTE *>(got.data()), int(e.nSize)), 0);
        EXPECT_EQ(got, want) << g;
    }
}

TEST_F(LocalRecords, GopReadsAndTheirResults)
{
    CLoadDataByFile::st_PB_PathInfo path;
    path.lstFolders = {rootA};
    CLoadDataByFile loader;
    loader.m_S_SetPathInfo(&path);
    CLoadDataByFile::st_PB_SearchInfo q{};
    q.nStartTime = kT0 - 1000;
    q.nEndTime = kT0 + 30000;
    std::strcpy(q.szRecMode, "11111");
    q.nChannel = 3;
    loader.m_S_LoadIndex(&q);
    const CPrepareData *v = loader.m_F_p_Builder(1);
    ASSERT_EQ(v->m_F_n_IndexCount(), 20u);
    // text track: four GOPs of 100 + i bytes
    ASSERT_EQ(loader.m_F_p_Builder(3)->m_F_n_IndexCount(), 4u);
    BYTE tb[103];
    // GOP 3 has 103 bytes, so the buffer fits exactly. Its first byte is the fourth letter.
    EXPECT_EQ(loader.m_F_n_LoadTextGOP(3, tb, 103), 0);
    EXPECT_EQ(tb[0], 'd');

    CPrepareData::stDef_IdxEntry e{};
    ASSERT_TRUE(v->m_F_b_IndexEntry(4, e));
    std::vector<BYTE> buf(e.nSize);
    // A time before the first GOP gives the first, one between two GOPs the earlier, and one past
    // the end the last: +4500 ms gives 4, +99 s gives 19. A track number that is not known gives
    // 0xFFFFFFFF in place of a GOP.
    EXPECT_EQ(loader.m_F_n_GetGOPID(kT0 - 5000, 1), 0u);
    EXPECT_EQ(loader.m_F_n_GetGOPID(kT0 + 4000, 1), 4u);
    EXPECT_EQ(loader.m_F_n_GetGOPID(kT0 + 4500, 1), 4u);
    EXPECT_EQ(loader.m_F_n_GetGOPID(kT0 + 99000, 1), 19u);
    EXPECT_EQ(loader.m_F_n_GetGOPID(kT0, 7), 0xFFFFFFFFu);
    // The results tell the failures apart: 1 for a buffer that is missing or one byte short, 2 for
    // a GOP number outside the table or data that the image no longer holds, 3 for an image that
    // is gone.
    EXPECT_EQ(loader.m_F_n_LoadVideoGOP(4, buf.data(), int(e.nSize) - 1), 1);
    EXPECT_EQ(loader.m_F_n_LoadVideoGOP(4, nullptr, int(e.nSize)), 1);
    EXPECT_EQ(loader.m_F_n_LoadVideoGOP(20, buf.data(), int(e.nSize)), 2);
    EXPECT_EQ(loader.m_F_n_LoadVideoGOP(4, buf.data(), int(e.nSize)), 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(buf.data()), int(buf.size())), GopSlices(a1[0])[4]);

    // A truncated image: GOPs past its end are not read, earlier ones still are.
    ASSERT_TRUE(v->m_F_b_IndexEntry(10, e));
    loader.m_S_RemoveAllBuffer();
    // The table is built while the image is still whole, so its entries go on describing GOPs that
    // the cut below removes. The builder that v points at is used again after the reset, which
    // empties it but does not replace it.
    loader.m_S_LoadIndex(&q);
    // Ten bytes of GOP 10 stay, so this read starts inside the file and ends outside it. GOP 19
    // begins past the end, and GOP 9 lies wholly before the cut.
    ASSERT_TRUE(QFile::resize(a1[0], e.nOffset + 10));
    std::vector<BYTE> big(1 << 16);
    EXPECT_EQ(loader.m_F_n_LoadVideoGOP(10, big.data(), int(e.nSize)), 2);
    ASSERT_TRUE(v->m_F_b_IndexEntry(19, e));
    EXPECT_EQ(loader.m_F_n_LoadVideoGOP(19, big.data(), int(e.nSize)), 2);
    ASSERT_TRUE(v->m_F_b_IndexEntry(9, e));
    EXPECT_EQ(loader.m_F_n_LoadVideoGOP(9, big.data(), int(e.nSize)), 0);

    // The image went after the table was built.
    loader.m_S_RemoveAllBuffer();
    // Built again before the image is removed; afterwards there would be no entry to ask for.
    loader.m_S_LoadIndex(&q);
    ASSERT_TRUE(v->m_F_b_IndexEntry(0, e));
    QFile::remove(a1[0]);
    EXPECT_EQ(loader.m_F_n_LoadVideoGOP(0, big.data(), int(e.nSize)), 3);
}

TEST(LocalTables, GopIndexEntriesOfBothVersions)
{
    struct Entry
    {
        uint64_t t;
        uint32_t off, size;
    };
    struct Case
    {
        const char *what;
        int version;
        std::vector<Entry> in;
        uint64_t imageSize;
        std::vector<std::pair<uint32_t, uint32_t>> want; // offset, size
    };
    // The first entry gives the start time and is not itself a GOP. In the first case the sizes
    // are 5096 - 96 = 5000, 9000 - 5096 = 3904 and, for the last, 12000 - 9000 = 3000 up to the
    // image end. In the last case the entry at 1000 lies before the start at 2000 and is passed
    // over, leaving offset 200 with 300 - 200 = 100 bytes.
    const Case cases[] = {
        {"v0 sizes from the next offset and the image end", 0, {{1000, 96, 0}, {1000, 96, 0}, {2000, 5096, 0}, {3000, 9000, 0}},
         12000, {{96, 5000}, {5096, 3904}, {9000, 3000}}},
        {"v1 entry of size 0 is left out", 1, {{1000, 0, 0}, {1000, 16, 10}, {2000, 26, 10}, {3000, 36, 0}, {4000, 46, 5}},
         100, {{16, 10}, {26, 10}, {46, 5}}},
        {"entries before the start entry are ignored", 0, {{5000, 96, 0}, {1000, 96, 0}, {2000, 200, 0}}, 300, {}},
        {"the first GOP is the first at or after the start", 0, {{2000, 96, 0}, {1000, 96, 0}, {2000, 200, 0}}, 300,
         {{200, 100}}},
    };
    for (const Case &c : cases)
    {
        std::vector<BYTE> raw;
        for (const Entry &e : c.in)
        {
            const size_t at = raw.size();
            if (c.version == 1)
            {
                // Version 1 takes 16 bytes: time, offset, size. Version 0 below takes 12, with the
                // offset first and no size. The fields are copied one by one, as a struct of these
                // types could carry padding.
                raw.resize(at + 16);
                std::memcpy(&raw[at], &e.t, 8);
                std::memcpy(&raw[at + 8], &e.off, 4);
                std::memcpy(&raw[at + 12], &e.size, 4);
            }
            else
            {
                raw.resize(at + 12);
                std::memcpy(&raw[at], &e.off, 4);
                std::memcpy(&raw[at + 4], &e.t, 8);
            }
        }
        // A 4-byte count and ten entries of 18 bytes, one more than the 9 passed in the call.
        std::vector<BYTE> table(4 + 18 * 10, 0);
        CPrepareData::m_S_UpdateToIndexTable(table.data(), 9, raw.data(), uint32_t(c.in.size()), c.version,
                                             c.imageSize, 7);
        uint32_t n;
        std::memcpy(&n, table.data(), 4);
        ASSERT_EQ(n, c.want.size()) << c.what;
        for (uint32_t i = 0; i < n; ++i)
        {
            CPrepareData::stDef_IdxEntry e;
            // Copied out, because entries at 4 + 18 * i are not aligned for their 8-byte time. The
            // 18 bytes must match the layout of the struct.
            std::memcpy(&e, table.data() + 4 + 18 * i, 18);
            EXPECT_EQ(uint32_t(e.nOffset), c.want[i].first) << c.what;
            EXPECT_EQ(uint32_t(e.nSize), c.want[i].second) << c.what;
            EXPECT_EQ(int(e.nFileNo), 7) << c.what;
        }
    }
}

TEST(LocalTables, ShortAndForeignGopIndexFilesCountNothing)
{
    QxTest::TempDir dir;
    nsRecord::stDef_FileInfo v1{}, v2{};
    CRecFunc::s_S_MakeFileInfo(&v1, 1, nsRecord::vs_szKindDat);
    CRecFunc::s_S_MakeFileInfo(&v2, 2, nsRecord::vs_szKindDat);
    const QByteArray b1(reinterpret_cast<const char *>(&v1), 16), b2(reinterpret_cast<const char *>(&v2), 16);
    struct Case
    {
        QByteArray bytes;
        uint32_t want;
    };
    // After the 16-byte block, 31 bytes hold one whole 16-byte entry and 32 hold two. Without a
    // block, entries take 12 bytes, so 23 bytes hold one and 24 hold two. A single entry is just
    // the start entry and counts as nothing. A block of version 2 is turned down whatever follows
    // it.
    const Case cases[] = {
        {b1 + QByteArray(31, 'x'), 0}, {b1 + QByteArray(32, 'x'), 2}, {b2 + QByteArray(64, 'x'), 0},
        {QByteArray(23, 'x'), 0},      {QByteArray(24, 'x'), 2},
    };
    for (const Case &c : cases)
    {
        const QString p = QString::fromStdString(dir.Path("x.dat"));
        ASSERT_TRUE(WriteAll(p, c.bytes));
        // Without output pointers the call just counts.
        EXPECT_EQ(CPrepareData::m_F_n_ReadDat(p.toUtf8().constData(), nullptr, nullptr), c.want) << c.bytes.size();
    }
    // A file-info block passes for its own kind only, and any changed byte fails it.
    EXPECT_TRUE(CRecFunc::s_F_b_ChkFileInfo(&v1, "RecordDat"));
    EXPECT_FALSE(CRecFunc::s_F_b_ChkFileInfo(&v1, "RecordImg"));
    for (int i = 0; i < 14; ++i)
    {
        nsRecord::stDef_FileInfo bad = v1;
        // Flips one bit in one of the bytes 0 to 13 of a fresh copy, so that each change is tested
        // alone.
        reinterpret_cast<BYTE *>(&bad)[i] ^= 0x40;
        EXPECT_FALSE(CRecFunc::s_F_b_ChkFileInfo(&bad, "RecordDat")) << i;
    }
    const BYTE high[2] = {0xFF, 0x01};
    // 0xFF and 0x01 add up to 256, which is 0 when just the low byte is kept.
    EXPECT_EQ(CRecFunc::s_F_n_CalChecksum(high, 2), 0);
}
}

namespace LocalServeTests
{
TEST_F(LocalRecords, AtMost26RootsADayAndDepthRepair)
{
    // 27 roots holding the same day's folder: only the first 26 are merged.
    QStringList many;
    const QString day = QStringLiteral("/20250310UTC/CH003");
    for (int i = 0; i < 27; ++i)
    {
        const QString r = QString::fromStdString(dir.Path("r" + std::to_string(i)));
        QDir().mkpath(r + day);
        // The files can be copied as they are, since the index names its images without a folder.
        for (const QString &f : QDir(rootB + day).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(rootB + day + "/" + f, r + day + "/" + f));
        many << r;
    }
    CRecordProfile_V v;
    v.m_S_SetSearchFolder(&many);
    ASSERT_TRUE(v.m_F_b_QueryRecord(kT0 - 1000, kT0 + 5000, "11", 3));
    // The range ends at +5 s, before the second recording, so each root adds one record and the
    // count equals the number of roots merged.
    EXPECT_EQ(v.m_F_r_GetRecInfoList().size(), 26u);

    // Depth fields above 65535 take the previous kept record's depth, or the image header's
    // for the first of a merge.
    const QString idx = rootB + day + "/v_fileindex";
    QByteArray raw = ReadAll(idx);
    // Two records take 746 bytes. With a 16-byte block in front the file has 762, and 762 % 373 =
    // 16; without one the remainder is 0.
    const qsizetype at = raw.size() % 373; // a leading file-info block, when there is one
    ASSERT_EQ(raw.size() - at, 2 * 373);
    struct Case
    {
        int64_t first, second, want1, want2;
    };
    // 70000 is too large for a depth. After 30 it becomes 30; in first place it becomes the 24 of
    // the image header, and a second one then takes over that repaired 24. A valid 31 stays,
    // whatever came before it.
    for (const Case &c : {Case{30, 70000, 30, 30}, Case{70000, 70000, 24, 24}, Case{70000, 31, 24, 31}})
    {
        std::memcpy(raw.data() + at + 25, &c.first, 8);
        std::memcpy(raw.data() + at + 373 + 25, &c.second, 8);
        ASSERT_TRUE(WriteAll(idx, raw));
        const QStringList only{rootB};
        CRecordProfile_V p;
        // A single root keeps the two records in file order, so that the first in the index is
        // also the first of the merge.
        p.m_S_SetSearchFolder(&only);
        ASSERT_TRUE(p.m_F_b_QueryRecord(kT0 - 1000, kT0 + 100000, "111", 3));
        ASSERT_EQ(p.m_F_r_GetRecInfoList().size(), 2u);
        EXPECT_EQ(nsIdx::Get<int64_t>(p.m_F_r_GetRecInfoList()[0].get(), 25), c.want1) << c.first;
        EXPECT_EQ(nsIdx::Get<int64_t>(p.m_F_r_GetRecInfoList()[1].get(), 25), c.want2) << c.second;
    }
}

TEST(LocalProfiles, AppendingPicksTheTrackAndOnlyAppends)
{
    QxTest::TempDir dir;
    nsRecord::stDef_FileHeader h{};
    std::strcpy(h.szDevName, "Cam");
    h.nRecMode = 2;
    // Four bytes without a terminator; the zeroed header supplies the rest of the field.
    std::memcpy(h.szCodec, "G711", 4);
    h.nFirstTime = kT0;
    h.nLastTime = kT0 + 1000;
    h.nWidthOrBitRate = 64000;
    h.nHeightOrRate = 0; // no sample rate: no bits per sample
    h.nDepthOrChannels = 1;
    const std::string folder = dir.Path("CH001");
    QDir().mkpath(QString::fromStdString(folder));
    CRecordProfile_V base; // any track object picks by the file name
    struct Case
    {
        const char *name;
        bool ok;
        const char *index;
        qsizetype size;
    };
    // The first letter of the name chooses the index file, in upper or lower case. The second
    // audio record goes to the same file and doubles it to 614 bytes. An unknown letter is
    // refused.
    const Case cases[] = {
        {"ACH0011.img", true, "a_fileindex", 307}, {"aCH0012.img", true, "a_fileindex", 2 * 307},
        {"VCH0013.img", true, "v_fileindex", 373}, {"TCH0014.img", true, "t_fileindex", 303},
        {"XCH0015.img", false, nullptr, 0},
    };
    QByteArray firstAudio;
    for (const Case &c : cases)
    {
        // Named through the base class, so that the track comes from the file name and not from
        // the video object the call is made on.
        EXPECT_EQ(base.CRecordProfile::m_F_b_AddRecord((folder + "/" + c.name).c_str(), &h, 5000), c.ok) << c.name;
        if (!c.index)
            continue;
        const QByteArray idx = ReadAll(QString::fromStdString(folder + "/" + c.index));
        EXPECT_EQ(idx.size(), c.size) << c.name;
        // Kept from the time when the index held one record, for the comparison after the second
        // has been added.
        if (firstAudio.isEmpty() && std::string(c.index) == "a_fileindex")
            firstAudio = idx;
    }
    const QByteArray audio = ReadAll(QString::fromStdString(folder + "/a_fileindex"));
    EXPECT_EQ(audio.left(307), firstAudio); // the first record stays as written
    EXPECT_EQ(BYTE(audio[nsIdx::vs_nBits]), 0);
    EXPECT_EQ(BYTE(audio[nsIdx::vs_nChannels]), 1);
    // The folder given in the call is not stored, just the file name.
    EXPECT_EQ(audio.mid(nsIdx::vs_nName, 11), QByteArray("ACH0011.img"));
    const QByteArray text = ReadAll(QString::fromStdString(folder + "/t_fileindex"));
    // A text record has the codec name, padded with zeros to 8 bytes, at the place where a video
    // record has its depth.
    EXPECT_EQ(text.mid(nsIdx::vs_nDepth, 8), QByteArray("G711\0\0\0\0", 8));
}
}

namespace LocalServeTests
{
TEST_F(LocalRecords, CombinedProfileTablePutsTheFileListFirstOnATie)
{
    CRecordProfile_V v;
    const QStringList onlyB{rootB};
    v.m_S_SetSearchFolder(&onlyB);
    ASSERT_TRUE(v.m_F_b_QueryRecord(kT0 - 1000, kT0 + 100000, "11111", 3));
    ASSERT_EQ(v.m_F_r_GetRecInfoList().size(), 2u); // b1 at kT0, b2 at kT0 + 60 s
    CPrepareData_V prep;
    // The missing file is left out without failing the rest, which gives 1 + 2 records. On equal
    // times the file list goes first, whereas a merge of roots puts the later root in front.
    prep.m_S_PrepareProfile(QStringList{a1[0], rootA + "/missing.img"}, v.m_F_r_GetRecInfoList());
    ASSERT_EQ(prep.m_F_n_ProfileCount(), 3u);
    // a1 (from the file list) and b1 share their first frame time.
    EXPECT_EQ(QString::fromStdString(nsIdx::Name(prep.m_F_p_Profile(0))), a1[0]);
    EXPECT_EQ(Name(QString::fromStdString(nsIdx::Name(prep.m_F_p_Profile(1)))), Name(b1[0]));
    EXPECT_EQ(Name(QString::fromStdString(nsIdx::Name(prep.m_F_p_Profile(2)))), Name(b2[0]));
    EXPECT_EQ(nsIdx::Get<uint32_t>(prep.m_F_p_Profile(0), nsIdx::vs_nSize), uint32_t(QFile(a1[0]).size()));
    EXPECT_EQ(nsIdx::Get<uint16_t>(prep.m_F_p_Profile(0), nsIdx::vs_nWidth), 1920);
    prep.m_S_PrepareIndex();
    // 20 + 10 + 10 GOPs; each entry's file number points at its own image.
    ASSERT_EQ(prep.m_F_n_IndexCount(), 40u);
    CPrepareData::stDef_IdxEntry e{};
    // Entry 19 is the last of the 20 GOPs of file 0, and entry 20 is the first of file 1. That one
    // starts at kT0 again, so the table runs file by file and its times can step back between two
    // files.
    ASSERT_TRUE(prep.m_F_b_IndexEntry(19, e));
    EXPECT_EQ(int(e.nFileNo), 0);
    ASSERT_TRUE(prep.m_F_b_IndexEntry(20, e));
    EXPECT_EQ(int(e.nFileNo), 1);
    EXPECT_EQ(uint64_t(e.nTime), kT0);
    prep.m_S_RemoveBuf();
    EXPECT_EQ(prep.m_F_p_GetProfileTable(), nullptr);
    // Allowed after the buffers are gone: the result is a table with a count of 0 and not a null
    // pointer, so a caller can still read the count.
    prep.m_S_PrepareIndex(); // no profile table: an empty index table
    EXPECT_EQ(prep.m_F_n_IndexCount(), 0u);
    EXPECT_NE(prep.m_F_p_GetIndexTable(), nullptr);
}
}

namespace LocalServeTests
{
// The back half of a GOP index overwritten with random bytes: the sound first half of that
// pair is read, nothing from the noise, and the pairs after it in full.
TEST_F(LocalRecords, ScrambledGopIndexHidesNoLaterPair)
{
    // A third pair after the damaged one, to show that reading goes on past the first sound pair
    // as well.
    const QStringList b3 = WriteRecording(rootB, 3, 0, kT0 + 120000, 10);
    ASSERT_EQ(b3.size(), 1);
    ASSERT_TRUE(RecTestScramble(DatOf(b1[0])));
    CLoadDataByFile::st_PB_PathInfo path;
    path.lstFolders = {rootB};
    CLoadDataByFile loader;
    loader.m_S_SetPathInfo(&path);
    CLoadDataByFile::st_PB_SearchInfo q{};
    q.nStartTime = kT0 - 1000;
    q.nEndTime = kT0 + 180000;
    std::strcpy(q.szRecMode, "11111");
    q.nChannel = 3;
    loader.m_S_LoadIndex(&q);
    const CPrepareData *v = loader.m_F_p_Builder(1);
    int first = 0, later = 0;
    std::vector<BYTE> buf(1 << 20);
    for (uint32_t i = 0; i < v->m_F_n_IndexCount(); ++i)
    {
        CPrepareData::stDef_IdxEntry e{};
        ASSERT_TRUE(v->m_F_b_IndexEntry(i, e));
        ASSERT_GE(e.nTime, kT0);
        // The last real GOP starts at +129 s. A random 8-byte time would hardly fall into this
        // window, so an entry made from the noise would show here.
        ASSERT_LT(e.nTime, kT0 + 130000) << "an entry out of the noise";
        // Checked before the read, because the size from the table is passed on as the buffer's
        // length.
        ASSERT_LE(e.nSize, buf.size());
        // An entry that survives must also lead to readable image data; a plausible time is not
        // enough.
        EXPECT_EQ(loader.m_F_n_LoadVideoGOP(i, buf.data(), int(e.nSize)), 0) << i;
        (e.nTime < kT0 + 60000 ? first : later)++;
    }
    // Half of the ten GOPs is five. The bounds leave room for the start entry and for one that the
    // scrambling cut in two.
    EXPECT_GE(first, 3);
    EXPECT_LE(first, 5);
    // Ten GOPs at +60 s and ten at +120 s.
    EXPECT_EQ(later, 20) << "both pairs after the damaged one";
}
}
