// Reading recordings whose files are short, damaged or half written.

#include "testkit/RecTestDamage.h"
#include "testkit/RecTestReader.h"
#include "testkit/RecTestWriter.h"

#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QFile>

#include "global/env/CGFunc.h"

#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{
    using Bytes = std::vector<uint8_t>;
    // Times in these tests are milliseconds since 1970, so one day is 24 * 3600 * 1000.
    constexpr uint64_t kDay = 86400000ULL;
    // 02:00 UTC on day 19700, which is why the recordings land in the folder 20231209UTC.
    constexpr uint64_t kT0 = 19700ULL * kDay + 7200000;

    // Gives an empty vector when the file cannot be opened, so a missing file shows up as length 0
    // in the checks that follow.
    Bytes ReadAll(const std::string &path)
    {
        std::ifstream f(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }
    // Truncates first, so content shorter than the old file leaves none of the old bytes behind
    // it.
    void WriteAll(const std::string &path, const Bytes &b)
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
    }
    // Stores the low n bytes of v with the lowest byte first; 456 in 4 bytes becomes C8 01 00 00.
    // The vector must already reach at + n, since nothing is resized here.
    void Put(Bytes &b, size_t at, uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    }
    // Builds a version 0 GOP index: no leading block, just 12-byte entries of a 4-byte offset and
    // an 8-byte time. An entry holds no size, so a GOP's length has to follow from the offsets
    // around it.
    Bytes V0(std::initializer_list<std::pair<uint32_t, uint64_t>> entries)
    {
        Bytes b;
        for (auto [off, t] : entries)
        {
            const size_t at = b.size();
            b.resize(at + 12);
            Put(b, at, off, 4);
            Put(b, at + 4, t, 8);
        }
        return b;
    }
    // Builds a GOP index with a leading 16-byte info block and 16-byte entries of time (8 bytes),
    // offset (4) and size (4). Here the size is explicit, so a test can make it disagree with the
    // image.
    Bytes V1(int16_t version, std::initializer_list<std::array<uint64_t, 3>> entries)
    {
        nsRecord::stDef_FileInfo info;
        CRecordFile::s_S_MakeFileInfo(info, "RecordDat");
        info.nVersion = version;
        // The version was changed after the block had been filled in, so the checksum is computed
        // again; otherwise the block would carry the checksum of another version.
        CGFunc::s_F_b_CalFileInfoChecksum(&info);
        Bytes b(16);
        std::memcpy(b.data(), &info, 16);
        for (auto &e : entries)
        {
            const size_t at = b.size();
            b.resize(at + 16);
            Put(b, at, e[0], 8);
            Put(b, at + 8, e[1], 4);
            Put(b, at + 12, e[2], 4);
        }
        return b;
    }

    // Records three GOPs of 1 + 2 frames (key 200 bytes, others 50): GOPs at 96, 456, 816.
    struct Recording
    {
        QxTest::TempDir disk;
        std::string img, dat, index;
        // A stored frame takes 20 bytes more than its payload, so a GOP is 220 + 70 + 70 = 360
        // bytes. Behind the 96-byte header that gives the offsets 96, 456 and 816 and a total
        // length of 1176, numbers the tests below rely on.
        Recording()
        {
            RecTestWriter w(QString::fromStdString(disk.Path()), 9, 0, "H264");
            std::vector<BYTE> payload(200, 0x42);
            // Frames are 40 ms apart across GOP borders, so the GOPs start at kT0, kT0 + 120 and
            // kT0 + 240.
            for (int g = 0; g < 3; ++g)
                for (int i = 0; i < 3; ++i)
                    w.WriteFrame(kT0 + uint64_t(g * 3 + i) * 40, i == 0, payload.data(), i == 0 ? 200 : 50);
            w.CloseFile();
            // The paths are copied out because the writer ends with this constructor, while the
            // tests go on damaging the files by name.
            img = w.ImagePath().toStdString();
            dat = CRecordFile::s_F_s_GopIndexPath(w.ImagePath()).toStdString();
            index = disk.Path("20231209UTC/CH009/v_fileindex");
        }
    };

    // Returns the GOPs found and, if asked, also the reader's own return value, which is a GOP
    // count or an error code. imgLen is the image length the reader may rely on; GOPs that end
    // beyond it must not come back.
    std::vector<CRecordFile::stDef_GopInfo> Gops(const std::string &dat, uint64_t imgLen, int *result = nullptr)
    {
        std::vector<CRecordFile::stDef_GopInfo> v;
        const int n = CRecordFile::s_F_n_ReadGopIndex(QString::fromStdString(dat), imgLen, v);
        if (result)
            *result = n;
        return v;
    }
}

TEST(RecordDamage, GopIndexVersionsAndVisibleStart)
{
    Recording r;
    const uint64_t len = ReadAll(r.img).size();
    // 96 + 3 * 360; if the writer's layout changes, the hand-made offsets in the cases below no
    // longer fit and the test stops here.
    ASSERT_EQ(len, 1176u);
    const auto all = Gops(r.dat, len);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].nOffset, 96u);
    EXPECT_EQ(all[0].nSize, 360u);
    EXPECT_EQ(all[2].nSize, 360u);

    // Registered while the third GOP was arriving: its entry is there but not yet readable.
    EXPECT_EQ(Gops(r.dat, 816).size(), 2u);

    // The first entry of a hand-made index marks where the visible part starts and is not a GOP
    // itself. In the second case it says 456, so the GOP at 96 is passed over and those at 456 and
    // 816 give the result 2. An index with a single entry therefore yields 0.
    struct Case
    {
        const char *what;
        Bytes dat;
        int result;
    } cases[] = {
        {"v0 with one entry", V0({{96, kT0}}), 0},
        {"v0 visible start moved to the second GOP", V0({{456, kT0 + 120}, {96, kT0}, {456, kT0 + 120}, {816, kT0 + 240}}), 2},
        {"v0 entry inside the header", V0({{96, kT0}, {40, kT0}}), CRecordFile::emDef_Err_Damaged},
        {"v0 entries beyond the image", V0({{96, kT0}, {96, kT0}, {5000, kT0 + 1}, {9000, kT0 + 2}}), 0},
        {"v0 offsets going backwards", V0({{96, kT0}, {456, kT0}, {96, kT0 + 1}}), 1},
        {"v1 shorter than two entries", V1(1, {{kT0, 96, 360}}), 0},
        {"v1 of version 2", V1(2, {{kT0, 96, 360}, {kT0, 96, 360}}), CRecordFile::emDef_Err_Version},
        {"v1 skips uncopied and incomplete GOPs",
         V1(1, {{kT0, 0, 0}, {kT0, 96, 360}, {kT0 + 120, 0, 360}, {kT0 + 240, 816, 0}, {kT0 + 240, 816, 360}}), 2},
        {"v1 size past the image", V1(1, {{kT0, 0, 0}, {kT0, 816, 400}}), CRecordFile::emDef_Err_Damaged},
    };
    // Each case replaces the whole index while the image stays intact, so a result depends on the
    // index bytes alone.
    for (const Case &c : cases)
    {
        WriteAll(r.dat, c.dat);
        int result = 0;
        const auto gops = Gops(r.dat, len, &result);
        EXPECT_EQ(result, c.result) << c.what;
        // The sum is taken in 64 bits, so a huge offset and size cannot wrap round and slip under
        // the length. It is checked for the failing cases too, in case GOPs were handed out before
        // the error was noticed.
        for (const auto &g : gops)
            EXPECT_LE(uint64_t(g.nOffset) + g.nSize, len) << c.what;
    }

    // A missing index is reported as an open error and not as an index with no GOPs.
    QFile::remove(QString::fromStdString(r.dat));
    int result = 0;
    Gops(r.dat, len, &result);
    EXPECT_EQ(result, CRecordFile::emDef_Err_Open);
}

// The query works from the channel index, which still holds the record, so deleting the image and
// its GOP index does not shorten the list. The loss only shows when the pair itself is opened.
TEST(RecordDamage, DeletedPairStaysListedButCannotBeRead)
{
    Recording r;
    QFile::remove(QString::fromStdString(r.img));
    QFile::remove(QString::fromStdString(r.dat));
    CRecordProfile_V p;
    const QStringList paths{QString::fromStdString(r.disk.Path())};
    p.m_S_SetRecordPath(&paths);
    // One second before to ten seconds after the first frame, with the five record modes on,
    // channel 9 and stream 0, as the recording was written.
    CRecordProfile::stDef_QueryInfo q{kT0 - 1000, kT0 + 10000, {1, 1, 1, 1, 1}, 9, 0};
    ASSERT_TRUE(p.m_F_b_QueryRecordNoSort(q));
    ASSERT_EQ(p.m_F_r_GetRecInfoList().m_F_n_GetCount(), 1);
    std::vector<CRecordFile::stDef_GopInfo> gops;
    EXPECT_EQ(CRecordFile::s_F_n_ReadGopIndex(QString::fromStdString(r.dat), 1176, gops), CRecordFile::emDef_Err_Open);
}

TEST(RecordDamage, ImageHeaderAndFrames)
{
    Recording r;
    const Bytes orig = ReadAll(r.img);
    nsRecord::stDef_FileHeader h;
    std::vector<BYTE> payload;
    CRecordFile::stDef_FrameInfo fi{};
    {
        // The reader lives in its own block so that it is gone before the image is overwritten
        // below.
        CFileRW f;
        ASSERT_TRUE(CRecordLock::s_F_n_OpenReader(f, QString::fromStdString(r.img)));
        EXPECT_EQ(CRecordFile::s_F_n_ReadFileHeader(f, h), 96);
        // The return value is the whole stored frame, 200 bytes of payload plus 20, and so also
        // the step to the next frame.
        EXPECT_EQ(CRecordFile::s_F_n_ReadFrame(f, 96, orig.size(), fi, payload), 220);
        EXPECT_TRUE(fi.nFlags & 0x80);
        EXPECT_EQ(fi.nTime, kT0);
        // The frame would end at 96 + 220 = 316, past the limit of 300, although the file itself
        // has all its bytes.
        EXPECT_EQ(CRecordFile::s_F_n_ReadFrame(f, 96, 300, fi, payload), CRecordFile::emDef_Err_Damaged)
            << "a frame that passes the complete length";
        // Only 10 bytes are left here, fewer than the 20 a frame needs besides its payload. The
        // next check uses an offset inside the 96-byte file header, which is answered with the
        // same code.
        EXPECT_EQ(CRecordFile::s_F_n_ReadFrame(f, orig.size() - 10, orig.size(), fi, payload), CRecordFile::emDef_Err_Short);
        EXPECT_EQ(CRecordFile::s_F_n_ReadFrame(f, 10, orig.size(), fi, payload), CRecordFile::emDef_Err_Short);
    }
    // A frame whose size field says 4 GiB.
    Bytes huge = orig;
    // The size is the first field of a frame, so this overwrites the one of the frame right behind
    // the header.
    Put(huge, 96, 0xFFFFFFF0u, 4);
    WriteAll(r.img, huge);
    {
        CFileRW f;
        ASSERT_TRUE(CRecordLock::s_F_n_OpenReader(f, QString::fromStdString(r.img)));
        // With the limit at the top of the 64-bit range the limit cannot reject the frame, so the
        // size must be refused on its own account.
        EXPECT_EQ(CRecordFile::s_F_n_ReadFrame(f, 96, ~0ULL, fi, payload), CRecordFile::emDef_Err_Damaged);
    }
    // Short files, and a "RecordImg" block ahead of the header.
    WriteAll(r.img, Bytes(orig.begin(), orig.begin() + 95));
    {
        CFileRW f;
        ASSERT_TRUE(CRecordLock::s_F_n_OpenReader(f, QString::fromStdString(r.img)));
        EXPECT_EQ(CRecordFile::s_F_n_ReadFileHeader(f, h), CRecordFile::emDef_Err_Short);
    }
    nsRecord::stDef_FileInfo info;
    CRecordFile::s_S_MakeFileInfo(info, "RecordImg");
    Bytes withBlock(reinterpret_cast<BYTE *>(&info), reinterpret_cast<BYTE *>(&info) + 16);
    withBlock.insert(withBlock.end(), orig.begin(), orig.end());
    // At 100 bytes the block leaves 84 for a header of 96, hence the short result. The full file
    // gives 16 + 96 = 112, the offset at which frames begin.
    for (size_t len : {size_t(100), withBlock.size()})
    {
        WriteAll(r.img, Bytes(withBlock.begin(), withBlock.begin() + long(len)));
        CFileRW f;
        ASSERT_TRUE(CRecordLock::s_F_n_OpenReader(f, QString::fromStdString(r.img)));
        EXPECT_EQ(CRecordFile::s_F_n_ReadFileHeader(f, h), len == 100 ? CRecordFile::emDef_Err_Short : 112);
    }
    // The full length comes last in the loop, so h holds the header that was read from behind the
    // block.
    EXPECT_EQ(h.nFirstTime, kT0);
}

// Random truncations and byte flips of the image, GOP index and channel index files; every
// reader must stay inside the files and nothing may crash.
TEST(RecordDamage, RandomTruncationsAndFlipsAreSurvived)
{
    Recording r;
    const std::string files[3] = {r.img, r.dat, r.index};
    Bytes orig[3];
    for (int i = 0; i < 3; ++i)
        orig[i] = ReadAll(files[i]);
    const QStringList paths{QString::fromStdString(r.disk.Path())};
    // The fixed seed repeats the same sequence of damages on every run; only the number of rounds
    // reached depends on the machine's speed.
    std::mt19937 rng(20231209);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int rounds = 0;
    while (std::chrono::steady_clock::now() < deadline && rounds < 3000)
    {
        ++rounds;
        const int which = int(rng() % 3);
        Bytes b = orig[which];
        // Half of the rounds cut the file to a length from 0 up to and including its full size.
        // The others flip one to eight single bits, where a repeated hit on the same bit undoes
        // itself.
        if (rng() % 2)
            b.resize(rng() % (b.size() + 1));
        else
            for (int n = 1 + int(rng() % 8); n > 0 && !b.empty(); --n)
                b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8));
        WriteAll(files[which], b);

        CRecordProfile_V p;
        p.m_S_SetRecordPath(&paths);
        CRecordProfile::stDef_QueryInfo q{kT0 - 1000, kT0 + 10000, {1, 1, 1, 1, 1}, 9, 0};
        // The query has to succeed even when the channel index is the damaged file; it may then
        // simply list fewer or odd records.
        ASSERT_TRUE(p.m_F_b_QueryRecordNoSort(q));
        p.m_S_SortRecInfo();
        QStringList names;
        CRecordProfile::s_S_GetImgFromFileIndex(QString::fromStdString(r.index), q, names);
        p.m_F_b_IsFindRecordByTimeRange(q);

        POSITION pos = p.m_F_r_GetRecInfoList().m_F_n_GetHeadPosition();
        while (pos)
        {
            auto *rec = static_cast<nsRecord::stDef_ProfileData *>(p.m_F_r_GetRecInfoList().m_F_p_GetNext(pos));
            // A terminator must lie within the 260 bytes, because the conversion on the next line
            // reads up to it.
            ASSERT_LT(strnlen(rec->szName, 260), 260u);
            const QString img = QString::fromUtf8(rec->szName);
            CFileRW f;
            // A flipped byte in the stored name can point to no file at all. The position has
            // already moved on, so skipping cannot loop forever.
            if (!CRecordLock::s_F_n_OpenReader(f, img))
                continue;
            const uint64_t imgLen = f.m_F_n_GetLength();
            nsRecord::stDef_FileHeader h;
            CRecordFile::s_F_n_ReadFileHeader(f, h);
            std::vector<CRecordFile::stDef_GopInfo> gops;
            // Either length may be wrong: a damaged channel index can claim too much and a cut
            // image can hold too little, so the smaller one bounds the GOPs.
            CRecordFile::s_F_n_ReadGopIndex(CRecordFile::s_F_s_GopIndexPath(img), std::min<uint64_t>(rec->nSize, imgLen), gops);
            std::vector<BYTE> payload;
            for (const auto &g : gops)
            {
                ASSERT_LE(uint64_t(g.nOffset) + g.nSize, imgLen);
                uint64_t at = g.nOffset;
                const uint64_t end = uint64_t(g.nOffset) + g.nSize;
                CRecordFile::stDef_FrameInfo fi;
                int64_t n;
                // The loop goes on only while a frame has a positive length, so each turn advances
                // and it stops at an error or at the GOP's end.
                while (at < end && (n = CRecordFile::s_F_n_ReadFrame(f, at, end, fi, payload)) > 0)
                {
                    ASSERT_LE(at + uint64_t(n), end);
                    at += uint64_t(n);
                }
            }
        }
        // Puts the file back so that damages do not add up and each round has one bad file among
        // three.
        WriteAll(files[which], orig[which]);
    }
    // Fails if the time ran out after so few rounds that the test would have proved little.
    EXPECT_GT(rounds, 50);
}

// Three pairs a minute apart, each of ten one-second GOPs; the middle pair's GOP index has
// its back half overwritten with random bytes. The reader keeps the first half of the
// middle pair and reads the third pair in full.
TEST(RecordDamage, ScrambledGopIndexHidesNoLaterPair)
{
    QxTest::TempDir disk;
    std::vector<QString> images;
    {
        RecTestWriter w(QString::fromStdString(disk.Path()), 9, 0, "H264");
        std::vector<BYTE> payload(800, 0x42);
        for (int pair = 0; pair < 3; ++pair)
        {
            // A pair covers ten seconds of its minute, its last frame at t0 + 9800, which leaves
            // wide gaps that tell the pairs apart by time.
            const uint64_t t0 = kT0 + uint64_t(pair) * 60000;
            for (int g = 0; g < 10; ++g)
                for (int i = 0; i < 5; ++i)
                    w.WriteFrame(t0 + uint64_t(g) * 1000 + uint64_t(i) * 200, i == 0, payload.data(), i ? 100 : 800);
            // Closing ends the pair, so the next frame written starts a new one; the path still
            // names the image just closed.
            w.CloseFile();
            images.push_back(w.ImagePath());
        }
    }
    const QStringList paths{QString::fromStdString(disk.Path())};
    const auto intact = RecTestReadVideo(paths, 9, kT0 - 1000, kT0 + 180000);
    // 3 pairs of 10 GOPs with 5 frames. This proves the files readable beforehand, so later losses
    // come from the scrambling.
    ASSERT_EQ(intact.size(), 150u);

    ASSERT_TRUE(RecTestScramble(CRecordFile::s_F_s_GopIndexPath(images[1])));
    const auto frames = RecTestReadVideo(paths, 9, kT0 - 1000, kT0 + 180000);
    int first = 0, middle = 0, last = 0;
    for (const RecTestFrame &f : frames)
    {
        ASSERT_GE(f.nTm, kT0);
        // The last real frame is at kT0 + 129800; a later time could only come from random index
        // bytes.
        ASSERT_LT(f.nTm, kT0 + 130000) << "a frame out of the scrambled index";
        (f.nTm < kT0 + 60000 ? first : f.nTm < kT0 + 120000 ? middle : last)++;
    }
    EXPECT_EQ(first, 50);
    // Fifteen to thirty frames are three to six of the ten GOPs, which allows some play around the
    // point where the damage begins.
    EXPECT_GE(middle, 15) << "the intact first half of the middle pair";
    EXPECT_LE(middle, 30);
    EXPECT_EQ(last, 50) << "the pair after the damaged one";
    // Strictly rising times also rule out a frame delivered twice.
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_LT(frames[i - 1].nTm, frames[i].nTm);
}
