// The decode job on its own: rings written by the test, the job stepped by hand.
#include "services/decoder/CDecParam.h"
#include "testkit/DecFeed.h"

#include "global/env/CEnvObj.h"
#include "platform/QxInstance.h"
#include "global/shm/CShmDecVideo_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

namespace
{
    constexpr uint64_t kT0 = 1700000000000ULL;

    struct Ring
    {
        CShmEncVideo_QX *p = nullptr;
        Ring(CEnvObj &env, int d, int c, int s) : p(env.m_F_p_NewShmEncVideo(d, c, s, true)) {}
        ~Ring()
        {
            if (p)
                p->m_S_DeleteSelf(&p);
        }
        CShmEncVideo_QX &operator*() { return *p; }
    };

    struct Job
    {
        std::unique_ptr<CDecParam> job = std::make_unique<CDecParam>();
        std::unique_ptr<BYTE[]> buf;
        int cap = 0;
        bool Init(CEnvObj &env, int d, int c, int s)
        {
            if (!job->m_F_b_InitDecode(&env, d, c, s))
                return false;
            cap = job->m_F_n_FrameCap();
            buf.reset(new BYTE[size_t(cap)]);
            return true;
        }
        int Step() { return job->m_F_n_DecodeStep(buf.get(), cap); }
        stDef_VideoDecInfo &Block() { return *job->vm_pDec->m_F_p_GetWriteData(); }
    };

    void WriteSystemXml(const std::string &xml)
    {
        std::ofstream(QxInstance::ConfigDir() + "/system.xml", std::ios::trunc) << xml;
    }

    struct CodecCase
    {
        const char *codec;
    };
    void PrintTo(const CodecCase &c, std::ostream *os) { *os << c.codec; }

    class DecParamCodec : public ::testing::TestWithParam<CodecCase>
    {
    };
}

// Every frame handed to the decoder leaves the block with that frame's picture, equal to the
// command line's decode of it, and that frame's time.
TEST_P(DecParamCodec, PicturesMatchTheReferenceDecode)
{
    QxTest::TempInstance inst;
    QxTest::TempDir dir;
    const DecFeed::Clip clip = DecFeed::Make(dir.Path(), GetParam().codec, 320, 240, 20, 10);
    ASSERT_TRUE(clip.Ok());
    CEnvObj env;
    Ring ring(env, 1, 0, 1);
    ASSERT_NE(ring.p, nullptr);
    DecFeed::Start(*ring, clip.codec);
    for (size_t k = 0; k < 10; ++k)
        ASSERT_TRUE(DecFeed::Add(*ring, clip, k, kT0 + k * 40));

    Job j;
    ASSERT_TRUE(j.Init(env, 1, 0, 1));
    EXPECT_STREQ(j.job->vm_szCodec, clip.codec.c_str());
    EXPECT_EQ(j.job->vm_nOutLimit, CDecParam::vs_nLimitSub);
    size_t next = 10;
    for (size_t k = 0; k < clip.Pictures(); ++k)
    {
        ASSERT_EQ(j.Step(), CDecParam::QX_STEP_FRAME) << "frame " << k;
        stDef_VideoDecInfo &b = j.Block();
        EXPECT_EQ(b.nTm.Load(), kT0 + k * 40);
        ASSERT_EQ(b.bmih.biWidth, 320);
        ASSERT_EQ(b.bmih.biHeight, 240);
        EXPECT_EQ(b.bmih.biSizeImage, DWORD(320 * 240 * 3 / 2));
        EXPECT_EQ(b.bmih.biCompression, QX_FOURCC_YV12);
        EXPECT_EQ(b.nSeq.Load() & 1u, 0u);
        EXPECT_EQ(ClipKit::FirstDiff(b.m_F_p_Picture(), clip.RefYV12(k)), -1) << "frame " << k;
        if (next < clip.Pictures())
        {
            ASSERT_TRUE(DecFeed::Add(*ring, clip, next, kT0 + next * 40));
        }
        ++next;
    }
    EXPECT_EQ(j.Step(), CDecParam::QX_STEP_NONE) << "nothing new";
}

INSTANTIATE_TEST_SUITE_P(Codecs, DecParamCodec,
                         ::testing::Values(CodecCase{"H264"}, CodecCase{"H265"}, CodecCase{"MP4V-ES"}));

// A job that falls 2 s behind the newest frame starts again at the newest key frame.
TEST(DecParam, FallingBehindSkipsToTheNewestKeyFrame)
{
    QxTest::TempInstance inst;
    QxTest::TempDir dir;
    const DecFeed::Clip clip = DecFeed::Make(dir.Path(), "H264", 320, 240, 10, 10);
    ASSERT_TRUE(clip.Ok());
    CEnvObj env;
    Ring ring(env, 2, 3, 0);
    DecFeed::Start(*ring, "H264");
    auto addGop = [&](uint64_t t) {
        for (size_t k = 0; k < 10; ++k)
            ASSERT_TRUE(DecFeed::Add(*ring, clip, k, t + k * 40));
    };
    addGop(kT0);
    Job j;
    ASSERT_TRUE(j.Init(env, 2, 3, 0));
    EXPECT_EQ(j.job->vm_nOutLimit, CDecParam::vs_nLimitMain);
    ASSERT_EQ(j.Step(), CDecParam::QX_STEP_FRAME);
    ASSERT_EQ(j.Step(), CDecParam::QX_STEP_FRAME);
    EXPECT_EQ(j.Block().nTm.Load(), kT0 + 40);

    // Three GOPs a second apart arrive at once: the next frame of the first is 3 s behind.
    addGop(kT0 + 1000);
    addGop(kT0 + 2000);
    addGop(kT0 + 3000);
    EXPECT_EQ(j.Step(), CDecParam::QX_STEP_NONE);
    EXPECT_TRUE(j.job->vm_bRestart);
    ASSERT_EQ(j.Step(), CDecParam::QX_STEP_FRAME);
    EXPECT_EQ(j.Block().nTm.Load(), kT0 + 3000);
    EXPECT_EQ(j.job->vm_nLastKeyTm.load(), kT0 + 3000);
    EXPECT_EQ(ClipKit::FirstDiff(j.Block().m_F_p_Picture(), clip.RefYV12(0)), -1);

    // Less than 2 s behind: the job reads on.
    addGop(kT0 + 4000);
    ASSERT_EQ(j.Step(), CDecParam::QX_STEP_FRAME);
    EXPECT_EQ(j.Block().nTm.Load(), kT0 + 3040);
}

// Bad frames are skipped with the time moving on; the job decodes the good ones after them.
// A picture that cannot fit even scaled writes nothing.
TEST(DecParam, BadFramesAndOversizedPicturesWriteNothing)
{
    QxTest::TempInstance inst;
    QxTest::TempDir dir;
    const DecFeed::Clip good = DecFeed::Make(dir.Path(), "H264", 320, 240, 10, 10);
    const DecFeed::Clip huge = DecFeed::Make(dir.Path(), "H264", 4096, 2160, 2, 10);
    ASSERT_TRUE(good.Ok() && huge.Ok());
    CEnvObj env;

    {
        Ring ring(env, 4, 0, 1);
        DecFeed::Start(*ring, "H264");
        std::mt19937 rng(7);
        std::vector<uint8_t> junk(5000);
        for (int i = 0; i < 12; ++i)
        {
            for (uint8_t &b : junk)
                b = uint8_t(rng());
            if (i % 3 == 0) // with start codes too, so the parser gets somewhere
                junk[0] = 0, junk[1] = 0, junk[2] = 1, junk[3] = 0x65;
            ASSERT_TRUE(DecFeed::AddBytes(*ring, junk, i % 6 == 0, kT0 + uint64_t(i) * 40));
        }
        Job j;
        ASSERT_TRUE(j.Init(env, 4, 0, 1));
        int frames = 0;
        while (j.Step() == CDecParam::QX_STEP_FRAME)
            ++frames;
        EXPECT_GT(frames, 0);
        EXPECT_EQ(j.Block().nTm.Load(), kT0 + 11 * 40) << "the time moves on without a picture";
        for (size_t k = 0; k < good.Pictures(); ++k)
            ASSERT_TRUE(DecFeed::Add(*ring, good, k, kT0 + 1000 + k * 40));
        for (size_t k = 0; k < good.Pictures(); ++k)
            ASSERT_EQ(j.Step(), CDecParam::QX_STEP_FRAME);
        EXPECT_EQ(j.Block().bmih.biWidth, 320);
        EXPECT_EQ(ClipKit::FirstDiff(j.Block().m_F_p_Picture(), good.RefYV12(good.Pictures() - 1)), -1);
    }
    {
        // 4096 x 2160 is 13271040 bytes, over even the main stream's 13045312: nothing fits.
        Ring ring(env, 5, 0, 1);
        DecFeed::Start(*ring, "H264");
        for (size_t k = 0; k < huge.Pictures(); ++k)
            ASSERT_TRUE(DecFeed::Add(*ring, huge, k, kT0 + k * 40));
        Job j;
        ASSERT_TRUE(j.Init(env, 5, 0, 1));
        for (size_t k = 0; k < huge.Pictures(); ++k)
            ASSERT_EQ(j.Step(), CDecParam::QX_STEP_FRAME);
        stDef_VideoDecInfo &b = j.Block();
        EXPECT_EQ(b.nTm.Load(), kT0 + (huge.Pictures() - 1) * 40);
        EXPECT_EQ(b.bmih.biWidth, 0) << "viewers are not told of a picture that was not written";
        const BYTE *pic = b.m_F_p_Picture();
        const int area = j.job->vm_pDec->m_F_n_GetPicAreaSize();
        int nonzero = 0;
        for (int i = 0; i < area; ++i)
            nonzero += pic[i] != 0;
        EXPECT_EQ(nonzero, 0);
    }
}

namespace
{
    // Mean luma of each cell of an n x n grid over a w x h picture.
    std::vector<double> CellMeans(const BYTE *pl_pY, int w, int h, int n)
    {
        std::vector<double> sum(size_t(n * n), 0.0), cnt(size_t(n * n), 0.0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const size_t c = size_t((y * n / h) * n + x * n / w);
                sum[c] += pl_pY[size_t(y) * w + x];
                cnt[c] += 1;
            }
        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] /= std::max(1.0, cnt[i]);
        return sum;
    }
}

// A sub-stream picture larger than the block allows (a fisheye camera's 1920 x 1920, and a
// 1280 x 960 one) arrives scaled into the block with its shape, and shows the same picture.
TEST(DecParam, OversizedSubPicturesAreScaledIntoTheBlock)
{
    QxTest::TempInstance inst;
    QxTest::TempDir dir;
    CEnvObj env;
    struct Case
    {
        int w, h;
    };
    int dev = 6;
    for (const Case c : {Case{1920, 1920}, Case{1280, 960}})
    {
        const DecFeed::Clip clip = DecFeed::Make(dir.Path(), "H264", c.w, c.h, 4, 10);
        ASSERT_TRUE(clip.Ok()) << c.w;
        Ring ring(env, dev, 0, 1);
        DecFeed::Start(*ring, "H264");
        for (size_t k = 0; k < clip.Pictures(); ++k)
            ASSERT_TRUE(DecFeed::Add(*ring, clip, k, kT0 + k * 40));
        Job j;
        ASSERT_TRUE(j.Init(env, dev++, 0, 1));
        for (size_t k = 0; k < clip.Pictures(); ++k)
            ASSERT_EQ(j.Step(), CDecParam::QX_STEP_FRAME);
        stDef_VideoDecInfo &b = j.Block();
        const int w = b.bmih.biWidth, h = b.bmih.biHeight;
        ASSERT_GT(w, 0) << c.w << "x" << c.h << ": the picture arrives";
        EXPECT_LE(int64_t(w) * h * 3 / 2, int64_t(CDecParam::vs_nLimitSub));
        EXPECT_EQ(int64_t(b.bmih.biSizeImage), int64_t(w) * h * 3 / 2);
        EXPECT_GT(int64_t(w) * h * 3 / 2, int64_t(CDecParam::vs_nLimitSub) * 9 / 10) << "as large as fits";
        EXPECT_NEAR(double(w) / h, double(c.w) / c.h, 0.01) << "its shape kept";
        EXPECT_EQ(w % 2 + h % 2, 0);
        // The last picture, cell by cell, as the reference decode shows it.
        const std::vector<uint8_t> ref = clip.RefYV12(clip.Pictures() - 1);
        const std::vector<double> want = CellMeans(ref.data(), c.w, c.h, 8);
        const std::vector<double> got = CellMeans(b.m_F_p_Picture(), w, h, 8);
        double worst = 0;
        for (size_t i = 0; i < want.size(); ++i)
            worst = std::max(worst, std::abs(want[i] - got[i]));
        EXPECT_LT(worst, 6.0) << c.w << "x" << c.h;
        // The chroma planes follow the luma plane at their places.
        const std::vector<double> wantV = CellMeans(ref.data() + size_t(c.w) * c.h, c.w / 2, c.h / 2, 4);
        const std::vector<double> gotV = CellMeans(b.m_F_p_Picture() + size_t(w) * h, w / 2, h / 2, 4);
        for (size_t i = 0; i < wantV.size(); ++i)
            EXPECT_NEAR(wantV[i], gotV[i], 6.0) << "V cell " << i;
    }
}

// Set-up: a missing ring or an unknown codec makes no job; the fisheye record follows the
// channel's capability text; a codec change at a restart read ends the job.
TEST(DecParam, SetUpFisheyeAndCodecChange)
{
    QxTest::TempInstance inst;
    QxTest::TempDir dir;
    WriteSystemXml("<root><Device><D001><C000 CamCapability=\"0000000000000000000000100\"/></D001>"
                   "<D002><C000 CamCapability=\"000000000000000000000\"/></D002></Device></root>");
    CEnvObj env;
    {
        Job j;
        EXPECT_FALSE(j.Init(env, 9, 0, 0)) << "no ring";
    }
    Ring r1(env, 1, 0, 0), r2(env, 2, 0, 0), r3(env, 3, 0, 0);
    DecFeed::Start(*r1, "H264");
    DecFeed::Start(*r2, "H264");
    DecFeed::Start(*r3, "PCMU");
    {
        Job j;
        EXPECT_FALSE(j.Init(env, 3, 0, 0)) << "unknown codec";
    }
    Job fish, plain;
    ASSERT_TRUE(fish.Init(env, 1, 0, 0));
    ASSERT_TRUE(plain.Init(env, 2, 0, 0));
    const stDef_FishEye &f = fish.Block().stFishEye;
    EXPECT_EQ(f.vm_nMode, 1);
    EXPECT_EQ(f.vm_nSelWnd, 0);
    stDef_FishEye zero{};
    EXPECT_NE(std::memcmp(f.vm_matrix, zero.vm_matrix, sizeof zero.vm_matrix), 0) << "views computed";
    EXPECT_EQ(std::memcmp(&plain.Block().stFishEye, &zero, sizeof zero), 0);

    // The camera switches to H.265 in the same ring.
    const DecFeed::Clip h264 = DecFeed::Make(dir.Path(), "H264", 320, 240, 10, 10);
    const DecFeed::Clip h265 = DecFeed::Make(dir.Path(), "H265", 320, 240, 10, 10);
    ASSERT_TRUE(h264.Ok() && h265.Ok());
    for (size_t k = 0; k < 3; ++k)
        ASSERT_TRUE(DecFeed::Add(*r2, h264, k, kT0 + k * 40));
    EXPECT_EQ(plain.Step(), CDecParam::QX_STEP_FRAME);
    r2.p->m_F_p_GetData()->nStatus = 5;
    EXPECT_EQ(plain.Step(), CDecParam::QX_STEP_NONE);
    EXPECT_TRUE(plain.job->vm_bRestart);
    DecFeed::Start(*r2, "H265");
    for (size_t k = 0; k < 3; ++k)
        ASSERT_TRUE(DecFeed::Add(*r2, h265, k, kT0 + 1000 + k * 40));
    EXPECT_EQ(plain.Step(), CDecParam::QX_STEP_RETIRE);

    // Retiring clears the block for viewers.
    plain.job->m_S_ResetBlock();
    EXPECT_EQ(plain.Block().nTm.Load(), 0u);
    EXPECT_EQ(plain.Block().bmih.biWidth, 0);
    EXPECT_EQ(plain.Block().bmih.biSize, DWORD(40));
    EXPECT_EQ(plain.Block().bmih.biCompression, QX_FOURCC_YV12);
}
