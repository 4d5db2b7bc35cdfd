#include "codec/video/CFfmpegDecV.h"
#include "codec/video/CHwAccelCtx.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{
    // Reaches the copy helpers the decoders use.
    struct Copier : CFfmpegDecV
    {
        using CFfmpegDecV::s_S_BufCopyYUV420;
        using CFfmpegDecV::s_S_BufCopyYUV422;
    };

    struct Planes
    {
        std::vector<uint8_t> y, u, v;
        int stride[3];
        unsigned char *p[3];
    };

    // Planes with padded rows: luma rows hold 100+row, U 50+row, V 200+row, padding 0xEE.
    Planes MakePlanes(int w, int h, int chromaRows, int lumaStride, int chromaStride)
    {
        Planes pl;
        pl.y.assign(size_t(lumaStride) * h, 0xEE);
        pl.u.assign(size_t(chromaStride) * chromaRows, 0xEE);
        pl.v.assign(size_t(chromaStride) * chromaRows, 0xEE);
        for (int r = 0; r < h; ++r)
            std::fill_n(pl.y.begin() + r * lumaStride, w, uint8_t(100 + r));
        for (int r = 0; r < chromaRows; ++r)
        {
            std::fill_n(pl.u.begin() + r * chromaStride, (w + 1) / 2, uint8_t(50 + r));
            std::fill_n(pl.v.begin() + r * chromaStride, (w + 1) / 2, uint8_t(200 + r));
        }
        pl.stride[0] = lumaStride;
        pl.stride[1] = pl.stride[2] = chromaStride;
        pl.p[0] = pl.y.data();
        pl.p[1] = pl.u.data();
        pl.p[2] = pl.v.data();
        return pl;
    }

    // Expected YV12 where chroma row k of the output came from source row k * step.
    std::vector<uint8_t> ExpectedYV12(int w, int h, int step)
    {
        std::vector<uint8_t> e;
        for (int r = 0; r < h; ++r)
            e.insert(e.end(), w, uint8_t(100 + r));
        for (int r = 0; r < h / 2; ++r)
            e.insert(e.end(), w / 2, uint8_t(200 + r * step));
        for (int r = 0; r < h / 2; ++r)
            e.insert(e.end(), w / 2, uint8_t(50 + r * step));
        return e;
    }

    struct SizeCase
    {
        int w, h;
    };
}

class CopyHelpers : public ::testing::TestWithParam<SizeCase>
{
};

// Output is Y, V, U without padding; odd sizes round the chroma down; nothing is written past it.
TEST_P(CopyHelpers, YUV420AndYUV422)
{
    const auto [w, h] = GetParam();
    const size_t need = size_t(w) * h + 2 * size_t(w / 2) * (h / 2);
    for (bool is422 : {false, true})
    {
        Planes pl = MakePlanes(w, h, is422 ? h : (h + 1) / 2, w + 7, (w + 1) / 2 + 5);
        std::vector<uint8_t> out(need + 16, 0x11);
        if (is422)
            Copier::s_S_BufCopyYUV422(w, h, out.data(), pl.p, pl.stride);
        else
            Copier::s_S_BufCopyYUV420(w, h, out.data(), pl.p, pl.stride);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + need), ExpectedYV12(w, h, is422 ? 2 : 1))
            << (is422 ? "422" : "420");
        EXPECT_EQ(std::count(out.begin() + need, out.end(), 0x11), 16);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CopyHelpers,
                         ::testing::Values(SizeCase{16, 8}, SizeCase{5, 3}, SizeCase{1, 1}, SizeCase{33, 17}));

// A 4:2:2 picture whose chroma stride is not below its luma stride gets only its luma plane.
TEST(CopyHelpersGuard, Yuv422EqualStridesWritesLumaOnly)
{
    Planes pl = MakePlanes(8, 4, 4, 8, 8);
    std::vector<uint8_t> out(8 * 4 * 3 / 2, 0x11);
    Copier::s_S_BufCopyYUV422(8, 4, out.data(), pl.p, pl.stride);
    EXPECT_EQ(out[31], 103);
    EXPECT_EQ(std::count(out.begin() + 32, out.end(), 0x11), 16);
    // Null destination and empty sizes do nothing.
    pl.p[0] = pl.y.data();
    Copier::s_S_BufCopyYUV420(8, 4, nullptr, pl.p, pl.stride);
    Copier::s_S_BufCopyYUV420(0, 4, out.data(), pl.p, pl.stride);
    EXPECT_EQ(pl.p[0], pl.y.data());
}

// The surface copy-back splits interleaved U/V into the V plane, then the U plane.
TEST(HwCopyBack, NV12ToYV12)
{
    for (auto [w, h] : {std::pair{8, 4}, std::pair{6, 6}, std::pair{7, 5}})
    {
        const int ys = w + 10, uvs = w + 4;
        std::vector<uint8_t> y(size_t(ys) * h, 0xEE), uv(size_t(uvs) * ((h + 1) / 2), 0xEE);
        for (int r = 0; r < h; ++r)
            std::fill_n(y.begin() + r * ys, w, uint8_t(100 + r));
        for (int r = 0; r < (h + 1) / 2; ++r)
            for (int i = 0; i < w / 2; ++i)
            {
                uv[r * uvs + 2 * i] = uint8_t(50 + r);      // U
                uv[r * uvs + 2 * i + 1] = uint8_t(200 + r); // V
            }
        const size_t need = size_t(w) * h + 2 * size_t(w / 2) * (h / 2);
        std::vector<uint8_t> out(need + 8, 0x11);
        CHwAccelCtx::s_S_NV12ToYV12(w, h, y.data(), ys, uv.data(), uvs, out.data());
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + need), ExpectedYV12(w, h, 1)) << w << "x" << h;
        EXPECT_EQ(std::count(out.begin() + need, out.end(), 0x11), 8);
    }
}
