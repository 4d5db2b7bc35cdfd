/*
 * Checks the FFmpeg-based decoders and the H.265 decoder against the ffmpeg command line, which
 * makes the short test clips and also decodes them to reference pictures. In the parameterised
 * test a clip is split into units, each unit goes through m_F_n_Decoder, a final drain collects
 * what the decoder still holds, and the result is compared byte for byte with the reference. The
 * H264Clip tests share one clip, built once for the suite, and feed single units to probe
 * capacity, null arguments, bad input and parallel use.
 */
#include "codec/video/CFfmpegDec_H264.h"
#include "codec/video/CFfmpegDec_H265.h"
#include "codec/video/CFfmpegDec_MJPG.h"
#include "codec/video/CFfmpegDec_MPG4.h"
#include "codec/video/CHisiDec_H265.h"
#include "testkit/ClipKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using ClipKit::Kind;

namespace
{
    // These must agree with the literal 320x240 in MakeClip. One YV12 picture is then 320 * 240 *
    // 3 / 2 = 115200 bytes.
    constexpr int W = 320, H = 240;
    constexpr int kFrames = 10;
    constexpr int kPic = W * H * 3 / 2;

    struct ClipCase
    {
        const char *name;
        const char *encode; // ffmpeg output options
        const char *file;
        Kind kind;
        const char *refFormat; // pixel format the command line decodes to
        // True when a raw reference frame is 4:2:2, so it takes W * H * 2 = 153600 bytes and its
        // chroma must be reduced before comparing.
        bool ref422;
        // A factory rather than an object, so a decoder exists only while its test runs; the
        // caller must dispose of the result.
        std::function<CVDecBase *()> make;
    };

    // GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
    // ClipCase; without it a failure would print the raw bytes of the struct.
    void PrintTo(const ClipCase &c, std::ostream *os) { *os << c.name; }

    std::string ClipPath(const QxTest::TempDir &dir, const ClipCase &c) { return dir.Path(c.file); }

    bool MakeClip(const std::string &path, const std::string &encode)
    {
        return ClipKit::Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v " +
                               std::to_string(kFrames) + " " + encode + " " + path);
    }

    // An empty result means ffmpeg failed, which the caller notices by the size. Passthrough mode
    // writes each decoded frame once, where a constant output rate could repeat or drop some and
    // shift the frame numbers.
    std::vector<uint8_t> Reference(const std::string &clip, const std::string &dir, const char *fmt)
    {
        std::string out = dir + "/ref.yuv";
        if (!ClipKit::Ffmpeg("-i " + clip + " -fps_mode passthrough -f rawvideo -pix_fmt " +
                             std::string(fmt) + " " + out))
            return {};
        return ClipKit::ReadFile(out);
    }

    // The first H.264 and the MPEG-4 clips ask for B-frames, so pictures leave the decoder later
    // than their units go in. The JPEG cases take their reference in the full-range yuvj formats,
    // so that no range conversion alters the bytes.
    const ClipCase kClips[] = {
        {"H264", "-c:v libx264 -preset veryfast -profile:v high -bf 3 -g 5 -pix_fmt yuv420p -f h264", "a.h264", Kind::H264,
         "yuv420p", false, [] { return new CFfmpegDec_H264(0, 0, false); }},
        {"H264HwRequest", "-c:v libx264 -preset veryfast -g 5 -pix_fmt yuv420p -f h264", "a.h264",
         Kind::H264, "yuv420p", false, [] { return new CFfmpegDec_H264(0, 0, true); }},
        {"H265", "-c:v libx265 -preset ultrafast -x265-params log-level=error:keyint=5 -pix_fmt yuv420p -f hevc",
         "a.hevc", Kind::H265, "yuv420p", false, [] { return new CHisiDec_H265(); }},
        {"Mpeg4", "-c:v mpeg4 -bf 1 -g 5 -f m4v", "a.m4v", Kind::Mpeg4, "yuv420p", false,
         [] { return new CFfmpegDec_MPG4(0, 0, true); }},
        {"Mjpeg420", "-c:v mjpeg -pix_fmt yuvj420p -f mjpeg", "a.mjpg", Kind::Jpeg, "yuvj420p", false,
         [] { return new CFfmpegDec_MJPG(0, 0, false); }},
        {"Mjpeg422", "-c:v mjpeg -pix_fmt yuvj422p -f mjpeg", "a.mjpg", Kind::Jpeg, "yuvj422p", true,
         [] { return new CFfmpegDec_MJPG(0, 0, false); }},
    };

    struct Decoded
    {
        std::vector<std::vector<uint8_t>> pictures;
        BITMAPINFOHEADER bmi{};
        bool firstKey = false;
    };

    // One whole stream: every unit, then the drain at its end.
    Decoded DecodeAll(CVDecBase *dec, const std::vector<uint8_t> &data, const std::vector<ClipKit::Unit> &units)
    {
        Decoded out;
        // Every call writes into this one buffer, so each picture has to be copied out before the
        // next call.
        std::vector<uint8_t> buf(kPic);
        CVDecBase::stDef_DecParam p;
        p.pOutput = buf.data();
        p.nOutputCap = int(buf.size());
        p.pBmi = &out.bmi;
        for (const auto &u : units)
        {
            p.pInput = const_cast<uint8_t *>(data.data() + u.offset);
            p.nInputLen = u.length;
            p.nParamSetLen = u.paramLen;
            // Success is any positive value: CFfmpegDecV returns the unit's length, not 1. Zero is
            // normal here while pictures are held for reordering.
            if (dec->m_F_n_Decoder(p) > 0)
            {
                // The key flag belongs to the picture handed out last, so it is read before
                // another call can replace it.
                if (out.pictures.empty())
                    out.firstKey = dec->m_F_n_IsKey();
                out.pictures.push_back(buf);
            }
        }
        // Only the input is cleared; the drain still needs the output buffer, its capacity and the
        // record.
        p.pInput = nullptr;
        p.nInputLen = 0;
        while (dec->m_F_n_Drain(p) > 0)
            out.pictures.push_back(buf);
        return out;
    }
}

class ClipDecode : public ::testing::TestWithParam<ClipCase>
{
};

// Every picture equals what the ffmpeg command line decodes for the same frame, in Y, V, U order.
TEST_P(ClipDecode, MatchesCommandLineDecoder)
{
    const ClipCase &c = GetParam();
    QxTest::TempDir dir;
    std::string clip = ClipPath(dir, c);
    ASSERT_TRUE(MakeClip(clip, c.encode));
    std::vector<uint8_t> ref = Reference(clip, dir.Path(), c.refFormat);
    const size_t refFrame = c.ref422 ? size_t(W) * H * 2 : size_t(kPic);
    // Also catches an empty reference, before the loop below computes offsets into it.
    ASSERT_EQ(ref.size(), refFrame * kFrames);

    std::vector<uint8_t> data = ClipKit::ReadFile(clip);
    std::vector<ClipKit::Unit> units = ClipKit::Split(data, c.kind);
    ASSERT_EQ(units.size(), size_t(kFrames));

    // The same decoder takes the clip twice as two streams: the drain at the end of the
    // first hands out the pictures held for reordering and leaves it ready for the second.
    CVDecBase *dec = c.make();
    for (int stream = 0; stream < 2; ++stream)
    {
        Decoded got = DecodeAll(dec, data, units);
        ASSERT_EQ(got.pictures.size(), size_t(kFrames)) << "stream " << stream;
        EXPECT_TRUE(got.firstKey);
        EXPECT_EQ(got.bmi.biWidth, W);
        EXPECT_EQ(got.bmi.biHeight, H);
        // The record describes the YV12 output, so the size is 115200 even for the 4:2:2 clip.
        EXPECT_EQ(got.bmi.biSizeImage, DWORD(kPic));
        for (size_t i = 0; i < got.pictures.size(); ++i)
            ASSERT_EQ(ClipKit::FirstDiff(got.pictures[i].data(),
                                         ClipKit::RefToYV12(ref.data() + i * refFrame, W, H, c.ref422)),
                      -1)
                << "stream " << stream << " picture " << i;
    }
    dec->m_S_DeleteSelf(&dec);
    EXPECT_EQ(dec, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Codecs, ClipDecode, ::testing::ValuesIn(kClips),
                         [](const auto &info) { return std::string(info.param.name); });

// The ultrafast preset of x264 uses no B-frames, so a unit gives its own picture at once. With a
// key frame every 5 pictures, unit 0 is a key frame while units 1 and 2 depend on earlier ones.
class H264Clip : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QxTest::TempDir;
        std::string clip = s_dir->Path("b.h264");
        ASSERT_TRUE(MakeClip(clip, "-c:v libx264 -preset ultrafast -g 5 -pix_fmt yuv420p -f h264"));
        s_data = ClipKit::ReadFile(clip);
        s_units = ClipKit::Split(s_data, Kind::H264);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    // The result points into s_data and copies nothing, so s_data must not change while it is in
    // use.
    static CVDecBase::stDef_DecParam Param(size_t unit, uint8_t *out, int cap, BITMAPINFOHEADER *bmi)
    {
        CVDecBase::stDef_DecParam p;
        p.pInput = s_data.data() + s_units[unit].offset;
        p.nInputLen = s_units[unit].length;
        p.nParamSetLen = s_units[unit].paramLen;
        p.pOutput = out;
        p.nOutputCap = cap;
        p.pBmi = bmi;
        return p;
    }

    static QxTest::TempDir *s_dir;
    static std::vector<uint8_t> s_data;
    static std::vector<ClipKit::Unit> s_units;
};
QxTest::TempDir *H264Clip::s_dir = nullptr;
std::vector<uint8_t> H264Clip::s_data;
std::vector<ClipKit::Unit> H264Clip::s_units;

// A picture larger than the given capacity is refused whole; the record still names its size.
TEST_F(H264Clip, PictureBeyondCapacityIsRefusedWithoutWriting)
{
    ASSERT_GE(s_units.size(), 2u);
    CVDecBase *dec = new CFfmpegDec_H264(0, 0, false);
    // The 64 extra bytes are a guard area that shows any write past the picture.
    std::vector<uint8_t> buf(kPic + 64, 0xA5);
    BITMAPINFOHEADER bmi{};
    // One byte short: 115200 needed against 115199 offered.
    EXPECT_EQ(dec->m_F_n_Decoder(Param(0, buf.data(), kPic - 1, &bmi)), 0);
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 0xA5), std::ptrdiff_t(buf.size()));
    EXPECT_EQ(bmi.biWidth, W);
    EXPECT_EQ(bmi.biHeight, H);
    // The decoder goes on with the next unit once the buffer is big enough.
    EXPECT_GT(dec->m_F_n_Decoder(Param(1, buf.data(), kPic, &bmi)), 0);
    EXPECT_EQ(std::count(buf.begin() + kPic, buf.end(), 0xA5), 64);
    dec->m_S_DeleteSelf(nullptr);
}

// Without output the unit is still decoded and the record updated; without a record the
// picture is still copied.
TEST_F(H264Clip, NullOutputAndNullRecord)
{
    CVDecBase *dec = new CFfmpegDec_H264(0, 0, false);
    BITMAPINFOHEADER bmi{};
    EXPECT_GT(dec->m_F_n_Decoder(Param(0, nullptr, 0, &bmi)), 0);
    EXPECT_EQ(bmi.biWidth, W);
    EXPECT_TRUE(dec->m_F_n_IsKey());
    std::vector<uint8_t> buf(kPic, 0);
    EXPECT_GT(dec->m_F_n_Decoder(Param(1, buf.data(), kPic, nullptr)), 0);
    // At least one byte is no longer zero, so a picture was really written.
    EXPECT_NE(std::count(buf.begin(), buf.end(), 0), std::ptrdiff_t(buf.size()));
    EXPECT_FALSE(dec->m_F_n_IsKey());
    dec->m_S_DeleteSelf(&dec);
    EXPECT_EQ(dec, nullptr);
}

// Units before the first key frame, empty and damaged units give 0; decoding then starts
// normally at the key frame.
TEST_F(H264Clip, NoPictureCases)
{
    CVDecBase *dec = new CFfmpegDec_H264(0, 0, false);
    std::vector<uint8_t> buf(kPic);
    // Unit 2 needs parameter sets and a reference picture that this new decoder has not seen.
    EXPECT_EQ(dec->m_F_n_Decoder(Param(2, buf.data(), kPic, nullptr)), 0);
    CVDecBase::stDef_DecParam empty = Param(0, buf.data(), kPic, nullptr);
    empty.nInputLen = 0;
    EXPECT_EQ(dec->m_F_n_Decoder(empty), 0);
    std::vector<uint8_t> garbage(500);
    // Neighbouring bytes differ by 37 modulo 256 (11, 48, 85, ...), so two zeros never meet and no
    // start code can appear. The pattern is the same on every run.
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = uint8_t(i * 37 + 11);
    CVDecBase::stDef_DecParam bad = empty;
    bad.pInput = garbage.data();
    bad.nInputLen = int(garbage.size());
    EXPECT_EQ(dec->m_F_n_Decoder(bad), 0);
    EXPECT_GT(dec->m_F_n_Decoder(Param(0, buf.data(), kPic, nullptr)), 0);
    dec->m_S_DeleteSelf(&dec);
}

// The H.265 class of this family names no decoder: it never yields a picture.
TEST_F(H264Clip, FfmpegH265ClassYieldsNothing)
{
    auto *dec = new CFfmpegDec_H265(0, 0, false);
    // With a negative id the constructor looks up no codec and never opens the context, so
    // m_F_n_Decoder returns 0 before looking at the input.
    EXPECT_EQ(dec->m_F_n_GetCodecId(), -1);
    std::vector<uint8_t> buf(kPic);
    EXPECT_EQ(dec->m_F_n_Decoder(Param(0, buf.data(), kPic, nullptr)), 0);
    dec->m_S_DeleteSelf(nullptr);
}

// Decoders built and used on several threads at once decode independently and alike.
TEST_F(H264Clip, ParallelDecodersAgree)
{
    constexpr int kThreads = 4;
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed.
    std::vector<std::vector<uint8_t>> last(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // t is captured by value because the loop changes it; last outlives the threads, which are
        // joined below.
        threads.emplace_back([t, &last] {
            CVDecBase *dec = new CFfmpegDec_H264(0, 0, false);
            std::vector<uint8_t> buf(kPic);
            for (size_t u = 0; u < s_units.size(); ++u)
                if (dec->m_F_n_Decoder(Param(u, buf.data(), kPic, nullptr)) > 0)
                    last[t] = buf;
            dec->m_S_DeleteSelf(&dec);
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_TRUE(CFfmpegBase::vs_bRegister);
    // Without this check, four decoders that all failed would compare as equal empty vectors.
    ASSERT_FALSE(last[0].empty());
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(last[t], last[0]);
}
