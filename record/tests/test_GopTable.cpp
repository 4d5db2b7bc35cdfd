// GOP index tables built from recordings written with the record-format code.

#include "record/CPrepareData.h"
#include "record/CReadData.h"

#include "testkit/GopTableFixture.h"

#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstring>
#include <random>

using namespace GopFix;

namespace
{
    // A plain copy of one index entry's fields, so a test can list the table it expects as values.
    struct Row
    {
        uint64_t t;
        uint32_t offset;
        uint16_t file;
        uint32_t size;
    };

    std::vector<Row> TableOf(const CPrepareData &p)
    {
        // A null table and a table with no entries both come back as an empty vector. A test that
        // must tell the two apart checks m_F_p_GetIndexTable itself, as
        // NothingFoundGivesEmptyTables does.
        std::vector<Row> v;
        const CPrepareData::stDef_IdxTable *t = p.m_F_p_GetIndexTable();
        if (!t)
            return v;
        for (uint32_t i = 0; i < t->nCount; ++i)
            v.push_back({(*t)[i].nTime, (*t)[i].nOffset, (*t)[i].nFileNo, (*t)[i].nSize});
        return v;
    }

    void ExpectTable(const CPrepareData &p, const std::vector<Row> &want)
    {
        const std::vector<Row> got = TableOf(p);
        // The sizes must agree before the loop indexes got by want's length. A failed ASSERT
        // leaves this helper but not the test that called it, so the test goes on to its next
        // check.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << "entry " << i);
            EXPECT_EQ(got[i].t, want[i].t);
            EXPECT_EQ(got[i].offset, want[i].offset);
            EXPECT_EQ(got[i].file, want[i].file);
            EXPECT_EQ(got[i].size, want[i].size);
        }
    }

    // Entry of GOP g of a written file.
    Row R(const Written &w, const Recording &s, int g, uint16_t file)
    {
        // g counts the GOPs as written, not the rows of the table. When GOPs 0 and 1 are hidden,
        // row 0 is compared with R(w, s, 2, 0). The file argument is the record's place in the
        // profile table.
        return {s.gops[size_t(g)].t, w.offset[size_t(g)], file, w.size[size_t(g)]};
    }

    class GopTable : public testing::Test
    {
    protected:
        QxTest::TempDir dir;
        QString root = QString::fromStdString(dir.Path("rec"));
        // Initialised from root, so it must stay declared after it. The queries take the address
        // of this list, which therefore has to live as long as the test.
        QStringList paths{root};
    };
}

TEST_F(GopTable, PreEventEntryZeroHidesEarlierGops)
{
    Recording s{root, Gops(kT, 5)};
    // GOPs 0 and 1 are in the image but lie before the visible start, so the five GOPs written
    // give three rows.
    s.visibleFrom = 2;
    const Written w = Write(s);

    CPrepareData_V p;
    EXPECT_EQ(p.m_F_n_Init(Query<CPrepareData::stDef_Init>(&paths)), 1);
    ExpectTable(p, {R(w, s, 2, 0), R(w, s, 3, 0), R(w, s, 4, 0)});
    ASSERT_NE(p.m_F_p_GetProfileTable(), nullptr);
    EXPECT_EQ(p.m_F_p_GetProfileTable()->nCount, 1u);
    EXPECT_EQ(QByteArray(p.m_F_p_GetProfileTable()->m_F_p_Record(0)->szName), w.img.toUtf8());
    uint32_t h264;
    // The codec is kept as four characters in memory order. Copying the text into an integer gives
    // the value to compare with, whatever the byte order of the machine.
    std::memcpy(&h264, "H264", 4);
    EXPECT_EQ(p.m_F_n_GetCodec(0), h264);
    // The accessors take a row of the index table, not a GOP number of the file. Row 2 is the last
    // of three rows here, and row 3 answers with 0 or null.
    EXPECT_EQ(p.m_F_n_GetWidth(2), 1280);
    EXPECT_EQ(p.m_F_n_GetHeight(1), 720);
    EXPECT_EQ(p.m_F_n_GetWidth(3), 0); // past the count
    EXPECT_EQ(p.m_F_p_GetProfileData(3), nullptr);
}

TEST_F(GopTable, VersionOneSkipsEntriesNotCopied)
{
    Recording s{root, Gops(kT, 6)};
    s.version = 1;
    // GOPs 2 and 3 leave a hole in the middle. The rows after it must close up and still carry the
    // offsets and sizes of GOPs 4 and 5.
    s.notCopied = {2, 3};
    const Written w = Write(s);

    CPrepareData_V p;
    p.m_F_n_Init(Query<CPrepareData::stDef_Init>(&paths));
    ExpectTable(p, {R(w, s, 0, 0), R(w, s, 1, 0), R(w, s, 4, 0), R(w, s, 5, 0)});
}

TEST_F(GopTable, OverlappingFileAddsOnlyLaterGops)
{
    Recording a{root, Gops(kT, 5)};
    Recording b{root, Gops(kT + 3500, 4)}; // 3500 .. 6500, overlaps a's 4000
    const Written wa = Write(a), wb = Write(b);

    CPrepareData_V p;
    p.m_F_n_Init(Query<CPrepareData::stDef_Init>(&paths));
    // The first file's last GOP is at 4000, so the second file's GOP at 3500 is dropped and those
    // at 4500, 5500 and 6500 follow as file number 1. Times across the join therefore still
    // increase, which a search by time depends on.
    ExpectTable(p, {R(wa, a, 0, 0), R(wa, a, 1, 0), R(wa, a, 2, 0), R(wa, a, 3, 0), R(wa, a, 4, 0),
                    R(wb, b, 1, 1), R(wb, b, 2, 1), R(wb, b, 3, 1)});
    EXPECT_EQ(p.m_F_p_GetProfileTable()->nCount, 2u);
}

TEST_F(GopTable, NewestGopNotYetRegisteredIsLeftOut)
{
    Recording s{root, Gops(kT, 4)};
    // Four GOPs are written but the last one is not registered in the index, so three rows are
    // expected.
    s.unregisteredTail = 1;
    const Written w = Write(s);
    CPrepareData_V p;
    p.m_F_n_Init(Query<CPrepareData::stDef_Init>(&paths));
    ExpectTable(p, {R(w, s, 0, 0), R(w, s, 1, 0), R(w, s, 2, 0)});
}

// A live file followed by a backup copy: the live GOP under way at the copy's start and all
// later ones give way to the copy.
struct CutCase
{
    int visibleFrom;
    // Milliseconds after kT at which the copy's first GOP begins. The live file's ten GOPs begin
    // at 0, 1000 and so on up to 9000.
    uint64_t backupStart;
    std::vector<int> liveKept;  // GOP numbers of the live file
    std::vector<int> backupKept;
};

class GopTableCut : public GopTable, public testing::WithParamInterface<CutCase>
{
};

TEST_P(GopTableCut, BackupNeighbourCutsTheLiveFile)
{
    const CutCase &c = GetParam();
    const QString backup = root + "/BackupData001";
    // The live folder comes first and the backup folder second. The rows expected below use file
    // number 0 for the live file and 1 for the copy.
    QStringList both{root, backup};
    Recording live{root, Gops(kT, 10)};
    live.visibleFrom = c.visibleFrom;
    Recording copy{backup, Gops(kT + c.backupStart, 6)};
    copy.version = 1;
    const Written wl = Write(live), wc = Write(copy);

    CPrepareData_V p;
    p.m_F_n_Init(Query<CPrepareData::stDef_Init>(&both));
    // The expected table is all the live GOPs that are kept, followed by the copy's. A row from
    // the live file after the first copy row would be a failure.
    std::vector<Row> want;
    for (int g : c.liveKept)
        want.push_back(R(wl, live, g, 0));
    for (int g : c.backupKept)
        want.push_back(R(wc, copy, g, 1));
    ExpectTable(p, want);
}

// In the first case GOP 6 runs from 6000 and is under way at 6500, so it and GOPs 7 to 9 are cut.
// In the second, GOP 9 runs from 9000 and is under way at 9500, so 8 is the last live GOP kept.
INSTANTIATE_TEST_SUITE_P(Cases, GopTableCut,
                         testing::Values(
                             // Copy from 6500: live 0..5000, then the copy from its first
                             // GOP at 6500 on, with no gap at the join.
                             CutCase{0, 6500, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}},
                             // Visible start at GOP 2 and a copy that starts after the live
                             // file's last GOP: only that last GOP gives way.
                             CutCase{2, 9500, {2, 3, 4, 5, 6, 7, 8}, {0, 1, 2, 3, 4, 5}}));

TEST_F(GopTable, AudioTableAndAccessors)
{
    Recording a{root, Gops(kT, 5, 1000, 1)};
    a.audio = true;
    // The GOPs at 2500 and 3500 are not later than the first file's last one at 4000, so they are
    // dropped. GOPs 2 and 3 of this file become rows 5 and 6.
    Recording b{root, Gops(kT + 2500, 4, 1000, 1)}; // 2500 .. 5500
    b.audio = true;
    const Written wa = Write(a), wb = Write(b);

    CPrepareData_A p;
    p.m_F_n_Init(Query<CPrepareData::stDef_Init>(&paths));
    ExpectTable(p, {R(wa, a, 0, 0), R(wa, a, 1, 0), R(wa, a, 2, 0), R(wa, a, 3, 0), R(wa, a, 4, 0),
                    R(wb, b, 2, 1), R(wb, b, 3, 1)});
    uint32_t g726;
    std::memcpy(&g726, "G726", 4);
    // Row 6 belongs to the second file, so the look-up has to go through that row's file number to
    // reach the right profile record. Row 7 below is past the count and gives 0.
    EXPECT_EQ(p.m_F_n_GetCodec(6), g726);
    EXPECT_EQ(p.m_F_n_GetChannel(6), 1);
    EXPECT_EQ(p.m_F_n_GetBitsPerSample(0), 4);
    EXPECT_EQ(p.m_F_n_GetSamplePerSecond(0), 8000);
    EXPECT_EQ(p.m_F_n_GetSamplePerSecond(7), 0);
    EXPECT_EQ(p.m_F_p_GetProfileTable()->nCount, 2u);
}

TEST_F(GopTable, NothingFoundGivesEmptyTables)
{
    CPrepareData_V p;
    // Three states are told apart: before Init the tables are null, after an Init that found
    // nothing they exist with a count of 0, and after Uninit they are null again. A look-up by
    // time gives -1 in the first two.
    EXPECT_EQ(p.m_F_p_GetIndexTable(), nullptr);
    EXPECT_EQ(p.m_F_n_GetIdxByTm(kT, 0), -1);
    // Init returns 1 here too, as it does when a recording is found, so the return value does not
    // tell whether there are any GOPs. The count does.
    EXPECT_EQ(p.m_F_n_Init(Query<CPrepareData::stDef_Init>(&paths)), 1);
    ASSERT_NE(p.m_F_p_GetIndexTable(), nullptr);
    EXPECT_EQ(p.m_F_p_GetIndexTable()->nCount, 0u);
    ASSERT_NE(p.m_F_p_GetProfileTable(), nullptr);
    EXPECT_EQ(p.m_F_p_GetProfileTable()->nCount, 0u);
    EXPECT_EQ(p.m_F_n_GetCodec(0), 0u);
    EXPECT_EQ(p.m_F_n_GetWidth(0), 0);
    EXPECT_EQ(p.m_F_p_GetProfileData(0), nullptr);
    EXPECT_EQ(p.m_F_n_GetIdxByTm(kT, 0), -1);
    p.m_S_Uninit();
    EXPECT_EQ(p.m_F_p_GetIndexTable(), nullptr);
    EXPECT_EQ(p.m_F_p_GetProfileTable(), nullptr);
}

// The profile table's memory: the count, the records and room for one record more.
template <typename P>
class ProfileMemory : public P
{
public:
    // P is a template parameter, so the inherited member has to be reached through this-> for the
    // compiler to look it up in the base class.
    uint64_t Size() const { return this->vm_memProfile.m_F_n_GetMemSize(); }
};

TEST_F(GopTable, ProfileTableMemorySize)
{
    CPtrListCS records;
    for (int i = 0; i < 2; ++i)
    {
        // The trailing parentheses zero the buffer, so the fields other than the name hold 0. The
        // test creates no file of that name, and the memory size must come out right all the same.
        BYTE *b = new BYTE[nsRecord::vs_nProfileSize_V]();
        std::strcpy(reinterpret_cast<nsRecord::stDef_ProfileData *>(b)->szName, "/nowhere/VCH0001.img");
        records.m_F_n_AddTail(b);
    }
    ProfileMemory<CPrepareData_V> v;
    v.m_S_PrepareProfile(records);
    // Two video records give 746 + 380 = 1126 bytes. The same list handed to the audio class gives
    // 614 + 312 = 926, since the record size depends on the class.
    EXPECT_EQ(v.Size(), 2u * 373 + 380);
    ProfileMemory<CPrepareData_A> a;
    a.m_S_PrepareProfile(records);
    EXPECT_EQ(a.Size(), 2u * 307 + 312);
    // The list holds untyped pointers, so they are cast back to the type they were allocated as
    // before delete[]. The null returned once the list is empty ends the loop.
    while (void *b = records.m_F_p_RemoveHead())
        delete[] static_cast<BYTE *>(b);
}

TEST_F(GopTable, FileWithoutGopIndexIsLeftOut)
{
    Recording a{root, Gops(kT, 3)};
    Recording b{root, Gops(kT + 10000, 3)};
    const Written wa = Write(a), wb = Write(b);
    // Removed after both recordings are written, so the first file is still registered when the
    // query runs but its GOP index is gone. It must not use up a file number either: the second
    // file's rows are expected with number 0.
    QFile::remove(wa.dat);
    CPrepareData_V p;
    p.m_F_n_Init(Query<CPrepareData::stDef_Init>(&paths));
    ExpectTable(p, {R(wb, b, 0, 0), R(wb, b, 1, 0), R(wb, b, 2, 0)});
}

// ---------------------------------------------------------------- look-up by time

struct TmCase
{
    int64_t dt; // from kT
    // The row the search starts from. A time earlier than that row still gives the row itself, so
    // the result is not below first unless first is out of range, which gives -1.
    uint32_t first;
    int want;
};

class GopTableByTime : public GopTable, public testing::WithParamInterface<TmCase>
{
};

TEST_P(GopTableByTime, GetIdxByTm)
{
    Write(Recording{root, Gops(kT, 4)}); // GOPs at 0, 1000, 2000, 3000
    CPrepareData_V p;
    p.m_F_n_Init(Query<CPrepareData::stDef_Init>(&paths));
    ASSERT_EQ(p.m_F_p_GetIndexTable()->nCount, 4u);
    const TmCase &c = GetParam();
    // The sum is made in signed arithmetic so that a negative dt gives a time before kT, and is
    // then turned into the unsigned time the look-up takes.
    EXPECT_EQ(p.m_F_n_GetIdxByTm(uint64_t(int64_t(kT) + c.dt), c.first), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, GopTableByTime,
                         testing::Values(TmCase{-5000, 0, 0},  // before the first GOP
                                         TmCase{-5000, 2, 2},  // before: the first number passed
                                         TmCase{0, 0, 0},      // exactly on the first
                                         TmCase{1000, 0, 1},   // exactly on a GOP
                                         TmCase{1500, 0, 1},   // between GOPs
                                         TmCase{2999, 1, 2},   //
                                         TmCase{3000, 0, 3},   // exactly on the last
                                         TmCase{99000, 0, 3},  // after the last
                                         TmCase{99000, 3, 3},  // first number is the last
                                         TmCase{0, 4, -1}));   // first number out of range

// A GOP index whose times go back (a damaged file) is searched entry by entry as the table
// stands; the result matches that walk for every time.
TEST_F(GopTable, LookUpInUnorderedTableFollowsTheWalk)
{
    // Times in table order are 0, 5000, 3000, 4000, 3000 and 9000 after kT. A binary search over
    // the whole table could land on a different row than a walk does, for instance on either of
    // the two equal times.
    Recording s{root, {{kT}, {kT + 5000}, {kT + 3000}, {kT + 4000}, {kT + 3000}, {kT + 9000}}};
    Write(s);
    CPrepareData_V p;
    p.m_F_n_Init(Query<CPrepareData::stDef_Init>(&paths));
    const CPrepareData::stDef_IdxTable &t = *p.m_F_p_GetIndexTable();
    ASSERT_EQ(t.nCount, 6u);
    // The reference answer: the first exact match after row f, or else the row before the first
    // later time. For 3000 from row 0, row 1 at 5000 stops the walk and the answer is 0, though
    // row 2 matches exactly. From row 1 the answer is 2.
    auto walk = [&](uint64_t tm, uint32_t f) {
        if (f >= t.nCount)
            return -1;
        if (f + 1 >= t.nCount)
            return int(f);
        // Row f itself is not compared, so a time earlier than it still answers f.
        uint32_t k = f + 1;
        for (; k < t.nCount; ++k)
        {
            if (t[k].nTime == tm)
                return int(k);
            if (tm < t[k].nTime)
                break;
        }
        // If no later time stops the walk, k has reached the count and this gives the last row.
        return int(k - 1);
    };
    // Steps of 250 hit all the table's times exactly and also fall between, before and after them.
    // Start row 6 is one past the end and checks the -1 answer.
    for (int64_t dt = -1000; dt <= 10000; dt += 250)
        for (uint32_t f = 0; f <= 6; ++f)
            EXPECT_EQ(p.m_F_n_GetIdxByTm(kT + dt, f), walk(kT + dt, f)) << dt << " from " << f;
}

// ---------------------------------------------------------------- damaged input

namespace
{
    void PutAt(const QString &path, uint64_t at, const void *p, size_t n)
    {
        QFile f(path);
        // ReadWrite keeps the existing content, so the bytes outside the patch stay as they were.
        // WriteOnly would empty the file first.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(qint64(at));
        f.write(static_cast<const char *>(p), qint64(n));
    }
}

TEST_F(GopTable, GopsOutsideTheImageFileAreRefused)
{
    // Version 0: GOP 3's entry points past the image's end: GOPs 2 (whose size reaches it)
    // and later are refused.
    Recording s0{root, Gops(kT, 5)};
    const Written w0 = Write(s0);
    const uint32_t bad = uint32_t(w0.fileLen + 1000);
    // Entries are 12 bytes and begin with the offset, and GOP g sits in entry g + 1, so GOP 3 is
    // at byte 48. GOP 4 is refused as well although its own entry is untouched.
    PutAt(w0.dat, 12 * 4, &bad, 4); // entry of GOP 3

    // Version 1: a GOP claiming more than a ring holds, and one that passes the file's end.
    Recording s1{root, Gops(kT + 20000, 5)};
    s1.version = 1;
    const Written w1 = Write(s1);
    const uint32_t huge = CPrepareData::vs_nMaxGopSize + 1;
    // In version 1 a 16-byte header is followed by 16-byte entries with the size in their last
    // four bytes. GOP 1 is entry 2, so its size is at 16 + 32 + 12 = 60. Since an entry carries
    // its own size, one bad GOP does not take its neighbours with it: 0, 2 and 4 stay.
    PutAt(w1.dat, 16 + 16 * 2 + 12, &huge, 4); // GOP 1's size
    // One byte more than the file has left after GOP 3's offset, the smallest size that passes the
    // end.
    const uint32_t past = uint32_t(w1.fileLen - w1.offset[3] + 1);
    PutAt(w1.dat, 16 + 16 * 4 + 12, &past, 4); // GOP 3's size

    CPrepareData_V p;
    p.m_F_n_Init(Query<CPrepareData::stDef_Init>(&paths));
    ExpectTable(p, {R(w0, s0, 0, 0), R(w0, s0, 1, 0), R(w1, s1, 0, 1), R(w1, s1, 2, 1), R(w1, s1, 4, 1)});
}

namespace
{
    // Exposes the profile builder to feed it a record list directly.
    class PrepareProbe : public CPrepareData_V
    {
    public:
        using CPrepareData_V::m_S_PrepareProfile;
        int GopCount() const { return vm_nGopCount; }
    };
}

TEST_F(GopTable, FileNumbersStayWithinSixteenBits)
{
    Recording s{root, Gops(kT, 2)};
    const Written w = Write(s);
    CRecordProfile_V q;
    q.m_S_SetRecordPath(&paths);
    CRecordProfile::stDef_QueryInfo qi{kT - 1000, kT + 100000, {1, 1, 1, 1, 1}, kCh, 0};
    ASSERT_TRUE(q.m_F_b_QueryRecordNoSort(qi));
    ASSERT_EQ(q.m_F_r_GetRecInfoList().m_F_n_GetCount(), 1);
    // This points at a record in q's result list, so q has to outlive the list filled from it
    // below.
    const void *rec = q.m_F_r_GetRecInfoList().m_F_p_GetHead();

    // More records than a 16-bit file number can tell apart, all of the same file.
    CPtrListCS list;
    // Three records over the limit. The profile table must stop at vs_nMaxFiles, or later rows
    // could not name their file in 16 bits.
    const uint32_t nMany = CPrepareData::vs_nMaxFiles + 3;
    for (uint32_t i = 0; i < nMany; ++i)
        list.m_F_n_AddTail(const_cast<void *>(rec));
    PrepareProbe p;
    p.m_S_PrepareProfile(list);
    ASSERT_EQ(p.m_F_p_GetProfileTable()->nCount, CPrepareData::vs_nMaxFiles);
    // The builder counts 3 for each record although the file has 2 GOPs, so this count is not the
    // number of rows. The finished table has two.
    EXPECT_EQ(p.GopCount(), int(CPrepareData::vs_nMaxFiles) * 3);
    // Needs the profile table built by the call before it, which supplies the files to read the
    // GOPs from.
    p.m_S_PrepareIndex();
    // The same GOPs again in every later record add nothing.
    ExpectTable(p, {R(w, s, 0, 0), R(w, s, 1, 0)});
    // The entries are one pointer repeated, taken from q's list, so they are dropped here and not
    // deleted one by one as in ProfileTableMemorySize.
    list.m_S_RemoveAll();
}

// Truncating or overwriting any file of a recording at random never crashes the table
// builder or the reader, and every table they build holds only readable GOPs.
TEST_F(GopTable, RandomDamageNeverCrashes)
{
    const QString backup = root + "/BackupData002";
    QStringList both{root, backup};
    std::vector<Written> files;
    // The three recordings are chosen to reach different paths: a hidden first GOP, an overlap,
    // and a version 1 backup with a hole and an image block.
    Recording a{root, Gops(kT, 6)};
    a.visibleFrom = 1;
    Recording b{root, Gops(kT + 4500, 5)};
    Recording c{backup, Gops(kT + 8000, 5)};
    c.version = 1;
    c.notCopied = {2};
    c.imgBlock = true;
    files = {Write(a), Write(b), Write(c)};
    QStringList targets;
    for (const Written &w : files)
        targets << w.img << w.dat;
    targets << CRecordFile::s_F_s_RecordFolder(root, kT, kCh) + "/v_fileindex";
    std::vector<QByteArray> pristine;
    for (const QString &t : targets)
    {
        QFile f(t);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        pristine.push_back(f.readAll());
    }

    // A fixed seed, with the raw numbers reduced by %, gives the same damage on each run, so a
    // failing round can be repeated.
    std::mt19937 rng(20231209);
    for (int round = 0; round < 120; ++round)
    {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // All files are restored first, so a round sees the damage of one file and nothing left
        // over from the round before.
        for (int i = 0; i < targets.size(); ++i)
        {
            QFile f(targets[i]);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(pristine[size_t(i)]);
        }
        const int victim = int(rng() % uint32_t(targets.size()));
        QByteArray bytes = pristine[size_t(victim)];
        // One round in three cuts the file to a random length, from empty up to its full size. The
        // others overwrite one to eight places.
        if (rng() % 3 == 0)
            bytes.truncate(int(rng() % uint32_t(bytes.size() + 1)));
        else
            for (int k = 0, n = 1 + int(rng() % 8); k < n && !bytes.isEmpty(); ++k)
            {
                // A quarter of the overwrites use all ones, to hit the largest sizes and offsets
                // more often than random values would.
                const uint32_t v = rng() % 4 == 0 ? 0xFFFFFFFFu : rng();
                const int at = int(rng() % uint32_t(bytes.size()));
                // Four bytes are written, lowest first, and those that would fall past the end are
                // left out so the file keeps its length.
                for (int j = 0; j < 4 && at + j < bytes.size(); ++j)
                    bytes[at + j] = char(v >> (8 * j));
            }
        {
            // The inner block closes the file, which flushes the damaged bytes to disk before Init
            // reads them.
            QFile f(targets[victim]);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }

        CPrepareData_V p;
        p.m_F_n_Init(Query<CPrepareData::stDef_Init>(&both));
        // Read without a null check: Init is expected to leave both tables in place even if the
        // damage leaves no GOP at all.
        const CPrepareData::stDef_IdxTable &t = *p.m_F_p_GetIndexTable();
        const uint32_t nFiles = p.m_F_p_GetProfileTable()->nCount;
        CReadData reader;
        reader.m_S_SetIndextable(p.m_F_p_GetIndexTable());
        for (uint32_t g = 0; g < t.nCount; ++g)
        {
            ASSERT_LT(t[g].nFileNo, nFiles);
            ASSERT_GT(t[g].nSize, 0u);
            ASSERT_LE(t[g].nSize, CPrepareData::vs_nMaxGopSize);
            CGroup *grp = reader.m_F_p_GetGroup(p.m_F_p_GetProfileData(g), g);
            ASSERT_NE(grp, nullptr);
            // The bounds keep a walk that fails to move on from looping for ever. Forward takes at
            // most one step per frame, and the way back adds at most as many again, hence twice
            // the count.
            int steps = 0;
            while (grp->m_F_p_GetNextFrame())
                ASSERT_LE(++steps, grp->m_F_n_GetFrameCount());
            while (grp->m_F_p_GetPreFrame())
                ASSERT_LE(++steps, 2 * grp->m_F_n_GetFrameCount());
            // The group belongs to the caller.
            delete grp;
            std::vector<char> buf(t[g].nSize);
            // The result is not checked, since damaged bytes may make the read fail. What matters
            // is that the call stays within a buffer of exactly the size in the table.
            reader.m_F_b_GetGroup(p.m_F_p_GetProfileData(g), g, buf.data(), int(buf.size()));
        }
        p.m_F_n_GetIdxByTm(kT + rng() % 20000, 0);
    }
}
