// The client's RTP reader against a scripted camera: parameter sets given only in the
// session description, and bad input on the interleaved connection (truncated frames, the
// largest length the header allows, foreign payload types, fragments without their start,
// a camera that sends nothing). The stream either carries on with what is whole or ends
// with a failure status; nothing crashes and nothing damaged reaches the ring.

#include "outside/Kvl_RtspClient/CRtspClient.h"
#include "testkit/RingFrames.h"
#include "outside/Kvl_RtspClient/tests/RtpPackets.h"
#include "outside/Kvl_RtspClient/tests/ScriptedRtspServer.h"

#include "base/CBase64.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace RtpReaderTests
{
    using RtpPackets::Bytes;
    using Status = CRtspClient::emDef_Status;

    // A small but real H.264 stream: SPS, PPS and one IDR slice large enough to need FU-A.
    const Bytes kSps = {0x67, 0x42, 0xC0, 0x0D, 0xDA, 0x05, 0x07, 0xE8, 0x40, 0x00, 0x00, 0x03, 0x00, 0x40, 0x00, 0x00, 0x0C, 0xA3, 0xC5, 0x0A, 0xA8};
    const Bytes kPps = {0x68, 0xCE, 0x0F, 0xC8};
    Bytes Idr()
    {
        Bytes b = {0x65, 0x88, 0x84};
        for (int i = 0; i < 3000; ++i)
            b.push_back(uint8_t(0x20 + i % 200));
        return b;
    }
    Bytes Slice(uint8_t tag) { return {0x41, 0x9A, 0x02, tag, 0x55, 0x66}; }

    Bytes AnnexB(const std::vector<Bytes> &nals)
    {
        Bytes out;
        for (const Bytes &n : nals)
        {
            out.insert(out.end(), {0, 0, 0, 1});
            out.insert(out.end(), n.begin(), n.end());
        }
        return out;
    }

    std::string B64(const Bytes &b) { return CBase64::s_F_s_Encode(b.data(), int(b.size())); }

    std::string Describe(bool sprop)
    {
        std::string sdp = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\n"
                          "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1";
        if (sprop)
            sdp += ";sprop-parameter-sets=" + B64(kSps) + "," + B64(kPps);
        sdp += "\r\na=control:track1\r\n";
        return "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Type: application/sdp\r\nContent-Length: " +
               std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
    }
    const std::string kSetup = "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: 12345678;timeout=60\r\n"
                               "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n";
    const std::string kPlay = "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: 12345678\r\n\r\n";

    // The rings of one stream and the client on the RTP reader.
    struct Stream
    {
        CShmEncVideo_QX *video = new CShmEncVideo_QX(0, 0, 1, true);
        CShmEncAudio_QX *audio = new CShmEncAudio_QX(0, 0, 1, true);
        std::unique_ptr<CRtspClient> client = std::make_unique<CRtspClient>();
        explicit Stream(int port, int timeOut2 = 1500)
        {
            CRtspClient::stDef_RtspConnectInfo info;
            info.sUrl = QString::fromStdString("rtsp://127.0.0.1:" + std::to_string(port) + "/cam");
            info.nTimeOut1 = 3000;
            info.nTimeOut2 = timeOut2;
            info.pShmVideo = video;
            info.pShmAudio = audio;
            client->m_S_Connect(&info);
        }
        ~Stream()
        {
            client.reset();
            video->m_S_DeleteSelf(&video);
            audio->m_S_DeleteSelf(&audio);
        }
        int Status() const { return client->m_F_n_GetConnectStatus(); }
        bool AwaitEnd(int ms = 10000)
        {
            return RingFrames::Await([&] { const int s = Status(); return s != Status::emVal_Connecting && s != Status::emVal_Streaming; }, ms);
        }
        // Every frame in the ring, oldest first.
        std::vector<RingFrames::Frame> Frames()
        {
            std::vector<RingFrames::Frame> out;
            CShmEncVideo_QX reader(0, 0, 1, false);
            CShmEncVideo::stDef_FrameInfo info;
            if (reader.m_F_n_GetFrameAfterFromI(info, true, 0) != 1)
                return out;
            do
            {
                RingFrames::Frame f;
                std::memcpy(&f.head, info.pFrame, sizeof f.head);
                const auto *p = reinterpret_cast<const uint8_t *>(info.pFrame) + sizeof f.head;
                f.data.assign(p, p + f.head.nSize);
                out.push_back(std::move(f));
            } while (reader.m_F_n_GetFrameNext(info, false) == 1);
            return out;
        }
    };

    struct BadCase
    {
        const char *name;
        // What follows the PLAY answer on the connection; the camera then keeps silent.
        std::string (*after)();
        // The slice tags expected in the ring after the key frame, in order; the key frame
        // itself is expected whenever any frame is.
        std::vector<uint8_t> slices;
        bool key; // the whole key frame reaches the ring
    };

    std::string KeyThenSlices(uint16_t &seq, uint32_t &ts, std::initializer_list<uint8_t> tags)
    {
        std::string s = RtpPackets::Interleaved(RtpPackets::AccessUnit({Idr()}, seq, ts));
        for (uint8_t t : tags)
            s += RtpPackets::Interleaved(RtpPackets::AccessUnit({Slice(t)}, seq, ts += 3600));
        return s;
    }

    std::vector<BadCase> BadCases()
    {
        return {
            {"ParameterSetsOnlyInTheDescription",
             [] {
                 uint16_t seq = 100;
                 uint32_t ts = 9000;
                 return KeyThenSlices(seq, ts, {1, 2});
             },
             {1, 2}, true},
            {"TruncatedInterleaveFrame",
             [] {
                 uint16_t seq = 1;
                 uint32_t ts = 0;
                 std::string s = KeyThenSlices(seq, ts, {1});
                 // A frame that says 1000 bytes and stops after 10.
                 return s + std::string("$\0\x03\xE8", 4) + std::string(10, '\x80');
             },
             {1}, true},
            {"LargestLengthOfForeignBytes",
             [] {
                 uint16_t seq = 1;
                 uint32_t ts = 0;
                 std::string junk(65535, '\x7F');
                 junk[0] = '\x80';
                 junk[1] = '\x61'; // payload type 97
                 return std::string("$\0\xFF\xFF", 4) + junk + std::string("$\x05\xFF\xFF", 4) + junk +
                        KeyThenSlices(seq, ts, {3});
             },
             {3}, true},
            {"ForeignPayloadTypes",
             [] {
                 uint16_t seq = 1;
                 uint32_t ts = 0;
                 std::string s = RtpPackets::Interleaved(RtpPackets::AccessUnit({Idr()}, seq, ts, 97));
                 s += RtpPackets::Interleaved(RtpPackets::AccessUnit({Slice(9)}, seq, ts + 3600, 8));
                 seq = 1;
                 return s + KeyThenSlices(seq, ts, {4});
             },
             {4}, true},
            {"FragmentsWithoutTheirStart",
             [] {
                 uint16_t seq = 1;
                 uint32_t ts = 0;
                 std::vector<Bytes> idr = RtpPackets::AccessUnit({Idr()}, seq, ts);
                 idr.erase(idr.begin()); // the start fragment never came
                 std::string s;
                 for (const Bytes &p : idr)
                     s += RtpPackets::Interleaved(p);
                 ts += 3600;
                 return s + KeyThenSlices(seq, ts, {5});
             },
             {5}, true},
        };
    }

    class RtpReaderBadInput : public ::testing::TestWithParam<BadCase>
    {
    protected:
        QxTest::TempInstance instance;
    };
}

using namespace RtpReaderTests;

TEST_P(RtpReaderBadInput, KeepsWhatIsWholeAndEndsWithAFailure)
{
    const BadCase &c = GetParam();
    const bool sprop = true;
    ScriptedRtspServer cam({Describe(sprop), kSetup, kPlay + c.after()});
    Stream s(cam.Port());
    ASSERT_TRUE(s.AwaitEnd()) << "status " << s.Status();
    EXPECT_TRUE(s.Status() == Status::emVal_Lost || s.Status() == Status::emVal_ConnectFail) << s.Status();

    const std::vector<RingFrames::Frame> frames = s.Frames();
    ASSERT_EQ(frames.size(), (c.key ? 1 : 0) + c.slices.size());
    if (c.key)
    {
        // The key frame: the description's parameter sets at its head, then the slice.
        EXPECT_TRUE(frames[0].head.byFlag & nsRecord::QX_FRAME_KEY);
        EXPECT_EQ(frames[0].data, AnnexB({kSps, kPps, Idr()}));
        EXPECT_EQ(frames[0].head.wExtra, AnnexB({kSps, kPps}).size());
    }
    for (size_t i = 0; i < c.slices.size(); ++i)
        EXPECT_EQ(frames[1 + i].data, AnnexB({Slice(c.slices[i])})) << "slice " << i;
    EXPECT_EQ(s.Status() == Status::emVal_Lost, !frames.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RtpReaderBadInput, ::testing::ValuesIn(BadCases()),
                         [](const ::testing::TestParamInfo<BadCase> &i) { return std::string(i.param.name); });

TEST(RtpReader, CameraThatSendsNothingIsAConnectFailure)
{
    QxTest::TempInstance instance;
    // Answers the description and the set-up, then never the PLAY; and one that answers
    // PLAY and then sends nothing at all.
    for (const std::vector<std::string> &script :
         {std::vector<std::string>{Describe(true), kSetup}, std::vector<std::string>{Describe(true), kSetup, kPlay}})
    {
        ScriptedRtspServer cam(script);
        Stream s(cam.Port());
        ASSERT_TRUE(s.AwaitEnd()) << "status " << s.Status();
        EXPECT_EQ(s.Status(), Status::emVal_ConnectFail);
        EXPECT_TRUE(s.Frames().empty());
    }
}

TEST(RtpReader, MalformedAnswerOnTheConnectionEndsTheStream)
{
    QxTest::TempInstance instance;
    uint16_t seq = 1;
    uint32_t ts = 0;
    ScriptedRtspServer cam({Describe(true), kSetup, kPlay + KeyThenSlices(seq, ts, {1}) + "HELLO THERE\r\n\r\n"});
    Stream s(cam.Port(), 60000);
    ASSERT_TRUE(s.AwaitEnd(5000)) << "status " << s.Status();
    EXPECT_EQ(s.Status(), Status::emVal_Lost);
}

TEST(RtpReader, FollowsARedirectOfTheDescription)
{
    QxTest::TempInstance instance;
    uint16_t seq = 1;
    uint32_t ts = 0;
    ScriptedRtspServer cam({Describe(true), kSetup, kPlay + KeyThenSlices(seq, ts, {1, 2})});
    ScriptedRtspServer moved({"RTSP/1.0 302 Found\r\nCSeq: {cseq}\r\nLocation: rtsp://127.0.0.1:" +
                              std::to_string(cam.Port()) + "/cam\r\n\r\n"});
    Stream s(moved.Port());
    ASSERT_TRUE(s.AwaitEnd()) << "status " << s.Status();
    EXPECT_EQ(s.Status(), Status::emVal_Lost);
    EXPECT_EQ(s.Frames().size(), 3u);
    EXPECT_GE(cam.Requests(), 3); // the description, set-up and play went to the new address
}

TEST(RtpReader, RtspOverTlsGoesToTheTlsReaderNeverInPlainText)
{
    QxTest::TempInstance instance;
    ScriptedRtspServer cam({Describe(true), kSetup, kPlay});
    CShmEncVideo_QX *video = new CShmEncVideo_QX(0, 0, 1, true);
    {
        CRtspClient client;
        CRtspClient::stDef_RtspConnectInfo info;
        info.sUrl = QString::fromStdString("rtsps://u:p@127.0.0.1:" + std::to_string(cam.Port()) + "/cam");
        info.nTimeOut1 = 3000;
        info.pShmVideo = video;
        client.m_S_Connect(&info);
        ASSERT_TRUE(RingFrames::Await([&] { return client.m_F_n_GetConnectStatus() == Status::emVal_ConnectFail; }, 10000))
            << client.m_F_n_GetConnectStatus();
    }
    EXPECT_EQ(cam.Requests(), 0); // a TLS hello is no RTSP request
    video->m_S_DeleteSelf(&video);
}
