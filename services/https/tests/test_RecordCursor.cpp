// The record cursor over fixture recordings: the range checks of an open, the download walk
// (heads, merged frames, the first and last GOP rules), the page tables, raw GOP reads and
// damaged files.

#include "services/https/CRecordCursor.h"
#include "services/https/tests/RecordFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace RecordFix;

namespace
{
    struct Block
    {
        int type;
        uint64_t t;       // frame time; range start for a head
        uint64_t end = 0; // head only
        int vcode = 0, acode = 0, w = 0, h = 0;
        std::vector<uint8_t> data;
    };

    template <typename T>
    T At(const uint8_t *p, size_t at)
    {
        T v;
        std::memcpy(&v, p + at, sizeof v);
        return v;
    }

    class RecordCursor : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            disk = tmp.Path("disk");
            ASSERT_TRUE(Write(QString::fromStdString(disk))) << "ffmpeg or the writer failed";
            folders = {disk};
        }

        std::vector<Block> Walk(CRecordCursor &c)
        {
            std::vector<Block> out;
            std::vector<BYTE> b;
            while (c.m_F_b_GetNextBlock(b) && out.size() < 100000)
            {
                Block k{b[0], At<uint64_t>(b.data(), 1), 0, 0, 0, 0, 0, {}};
                if (k.type == CRecordCursor::vs_nBlockHead)
                {
                    EXPECT_EQ(b.size(), 27u);
                    k.end = At<uint64_t>(b.data(), 9);
                    k.vcode = b[17];
                    k.acode = b[18];
                    k.w = At<int32_t>(b.data(), 19);
                    k.h = At<int32_t>(b.data(), 23);
                }
                else
                    k.data.assign(b.begin() + 9, b.end());
                out.push_back(std::move(k));
            }
            return out;
        }

        std::vector<Block> Download(int cam, uint64_t s, uint64_t e)
        {
            CRecordCursor c;
            EXPECT_TRUE(c.m_F_b_Open(cam, s, e, 0, &folders));
            return Walk(c);
        }

        static std::vector<uint64_t> Times(const std::vector<Block> &bs, int type)
        {
            std::vector<uint64_t> t;
            for (const Block &b : bs)
                if (b.type == type)
                    t.push_back(b.t);
            return t;
        }
        static std::vector<uint64_t> Span(uint64_t from, uint64_t to) // from..to inclusive, 40 ms apart
        {
            std::vector<uint64_t> t;
            for (uint64_t x = from; x <= to; x += kFrameMs)
                t.push_back(x);
            return t;
        }

        QxTest::TempDir tmp;
        std::string disk;
        std::vector<std::string> folders;
    };
}

TEST_F(RecordCursor, OpenChecksItsArguments)
{
    const std::vector<std::string> none;
    struct Case
    {
        int cam;
        uint64_t s, e;
        int stream;
        const std::vector<std::string> *folders;
        bool ok;
        const char *what;
    } cases[] = {
        {kCamAV, kT0, kEndAV, 0, &folders, true, "a recorded range"},
        {kCamAV, kT0, kT0 + CRecordCursor::vs_nMaxRangeMs, 0, &folders, true, "8 hours"},
        {kCamAV, kT0, kT0 + CRecordCursor::vs_nMaxRangeMs + 1, 0, &folders, false, "8 hours and 1 ms"},
        {-1, kT0, kEndAV, 0, &folders, false, "negative camera"},
        {kCamAV, 0, kEndAV, 0, &folders, false, "zero start"},
        {kCamAV, kT0, 0, 0, &folders, false, "zero end"},
        {kCamAV, kT0, kT0, 0, &folders, false, "empty range"},
        {kCamAV, kEndAV, kT0, 0, &folders, false, "reversed range"},
        {kCamAV, kT0, kEndAV, 0, nullptr, false, "no folder list"},
        {kCamAV, kT0, kEndAV, 0, &none, false, "empty folder list"},
        {kCamAV, kT0, kEndAV, 1, &folders, false, "no sub stream recorded"},
        {kCamAV, kT0, kEndAV, 2, &folders, false, "no such stream"},
        {9, kT0, kEndAV, 0, &folders, false, "camera without recordings"},
        {kCamAV, kEndAV + 60000, kEndAV + 120000, 0, &folders, false, "range after the recording"},
    };
    for (const Case &k : cases)
    {
        CRecordCursor c;
        EXPECT_EQ(c.m_F_b_Open(k.cam, k.s, k.e, k.stream, k.folders), k.ok) << k.what;
        EXPECT_EQ(c.m_F_b_IsOpen(), k.ok) << k.what;
    }

    // Open once; after a close the cursor opens again.
    CRecordCursor c;
    ASSERT_TRUE(c.m_F_b_Open(kCamAV, kT0, kEndAV, 0, &folders));
    EXPECT_FALSE(c.m_F_b_Open(kCamAV, kT0, kEndAV, 0, &folders));
    c.m_S_Close();
    std::vector<BYTE> b;
    EXPECT_FALSE(c.m_F_b_GetNextBlock(b));
    EXPECT_TRUE(c.m_F_b_Open(kCamV, kT0, kEndAV, 0, &folders));
    EXPECT_EQ(c.m_F_n_GopCount(false), 2u);
}

// The whole recording: a head, the H.264 GOPs with the audio merged by time, a second head
// at the switch to H.265 160x120, and every frame's time and payload as recorded.
TEST_F(RecordCursor, DownloadMergesByTimeWithAHeadPerKind)
{
    const std::vector<Block> bs = Download(kCamAV, kT0, kEndAV);
    ASSERT_FALSE(bs.empty());
    ASSERT_EQ(bs[0].type, 1);
    EXPECT_EQ(bs[0].t, kT0);
    EXPECT_EQ(bs[0].end, kT0 + 5000); // the last video GOP comes before the last audio GOP
    EXPECT_EQ(bs[0].vcode, 2);
    EXPECT_EQ(bs[0].acode, 4);
    EXPECT_EQ(bs[0].w, 320);
    EXPECT_EQ(bs[0].h, 240);

    std::vector<size_t> heads;
    for (size_t i = 0; i < bs.size(); ++i)
        if (bs[i].type == 1)
            heads.push_back(i);
    ASSERT_EQ(heads.size(), 2u);
    const Block &second = bs[heads[1]];
    EXPECT_EQ(second.vcode, 3);
    EXPECT_EQ(second.acode, 4);
    EXPECT_EQ(second.w, 160);
    EXPECT_EQ(second.h, 120);
    // The second head stands right before the first H.265 frame.
    size_t firstHevc = heads[1] + 1;
    while (firstHevc < bs.size() && bs[firstHevc].type != 2)
        ++firstHevc;
    ASSERT_LT(firstHevc, bs.size());
    EXPECT_EQ(bs[firstHevc].t, kSplit);
    for (size_t i = heads[1] + 1; i < firstHevc; ++i)
        EXPECT_EQ(bs[i].type, 3);
    for (size_t i = 1; i < heads[1]; ++i)
    {
        if (bs[i].type == 2)
        {
            EXPECT_LT(bs[i].t, kSplit);
        }
    }

    EXPECT_EQ(Times(bs, 2), Span(kT0, kEndAV - kFrameMs));
    EXPECT_EQ(Times(bs, 3), Span(kT0, kEndAV - kFrameMs));
    EXPECT_EQ(bs.size(), 2u + 150u + 150u);
    const Clips &clips = Clips::Get();
    for (const Block &b : bs)
    {
        if (b.type == 2)
        {
            EXPECT_EQ(b.data, VideoAt(b.t).data) << b.t;
        }
        else if (b.type == 3)
        {
            EXPECT_EQ(b.data, std::vector<uint8_t>(AudioAt(clips, b.t), AudioAt(clips, b.t) + kAudioBytes)) << b.t;
        }
    }

    // Merged by GOP: before each run of video frames only earlier audio, after it none earlier.
    for (size_t i = 1; i < bs.size(); ++i)
    {
        if (bs[i].type != 2 || bs[i - 1].type == 2)
            continue;
        for (size_t j = 0; j < bs.size(); ++j)
        {
            if (bs[j].type == 3)
            {
                EXPECT_EQ(bs[j].t < bs[i].t, j < i) << "audio " << bs[j].t << " around video GOP " << bs[i].t;
            }
        }
    }
}

TEST_F(RecordCursor, FirstAndLastGopRules)
{
    // Starting inside GOP 1 (T0+1000) begins with GOP 1; ending inside GOP 2 ends with it.
    std::vector<Block> bs = Download(kCamAV, kT0 + 1500, kT0 + 2500);
    ASSERT_FALSE(bs.empty());
    EXPECT_EQ(bs[0].type, 1);
    EXPECT_EQ(bs[0].t, kT0 + 1000);
    EXPECT_EQ(bs[0].end, kT0 + 2000);
    EXPECT_EQ(Times(bs, 2), Span(kT0 + 1000, kT0 + 2960));
    EXPECT_EQ(Times(bs, 3), Span(kT0 + 1480, kT0 + 2480));

    // First and last GOP coincide: the head, then that one GOP, then the audio.
    bs = Download(kCamAV, kT0 + 1200, kT0 + 1800);
    ASSERT_EQ(bs.size(), 1u + 25u + 16u);
    EXPECT_EQ(bs[0].type, 1);
    EXPECT_EQ(Times(bs, 2), Span(kT0 + 1000, kT0 + 1960));
    EXPECT_EQ(Times(bs, 3), Span(kT0 + 1200, kT0 + 1800));
    EXPECT_EQ(bs[1].t, kT0 + 1000);

    // Without audio: audio code 0 and video alone.
    bs = Download(kCamV, kT0, kT0 + 10000);
    ASSERT_FALSE(bs.empty());
    EXPECT_EQ(bs[0].type, 1);
    EXPECT_EQ(bs[0].acode, 0);
    EXPECT_EQ(bs[0].vcode, 2);
    EXPECT_EQ(Times(bs, 2), Span(kT0, kT0 + 1960));
    EXPECT_TRUE(Times(bs, 3).empty());
    EXPECT_EQ(bs.size(), 51u);

    // A file whose visible start was moved on (pre-event recording): a range that ends
    // before its first visible GOP has no video GOP, and the body is the head alone.
    QDirIterator it(QString::fromStdString(disk), QDir::Files, QDirIterator::Subdirectories);
    QString dat;
    while (it.hasNext())
        if (const QString f = it.next(); f.contains("CH004") && f.endsWith(".dat"))
            dat = f;
    ASSERT_FALSE(dat.isEmpty());
    {
        std::fstream f(dat.toStdString(), std::ios::in | std::ios::out | std::ios::binary);
        const uint64_t visible = kT0 + 1000;
        f.seekp(4); // entry 0: u32 offset, u64 time
        f.write(reinterpret_cast<const char *>(&visible), 8);
    }
    bs = Download(kCamV, kT0, kT0 + 500);
    ASSERT_EQ(bs.size(), 1u);
    EXPECT_EQ(bs[0].type, 1);
    EXPECT_EQ(bs[0].t, kT0);
    EXPECT_EQ(bs[0].end, kT0 + 500);
    EXPECT_EQ(Times(Download(kCamV, kT0, kT0 + 1500), 2), Span(kT0 + 1000, kT0 + 1960));
}

TEST_F(RecordCursor, PageTablesCopyTheProfileRecords)
{
    CRecordCursor c;
    CRecordCursor::stDef_PageTables t;
    ASSERT_TRUE(c.m_F_b_Open(kCamAV, kT0, kEndAV, 0, &folders, &t));
    ASSERT_EQ(t.sVideoProfile.size(), 4u + 2u * 103u);
    ASSERT_EQ(t.sVideoGop.size(), 4u + 6u * 10u);
    ASSERT_EQ(t.sAudioProfile.size(), 4u + 1u * 37u);
    ASSERT_EQ(t.sAudioGop.size(), 4u + 150u * 10u);
    const auto *pv = reinterpret_cast<const uint8_t *>(t.sVideoProfile.data());
    EXPECT_EQ(At<uint32_t>(pv, 0), 2u);
    struct File
    {
        uint64_t first, last;
        uint32_t code;
        uint16_t w, h;
    } files[] = {{kT0, kT0 + 3960, 2, 320, 240}, {kSplit, kEndAV - kFrameMs, 3, 160, 120}};
    for (int i = 0; i < 2; ++i)
    {
        const uint8_t *r = pv + 4 + i * 103;
        EXPECT_EQ(At<uint64_t>(r, 0), files[i].first);
        EXPECT_EQ(At<uint64_t>(r, 8), files[i].last);
        EXPECT_EQ(At<uint32_t>(r, 16), files[i].code);
        EXPECT_GT(At<uint32_t>(r, 20), 96u); // the image's complete length
        EXPECT_EQ(r[24], 1);                 // record mode
        EXPECT_EQ(At<uint64_t>(r, 25), 24u);
        EXPECT_STREQ(reinterpret_cast<const char *>(r + 33), "Cam");
        EXPECT_EQ(At<uint16_t>(r, 99), files[i].w);
        EXPECT_EQ(At<uint16_t>(r, 101), files[i].h);
    }
    const auto *gv = reinterpret_cast<const uint8_t *>(t.sVideoGop.data());
    EXPECT_EQ(At<uint32_t>(gv, 0), 6u);
    for (uint32_t k = 0; k < 6; ++k)
    {
        EXPECT_EQ(At<uint64_t>(gv, 4 + k * 10), kT0 + k * 1000);
        EXPECT_EQ(At<uint16_t>(gv, 4 + k * 10 + 8), k < 4 ? 0 : 1);
    }
    const auto *pa = reinterpret_cast<const uint8_t *>(t.sAudioProfile.data());
    EXPECT_EQ(At<uint32_t>(pa + 4, 16), 4u); // PCMU
    EXPECT_EQ(pa[4 + 33], 1);                // channels
    EXPECT_EQ(pa[4 + 34], 8);                // bits per sample
    EXPECT_EQ(At<uint16_t>(pa + 4, 35), 8000);
    const auto *ga = reinterpret_cast<const uint8_t *>(t.sAudioGop.data());
    EXPECT_EQ(At<uint64_t>(ga, 4 + 149 * 10), kEndAV - kFrameMs);

    // Raw GOPs: the index size, nothing past the table or into a short buffer.
    std::vector<char> buf(1 << 20);
    for (uint32_t k = 0; k < 6; ++k)
    {
        const int64_t n = c.m_F_n_ReadGop(false, k, buf.data(), buf.size());
        ASSERT_EQ(n, int64_t(c.m_F_n_GopSize(false, k))) << k;
        // The GOP opens with its key frame: a 20-byte frame header, then the access unit.
        const std::vector<uint8_t> &au = VideoAt(kT0 + k * 1000).data;
        EXPECT_EQ(At<uint32_t>(reinterpret_cast<const uint8_t *>(buf.data()), 0), au.size());
        EXPECT_EQ(std::memcmp(buf.data() + 20, au.data(), au.size()), 0) << k;
    }
    EXPECT_EQ(c.m_F_n_ReadGop(false, 6, buf.data(), buf.size()), -1);
    EXPECT_EQ(c.m_F_n_ReadGop(false, 0, buf.data(), c.m_F_n_GopSize(false, 0) - 1), -1);
    EXPECT_EQ(c.m_F_n_ReadGop(true, 149, buf.data(), buf.size()), 20 + kAudioBytes);
    EXPECT_EQ(c.m_F_n_ReadGop(true, 150, buf.data(), buf.size()), -1);

    CRecordCursor v;
    ASSERT_TRUE(v.m_F_b_Open(kCamV, kT0, kEndAV, 0, &folders, &t));
    EXPECT_TRUE(t.sAudioProfile.empty());
    EXPECT_TRUE(t.sAudioGop.empty());
    EXPECT_EQ(v.m_F_n_GopCount(true), 0u);
    EXPECT_EQ(v.m_F_n_ReadGop(true, 0, buf.data(), buf.size()), -1);
}

// Damaged recordings end the walk cleanly: an image cut short, flipped bytes in the image
// and its GOP index, an image that goes away under an open cursor.
TEST_F(RecordCursor, DamagedFilesEndTheWalk)
{
    namespace fs = std::filesystem;
    QStringList imgs;
    {
        QDirIterator it(QString::fromStdString(disk), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (const QString f = it.next(); f.endsWith(".img"))
                imgs << f;
        imgs.sort();
    }
    QString cam4, hevc;
    for (const QString &f : imgs)
    {
        if (f.contains("CH004"))
            cam4 = f;
        if (f.contains("CH003") && f.contains("/V") && f.endsWith(QString::number(kSplit) + ".img"))
            hevc = f;
    }
    ASSERT_FALSE(cam4.isEmpty());
    ASSERT_FALSE(hevc.isEmpty());

    // The H.265 file goes away after the open: the walk ends after the H.264 GOPs.
    {
        CRecordCursor c;
        ASSERT_TRUE(c.m_F_b_Open(kCamAV, kT0, kEndAV, 0, &folders));
        fs::remove(hevc.toStdString());
        const std::vector<Block> bs = Walk(c);
        const std::vector<uint64_t> v = Times(bs, 2);
        ASSERT_FALSE(v.empty());
        EXPECT_EQ(v.back(), kSplit - kFrameMs);
    }

    // Camera 4 cut in its second GOP, then with flipped bytes all over: never a crash.
    const uint64_t len = fs::file_size(cam4.toStdString());
    fs::resize_file(cam4.toStdString(), len - 3000);
    {
        const std::vector<Block> bs = Download(kCamV, kT0, kEndAV);
        const std::vector<uint64_t> v = Times(bs, 2);
        ASSERT_FALSE(v.empty());
        EXPECT_EQ(v.front(), kT0);
        EXPECT_LT(v.back(), kT0 + 1000); // the cut GOP is left out
    }
    const QString dat = cam4.left(cam4.size() - 3) + "dat";
    for (const QString &f : {cam4, dat})
    {
        std::vector<uint8_t> bytes = ReadBytes(f.toStdString());
        uint32_t x = 12345;
        for (size_t i = 0; i < bytes.size(); i += 1 + (x >> 24) % 97)
        {
            x = x * 1664525u + 1013904223u;
            bytes[i] ^= uint8_t(x >> 16);
        }
        std::ofstream(f.toStdString(), std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                               long(bytes.size()));
    }
    CRecordCursor c;
    if (c.m_F_b_Open(kCamV, kT0, kEndAV, 0, &folders))
    {
        const std::vector<Block> bs = Walk(c);
        EXPECT_LT(bs.size(), 100u);
    }
}
