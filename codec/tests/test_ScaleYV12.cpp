#include "codec/video/CScaleYV12.h"
#include "codec/video/CVDecBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

// The fitted size keeps the shape, is even and as large as fits; sizes that cannot be
// scaled (odd, nothing of 2 x 2 fits) say so.
TEST(ScaleYV12, FitSizes)
{
    const struct
    {
        int w, h;
        int64_t cap;
        bool ok;
    } cases[] = {
        {1920, 1920, 1638400, true}, {2560, 1440, 1638400, true}, {1280, 960, 1638400, true},
        {640, 480, 1638400, true},   {1921, 1080, 1638400, false}, {1920, 1080, 5, false},
        {0, 0, 1638400, false},
    };
    for (const auto &c : cases)
    {
        int w = -1, h = -1;
        EXPECT_EQ(CScaleYV12::s_F_b_FitSize(c.w, c.h, c.cap, w, h), c.ok) << c.w << "x" << c.h;
        if (!c.ok)
            continue;
        EXPECT_LE(CVDecBase::s_F_n_YV12Bytes(w, h), c.cap);
        const int64_t full = CVDecBase::s_F_n_YV12Bytes(c.w, c.h);
        EXPECT_GE(CVDecBase::s_F_n_YV12Bytes(w, h), std::min(full, c.cap * 9 / 10)) << "as large as fits";
        EXPECT_EQ((w | h) & 1, 0);
        EXPECT_NEAR(double(w) / h, double(c.w) / c.h, 0.01);
    }
}

// Flat planes stay flat at their places: Y, then V, then U.
TEST(ScaleYV12, PlanesKeepTheirOrder)
{
    const int w = 64, h = 48, ow = 32, oh = 24;
    std::vector<uint8_t> src(size_t(CVDecBase::s_F_n_YV12Bytes(w, h)));
    std::fill(src.begin(), src.begin() + w * h, uint8_t(200));
    std::fill(src.begin() + w * h, src.begin() + w * h + w * h / 4, uint8_t(60)); // V
    std::fill(src.begin() + w * h + w * h / 4, src.end(), uint8_t(160));          // U
    std::vector<uint8_t> dst(size_t(CVDecBase::s_F_n_YV12Bytes(ow, oh)), 0);
    CScaleYV12 s;
    ASSERT_TRUE(s.m_F_b_Scale(src.data(), w, h, dst.data(), ow, oh));
    EXPECT_NEAR(dst[0], 200, 2);
    EXPECT_NEAR(dst[size_t(ow * oh)], 60, 2);
    EXPECT_NEAR(dst[size_t(ow * oh + ow * oh / 4)], 160, 2);
    EXPECT_NEAR(dst.back(), 160, 2);
    EXPECT_FALSE(s.m_F_b_Scale(src.data(), w, h, dst.data(), ow + 1, oh)) << "odd sizes are refused";
}
