#include "outside/Kvl_RtspClient/CRtspFramer.h"

#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
    using Bytes = std::vector<uint8_t>;

    Bytes Nal(std::initializer_list<uint8_t> b)
    {
        Bytes out(4 + b.size());
        out[3] = 1;
        std::copy(b.begin(), b.end(), out.begin() + 4);
        return out;
    }
    Bytes Cat(std::initializer_list<Bytes> parts)
    {
        Bytes out;
        for (const Bytes &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    }

    const Bytes kSps = Nal({0x67, 0x42, 0x00, 0x1E, 0x11});
    const Bytes kSps2 = Nal({0x67, 0x42, 0x00, 0x1F, 0x22});
    const Bytes kPps = Nal({0x68, 0xCE, 0x3C, 0x80});
    const Bytes kIdr = Nal({0x65, 0x88, 0x80, 0x40});
    const Bytes kP = Nal({0x41, 0x9A, 0x02});
}

TEST(CRtspFramer, DropsFramesBeforeTheFirstKeyFrame)
{
    CRtspFramer f;
    f.m_S_Reset(CRtspFramer::emDef_Codec::H264, nullptr, 0);
    CRtspFramer::stDef_Frame out;
    EXPECT_FALSE(f.m_F_b_Frame(kP.data(), int(kP.size()), out));
    Bytes key = Cat({kSps, kPps, kIdr});
    ASSERT_TRUE(f.m_F_b_Frame(key.data(), int(key.size()), out));
    EXPECT_TRUE(out.bKey);
    ASSERT_TRUE(f.m_F_b_Frame(kP.data(), int(kP.size()), out));
    EXPECT_FALSE(out.bKey);
    EXPECT_EQ(Bytes(out.pData, out.pData + out.nLen), kP);
}

// A camera that sends its parameter sets only in the session description, or only once:
// each key frame still leaves with the newest ones in front.
TEST(CRtspFramer, KeyFramesCarryTheNewestParameterSets)
{
    CRtspFramer f;
    Bytes config = Cat({kSps, kPps});
    f.m_S_Reset(CRtspFramer::emDef_Codec::H264, config.data(), int(config.size()));
    CRtspFramer::stDef_Frame out;

    ASSERT_TRUE(f.m_F_b_Frame(kIdr.data(), int(kIdr.size()), out));
    EXPECT_EQ(Bytes(out.pData, out.pData + out.nLen), Cat({kSps, kPps, kIdr}));
    EXPECT_EQ(out.nParamLen, int(config.size()));

    Bytes inBand = Cat({Nal({0x09, 0xF0}), kSps2, kPps, kIdr}); // delimiter, new SPS
    ASSERT_TRUE(f.m_F_b_Frame(inBand.data(), int(inBand.size()), out));
    EXPECT_EQ(Bytes(out.pData, out.pData + out.nLen), Cat({kSps2, kPps, Nal({0x09, 0xF0}), kIdr}));
    EXPECT_EQ(out.nParamLen, int(kSps2.size() + kPps.size()));

    ASSERT_TRUE(f.m_F_b_Frame(kIdr.data(), int(kIdr.size()), out));
    EXPECT_EQ(Bytes(out.pData, out.pData + out.nLen), Cat({kSps2, kPps, kIdr}));
}

TEST(CRtspFramer, HevcKeyFramesCarryVpsSpsPps)
{
    const Bytes vps = Nal({0x40, 0x01, 0x0C}), sps = Nal({0x42, 0x01, 0x01}), pps = Nal({0x44, 0x01, 0xC1});
    const Bytes idr = Nal({0x26, 0x01, 0xAF}), trail = Nal({0x02, 0x01, 0xD0});
    CRtspFramer f;
    Bytes config = Cat({vps, sps, pps});
    f.m_S_Reset(CRtspFramer::emDef_Codec::H265, config.data(), int(config.size()));
    CRtspFramer::stDef_Frame out;
    EXPECT_FALSE(f.m_F_b_Frame(trail.data(), int(trail.size()), out));
    ASSERT_TRUE(f.m_F_b_Frame(idr.data(), int(idr.size()), out));
    EXPECT_TRUE(out.bKey);
    EXPECT_EQ(Bytes(out.pData, out.pData + out.nLen), Cat({vps, sps, pps, idr}));
    EXPECT_EQ(out.nParamLen, int(config.size()));
}

TEST(CRtspFramer, BrokenInputIsRefusedQuietly)
{
    CRtspFramer f;
    CRtspFramer::stDef_Frame out;
    const Bytes junk = {0, 0, 1};
    for (auto codec : {CRtspFramer::emDef_Codec::H264, CRtspFramer::emDef_Codec::H265, CRtspFramer::emDef_Codec::Mpeg4,
                       CRtspFramer::emDef_Codec::Jpeg, CRtspFramer::emDef_Codec::None})
    {
        f.m_S_Reset(codec, junk.data(), int(junk.size()));
        EXPECT_FALSE(f.m_F_b_Frame(junk.data(), int(junk.size()), out));
        EXPECT_FALSE(f.m_F_b_Frame(nullptr, 0, out));
    }
}

// Key frames report the picture size from their sequence parameter set; an H.265 key
// frame opens with its VPS, so the size must be read from the SPS behind it.
TEST(CRtspFramer, KeyFramesReportThePictureSize)
{
    if (!QxTest::HaveProgram("ffmpeg"))
        QX_SKIP_MISSING() << "ffmpeg is not installed";
    QxTest::TempDir dir;
    struct Case
    {
        CRtspFramer::emDef_Codec codec;
        const char *encoder;
        const char *format;
    };
    for (const Case &c : {Case{CRtspFramer::emDef_Codec::H264, "libx264", "h264"},
                          Case{CRtspFramer::emDef_Codec::H265, "libx265", "hevc"}})
    {
        const std::string path = dir.Path(std::string("clip.") + c.format);
        ASSERT_EQ(QxTest::Shell(std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 1 -c:v ") +
                                c.encoder + " -f " + c.format + " '" + path + "'"),
                  0);
        std::ifstream in(path, std::ios::binary);
        const Bytes clip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(clip.empty());
        CRtspFramer f;
        f.m_S_Reset(c.codec, nullptr, 0);
        CRtspFramer::stDef_Frame out;
        ASSERT_TRUE(f.m_F_b_Frame(clip.data(), int(clip.size()), out)) << c.format;
        EXPECT_TRUE(out.bKey);
        EXPECT_EQ(out.nWidth, 352) << c.format;
        EXPECT_EQ(out.nHeight, 288) << c.format;
    }
}
