#include "codec/video/CHisiDec_H265.h"
#include "testkit/ClipKit.h"

#include <gtest/gtest.h>

using ClipKit::Kind;

namespace
{
    struct Clip
    {
        std::vector<uint8_t> data;
        std::vector<ClipKit::Unit> units;
        std::vector<uint8_t> ref; // I420 frames from the command line
        int w = 0, h = 0;
    };

    // A low-delay clip (no B-frames), so each unit gives its own picture at once.
    Clip MakeClip(const QxTest::TempDir &dir, int w, int h, int frames)
    {
        Clip c;
        c.w = w;
        c.h = h;
        std::string size = std::to_string(w) + "x" + std::to_string(h);
        std::string path = dir.Path("c" + size + ".hevc");
        std::string ref = dir.Path("c" + size + ".yuv");
        if (!ClipKit::Ffmpeg("-f lavfi -i testsrc=size=" + size + ":rate=25 -frames:v " + std::to_string(frames) +
                             " -pix_fmt yuv420p -c:v libx265 -preset ultrafast -x265-params log-level=error:bframes=0:keyint=" +
                             std::to_string(frames) + " -f hevc " + path) ||
            !ClipKit::Ffmpeg("-i " + path + " -f rawvideo -pix_fmt yuv420p " + ref))
            return c;
        c.data = ClipKit::ReadFile(path);
        c.units = ClipKit::Split(c.data, Kind::H265);
        c.ref = ClipKit::ReadFile(ref);
        return c;
    }

    CVDecBase::stDef_DecParam Param(Clip &c, size_t unit, std::vector<uint8_t> &out, BITMAPINFOHEADER *bmi)
    {
        CVDecBase::stDef_DecParam p;
        p.pInput = c.data.data() + c.units[unit].offset;
        p.nInputLen = c.units[unit].length;
        p.nParamSetLen = c.units[unit].paramLen;
        p.pOutput = out.empty() ? nullptr : out.data();
        p.nOutputCap = int(out.size());
        p.pBmi = bmi;
        return p;
    }

    std::vector<uint8_t> Expected(const Clip &c, size_t frame)
    {
        size_t pic = size_t(c.w) * c.h * 3 / 2;
        return ClipKit::RefToYV12(c.ref.data() + frame * pic, c.w, c.h, false);
    }
}

class HisiH265 : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QxTest::TempDir;
        s_small = new Clip(MakeClip(*s_dir, 320, 240, 4));
        s_large = new Clip(MakeClip(*s_dir, 640, 480, 4));
    }
    static void TearDownTestSuite()
    {
        delete s_small;
        delete s_large;
        delete s_dir;
    }
    void SetUp() override
    {
        ASSERT_EQ(s_small->units.size(), 4u);
        ASSERT_EQ(s_large->units.size(), 4u);
        ASSERT_GT(s_small->units[0].paramLen, 4);
    }
    static QxTest::TempDir *s_dir;
    static Clip *s_small, *s_large;
};
QxTest::TempDir *HisiH265::s_dir = nullptr;
Clip *HisiH265::s_small = nullptr;
Clip *HisiH265::s_large = nullptr;

// A stream whose size changes at a key frame: the new size is reported and every picture of
// both parts matches the command line's decode.
TEST_F(HisiH265, SizeChangeAtKeyFrame)
{
    CVDecBase *dec = new CHisiDec_H265;
    BITMAPINFOHEADER bmi{};
    std::vector<uint8_t> out(640 * 480 * 3 / 2);
    for (Clip *c : {s_small, s_large, s_small})
    {
        for (size_t u = 0; u < c->units.size(); ++u)
        {
            ASSERT_EQ(dec->m_F_n_Decoder(Param(*c, u, out, &bmi)), 1) << c->w << " unit " << u;
            EXPECT_EQ(bmi.biWidth, c->w);
            EXPECT_EQ(bmi.biHeight, c->h);
            EXPECT_EQ(bmi.biSizeImage, DWORD(c->w * c->h * 3 / 2));
            ASSERT_EQ(ClipKit::FirstDiff(out.data(), Expected(*c, u)), -1)
                << c->w << " unit " << u;
        }
    }
    EXPECT_TRUE(dec->m_F_n_IsKey());
    dec->m_S_DeleteSelf(&dec);
    EXPECT_EQ(dec, nullptr);
}

// Nothing is created before a key frame with parameter sets; a parameter-set length of 3 is
// not enough; decoding then starts at the key frame.
TEST_F(HisiH265, StartsOnlyAtKeyFrameWithParameterSets)
{
    CVDecBase *dec = new CHisiDec_H265;
    std::vector<uint8_t> out(320 * 240 * 3 / 2);
    EXPECT_EQ(dec->m_F_n_Decoder(Param(*s_small, 2, out, nullptr)), 0);
    CVDecBase::stDef_DecParam shortSets = Param(*s_small, 0, out, nullptr);
    shortSets.nParamSetLen = 3;
    EXPECT_EQ(dec->m_F_n_Decoder(shortSets), 0);
    EXPECT_FALSE(dec->m_F_n_IsKey());
    EXPECT_EQ(dec->m_F_n_Decoder(Param(*s_small, 0, out, nullptr)), 1);
    EXPECT_TRUE(dec->m_F_n_IsKey());
    dec->m_S_DeleteSelf(nullptr);
}

// Without an output buffer the unit is decoded and the size tracked; a buffer that is too
// small is never written.
TEST_F(HisiH265, NullOutputAndSmallBuffer)
{
    CVDecBase *dec = new CHisiDec_H265;
    BITMAPINFOHEADER bmi{};
    std::vector<uint8_t> none;
    EXPECT_EQ(dec->m_F_n_Decoder(Param(*s_small, 0, none, &bmi)), 1);
    EXPECT_EQ(bmi.biWidth, 320);
    EXPECT_EQ(bmi.biHeight, 240);

    std::vector<uint8_t> small(1000, 0x5A);
    CVDecBase::stDef_DecParam p = Param(*s_small, 1, small, &bmi);
    p.nOutputCap = 999;
    EXPECT_EQ(dec->m_F_n_Decoder(p), 0);
    EXPECT_EQ(std::count(small.begin(), small.end(), 0x5A), 1000);
    dec->m_S_DeleteSelf(nullptr);
}

// Damaged parameter sets create no decoder; a later good key frame does.
TEST_F(HisiH265, GarbageParameterSets)
{
    CVDecBase *dec = new CHisiDec_H265;
    std::vector<uint8_t> junk = {0, 0, 0, 1, 0x40, 0x01, 0, 0, 0, 1, 0x42, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    CVDecBase::stDef_DecParam p;
    p.pInput = junk.data();
    p.nInputLen = int(junk.size());
    p.nParamSetLen = int(junk.size()) + 100; // longer than the unit itself
    EXPECT_EQ(dec->m_F_n_Decoder(p), 0);
    std::vector<uint8_t> out(320 * 240 * 3 / 2);
    EXPECT_EQ(dec->m_F_n_Decoder(Param(*s_small, 0, out, nullptr)), 1);
    dec->m_S_DeleteSelf(nullptr);
}
