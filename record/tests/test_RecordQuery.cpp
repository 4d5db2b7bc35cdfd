// Queries of the channel record index on index files made here byte by byte.

#include "record/CRecordFile.h"
#include "record/CRecordProfile.h"

#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QStringList>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
    using Bytes = std::vector<uint8_t>;
    constexpr uint64_t kDay = 86400000ULL;
    constexpr uint64_t kMin = 60000ULL;
    constexpr uint64_t kD = 19700ULL * kDay; // 2023-12-09 00:00 UTC

    // Writes the low n bytes of v, lowest first, into bytes that must already exist; 900 in 4
    // bytes becomes 84 03 00 00.
    void Put(Bytes &b, size_t at, uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    }

    // The fields of an index record that the tests vary; Record fills in the rest with fixed
    // values.
    struct Rec
    {
        uint64_t first, last;
        int mode;
        std::string name;
        // Wider than any valid depth, so that a test can store an out-of-range value such as
        // 70000.
        int64_t depth = 24;
    };

    // Lays out one record at fixed offsets: times at 0 and 8, codec at 16, image size at 20, mode
    // at 24, depth at 25 and name at 43. The two kinds share this front part and differ behind the
    // name, which makes 307 bytes for audio and 373 for video.
    Bytes Record(const Rec &r, bool audio)
    {
        Bytes b(audio ? 307 : 373, 0);
        Put(b, 0, r.first, 8);
        Put(b, 8, r.last, 8);
        std::memcpy(&b[16], audio ? "G726" : "H264", 4);
        Put(b, 20, 5000, 4);
        b[24] = uint8_t(r.mode);
        Put(b, 25, audio ? 0 : uint64_t(r.depth), 8);
        // At most 259 bytes are copied, so the 260-byte name field, which ends at 303, keeps a
        // zero at its end from the initial fill.
        std::memcpy(&b[43], r.name.data(), std::min<size_t>(r.name.size(), 259));
        if (!audio)
            Put(b, 369, 1920, 2);
        else
            b[303] = 1, b[304] = 4, Put(b, 305, 8000, 2);
        return b;
    }

    // The 16-byte block that may stand ahead of the first record; a reader has to step over it or
    // it would take every record from the wrong offset.
    Bytes FolderIdxBlock()
    {
        nsRecord::stDef_FileInfo info;
        CRecordFile::s_S_MakeFileInfo(info, "FolderIdx");
        Bytes b(16);
        std::memcpy(b.data(), &info, 16);
        return b;
    }

    // Writes an index file "<root>/<day>/CH<ch>/<name>" holding the records.
    std::string WriteIndex(const std::string &root, uint64_t day, int ch, const char *name, const std::vector<Rec> &recs,
                           bool audio = false, const Bytes &prefix = {}, const Bytes &suffix = {})
    {
        const QString folder = QString::fromStdString(root) + "/" + CRecordFile::s_F_s_DayFolderName(day) +
                               QString::asprintf("/CH%03d", ch);
        // Creates the day folder and the channel folder together; the stream below would not open
        // without them.
        QDir().mkpath(folder);
        const std::string path = (folder + "/" + name).toStdString();
        // A second call for the same day, channel and name replaces the earlier index and does not
        // add to it.
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char *>(prefix.data()), std::streamsize(prefix.size()));
        for (const Rec &r : recs)
        {
            const Bytes b = Record(r, audio);
            f.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
        }
        // Raw bytes behind the last record, used to imitate one that was only partly written.
        f.write(reinterpret_cast<const char *>(suffix.data()), std::streamsize(suffix.size()));
        return path;
    }

    CRecordProfile::stDef_QueryInfo Query(uint64_t s, uint64_t e, int ch = 3, int stream = 0,
                                          std::initializer_list<int> modes = {0, 1, 2, 3, 4})
    {
        // Zeroed first, so a mode that is not listed stays off; an empty list therefore selects no
        // mode at all.
        CRecordProfile::stDef_QueryInfo q{};
        q.nStartTime = s;
        q.nEndTime = e;
        for (int m : modes)
            q.bRecMode[m] = 1;
        q.nChannel = uint32_t(ch);
        q.nStream = uint32_t(stream);
        return q;
    }

    // A copy of what a test compares, so it stays valid after the profile that owned the list is
    // gone.
    struct Found
    {
        uint64_t first;
        std::string path;
    };

    // Keeps the list order, which is what the sorting test looks at. GetNext returns the current
    // entry and moves the position on, and a null position ends the walk.
    std::vector<Found> Results(CRecordProfile &p)
    {
        std::vector<Found> v;
        POSITION pos = p.m_F_r_GetRecInfoList().m_F_n_GetHeadPosition();
        while (pos)
        {
            auto *r = static_cast<nsRecord::stDef_ProfileData *>(p.m_F_r_GetRecInfoList().m_F_p_GetNext(pos));
            v.push_back({r->nFirstTime, r->szName});
        }
        return v;
    }

    // Runs one query on a fresh profile, so no result of an earlier query can mix in.
    std::vector<Found> RunQuery(const QStringList &paths, CRecordProfile::stDef_QueryInfo q, bool sort = true)
    {
        CRecordProfile_V p;
        p.m_S_SetRecordPath(&paths);
        // A fatal assertion needs a function returning void, so a refused query is only noted here
        // and the list is still returned.
        EXPECT_TRUE(p.m_F_b_QueryRecordNoSort(q));
        if (sort)
            p.m_S_SortRecInfo();
        return Results(p);
    }

    QStringList Paths(const QxTest::TempDir &a) { return {QString::fromStdString(a.Path())}; }
}

TEST(RecordQuery, StartShortlyAfterMidnightAlsoSearchesPreviousDay)
{
    QxTest::TempDir root;
    // Opened before midnight, still running after it: it lies in the previous day's folder.
    WriteIndex(root.Path(), kD - kDay, 3, "v_fileindex", {{kD - 30 * kMin, kD + 30 * kMin, 1, "VCH003a.img"}});
    // The record runs until 00:30 and overlaps each of these queries, so only the choice of
    // folders decides. A start up to 00:09:59.999 also looks into the previous day; from 00:10 on
    // the record is no longer found, although it would match by time.
    struct Case
    {
        uint64_t start;
        size_t found;
    } cases[] = {{kD + 1, 1}, {kD + 9 * kMin, 1}, {kD + 10 * kMin - 1, 1}, {kD + 10 * kMin, 0}, {kD + 20 * kMin, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(RunQuery(Paths(root), Query(c.start, kD + 40 * kMin)).size(), c.found) << (c.start - kD) / kMin;
}

TEST(RecordQuery, OverlapBoundsAreInclusive)
{
    QxTest::TempDir root;
    // The range runs from 01:40 to 03:20, far enough from midnight that the previous day's folder
    // plays no part.
    const uint64_t s = kD + 100 * kMin, e = kD + 200 * kMin;
    WriteIndex(root.Path(), kD, 3, "v_fileindex", {{s, e, 1, "x.img"}});
    struct Case
    {
        uint64_t qs, qe;
        bool found;
    } cases[] = {
        {e, e + kMin, true},          // ends exactly at the range's start
        {s - kMin, s, true},          // starts exactly at the range's end
        {s + kMin, e - kMin, true},   // covers the whole range
        {s - kMin, e + kMin, true},   // inside the range
        {s - 2 * kMin, s - 1, false}, // wholly before
        {e + 1, e + kMin, false},     // wholly after
    };
    // Each case is asked twice, as a list and as a plain yes or no, since both must agree on the
    // bounds.
    for (const Case &c : cases)
    {
        EXPECT_EQ(RunQuery(Paths(root), Query(c.qs, c.qe)).size(), c.found ? 1u : 0u) << c.qs - s;
        CRecordProfile_V p;
        // A named list is needed because the profile takes its address, which a temporary does not
        // have.
        const QStringList paths = Paths(root);
        p.m_S_SetRecordPath(&paths);
        EXPECT_EQ(p.m_F_b_IsFindRecordByTimeRange(Query(c.qs, c.qe)), c.found);
    }
}

TEST(RecordQuery, RecordModeSelection)
{
    QxTest::TempDir root;
    std::vector<Rec> recs;
    // One record for each mode from 0 to 6, in consecutive minutes and all within the queried day,
    // so that the mode alone decides.
    for (int m = 0; m <= 6; ++m)
        recs.push_back({kD + uint64_t(m + 1) * kMin, kD + uint64_t(m + 2) * kMin, m, "m" + std::to_string(m)});
    WriteIndex(root.Path(), kD, 3, "v_fileindex", recs);
    const QStringList paths = Paths(root);

    // With all five flags set, five of the seven records come back: modes 5 and 6 have no flag
    // that could select them.
    struct Case
    {
        std::initializer_list<int> modes;
        size_t count;
    } cases[] = {{{0, 1, 2, 3, 4}, 5}, {{1}, 1}, {{2, 4}, 2}, {{}, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(RunQuery(paths, Query(kD, kD + kDay - 1, 3, 0, c.modes)).size(), c.count);

    // Without the flags, modes 5 and 6 still never count.
    WriteIndex(root.Path(), kD, 4, "v_fileindex", {{kD + kMin, kD + 2 * kMin, 5, "m5"}, {kD + kMin, kD + 2 * kMin, 6, "m6"}});
    CRecordProfile_V p;
    p.m_S_SetRecordPath(&paths);
    EXPECT_FALSE(p.m_F_b_IsFindRecordByTimeRange(Query(kD, kD + kDay - 1, 4)));
    // No flag is set here and the answer is still yes. The yes or no question ignores the flags,
    // unlike the list query, which returned nothing for the same empty selection.
    EXPECT_TRUE(p.m_F_b_IsFindRecordByTimeRange(Query(kD, kD + kDay - 1, 3, 0, {})));
}

TEST(RecordQuery, InvalidArgumentsAndAudioStreams)
{
    QxTest::TempDir root;
    WriteIndex(root.Path(), kD, 3, "a_fileindex", {{kD + kMin, kD + 2 * kMin, 1, "ACH003x.img"}}, true);
    const QStringList paths = Paths(root);
    CRecordProfile_V v;
    v.m_S_SetRecordPath(&paths);
    // A start or end of zero, an empty range, a reversed range and stream 2 for video are each
    // refused outright, not answered with an empty list.
    for (auto q : {Query(0, kD), Query(kD, 0), Query(kD, kD), Query(kD + 1, kD), Query(kD, kD + 1, 3, 2)})
        EXPECT_FALSE(v.m_F_b_QueryRecordNoSort(q));

    CRecordProfile_A a;
    a.m_S_SetRecordPath(&paths);
    // Audio knows stream 0 only. The number 1, which is fine for video, is refused by the query
    // and the yes or no question, and it leaves the list of index files empty.
    EXPECT_FALSE(a.m_F_b_QueryRecordNoSort(Query(kD, kD + kDay, 3, 1)));
    EXPECT_FALSE(a.m_F_b_IsFindRecordByTimeRange(Query(kD, kD + kDay, 3, 1)));
    QStringList idx;
    a.m_S_QueryFileIndex(Query(kD, kD + kDay, 3, 1), idx);
    EXPECT_TRUE(idx.isEmpty());

    ASSERT_TRUE(a.m_F_b_QueryRecordNoSort(Query(kD, kD + kDay, 3, 0)));
    const auto found = Results(a);
    ASSERT_EQ(found.size(), 1u);
    // The step between audio records, the same 307 bytes that Record writes.
    EXPECT_EQ(a.m_F_n_GetRecordSize(), 307u);
    a.m_S_QueryFileIndex(Query(kD, kD + kDay, 3, 0), idx);
    EXPECT_EQ(idx.size(), 1);

    nsRecord::stDef_FileHeader h{};
    // Refused by the arguments alone: stream 1 for audio, then stream 2 for video, then a null
    // header.
    EXPECT_FALSE(a.m_F_b_UpdateRecord(QString::fromStdString(root.Path("A.img")), &h, 96, 1));
    EXPECT_FALSE(v.m_F_b_UpdateRecord(QString::fromStdString(root.Path("V.img")), &h, 96, 2));
    EXPECT_FALSE(v.m_F_b_UpdateRecord(QString::fromStdString(root.Path("V.img")), nullptr, 96, 0));
}

TEST(RecordQuery, ResultsAreFullPathsSortedStablyOverDaysAndPaths)
{
    QxTest::TempDir a, b;
    // Stored out of time order, so the sort has work to do. The second name carries a foreign
    // folder and the depth 70000; only its last part, same1.img, may survive in the result.
    WriteIndex(a.Path(), kD, 3, "v_fileindex",
               {{kD + 50 * kMin, kD + 60 * kMin, 1, "late.img"}, {kD + 10 * kMin, kD + 20 * kMin, 1, "X:\\old\\same1.img", 70000}});
    WriteIndex(b.Path(), kD, 3, "v_fileindex", {{kD + 10 * kMin, kD + 20 * kMin, 2, "old/same2.img"}});
    WriteIndex(a.Path(), kD + kDay, 3, "v_fileindex", {{kD + kDay + kMin, kD + kDay + 2 * kMin, 1, "next.img"}});
    // A record path given with a trailing separator gives the same single-separator paths.
    const QStringList paths = {QString::fromStdString(a.Path()) + "/", QString::fromStdString(b.Path())};

    // The two records at 00:10 tie and must keep the order of the record paths. Each result is the
    // folder of its index file plus the bare name, whatever folder was stored.
    const auto found = RunQuery(paths, Query(kD + kMin, kD + kDay + 10 * kMin));
    ASSERT_EQ(found.size(), 4u);
    const std::string dayA = a.Path() + "/20231209UTC/CH003/";
    EXPECT_EQ(found[0].path, dayA + "same1.img") << "path a before path b for equal times";
    EXPECT_EQ(found[1].path, b.Path() + "/20231209UTC/CH003/same2.img");
    EXPECT_EQ(found[2].path, dayA + "late.img");
    EXPECT_EQ(found[3].path, a.Path() + "/20231210UTC/CH003/next.img");

    CRecordProfile_V p;
    p.m_S_SetRecordPath(&paths);
    // Ends at the next midnight, one minute before next.img begins, so three records remain.
    ASSERT_TRUE(p.m_F_b_QueryRecordNoSort(Query(kD + kMin, kD + kDay)));
    POSITION pos = p.m_F_r_GetRecInfoList().m_F_n_GetHeadPosition();
    int nDepth24 = 0;
    while (pos)
    {
        auto *r = static_cast<nsRecord::stDef_ProfileData *>(p.m_F_r_GetRecInfoList().m_F_p_GetNext(pos));
        EXPECT_LE(int64_t{r->nDepth}, 65535);
        nDepth24 += r->nDepth == 24;
    }
    // late.img and same2.img hold 24 already, and same1.img gets there from 70000.
    EXPECT_EQ(nDepth24, 3) << "an out-of-range depth comes back as 24";

    QStringList idx;
    // Counts index files and not records: two days under the first path and one under the second,
    // although they hold four records together.
    p.m_S_QueryFileIndex(Query(kD + kMin, kD + kDay + 10 * kMin), idx);
    EXPECT_EQ(idx.size(), 3);
}

TEST(RecordQuery, VeryWideRangeEndsQuicklyAndFindsTheSameRecords)
{
    QxTest::TempDir root;
    WriteIndex(root.Path(), kD, 3, "v_fileindex", {{kD + kMin, kD + 2 * kMin, 1, "a.img"}});
    WriteIndex(root.Path(), kD + 3 * kDay, 3, "v_fileindex", {{kD + 3 * kDay + kMin, kD + 3 * kDay + 2 * kMin, 1, "b.img"}});
    // A valid but far-off date and a name one digit short. Neither folder holds a channel, so
    // neither may add a result or upset the search.
    QDir().mkpath(QString::fromStdString(root.Path("99991231UTC")));
    QDir().mkpath(QString::fromStdString(root.Path("2023129UTC")));
    // The range spans over two hundred billion days; trying a folder name for each of them would
    // not end in reasonable time.
    EXPECT_EQ(RunQuery(Paths(root), Query(1, ~0ULL)).size(), 2u);
    // The start lies past the first record's day, so only the one three days on is left.
    EXPECT_EQ(RunQuery(Paths(root), Query(kD + 2 * kDay, ~0ULL)).size(), 1u);
    CRecordProfile_V p;
    const QStringList paths = Paths(root);
    p.m_S_SetRecordPath(&paths);
    EXPECT_TRUE(p.m_F_b_IsFindRecordByTimeRange(Query(5, ~0ULL - 1)));
}

TEST(RecordQuery, PartialRecordAndFolderIdxBlock)
{
    QxTest::TempDir plain, withBlock;
    const std::vector<Rec> recs = {{kD + kMin, kD + 2 * kMin, 1, "VCH003a.img"}, {kD + 3 * kMin, kD + 4 * kMin, 3, "VCH003b.img"}};
    // The 100 trailing bytes are fewer than a record's 373, so they must not be read as a third
    // record.
    const std::string p1 = WriteIndex(plain.Path(), kD, 3, "v_fileindex", recs, false, {}, Bytes(100, 0x7F));
    const std::string p2 = WriteIndex(withBlock.Path(), kD, 3, "v_fileindex", recs, false, FolderIdxBlock());

    EXPECT_EQ(RunQuery(Paths(plain), Query(kD, kD + kDay)).size(), 2u) << "the trailing partial record is ignored";
    EXPECT_EQ(RunQuery(Paths(withBlock), Query(kD, kD + kDay)).size(), 2u);

    QStringList a, b;
    // Unlike the query, this gives the names as stored, without a folder. Comparing both files
    // shows that the leading block shifts nothing.
    CRecordProfile::s_S_GetImgFromFileIndex(QString::fromStdString(p1), Query(kD, kD + kDay), a);
    CRecordProfile::s_S_GetImgFromFileIndex(QString::fromStdString(p2), Query(kD, kD + kDay), b);
    EXPECT_EQ(a, (QStringList{"VCH003a.img", "VCH003b.img"}));
    EXPECT_EQ(a, b);
    QStringList only3;
    CRecordProfile::s_S_GetImgFromFileIndex(QString::fromStdString(p1), Query(kD, kD + kDay, 3, 0, {3}), only3);
    EXPECT_EQ(only3, QStringList{"VCH003b.img"});

    // The sub-stream and audio names pick their record sizes.
    const std::string sv = WriteIndex(plain.Path(), kD, 5, "Sv_fileindex", recs);
    // Two records are needed: the first would be found with a wrong record size as well, but the
    // second lies at 307 and is only read correctly with the audio step.
    const std::string au = WriteIndex(plain.Path(), kD, 5, "a_fileindex", {{kD + kMin, kD + 2 * kMin, 1, "ACH005.img"},
                                                                            {kD + kMin, kD + 2 * kMin, 1, "ACH005b.img"}}, true);
    QStringList s, au2, none;
    CRecordProfile::s_S_GetImgFromFileIndex(QString::fromStdString(sv), Query(kD, kD + kDay), s);
    CRecordProfile::s_S_GetImgFromFileIndex(QString::fromStdString(au), Query(kD, kD + kDay), au2);
    // This file was never written and its name has no stream prefix; the list stays empty.
    CRecordProfile::s_S_GetImgFromFileIndex(QString::fromStdString(plain.Path("fileindex")), Query(kD, kD + kDay), none);
    EXPECT_EQ(s.size(), 2);
    EXPECT_EQ(au2, (QStringList{"ACH005.img", "ACH005b.img"}));
    EXPECT_TRUE(none.isEmpty());
}

TEST(RecordQuery, RegistrationAppendsRewritesAndRecovers)
{
    QxTest::TempDir root;
    // The index is written beside the image, so the day folder needs no date as its name here.
    const QString folder = QString::fromStdString(root.Path("day/CH001"));
    nsRecord::stDef_FileHeader h;
    CRecordFile::s_S_InitFileHeader_V(h, "cam", 1, 1, 640, 480, "H264");
    h.nFirstTime = h.nLastTime = kD + kMin;

    CRecordProfile_V p;
    // The folder does not exist yet: refused, and the next registration appends again.
    EXPECT_FALSE(p.m_F_b_UpdateRecord(folder + "/VCH001a.img", &h, 500, 0));
    // From here on the same call that was just refused has to work, on the same profile.
    QDir().mkpath(folder);
    // A torn record left at the end by a crash is overwritten, not built upon.
    { std::ofstream(root.Path("day/CH001/v_fileindex"), std::ios::binary).write("torn", 4); }
    EXPECT_TRUE(p.m_F_b_UpdateRecord(folder + "/VCH001a.img", &h, 500, 0));
    h.nLastTime = kD + 2 * kMin;
    // The same image again: its record is rewritten in place, so the file stays at one record of
    // 373 bytes while the size and last time change.
    EXPECT_TRUE(p.m_F_b_UpdateRecord(folder + "/VCH001a.img", &h, 900, 0));
    EXPECT_EQ(QFileInfo(folder + "/v_fileindex").size(), 373);

    nsRecord::stDef_FileHeader h2 = h;
    h2.nFirstTime = h2.nLastTime = kD + 3 * kMin;
    // Another image makes a new record behind the first, giving 746 bytes.
    EXPECT_TRUE(p.m_F_b_UpdateRecord(folder + "/VCH001b.img", &h2, 96, 0));
    EXPECT_EQ(QFileInfo(folder + "/v_fileindex").size(), 2 * 373);

    p.m_S_Close();
    // After closing, the profile no longer has a record to rewrite, so the update is refused and
    // the second record stays as it was.
    EXPECT_FALSE(p.m_F_b_UpdateRecord(folder + "/VCH001b.img", &h2, 200, 0)) << "a rewrite after close";

    QStringList names;
    CRecordProfile::s_S_GetImgFromFileIndex(folder + "/v_fileindex", Query(kD, kD + kDay), names);
    EXPECT_EQ(names, (QStringList{"VCH001a.img", "VCH001b.img"}));
    std::ifstream f((folder + "/v_fileindex").toStdString(), std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(f)), {});
    // The two low bytes of the first record's size field: 84 and 03 make 900, not the 500
    // registered at first.
    EXPECT_EQ(b[20] | b[21] << 8, 900) << "the rewrite holds the newer size";
    // Compares the low 32 bits of the last time. The highest byte is widened to unsigned before
    // the shift, as it could otherwise run into the sign bit of an int.
    EXPECT_EQ(b[8] | b[9] << 8 | b[10] << 16 | uint32_t(b[11]) << 24, uint32_t(kD + 2 * kMin));
}
