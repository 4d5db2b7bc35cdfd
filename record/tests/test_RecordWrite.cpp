// Recording through the format code and reading the result back byte by byte. The checks
// use the byte positions of the stored files as plain numbers, not the library's structs.

#include "testkit/RecTestWriter.h"

#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
    using Bytes = std::vector<uint8_t>;
    constexpr uint64_t kDay = 86400000ULL;
    constexpr uint64_t kMidnight = 19700ULL * kDay; // 2023-12-09 00:00 UTC

    Bytes ReadAll(const QString &path)
    {
        std::ifstream f(path.toStdString(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }
    uint16_t U16(const Bytes &b, size_t at) { return uint16_t(b.at(at) | b.at(at + 1) << 8); }
    uint32_t U32(const Bytes &b, size_t at) { return U16(b, at) | uint32_t(U16(b, at + 2)) << 16; }
    uint64_t U64(const Bytes &b, size_t at) { return U32(b, at) | uint64_t(U32(b, at + 4)) << 32; }
    std::string Str(const Bytes &b, size_t at, size_t max)
    {
        std::string s;
        for (size_t i = at; i < at + max && b.at(i); ++i)
            s += char(b[i]);
        return s;
    }

    struct Frame
    {
        uint64_t t;
        bool key;
        uint32_t n;
    };

    // GOPs of one key frame (300 bytes) and four others (100 bytes), 40 ms apart: 800 bytes
    // per GOP in the image file.
    std::vector<Frame> Gops(uint64_t t0, int count)
    {
        std::vector<Frame> v;
        for (int g = 0; g < count; ++g)
            for (int i = 0; i < 5; ++i)
                v.push_back({t0 + uint64_t(g * 5 + i) * 40, i == 0, i == 0 ? 300u : 100u});
        return v;
    }

    void Feed(RecTestWriter &w, const std::vector<Frame> &frames)
    {
        std::vector<BYTE> payload(1000);
        for (const Frame &f : frames)
        {
            std::memset(payload.data(), int(f.t & 0xFF), f.n);
            w.WriteFrame(f.t, f.key, payload.data(), f.n);
        }
    }

    // Walks the frames of an image file; checks each frame's offset word and flags.
    void CheckFrames(const Bytes &img, const std::vector<Frame> &frames, int mode)
    {
        size_t at = 96;
        uint32_t prevKey = 0, gopKey = 0;
        for (const Frame &f : frames)
        {
            ASSERT_LE(at + 20, img.size());
            EXPECT_EQ(U32(img, at), f.n);
            EXPECT_EQ(U64(img, at + 8), f.t);
            if (f.key)
            {
                EXPECT_EQ(U32(img, at + 4), prevKey) << "a key frame points at the previous key frame";
                EXPECT_EQ(img[at + 16], 0x80 | mode);
                prevKey = gopKey = uint32_t(at);
            }
            else
            {
                EXPECT_EQ(U32(img, at + 4), gopKey) << "a frame points at its GOP's key frame";
                EXPECT_EQ(img[at + 16], mode);
            }
            EXPECT_EQ(img.at(at + 20), uint8_t(f.t & 0xFF)) << "payload unchanged";
            at += 20 + f.n;
        }
        EXPECT_EQ(at, img.size());
    }
}

TEST(RecordWrite, VideoPairsRollAtSizeLimitWithEveryFieldInPlace)
{
    QxTest::TempDir disk;
    const QString sDisk = QString::fromStdString(disk.Path());
    const uint64_t t0 = kMidnight + 3600000;
    const auto frames = Gops(t0, 6);
    const std::vector<Frame> first(frames.begin(), frames.begin() + 20), second(frames.begin() + 20, frames.end());
    const QString folder = sDisk + "/20231209UTC/CH007";
    const QString index = folder + "/v_fileindex";

    RecTestWriter w(sDisk, 7, 0, "H264", 2000);
    w.vm_sDevName = QString(70, 'n'); // longer than the field
    w.vm_nRecMode = 1;
    w.vm_nWidth = 1280;
    w.vm_nHeight = 720;

    // The first key frame registers nothing; the second registers the file, complete up to
    // its own offset.
    Feed(w, {frames.begin(), frames.begin() + 5});
    EXPECT_FALSE(QFile::exists(index));
    Feed(w, {frames.begin() + 5, frames.begin() + 6});
    Bytes growing = ReadAll(index);
    ASSERT_EQ(growing.size(), 373u);
    EXPECT_EQ(U32(growing, 20), 896u);
    EXPECT_EQ(U64(growing, 8), frames[5].t);
    EXPECT_TRUE(CRecordLock::s_F_b_IsPairRecording(w.ImagePath()));

    Feed(w, {frames.begin() + 6, frames.end()});
    w.CloseFile();
    EXPECT_FALSE(CRecordLock::s_F_b_IsPairRecording(w.ImagePath()));
    EXPECT_EQ(w.RegisterFailures(), 0);

    EXPECT_TRUE(QDir(sDisk + "/del").exists());
    const QString base1 = folder + QString("/VCH007%1").arg(t0);
    const QString base2 = folder + QString("/VCH007%1").arg(frames[20].t);
    ASSERT_EQ(w.vm_lstImages.size(), 2u);
    EXPECT_EQ(w.vm_lstImages[0], base1 + ".img");
    EXPECT_EQ(w.vm_lstImages[1], base2 + ".img");

    const Bytes img1 = ReadAll(base1 + ".img");
    ASSERT_EQ(img1.size(), 96u + 4 * 800) << "rolled at the first key frame after offset 2000";
    EXPECT_EQ(Str(img1, 0, 66), std::string(65, 'n'));
    EXPECT_EQ(img1[65], 0);
    EXPECT_EQ(img1[66], 7);
    EXPECT_EQ(img1[67], 1);
    EXPECT_EQ(U16(img1, 68), 0);
    EXPECT_EQ(U16(img1, 70), 1280);
    EXPECT_EQ(U16(img1, 72), 720);
    EXPECT_EQ(U16(img1, 74), 24);
    EXPECT_EQ(Str(img1, 76, 4), "H264");
    EXPECT_EQ(U64(img1, 80), t0);
    EXPECT_EQ(U64(img1, 88), first.back().t);
    CheckFrames(img1, first, 1);

    const Bytes dat1 = ReadAll(base1 + ".dat");
    ASSERT_EQ(dat1.size(), 5u * 12);
    EXPECT_EQ(U32(dat1, 0), 96u);
    EXPECT_EQ(U64(dat1, 4), t0);
    for (int k = 1; k <= 4; ++k)
    {
        EXPECT_EQ(U32(dat1, k * 12), 96u + 800 * (k - 1));
        EXPECT_EQ(U64(dat1, k * 12 + 4), first[(k - 1) * 5].t);
    }

    const Bytes img2 = ReadAll(base2 + ".img");
    EXPECT_EQ(U64(img2, 80), second.front().t);
    EXPECT_EQ(U64(img2, 88), second.back().t);
    CheckFrames(img2, second, 1);

    const Bytes idx = ReadAll(index);
    ASSERT_EQ(idx.size(), 2u * 373) << "one record per file, rewritten in place";
    const uint64_t last[2] = {first.back().t, second.back().t};
    const uint64_t start[2] = {t0, second.front().t};
    const size_t len[2] = {img1.size(), img2.size()};
    const QString names[2] = {base1, base2};
    for (int r = 0; r < 2; ++r)
    {
        const size_t o = size_t(r) * 373;
        EXPECT_EQ(U64(idx, o + 0), start[r]);
        EXPECT_EQ(U64(idx, o + 8), last[r]);
        EXPECT_EQ(Str(idx, o + 16, 4), "H264");
        EXPECT_EQ(U32(idx, o + 20), len[r]);
        EXPECT_EQ(idx[o + 24], 1);
        EXPECT_EQ(U64(idx, o + 25), 24u);
        for (int i = 33; i < 43; ++i)
            EXPECT_EQ(idx[o + i], 0);
        EXPECT_EQ(Str(idx, o + 43, 260), (QFileInfo(names[r]).fileName() + ".img").toStdString());
        EXPECT_EQ(Str(idx, o + 303, 66), std::string(65, 'n'));
        EXPECT_EQ(U16(idx, o + 369), 1280);
        EXPECT_EQ(U16(idx, o + 371), 720);
    }
}

TEST(RecordWrite, KeyFrameAtUtcMidnightOpensNextDayFolder)
{
    QxTest::TempDir disk;
    const QString sDisk = QString::fromStdString(disk.Path());
    RecTestWriter w(sDisk, 2, 1, "H265");
    Feed(w, {{kMidnight - 2000, true, 50}, {kMidnight - 1000, false, 10},
             {kMidnight - 1, true, 50}, {kMidnight - 1, false, 10},
             {kMidnight, true, 50}, {kMidnight + 40, false, 10}});
    w.CloseFile();

    ASSERT_EQ(w.vm_lstImages.size(), 2u);
    EXPECT_EQ(w.vm_lstImages[0], sDisk + QString("/20231208UTC/CH002/SVCH002%1.img").arg(kMidnight - 2000));
    EXPECT_EQ(w.vm_lstImages[1], sDisk + QString("/20231209UTC/CH002/SVCH002%1.img").arg(kMidnight));
    EXPECT_EQ(ReadAll(sDisk + QString("/20231208UTC/CH002/SVCH002%1.dat").arg(kMidnight - 2000)).size(), 3u * 12)
        << "the key frame one ms before midnight stays in the old pair";
    EXPECT_EQ(ReadAll(sDisk + "/20231208UTC/CH002/Sv_fileindex").size(), 373u);
    const Bytes idx2 = ReadAll(sDisk + "/20231209UTC/CH002/Sv_fileindex");
    ASSERT_EQ(idx2.size(), 373u);
    EXPECT_EQ(Str(idx2, 16, 4), "H265");
}

TEST(RecordWrite, SingleKeyFramePairHasTwoEqualEntriesAndRegistersAtClose)
{
    QxTest::TempDir disk;
    const QString sDisk = QString::fromStdString(disk.Path());
    RecTestWriter w(sDisk, 0, 0, "JPEG");
    const uint64_t t = kMidnight + 5000;
    Feed(w, {{t, true, 64}});
    const QString folder = sDisk + "/20231209UTC/CH000";
    EXPECT_FALSE(QFile::exists(folder + "/v_fileindex"));
    w.CloseFile();
    const Bytes dat = ReadAll(folder + QString("/VCH000%1.dat").arg(t));
    ASSERT_EQ(dat.size(), 24u);
    EXPECT_TRUE(std::equal(dat.begin(), dat.begin() + 12, dat.begin() + 12));
    const Bytes idx = ReadAll(folder + "/v_fileindex");
    ASSERT_EQ(idx.size(), 373u);
    EXPECT_EQ(U32(idx, 20), 96u + 20 + 64);
    EXPECT_EQ(Str(idx, 16, 4), "MJPG");
}

TEST(RecordWrite, AudioFramesAreGopsAndL16HeaderIsKeptAsStored)
{
    QxTest::TempDir disk;
    const QString sDisk = QString::fromStdString(disk.Path());
    RecTestWriter w(sDisk, 4, 2, "L16");
    const uint64_t t0 = kMidnight + 10000;
    std::vector<Frame> frames;
    for (int i = 0; i < 5; ++i)
        frames.push_back({t0 + uint64_t(i) * 40, false, 320});
    Feed(w, frames);
    w.CloseFile();

    const QString base = sDisk + QString("/20231209UTC/CH004/ACH004%1").arg(t0);
    const Bytes img = ReadAll(base + ".img");
    EXPECT_EQ(U16(img, 70), 62464) << "low 16 bits of 128000";
    EXPECT_EQ(U16(img, 72), 8000);
    EXPECT_EQ(U16(img, 74), 1);
    EXPECT_EQ(Str(img, 76, 4), "L16 ");
    size_t at = 96;
    uint32_t prev = 0;
    for (const Frame &f : frames)
    {
        EXPECT_EQ(U32(img, at + 4), prev) << "an audio frame points at the previous frame";
        EXPECT_EQ(img[at + 16], 0x80 | 1);
        prev = uint32_t(at);
        at += 20 + f.n;
    }
    const Bytes dat = ReadAll(base + ".dat");
    ASSERT_EQ(dat.size(), 6u * 12) << "every audio frame has its own entry";
    const Bytes idx = ReadAll(sDisk + "/20231209UTC/CH004/a_fileindex");
    ASSERT_EQ(idx.size(), 307u);
    EXPECT_EQ(Str(idx, 16, 4), "L16 ");
    EXPECT_EQ(U32(idx, 20), img.size());
    EXPECT_EQ(U64(idx, 25), 0u);
    EXPECT_EQ(idx[303], 1);
    EXPECT_EQ(idx[304], 7) << "62464 / 8000 as stored";
    EXPECT_EQ(U16(idx, 305), 8000);

    nsRecord::stDef_ProfileData rec{};
    std::memcpy(&rec, idx.data(), 307);
    const auto fmt = CRecordFile::s_F_st_AudioFormat(rec);
    EXPECT_EQ(fmt.nBitsPerSample, 16);
    EXPECT_EQ(fmt.nSampleRate, 8000);
    EXPECT_EQ(fmt.nChannels, 1);
}

TEST(RecordWrite, AudioFormatOfEachCodecAndZeroRate)
{
    struct Case
    {
        const char *ring;
        const char *fourcc;
        int bits;
    } cases[] = {{"G726-32", "G726", 4}, {"PCMU", "PCMU", 8}, {"L16", "L16 ", 16}, {"AAC", "\0\0\0\0", 0}};
    for (const Case &c : cases)
    {
        nsRecord::stDef_FileHeader h;
        CRecordFile::s_S_InitFileHeader_A(h, "mic", 1, 1, c.ring);
        EXPECT_EQ(std::memcmp(h.szCodec, c.fourcc, 4), 0) << c.ring;
        EXPECT_EQ(CRecordFile::s_F_st_AudioFormat(h).nBitsPerSample, c.bits) << c.ring;
    }
    // A damaged header with rate 0 gives 0 bits instead of dividing by zero, in the reader
    // and in the registration.
    QxTest::TempDir disk;
    nsRecord::stDef_FileHeader h;
    CRecordFile::s_S_InitFileHeader_A(h, "mic", 1, 1, "PCMU");
    h.nHeightOrRate = 0;
    h.nFirstTime = h.nLastTime = kMidnight;
    EXPECT_EQ(CRecordFile::s_F_st_AudioFormat(h).nBitsPerSample, 0);
    CRecordProfile_A a;
    ASSERT_TRUE(a.m_F_b_UpdateRecord(QString::fromStdString(disk.Path("ACH001.img")), &h, 96, 0));
    const Bytes idx = ReadAll(QString::fromStdString(disk.Path("a_fileindex")));
    ASSERT_EQ(idx.size(), 307u);
    EXPECT_EQ(idx[304], 0);
}

TEST(RecordWrite, VideoFourCCByRingCodec)
{
    const char *cases[][2] = {{"H264", "H264"}, {"H265", "H265"}, {"JPEG", "MJPG"}, {"MP4V-ES", "XVID"}};
    for (auto &c : cases)
    {
        nsRecord::stDef_FileHeader h;
        CRecordFile::s_S_InitFileHeader_V(h, "cam", 3, 2, 640, 480, c[0]);
        EXPECT_EQ(std::string(h.szCodec, 4), c[1]);
        EXPECT_EQ(h.nDepthOrChannels, 24);
    }
    nsRecord::stDef_FileHeader h;
    CRecordFile::s_S_InitFileHeader_V(h, "cam", 3, 2, 640, 480, "VP8");
    EXPECT_EQ(CRecordFile::s_F_n_VideoFourCC("VP8"), 0u);
}

TEST(RecordWrite, SecondIndexWriterIsRefusedWhileTheFirstHoldsTheFile)
{
    QxTest::TempDir disk;
    nsRecord::stDef_FileHeader h;
    CRecordFile::s_S_InitFileHeader_V(h, "cam", 1, 1, 640, 480, "H264");
    h.nFirstTime = h.nLastTime = kMidnight + 1;
    CRecordProfile_V one, two;
    const QString img = QString::fromStdString(disk.Path("VCH001.img"));
    ASSERT_TRUE(one.m_F_b_UpdateRecord(img, &h, 96, 0));
    EXPECT_FALSE(two.m_F_b_UpdateRecord(img, &h, 96, 0));
    one.m_S_Close();
    EXPECT_TRUE(two.m_F_b_UpdateRecord(img, &h, 96, 0));
}

TEST(RecordWrite, PairFileIsCreatedEmptyAndHeldExclusively)
{
    QxTest::TempDir disk;
    const QString dat = QString::fromStdString(disk.Path("VCH001.dat"));
    { std::ofstream(dat.toStdString(), std::ios::binary).write("old content", 11); }
    CFileRW f, g;
    ASSERT_TRUE(CRecordLock::s_F_n_CreatePairFile(f, dat));
    EXPECT_EQ(f.m_F_n_GetLength(), 0u) << "an existing file is truncated";
    EXPECT_TRUE(CRecordLock::s_F_b_IsPairRecording(dat));
    EXPECT_FALSE(CRecordLock::s_F_n_CreatePairFile(g, dat)) << "a second writer is refused";
    f.m_S_Close();
    EXPECT_FALSE(CRecordLock::s_F_b_IsPairRecording(dat));
    EXPECT_FALSE(CRecordLock::s_F_b_IsPairRecording(QString::fromStdString(disk.Path("none.img"))));
}

TEST(RecordWrite, DeviceNameIsCutAtTheLastWholeCharacter)
{
    const std::string a64(64, 'a');
    struct NameCase
    {
        std::string name, stored;
    };
    const NameCase cases[] = {
        {a64 + "\xC3\xA9", a64},                                  // two-byte character split
        {"b" + [] { std::string s; for (int i = 0; i < 22; ++i) s += "\xE4\xB8\xAD"; return s; }(),
         "b" + [] { std::string s; for (int i = 0; i < 21; ++i) s += "\xE4\xB8\xAD"; return s; }()},
        {std::string(63, 'a') + "\xF0\x9F\x8E\xA5", std::string(63, 'a')}, // four-byte character split
        {std::string(63, 'a') + "\xC3\xA9", std::string(63, 'a') + "\xC3\xA9"}, // fits exactly
        {std::string(70, 'z'), std::string(65, 'z')},
    };
    for (const NameCase &c : cases)
    {
        SCOPED_TRACE(c.stored);
        nsRecord::stDef_FileHeader h;
        CRecordFile::s_S_InitFileHeader_V(h, QString::fromStdString(c.name), 1, 1, 640, 480, "H264");
        EXPECT_EQ(std::string(h.szDevName), c.stored);
    }

    // A header whose name another writer cut inside a character: the index record keeps
    // only whole characters.
    QxTest::TempDir disk;
    nsRecord::stDef_FileHeader h;
    CRecordFile::s_S_InitFileHeader_V(h, "cam", 1, 1, 640, 480, "H264");
    std::memcpy(h.szDevName, (a64 + "\xC3").c_str(), 66);
    h.nFirstTime = h.nLastTime = kMidnight + 1;
    CRecordProfile_V profile;
    ASSERT_TRUE(profile.m_F_b_UpdateRecord(QString::fromStdString(disk.Path("VCH001.img")), &h, 96, 0));
    profile.m_S_Close();
    const Bytes idx = ReadAll(QString::fromStdString(disk.Path("v_fileindex")));
    ASSERT_GE(idx.size(), 373u);
    EXPECT_EQ(Str(idx, idx.size() - 373 + 303, 66), a64);
}
