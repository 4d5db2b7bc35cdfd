/*
 * Checks four functions that read the width and height of a picture from the header bytes of
 * H.264, H.265, MPEG-4 Visual and JPEG data. The input comes from the ffmpeg command, from headers
 * built bit by bit, and from random bytes. The calls go through Read, which gives the pair 0, 0
 * when no size was found. Encoder output and the hand-built MPEG-4 headers are also cut short at
 * many lengths, to show that a partial header gives no wrong size. The encoder tests need an
 * ffmpeg with libx264 and libx265.
 */
#include "base/CSFunc.h"

#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{
    using Bytes = std::vector<uint8_t>;
    using Reader = void (*)(unsigned char *, int, int &, int &);

    Bytes ReadBytes(const std::string &path)
    {
        std::ifstream f(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }

    // First frame of testsrc at the given size, encoded with the given ffmpeg options.
    Bytes Encode(const QxTest::TempDir &dir, const std::string &size, const std::string &opts)
    {
        // The name is fixed, so a second call with the same directory overwrites the first result;
        // -y lets ffmpeg do that without asking.
        std::string out = dir.Path("out.bin");
        std::string cmd = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=size=" + size +
                          " -frames:v 1 " + opts + " " + out;
        if (QxTest::Shell(cmd) != 0)
            return {};
        return ReadBytes(out);
    }

    // The NAL unit of the given type, from its 4-byte start code up to the next start code.
    Bytes FindNal(const Bytes &d, bool hevc, int type)
    {
        for (size_t i = 0; i + 5 <= d.size(); ++i)
        {
            if (!(d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 0 && d[i + 3] == 1))
                continue;
            // The type sits in the low five bits for H.264, so 0x67 gives 7, and in the six bits
            // above the lowest for H.265, so 0x42 gives 33.
            int t = hevc ? (d[i + 4] >> 1) & 0x3F : d[i + 4] & 0x1F;
            if (t != type)
                continue;
            // The end is searched as 00 00 01. When the next unit has a 4-byte start code, its
            // first zero therefore stays at the end of this unit.
            size_t end = i + 4;
            while (end + 3 <= d.size() && !(d[end] == 0 && d[end + 1] == 0 && d[end + 2] == 1))
                ++end;
            if (end + 3 > d.size())
                end = d.size();
            return Bytes(d.begin() + i, d.begin() + end);
        }
        return {};
    }

    // len is passed apart from the vector, so a caller can give a length that does not match the
    // data. An empty vector becomes a null pointer.
    std::pair<int, int> Read(Reader r, Bytes &d, int len)
    {
        int w = 0, h = 0;
        r(d.empty() ? nullptr : d.data(), len, w, h);
        return {w, h};
    }

    // Every cut of the header gives either no size or the full header's size, never garbage.
    void ExpectTruncationsSafe(Reader r, const Bytes &full, std::pair<int, int> want)
    {
        // The loop stops one byte short of the given bytes, since the callers test the complete
        // data themselves.
        for (size_t len = 0; len < full.size(); ++len)
        {
            Bytes cut(full.begin(), full.begin() + len); // exact allocation: overreads hit ASan/valgrind
            auto got = Read(r, cut, int(len));
            if (got != std::pair<int, int>{0, 0})
            {
                ASSERT_EQ(got, want) << "cut at " << len;
            }
        }
    }

    struct EncCase
    {
        const char *size;
        const char *opts;
        int w, h;
    };
    void PrintTo(const EncCase &c, std::ostream *os) { *os << c.size << " " << c.opts; }
}

// -- H.264 --

const EncCase kH264[] = {
    {"320x240", "-c:v libx264 -pix_fmt yuv420p -profile:v baseline", 320, 240},
    {"1280x720", "-c:v libx264 -pix_fmt yuv420p -profile:v main", 1280, 720},
    {"1920x1080", "-c:v libx264 -pix_fmt yuv420p -profile:v high", 1920, 1080},
    {"330x250", "-c:v libx264 -pix_fmt yuv420p", 330, 250},
    {"176x144", "-c:v libx264 -pix_fmt yuv444p", 176, 144},  // High 4:4:4 Predictive (244)
    {"330x250", "-c:v libx264 -pix_fmt yuv444p", 330, 250},  // crops by single samples
    {"320x240", "-c:v libx264 -pix_fmt yuv420p10le", 320, 240}, // High 10
    {"320x240", "-c:v libx264 -pix_fmt yuv422p", 320, 240},     // High 4:2:2
    {"320x240", "-c:v libx264 -pix_fmt yuv420p -x264-params cqm=jvt", 320, 240}, // scaling lists
    {"352x288", "-c:v libx264 -pix_fmt yuv444p -x264-params cqm=jvt", 352, 288},
    {"1920x1080", "-c:v libx264 -pix_fmt yuv420p -x264-params interlaced=1", 1920, 1080},
};

class H264Size : public ::testing::TestWithParam<EncCase>
{
};

TEST_P(H264Size, ReadsEncoderParameterSet)
{
    const EncCase &c = GetParam();
    QxTest::TempDir dir;
    Bytes sps = FindNal(Encode(dir, c.size, std::string(c.opts) + " -f h264"), false, 7);
    ASSERT_FALSE(sps.empty());
    // H.264 stores whole macroblocks of 16 and a crop. 330x250 is coded as 336x256 with 6 columns
    // and 6 rows cropped, and 1080 lines are coded as 1088, so these rows fail if the crop is
    // ignored or scaled wrongly.
    EXPECT_EQ(Read(CSFunc::s_S_GetH264WH, sps, int(sps.size())), std::make_pair(c.w, c.h));
    ExpectTruncationsSafe(CSFunc::s_S_GetH264WH, sps, {c.w, c.h});
}

INSTANTIATE_TEST_SUITE_P(Encoded, H264Size, ::testing::ValuesIn(kH264));

TEST(H264SizeFixed, Known720pSetAndNonSpsUnit)
{
    // Baseline, pic_width_in_mbs_minus1 79, pic_height_in_map_units_minus1 44, frame_mbs_only.
    Bytes sps = {0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0xC0, 0x1F, 0xDA, 0x01, 0x40, 0x16, 0xE8, 0x40};
    // (79 + 1) * 16 = 1280 and (44 + 1) * 16 = 720.
    EXPECT_EQ(Read(CSFunc::s_S_GetH264WH, sps, int(sps.size())), std::make_pair(1280, 720));
    Bytes pps = sps;
    // 0x68 is type 8, a picture parameter set; the other bytes are unchanged, so the type alone
    // has to cause the refusal.
    pps[4] = 0x68;
    EXPECT_EQ(Read(CSFunc::s_S_GetH264WH, pps, int(pps.size())), std::make_pair(0, 0));
    // Without its first zero the unit has a 3-byte start code, which this reader is expected to
    // refuse.
    Bytes noStart(sps.begin() + 1, sps.end());
    EXPECT_EQ(Read(CSFunc::s_S_GetH264WH, noStart, int(noStart.size())), std::make_pair(0, 0));
}

// -- H.265 --

const EncCase kH265[] = {
    {"320x240", "-c:v libx265 -pix_fmt yuv420p", 320, 240},
    {"1920x1080", "-c:v libx265 -pix_fmt yuv420p", 1920, 1080},
    {"330x250", "-c:v libx265 -pix_fmt yuv420p", 336, 256}, // coded size, window not applied
    {"176x144", "-c:v libx265 -pix_fmt yuv444p", 176, 144},
    {"320x240", "-c:v libx265 -pix_fmt yuv420p10le", 320, 240},
    {"640x360", "-c:v libx265 -pix_fmt yuv420p -x265-params temporal-layers=1", 640, 360},
};

class H265Size : public ::testing::TestWithParam<EncCase>
{
};

TEST_P(H265Size, ReadsEncoderParameterSet)
{
    const EncCase &c = GetParam();
    QxTest::TempDir dir;
    Bytes sps = FindNal(Encode(dir, c.size, std::string(c.opts) + " -x265-params log-level=error -f hevc"), true, 33);
    ASSERT_FALSE(sps.empty());
    // The reported size is the coded one, here in steps of 8: 330 becomes 336 and 250 becomes 256,
    // while 1080 is a multiple of 8 and stays.
    EXPECT_EQ(Read(CSFunc::s_S_GetH265WH, sps, int(sps.size())), std::make_pair(c.w, c.h));
    ExpectTruncationsSafe(CSFunc::s_S_GetH265WH, sps, {c.w, c.h});
}

INSTANTIATE_TEST_SUITE_P(Encoded, H265Size, ::testing::ValuesIn(kH265));

// -- MPEG-4 Visual --

const EncCase kMpeg4[] = {
    {"320x240", "-c:v mpeg4", 320, 240},
    {"352x288", "-c:v mpeg4 -bf 2", 352, 288},
    {"722x578", "-c:v mpeg4", 722, 578},
};

class Mpeg4Size : public ::testing::TestWithParam<EncCase>
{
};

TEST_P(Mpeg4Size, ReadsEncoderVol)
{
    const EncCase &c = GetParam();
    QxTest::TempDir dir;
    Bytes d = Encode(dir, c.size, std::string(c.opts) + " -f m4v");
    ASSERT_GT(d.size(), 40u);
    EXPECT_EQ(Read(CSFunc::s_S_GetMpg4WH, d, int(d.size())), std::make_pair(c.w, c.h));
    Bytes head(d.begin(), d.begin() + 40);
    ExpectTruncationsSafe(CSFunc::s_S_GetMpg4WH, head, {c.w, c.h});
}

INSTANTIATE_TEST_SUITE_P(Encoded, Mpeg4Size, ::testing::ValuesIn(kMpeg4));

namespace
{
    class BitWriter
    {
    public:
        // Appends the low n bits of v, highest first; n may be 0, which writes nothing, and must
        // not exceed 32. After Put(0, 1) and Put(1, 8) the bytes are 0x00, 0x80.
        void Put(uint32_t v, int n)
        {
            for (int i = n - 1; i >= 0; --i)
            {
                // m_bit 0 means the last byte is full, or there is none yet, so a zeroed byte is
                // started; the unused bits of the final byte stay zero.
                if (m_bit == 0)
                    m_out.push_back(0);
                m_out.back() |= uint8_t(((v >> i) & 1) << (7 - m_bit));
                m_bit = (m_bit + 1) & 7;
            }
        }
        Bytes Take() { return m_out; }

    private:
        Bytes m_out;
        int m_bit = 0;
    };

    // Switches for the optional parts of a video object layer header, which shift the bit offset
    // of the width and height behind them.
    struct VolCase
    {
        bool layerId;
        bool extendedPar;
        bool vbv;
        uint32_t shape;
        uint32_t resolution;
        bool fixedRate;
        int w, h;
    };

    Bytes MakeVol(const VolCase &v)
    {
        BitWriter b;
        for (uint32_t x : {0u, 0u, 1u, 0x20u})
            b.Put(x, 8);
        b.Put(0, 1); // random_accessible_vol
        b.Put(1, 8); // simple object
        b.Put(v.layerId, 1);
        if (v.layerId)
            b.Put(0x2B, 7);
        b.Put(v.extendedPar ? 15 : 1, 4);
        if (v.extendedPar)
            b.Put(0xFFFF, 16);
        b.Put(1, 1); // vol_control_parameters
        b.Put(1, 2);
        b.Put(1, 1);
        b.Put(v.vbv, 1);
        if (v.vbv)
        {
            // The VBV fields take 79 bits (32 + 32 + 15); the pattern is filler that the reader
            // has to step over.
            b.Put(0x5A5A5A5A, 32);
            b.Put(0x5A5A5A5A, 32);
            b.Put(0x5A5A, 15);
        }
        b.Put(v.shape, 2);
        b.Put(1, 1);
        b.Put(v.resolution, 16);
        b.Put(1, 1);
        b.Put(v.fixedRate, 1);
        if (v.fixedRate)
        {
            // The increment takes the fewest bits, at least one, that satisfy 2^bits >=
            // resolution: 25 needs 5, 16 needs 4 and 1 needs 1. One bit too many or too few here
            // would shift the width.
            int bits = 1;
            while ((1u << bits) < v.resolution)
                ++bits;
            b.Put(1, bits);
        }
        // A marker bit stands before, between and after the two 13-bit sizes, which can hold up to
        // 8191.
        b.Put(1, 1);
        b.Put(uint32_t(v.w), 13);
        b.Put(1, 1);
        b.Put(uint32_t(v.h), 13);
        b.Put(1, 1);
        b.Put(0, 8);
        return b.Take();
    }
}

TEST(Mpeg4SizeFixed, HandBuiltVolHeaders)
{
    const VolCase cases[] = {
        {false, false, false, 0, 25, false, 320, 240},
        {true, true, true, 0, 25, false, 704, 576},   // VBV parameters present
        {false, false, true, 0, 25, true, 1280, 720}, // fixed rate, 5-bit increment
        {false, false, false, 0, 16, true, 640, 480}, // power-of-two resolution: 4-bit increment
        {false, false, false, 0, 1, true, 176, 144},  // resolution 1 still takes one bit
    };
    for (const VolCase &c : cases)
    {
        Bytes vol = MakeVol(c);
        // Two other units come first, so the reader has to search for the layer header instead of
        // expecting it at offset 0.
        Bytes withLead = {0x00, 0x00, 0x01, 0xB0, 0x01, 0x00, 0x00, 0x01, 0xB5, 0x09};
        withLead.insert(withLead.end(), vol.begin(), vol.end());
        EXPECT_EQ(Read(CSFunc::s_S_GetMpg4WH, withLead, int(withLead.size())), std::make_pair(c.w, c.h))
            << c.w << "x" << c.h;
        ExpectTruncationsSafe(CSFunc::s_S_GetMpg4WH, vol, {c.w, c.h});
    }
    // Shape 1, binary, in place of 0, rectangular: the reader is to give no size although the
    // fields are there.
    VolCase binary{false, false, false, 1, 25, false, 320, 240};
    Bytes vol = MakeVol(binary);
    EXPECT_EQ(Read(CSFunc::s_S_GetMpg4WH, vol, int(vol.size())), std::make_pair(0, 0));
    Bytes none = {0x00, 0x00, 0x01, 0xB6, 0x00};
    EXPECT_EQ(Read(CSFunc::s_S_GetMpg4WH, none, int(none.size())), std::make_pair(0, 0));
}

// -- JPEG --

TEST(JpegSize, BaselineJfifAndRejects)
{
    QxTest::TempDir dir;
    for (auto [size, w, h] : {std::tuple{"320x240", 320, 240}, std::tuple{"641x479", 641, 479}})
    {
        Bytes jpg = Encode(dir, size, "-c:v mjpeg -f mjpeg");
        ASSERT_GT(jpg.size(), 100u);
        ASSERT_EQ(jpg[3], 0xE0); // the encoder writes a JFIF header
        EXPECT_EQ(Read(CSFunc::s_S_GetJpegWH, jpg, int(jpg.size())), std::make_pair(w, h));
        Bytes head(jpg.begin(), jpg.begin() + std::min<size_t>(jpg.size(), 700));
        ExpectTruncationsSafe(CSFunc::s_S_GetJpegWH, head, {w, h});

        Bytes exif = jpg;
        // The marker changes from APP0 to APP1 and the rest stays, so the reader must insist on
        // the JFIF segment to pass.
        exif[3] = 0xE1;
        EXPECT_EQ(Read(CSFunc::s_S_GetJpegWH, exif, int(exif.size())), std::make_pair(0, 0));
    }
    // A zero segment length ends the walk instead of looping on one spot.
    Bytes loop = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 1, 1, 0, 0, 1, 0, 1, 0, 0,
                  0xFF, 0xDB, 0x00, 0x00, 0xFF, 0xC0};
    EXPECT_EQ(Read(CSFunc::s_S_GetJpegWH, loop, int(loop.size())), std::make_pair(0, 0));
}

// -- garbage --

// Random bytes behind a correct start code and NAL type never crash a reader, and any size
// they give is within what a decoder could take.
TEST(PicSizeGarbage, RandomInputIsSafe)
{
    std::mt19937 rng(12345);
    const std::pair<Reader, Bytes> heads[] = {
        {CSFunc::s_S_GetH264WH, {0, 0, 0, 1, 0x67}},
        {CSFunc::s_S_GetH264WH, {0, 0, 0, 1, 0x67, 244}},
        {CSFunc::s_S_GetH265WH, {0, 0, 0, 1, 0x42, 0x01}},
        {CSFunc::s_S_GetMpg4WH, {0, 0, 1, 0x20}},
        {CSFunc::s_S_GetJpegWH, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00}},
    };
    for (const auto &[reader, head] : heads)
    {
        for (int n = 0; n < 3000; ++n)
        {
            Bytes d = head;
            int extra = int(rng() % 64);
            // Forcing about a quarter of the bytes to zero gives longer runs of zero bits, and
            // with them longer variable-length codes.
            for (int i = 0; i < extra; ++i)
                d.push_back(uint8_t(rng() % 4 == 0 ? 0 : rng()));
            auto [w, h] = Read(reader, d, int(d.size()));
            ASSERT_TRUE((w == 0 && h == 0) || (w > 0 && h > 0 && w <= 65535 && h <= 65535)) << w << "x" << h;
        }
    }
    Bytes empty;
    for (Reader r : {CSFunc::s_S_GetH264WH, CSFunc::s_S_GetH265WH, CSFunc::s_S_GetMpg4WH, CSFunc::s_S_GetJpegWH})
    {
        EXPECT_EQ(Read(r, empty, 0), std::make_pair(0, 0));
        Bytes one = {0};
        EXPECT_EQ(Read(r, one, -5), std::make_pair(0, 0));
    }
}

// -- H.264 parameter sets with hostile fields --

namespace
{
    struct SpsCase
    {
        const char *name;
        bool high;                   // High profile with a scaling list
        std::vector<int64_t> deltas; // scaling-list deltas of the first list
        uint32_t widthMbsMinus1, heightUnitsMinus1;
        bool frameMbsOnly;
        int w, h;
    };

    // Writes an unsigned Exp-Golomb code: v + 1 in binary, preceded by one zero for each bit after
    // its first. 79 gives 80, 1010000, behind six zeros; 0 gives a single 1. The 64-bit type keeps
    // v + 1 from wrapping at the top of the 32-bit range.
    void PutUE(BitWriter &b, uint64_t v)
    {
        const uint64_t x = v + 1;
        int bits = 0;
        while ((x >> bits) > 1)
            ++bits;
        b.Put(0, bits);
        for (int i = bits; i >= 0; --i)
            b.Put(uint32_t((x >> i) & 1), 1);
    }

    // Signed values map to unsigned ones in turn: 1 to 1, -1 to 2, 2 to 3, so -8 is written as 16.
    void PutSE(BitWriter &b, int64_t v)
    {
        PutUE(b, v > 0 ? uint64_t(2 * v - 1) : uint64_t(-2 * v));
    }

    Bytes MakeSps(const SpsCase &c)
    {
        BitWriter b;
        b.Put(c.high ? 100 : 66, 8);
        b.Put(0, 8);
        b.Put(31, 8);
        PutUE(b, 0); // sps id
        // These fields exist for the high profiles; written for profile 66 they would be read as
        // the fields that follow.
        if (c.high)
        {
            PutUE(b, 1); // 4:2:0
            PutUE(b, 0);
            PutUE(b, 0);
            b.Put(0, 1);
            b.Put(1, 1); // scaling matrix present
            b.Put(1, 1); // the first list present
            // A list of this size has 16 deltas, or fewer if a scale becomes zero. The scale
            // starts at 8, so a first delta of -8 gives 0 and ends the list.
            for (int64_t d : c.deltas)
                PutSE(b, d);
            b.Put(0, 7); // the other lists not
        }
        PutUE(b, 0); // log2_max_frame_num_minus4
        PutUE(b, 2); // poc type
        PutUE(b, 1); // max_num_ref_frames
        b.Put(0, 1);
        PutUE(b, c.widthMbsMinus1);
        PutUE(b, c.heightUnitsMinus1);
        b.Put(c.frameMbsOnly, 1);
        if (!c.frameMbsOnly)
            b.Put(0, 1);
        b.Put(1, 1); // direct_8x8_inference
        b.Put(0, 1); // no cropping
        b.Put(0, 1); // no VUI
        b.Put(1, 1); // stop bit
        b.Put(0, 7);
        // NAL unit with emulation prevention, so long runs of zero bits stay inside it.
        Bytes nal = {0, 0, 0, 1, 0x67};
        int zeros = 0;
        for (uint8_t x : b.Take())
        {
            // Two zero bytes followed by 0 to 3 would look like a start code or an escape, so a 3
            // goes in between: 00 00 01 becomes 00 00 03 01. The count restarts, then x itself is
            // counted.
            if (zeros >= 2 && x <= 3)
            {
                nal.push_back(3);
                zeros = 0;
            }
            nal.push_back(x);
            zeros = x == 0 ? zeros + 1 : 0;
        }
        return nal;
    }

    class H264Hostile : public ::testing::TestWithParam<SpsCase>
    {
    };
    void PrintTo(const SpsCase &c, std::ostream *os) { *os << c.name; }
}

TEST_P(H264Hostile, SizeIsWholeOrNone)
{
    const SpsCase &c = GetParam();
    Bytes sps = MakeSps(c);
    EXPECT_EQ(Read(CSFunc::s_S_GetH264WH, sps, int(sps.size())), std::make_pair(c.w, c.h));
}

// Sizes are (value + 1) * 16, doubled in height when interlaced: 511 gives 512 * 2 * 16 = 16384,
// which is accepted, and 1023 gives 32768, which is not. Width 1024 gives 16400, also refused. For
// 2^28 the product is 2^32 + 16, which would wrap to a believable 16 in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, H264Hostile,
    ::testing::Values(SpsCase{"plain", false, {}, 79, 44, true, 1280, 720},
                      // The frame of an interlaced stream is twice its field height.
                      SpsCase{"interlacedAtTheLimit", false, {}, 79, 511, false, 1280, 16384},
                      SpsCase{"interlacedPastTheLimit", false, {}, 79, 1023, false, 0, 0},
                      // Width in macroblocks times 16 beyond 32 bits.
                      SpsCase{"widthWraps", false, {}, 1u << 28, 44, true, 0, 0},
                      SpsCase{"widthPastTheLimit", false, {}, 1024, 44, true, 0, 0},
                      // Scaling-list deltas: -8 ends the list at once; out of range is no SPS.
                      SpsCase{"scalingEndsEarly", true, {-8}, 79, 44, true, 1280, 720},
                      SpsCase{"scalingFullList", true, std::vector<int64_t>(16, 1), 79, 44, true, 1280, 720},
                      SpsCase{"scalingDeltaHuge", true, {2147483647, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                              79, 44, true, 0, 0},
                      SpsCase{"scalingDeltaHugeNegative", true, {-2147483647, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                              79, 44, true, 0, 0}),
    [](const testing::TestParamInfo<SpsCase> &i) { return std::string(i.param.name); });
