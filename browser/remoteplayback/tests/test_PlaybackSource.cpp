/*
 * Tests the path of recorded data from a playback server to pictures: a source takes in profile
 * and index tables, then appends requested GOPs to a list the caller names, and each GOP decodes
 * its own frames. Some tests hand bytes straight to the source's data callback, others connect to
 * a local server, and the decoding tests compare pictures with ffmpeg's output. The search tests
 * build on a loaded index and replace the search library with a recording fake. In all of them the
 * index has to be complete before GOPs are looked up, and the caller frees the GOPs left in its
 * lists.
 */
#include "browser/remoteplayback/CPlaybackSource.h"
#include "browser/remoteplayback/CPlaybackSearch.h"

#include "browser/remoteplayback/tests/LocalRecordings.h"
#include "browser/remoteplayback/tests/LocalServeHarness.h"
#include "testkit/ClipKit.h"
#include "codec/video/CVDecBase.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace PlaybackSourceTests
{
using nsRecord::stDef_FrameHeader;

constexpr uint64_t T0 = 1700000000000ULL;

// Appends the object's bytes as they lie in memory, so T has to be a plain struct or number whose
// layout is the one the source reads.
template <typename T> void Put(std::string &s, const T &v)
{
    s.append(reinterpret_cast<const char *>(&v), sizeof(v));
}

// Index table: one entry per GOP start time, all on profile 0 unless given.
std::string IndexTable(const std::vector<uint64_t> &times, uint32_t count = ~0u)
{
    std::string s;
    // The default ~0u writes the true number of entries; another value lets a test claim more
    // entries than there are bytes.
    Put<uint32_t>(s, count == ~0u ? uint32_t(times.size()) : count);
    for (uint64_t t : times)
    {
        RPBDef::struct_GOP_IDX e{t, 0};
        Put(s, e);
    }
    return s;
}

// The name encoding travels in nDepth: the tests expect 24 to be read as UTF-8 and an unknown
// value such as 7 to give an empty name.
std::string VideoProfiles(uint32_t codec, int64_t nameEnc = 24, const char *name = "Gate", uint32_t count = 1)
{
    std::string s;
    Put<uint32_t>(s, count);
    RPBDef::struct_PROFILE_V p{};
    p.nFirstTime = T0;
    p.nLastTime = T0 + 3600000;
    p.nCodec = codec;
    p.nDepth = nameEnc;
    // The struct starts zeroed and the copy stops one byte short, so even a name that is too long
    // stays terminated.
    std::strncpy(p.szDevName, name, sizeof(p.szDevName) - 1);
    p.nWidth = 320;
    p.nHeight = 240;
    Put(s, p);
    return s;
}

// Frames with the given times and payloads.
std::string Gop(const std::vector<std::pair<uint64_t, std::string>> &frames)
{
    std::string s;
    for (const auto &[t, payload] : frames)
    {
        stDef_FrameHeader h{};
        // The size counts the payload alone, without the header, so a reader moves on by header
        // size plus nSize.
        h.nSize = uint32_t(payload.size());
        h.nTm = t;
        Put(s, h);
        s += payload;
    }
    return s;
}

// Delivers bytes as if the connection had received them. Number -1 is the profile table, -2 the
// index table and 0 or above a GOP number; kind 1 is video and 2 is audio.
void Feed(CPlaybackSource &src, const std::string &d, int number, int kind)
{
    src.m_S_OnData(reinterpret_cast<const BYTE *>(d.data()), uint32_t(d.size()), number, kind);
}

// The pointers are borrowed: the list still holds the blocks, so the result is stale once Free has
// run.
std::vector<stDef_GopBuf *> Items(CPtrListCS &l)
{
    std::vector<stDef_GopBuf *> v;
    for (POSITION p = l.m_F_n_GetHeadPosition(); p;)
        v.push_back(static_cast<stDef_GopBuf *>(l.m_F_p_GetNext(p)));
    return v;
}

// Deletes the blocks and empties the list. A null from RemoveHead ends the loop, so calling it on
// an empty list does nothing.
void Free(CPtrListCS &l)
{
    while (auto *g = static_cast<stDef_GopBuf *>(l.m_F_p_RemoveHead()))
        delete g;
}

// A source ready for GOP requests without any connection. Its video index has four entries, at 0,
// 10, 11 and 20 seconds after T0, and the gaps of different length decide the expected end times
// and lookups below.
struct PlaybackSourceFixture : ::testing::Test
{
    CPlaybackSource src;
    CPtrListCS list;
    std::atomic<int> state{CPlaybackSource::emDef_Forward};

    void SetUp() override
    {
        // The source reads the state through this pointer, so a test changes the play direction by
        // assigning to the member.
        src.m_S_SetPlayState(&state);
        Feed(src, VideoProfiles(stDef_GopBuf::vs_nCodecH264), -1, 1);
        Feed(src, IndexTable({T0, T0 + 10000, T0 + 11000, T0 + 20000}), -2, 1);
    }
    void TearDown() override { Free(list); }
};

// A GOP ends at the next index entry or 3000 ms after its last whole frame, whichever comes first.
// GOP 0 ends at 80 + 3000 = 3080, before the entry at 10000; for GOP 1, 10900 + 3000 = 13900 lies
// past the entry at 11000, so 11000 wins.
TEST_F(PlaybackSourceFixture, EndTimeIsTheNearerOfNextEntryAndLastFramePlusTail)
{
    struct Case
    {
        uint32_t gop;
        std::vector<std::pair<uint64_t, std::string>> frames;
        bool truncateLast; // cut the last frame short
        uint64_t first, end;
        int frames_kept;
    } cases[] = {
        // next entry 10 s later: last frame + 3000
        {0, {{T0, "key"}, {T0 + 40, "p1"}, {T0 + 80, "p2"}}, false, T0, T0 + 80 + 3000, 3},
        // next entry 1 s later: that entry
        {1, {{T0 + 10000, "key"}, {T0 + 10900, "p"}}, false, T0 + 10000, T0 + 11000, 2},
        // the truncated frame goes
        {2, {{T0 + 11000, "key"}, {T0 + 11040, "p"}, {T0 + 11080, "cut-short"}}, true, T0 + 11000, T0 + 11040 + 3000, 2},
        // no frame at all: the next entry's time
        {2, {}, false, 0, T0 + 20000, 0},
        // the last entry has no next one
        {3, {{T0 + 20000, "key"}}, false, T0 + 20000, T0 + 23000, 1},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.gop);
        // GOP 2 is used by two cases in a row, and a repeat of the last GOP is dropped, so each
        // case starts with an empty list and a new request.
        Free(list);
        ASSERT_TRUE(src.m_F_b_RequestGOP(1, {c.gop}, &list));
        std::string d = Gop(c.frames);
        // Leaves 6 of the 9 payload bytes the last header announces, so that frame cannot be
        // whole.
        if (c.truncateLast)
            d.resize(d.size() - 3);
        Feed(src, d, int(c.gop), 1);
        auto items = Items(list);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0]->nFirstTime, c.first);
        EXPECT_EQ(items[0]->nEndTime, c.end);
        EXPECT_EQ(items[0]->m_F_n_FrameCount(), c.frames_kept);
        EXPECT_EQ(items[0]->nCodec, stDef_GopBuf::vs_nCodecH264);
        // A timeout of 0 asks for the state at this moment. The first argument picks what is
        // waited for: 0 the index tables, 1 video GOPs, 2 audio GOPs.
        EXPECT_TRUE(src.m_F_b_Wait(1, nullptr, 0)) << "the last requested GOP completes the request";
    }
}

TEST_F(PlaybackSourceFixture, OrderDuplicatesAndUnrequestedGopsAreDropped)
{
    const std::string g0 = Gop({{T0, "k"}}), g1 = Gop({{T0 + 10000, "k"}}), g3 = Gop({{T0 + 20000, "k"}});
    // Nobody asked: ignored.
    Feed(src, g0, 0, 1);
    // With no request open there is nothing to wait for, so the answer is true, and the list stays
    // as it was.
    EXPECT_TRUE(src.m_F_b_Wait(1, nullptr, 0));

    // GOPs 0 and 1 are both asked for, 1 even twice, so the drops below come from the order of
    // arrival and not from a missing request. The last number, 3, is the one that completes the
    // request.
    ASSERT_TRUE(src.m_F_b_RequestGOP(1, {1, 0, 1, 3}, &list));
    Feed(src, g1, 1, 1);
    Feed(src, g0, 0, 1); // earlier than the last while playing forward
    Feed(src, g1, 1, 1); // duplicate of the last
    EXPECT_FALSE(src.m_F_b_Wait(1, nullptr, 0)) << "GOP 3 is still outstanding";
    Feed(src, g3, 3, 1);
    EXPECT_TRUE(src.m_F_b_Wait(1, nullptr, 0));
    auto items = Items(list);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->nGop, 1u);
    EXPECT_EQ(items[1]->nGop, 3u);

    // Reverse: a later GOP than the last is dropped.
    Free(list);
    state = CPlaybackSource::emDef_Reverse;
    // In reverse the order check turns round: after GOP 1, GOP 3 is dropped and GOP 0 is taken.
    ASSERT_TRUE(src.m_F_b_RequestGOP(1, {1, 3, 0}, &list));
    Feed(src, g1, 1, 1);
    Feed(src, g3, 3, 1);
    Feed(src, g0, 0, 1);
    items = Items(list);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->nGop, 1u);
    EXPECT_EQ(items[1]->nGop, 0u);

    // Another state takes any order.
    Free(list);
    state = 2;
    // Going from 3 to 0 would be refused in forward play, so both arriving shows that no order is
    // enforced here.
    ASSERT_TRUE(src.m_F_b_RequestGOP(1, {3, 0}, &list));
    Feed(src, g3, 3, 1);
    Feed(src, g0, 0, 1);
    EXPECT_EQ(Items(list).size(), 2u);
}

// The lookup returns the last entry at or before the time, but not less than the given start and
// not past the table. With entries at 0, 10000, 11000 and 20000, offset 10999 gives entry 1 and
// 11000 gives entry 2; a time before the first entry gives 0.
TEST_F(PlaybackSourceFixture, FindGopAndTableReaders)
{
    struct Case
    {
        uint64_t time;
        int64_t from;
        int64_t want;
    } cases[] = {
        {T0 - 1, -1, 0},         // before the first entry, from the start
        {T0, -1, 0},             // exactly the first
        {T0 + 10999, -1, 1},     // inside the second
        {T0 + 11000, -1, 2},     // exactly the third
        {T0 + 99999999, -1, 3},  // past the end: the last
        {T0, 2, 2},              // never less than from
        {T0 + 20000, 1, 3},
        {T0 + 5, 9, 3},          // from past the table
    };
    for (const Case &c : cases)
        EXPECT_EQ(src.m_F_n_FindGOP(c.time, 1, c.from), c.want) << c.time - T0 << " from " << c.from;
    EXPECT_EQ(src.m_F_n_FindGOP(T0, 2, -1), -1) << "no audio index";

    EXPECT_EQ(src.m_F_n_GetIndexTime(1, 2), T0 + 11000);
    // All ones marks a value that does not exist, whether the entry is past the end or the whole
    // table is absent. Callers have to test for it before using the result as a time or size.
    EXPECT_EQ(src.m_F_n_GetIndexTime(1, 4), ~0ULL);
    EXPECT_EQ(src.m_F_n_GetIndexTime(2, 0), ~0ULL);
    EXPECT_EQ(src.m_F_n_GetProfileValue(CPlaybackSource::emDef_VCodec, 0), stDef_GopBuf::vs_nCodecH264);
    EXPECT_EQ(src.m_F_n_GetProfileValue(CPlaybackSource::emDef_VHeight, 0), 240u);
    EXPECT_EQ(src.m_F_n_GetProfileValue(CPlaybackSource::emDef_VWidth, 1), ~0ULL);
    EXPECT_EQ(src.m_F_n_GetProfileValue(CPlaybackSource::emDef_ACodec, 0), ~0ULL);
    EXPECT_EQ(src.m_F_p_GetCamNameByProfile(0), QString::fromUtf8("Gate"));

    struct NameCase
    {
        int64_t enc;
        const char *name;
        QString want;
    } names[] = {{24, "Tor\xC3\xBC", QString::fromUtf8("Tor\xC3\xBC")}, {0, "Yard", QStringLiteral("Yard")}, {7, "X", QString()}};
    for (const NameCase &n : names)
    {
        // A new profile table replaces the earlier one, so profile 0 is the one just sent.
        Feed(src, VideoProfiles(stDef_GopBuf::vs_nCodecH264, n.enc, n.name), -1, 1);
        EXPECT_EQ(src.m_F_p_GetCamNameByProfile(0), n.want) << n.enc;
    }
}

TEST(PlaybackSource, TablesAndGopsFromABadPeerAreBoundedByTheirBytes)
{
    CPlaybackSource src;
    // Counts far beyond the bytes: only whole entries count.
    std::string idx = IndexTable({T0, T0 + 1000}, 0xFFFFFFF0u);
    // Three bytes are less than one entry, so the count has to round down to the two whole ones.
    idx += "xyz"; // a partial entry
    Feed(src, idx, -2, 1);
    EXPECT_EQ(src.m_F_n_GetIndexCount(1), 2);
    EXPECT_EQ(src.m_F_n_GetIndexTime(1, 2), ~0ULL);
    Feed(src, VideoProfiles(stDef_GopBuf::vs_nCodecH264, 24, "A", 5000), -1, 1);
    EXPECT_EQ(src.m_F_n_GetProfileCount(1), 1);
    // Profile 3000 lies below the claimed 5000 but beyond the single profile received, so the
    // lookup has to use the stored count.
    EXPECT_EQ(src.m_F_p_GetCamNameByProfile(3000), QString());
    // Tables shorter than their count field.
    Feed(src, std::string("\x01\x00", 2), -2, 2);
    EXPECT_EQ(src.m_F_n_GetIndexCount(2), 0);
    EXPECT_EQ(src.m_F_n_FindGOP(T0, 2, -1), -1);
    // Unknown kinds and numbers change nothing.
    Feed(src, idx, -2, 7);
    Feed(src, idx, -9, 1);
    EXPECT_EQ(src.m_F_n_GetIndexCount(1), 2);

    // A frame header claiming 4 GB, and one GOP number past the table.
    CPtrListCS list;
    // GOP 70000 is beyond the two index entries. The request still accepts it, and as the last
    // number it also completes the request.
    ASSERT_TRUE(src.m_F_b_RequestGOP(1, {1, 70000}, &list));
    std::string g = Gop({{T0, "key"}});
    stDef_FrameHeader huge{};
    // Only the four bytes of "tail" follow this header, so the size has to be compared with the
    // bytes left. Adding it to a 32-bit offset first could wrap round and pass the check. The
    // frame before it is kept.
    huge.nSize = 0xFFFFFFF0u;
    huge.nTm = T0 + 40;
    Put(g, huge);
    g += "tail";
    Feed(src, g, 1, 1);
    Feed(src, Gop({{T0 + 5000, "k"}}), 70000, 1);
    auto items = Items(list);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->m_F_n_FrameCount(), 1);
    EXPECT_EQ(items[1]->nCodec, 0u) << "no index entry: no codec";
    // Without a next index entry only the tail counts: the frame at 5000 + 3000.
    EXPECT_EQ(items[1]->nEndTime, T0 + 8000);
    EXPECT_TRUE(src.m_F_b_Wait(1, nullptr, 0));
    Free(list);

    EXPECT_FALSE(src.m_F_b_RequestGOP(1, {}, &list)) << "no numbers";
    EXPECT_FALSE(src.m_F_b_RequestGOP(3, {1}, &list)) << "only video and audio are asked for";
}

TEST(PlaybackSource, NoRecordingCompletesTheIndexWait)
{
    CPlaybackSource src;
    std::atomic<bool> go{true};
    // Nothing has arrived yet, so the index is incomplete even though the continue flag is true.
    EXPECT_FALSE(src.m_F_b_Wait(0, &go, 0));
    std::string refusal;
    // All ones in the count field of the profile table is the server's answer for no recording. It
    // must not be taken as a number of profiles, and it ends the index wait although the other
    // tables never come.
    Put<uint32_t>(refusal, 0xFFFFFFFFu);
    Feed(src, refusal, -1, 1);
    EXPECT_TRUE(src.m_F_b_NoRecording());
    EXPECT_EQ(src.m_F_n_GetProfileCount(1), 0);
    EXPECT_TRUE(src.m_F_b_Wait(0, &go, 0));

    CPlaybackSource full;
    Feed(full, VideoProfiles(stDef_GopBuf::vs_nCodecH264), -1, 1);
    Feed(full, IndexTable({T0}), -2, 1);
    // The index wait needs four tables: profiles and index for video, then the same for audio. A
    // table with zero entries counts as arrived, so a recording without sound still completes.
    std::string audio;
    Put<uint32_t>(audio, 0);
    Feed(full, audio, -1, 2);
    EXPECT_FALSE(full.m_F_b_Wait(0, nullptr, 0)) << "audio index missing";
    go = false;
    EXPECT_FALSE(full.m_F_b_Wait(0, &go, 30)) << "a false continue flag ends the wait";
    Feed(full, IndexTable({}), -2, 2);
    EXPECT_TRUE(full.m_F_b_Wait(0, nullptr, 0));
    EXPECT_FALSE(full.m_F_b_NoRecording());
}

// Decoding inside a GOP against ffmpeg's own decode of the same clip.
class GopDecode : public ::testing::Test
{
protected:
    // Frame size of the generated clip; it has to match the size given to ffmpeg below, because
    // Ref computes its offsets from it.
    static constexpr int W = 320, H = 240;
    QxTest::TempDir dir;
    std::vector<uint8_t> clip, ref;
    std::vector<ClipKit::Unit> units;

    void SetUp() override
    {
        if (!QxTest::HaveProgram("ffmpeg"))
            GTEST_SKIP() << "ffmpeg missing";
        const std::string path = dir.Path("a.h264");
        // Ten frames with a key frame every five make units 0 to 4 and 5 to 9 two independent
        // GOPs. Without B frames the decoding order is the display order, so unit k is also
        // reference frame k.
        ASSERT_TRUE(ClipKit::Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 10 -c:v libx264 -preset veryfast "
                                    "-bf 0 -g 5 -pix_fmt yuv420p -f h264 " + path));
        ASSERT_TRUE(ClipKit::Ffmpeg("-i " + path + " -f rawvideo -pix_fmt yuv420p " + dir.Path("ref.yuv")));
        clip = ClipKit::ReadFile(path);
        ref = ClipKit::ReadFile(dir.Path("ref.yuv"));
        units = ClipKit::Split(clip, ClipKit::Kind::H264);
        ASSERT_GE(units.size(), 10u);
    }

    std::vector<uint8_t> Ref(int frame) const
    {
        // A 4:2:0 frame takes 320 x 240 x 3 / 2 = 115200 bytes, so frame 2 starts at byte 230400.
        // The planes are converted to YV12 so they can be compared with the decoder's output
        // buffer byte for byte.
        return ClipKit::RefToYV12(ref.data() + size_t(frame) * W * H * 3 / 2, W, H, false);
    }

    // GOP of units [first, first + count) at 40 ms steps from T0.
    std::unique_ptr<stDef_GopBuf> MakeGop(int first, int count, uint32_t codec)
    {
        std::string s;
        // Only the first unit gets the key flag, so first has to be a real key frame, 0 or 5 in
        // this clip. The times run on from the start of the clip, which puts unit 7 at 280 ms in
        // the second GOP too.
        for (int k = first; k < first + count; ++k)
        {
            stDef_FrameHeader h{};
            h.nSize = uint32_t(units[k].length);
            h.nTm = T0 + 40 * uint64_t(k);
            h.wExtra = uint16_t(units[k].paramLen);
            h.byFlag = k == first ? nsRecord::QX_FRAME_KEY : 0;
            Put(s, h);
            s.append(reinterpret_cast<const char *>(clip.data() + units[k].offset), size_t(units[k].length));
        }
        auto g = std::make_unique<stDef_GopBuf>();
        EXPECT_TRUE(g->m_F_b_SetData(reinterpret_cast<const BYTE *>(s.data()), uint32_t(s.size())));
        // SetData takes only the frames. Codec and time range normally come from the source's
        // tables, so they are set by hand here, which also lets a test put a wrong codec on good
        // data.
        g->nCodec = codec;
        g->nFirstTime = T0 + 40 * uint64_t(first);
        g->nEndTime = T0 + 40 * uint64_t(first + count - 1) + 3000;
        return g;
    }
};

TEST_F(GopDecode, PicturesMatchTheReferenceForwardBackwardAndStepwise)
{
    // One state, one output buffer and one bitmap header serve the whole test, so every step
    // starts from what the step before left in the decoder.
    std::vector<uint8_t> out(size_t(stDef_DecodeState::vs_nOutputCap), 0);
    BITMAPINFOHEADER bmi{};
    stDef_DecodeState st;
    st.pBmi = &bmi;
    st.pOutput = out.data();
    auto gop = MakeGop(0, 5, stDef_GopBuf::vs_nCodecH264);

    struct Step
    {
        const char *what;
        int frame; // expected frame shown
    };
    auto check = [&](const stDef_FrameHeader *h, int frame, const char *what) {
        ASSERT_NE(h, nullptr) << what;
        EXPECT_EQ(uint64_t{h->nTm}, T0 + 40 * uint64_t(frame)) << what; // a copy: the header is packed
        // The GOP remembers the frame decoded last, counted from its own start. That equals the
        // clip's frame number here only because this GOP begins at unit 0.
        EXPECT_EQ(gop->nLastDecoded, frame) << what;
        EXPECT_EQ(bmi.biWidth, W);
        EXPECT_EQ(ClipKit::FirstDiff(out.data(), Ref(frame)), -1) << what;
    };
    // Frames lie at 0, 40, 80, 120 and 160 ms, and the last one at or before 130 is frame 3. The
    // frames before it have to be decoded as well, since each builds on earlier ones.
    check(gop->m_F_p_DecodeToTime(T0 + 130, st), 3, "to 130 ms");
    check(gop->m_F_p_DecodeToTime(T0 + 160, st), 4, "forward one");
    // Frame 1 lies before frame 4, which was decoded last. A decoder cannot run backwards, so the
    // GOP has to start again at its key frame; the steps back below depend on the same.
    check(gop->m_F_p_DecodeToTime(T0 + 45, st), 1, "jump back within the GOP");
    check(gop->m_F_p_StepForward(st), 2, "step forward");
    check(gop->m_F_p_StepBack(st), 1, "step back");
    check(gop->m_F_p_StepBack(st), 0, "step back to the key frame");
    EXPECT_EQ(gop->m_F_p_StepBack(st), nullptr);
    // The end is exclusive: 160 + 3000 is exactly nEndTime and gives null.
    EXPECT_EQ(gop->m_F_p_DecodeToTime(T0 + 40 * 4 + 3000, st), nullptr) << "the end time belongs to the next GOP";
    EXPECT_EQ(gop->m_F_p_DecodeToTime(T0 - 1, st), nullptr) << "before the first frame";

    // The second GOP through the same state keeps the decoder of the same codec.
    CVDecBase *dec = st.pDecoder;
    auto second = MakeGop(5, 5, stDef_GopBuf::vs_nCodecH264);
    // 280 ms is the third frame of this GOP but frame 7 of the clip, hence the reference used
    // below.
    ASSERT_NE(second->m_F_p_DecodeToTime(T0 + 40 * 7, st), nullptr);
    EXPECT_EQ(st.pDecoder, dec);
    EXPECT_EQ(ClipKit::FirstDiff(out.data(), Ref(7)), -1);
}

TEST_F(GopDecode, CodecChangeReplacesTheDecoderAndAnUnknownCodecShowsNothing)
{
    // The fill value differs from the zeroed buffer of the other test, so a picture written by
    // mistake would show.
    std::vector<uint8_t> out(size_t(stDef_DecodeState::vs_nOutputCap), 0x5A);
    BITMAPINFOHEADER bmi{};
    stDef_DecodeState st;
    st.pBmi = &bmi;
    st.pOutput = out.data();

    auto unknown = MakeGop(0, 5, 0x31323334);
    // The header of the frame is returned even without a decoder, so time can move on while no
    // picture appears. A non-null result therefore does not mean the output buffer was filled.
    ASSERT_NE(unknown->m_F_p_DecodeToTime(T0 + 80, st), nullptr);
    EXPECT_EQ(st.pDecoder, nullptr);
    EXPECT_EQ(out[0], 0x5A) << "no picture written";
    EXPECT_FALSE(unknown->m_F_b_DecodeFrame(st, 0));

    // H.265 label on H.264 data: the decoder is replaced and shows nothing sensible; then
    // the H.264 GOP gets an H.264 decoder again before its key frame.
    auto h265 = MakeGop(0, 5, stDef_GopBuf::vs_nCodecH265);
    h265->m_F_p_DecodeToTime(T0, st);
    EXPECT_NE(st.pDecoder, nullptr);
    EXPECT_EQ(st.nCodec, stDef_GopBuf::vs_nCodecH265);
    auto h264 = MakeGop(5, 5, stDef_GopBuf::vs_nCodecH264);
    // 200 ms is frame 5, the key frame of this GOP, so the new decoder needs nothing from the data
    // before it.
    ASSERT_NE(h264->m_F_p_DecodeToTime(T0 + 200, st), nullptr);
    EXPECT_EQ(st.nCodec, stDef_GopBuf::vs_nCodecH264);
    EXPECT_EQ(ClipKit::FirstDiff(out.data(), Ref(5)), -1);
}

// A real connection to the playback library's serving side over 127.0.0.1.
class PlaybackSourceServed : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = QString::fromStdString(dir.Path("rec"));
        // Channel 3 gets two recordings over the same time, which the tests below see as ten video
        // and ten audio index entries. Other channels stay empty unless a test writes to them.
        ASSERT_EQ(LocalServeTests::WriteRecording(root, 3, 0, LocalServeTests::kT0, 10).size(), 1);
        ASSERT_EQ(LocalServeTests::WriteRecording(root, 3, 2, LocalServeTests::kT0, 10).size(), 1);
        path.lstFolders = {root};
    }

    static CPlaybackSource::stDef_CamInfo Cam(int port, int ch)
    {
        CPlaybackSource::stDef_CamInfo c;
        c.sHost = "127.0.0.1";
        c.nPort = port;
        c.nChannel = ch;
        c.sUser = "viewer";
        c.sPass = "s3cret";
        return c;
    }

    static RPBDef::st_PB_SearchInfo Search(int ch)
    {
        RPBDef::st_PB_SearchInfo q{};
        // The window runs from one minute before the recording to one hour after its start.
        // Recordings that lie later are found only if the test moves nEndTime.
        q.nStartTime = LocalServeTests::kT0 - 60000;
        q.nEndTime = LocalServeTests::kT0 + 3600000;
        std::strncpy(q.szRecMode, "11111", sizeof(q.szRecMode) - 1);
        q.nChannel = ch;
        return q;
    }

    QxTest::TempDir dir;
    QString root;
    nsRemotePlayback::CLoadDataByFile::st_PB_PathInfo path;
};

TEST_F(PlaybackSourceServed, IndexThenGopsIntoTheNamedList)
{
    using LocalServeTests::kT0;
    // Held by pointer so that the server can be destroyed in the middle of the test while the
    // source lives on.
    auto server = std::make_unique<LocalServeTests::LocalServeHarness>(path);
    CPlaybackSource src;
    std::atomic<int> state{CPlaybackSource::emDef_Forward};
    src.m_S_Open(nullptr, Cam(server->Port(), 3), &state, 1, nullptr, nullptr);
    const auto q = Search(3);
    src.m_S_RequestIndex(&q, false);
    ASSERT_TRUE(src.m_F_b_Wait(0, nullptr, 30));
    EXPECT_FALSE(src.m_F_b_NoRecording());
    ASSERT_EQ(src.m_F_n_GetIndexCount(1), 10);
    EXPECT_EQ(src.m_F_n_GetIndexCount(2), 10);
    EXPECT_EQ(src.m_F_n_GetProfileValue(CPlaybackSource::emDef_VCodec, 0), stDef_GopBuf::vs_nCodecH264);
    // The entries are one second apart, so 4500 ms falls inside entry 4.
    EXPECT_EQ(src.m_F_n_FindGOP(kT0 + 4500, 1, -1), 4);

    CPtrListCS list;
    ASSERT_TRUE(src.m_F_b_RequestGOP(1, {4, 5, 9}, &list));
    ASSERT_TRUE(src.m_F_b_Wait(1, nullptr, 30));
    auto items = Items(list);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->nGop, 4u);
    EXPECT_EQ(items[0]->m_F_n_FrameCount(), 5);
    EXPECT_EQ(items[0]->nFirstTime, kT0 + 4000);
    // The last frame plus the tail would be 4000 + 160 + 3000 = 7160, so the next entry at 5000
    // ends this GOP. GOP 9 has no next entry and gets the full tail.
    EXPECT_EQ(items[0]->nEndTime, kT0 + 5000);
    EXPECT_EQ(items[2]->nEndTime, kT0 + 9000 + 160 + 3000);
    EXPECT_EQ(items[0]->nCodec, stDef_GopBuf::vs_nCodecH264);
    Free(list);

    CPtrListCS audio;
    ASSERT_TRUE(src.m_F_b_RequestGOP(2, {2}, &audio));
    ASSERT_TRUE(src.m_F_b_Wait(2, nullptr, 30));
    items = Items(audio);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->nFirstTime, kT0 + 2000);
    Free(audio);

    // The server goes: the connection stops and the wait ends without the data.
    server->DropAll();
    server.reset();
    // The source learns of the lost connection with a delay, so the test waits for the stopped
    // state first. A request is still accepted afterwards, but its wait ends with false, so
    // callers need to check the wait as well.
    ASSERT_TRUE(QxTest::Await([&] { return src.m_F_p_GetProc()->m_F_b_IsStopped(); }, 30000));
    ASSERT_TRUE(src.m_F_b_RequestGOP(1, {6}, &list));
    EXPECT_FALSE(src.m_F_b_Wait(1, nullptr, 60));
    Free(list);
    src.m_S_Close();
    // After Close the count is -1, which tells a table that is not loaded from one that arrived
    // empty and counts 0.
    EXPECT_EQ(src.m_F_n_GetIndexCount(1), -1);
}

TEST_F(PlaybackSourceServed, ChannelWithoutRecordingsCompletesWithEmptyTables)
{
    LocalServeTests::LocalServeHarness server(path);
    CPlaybackSource src;
    src.m_S_Open(nullptr, Cam(server.Port(), 5), nullptr, 1, nullptr, nullptr);
    const auto q = Search(5);
    src.m_S_RequestIndex(&q, false);
    ASSERT_TRUE(src.m_F_b_Wait(0, nullptr, 30));
    // Both -1 and 0 are accepted: the server may refuse or send empty tables, and in either case
    // the wait ends and lookups give -1.
    EXPECT_LE(src.m_F_n_GetIndexCount(1), 0);
    EXPECT_EQ(src.m_F_n_FindGOP(LocalServeTests::kT0, 1, -1), -1);
}

TEST_F(PlaybackSourceFixture, ReleasedTargetGetsNoLateAnswers)
{
    ASSERT_TRUE(src.m_F_b_RequestGOP(1, {0, 1}, &list));
    Feed(src, Gop({{T0, "k"}}), 0, 1);
    // Cancels what is still open for this list, so the wait is satisfied at once and GOP 1 is
    // ignored when it comes. This has to happen before a list goes away. The GOP already delivered
    // stays in the list and still has to be freed by its owner.
    src.m_S_ReleaseTarget(&list);
    EXPECT_TRUE(src.m_F_b_Wait(1, nullptr, 0));
    Feed(src, Gop({{T0 + 10000, "k"}}), 1, 1);
    EXPECT_EQ(Items(list).size(), 1u);
    // Another list is left alone.
    CPtrListCS other;
    ASSERT_TRUE(src.m_F_b_RequestGOP(1, {1}, &other));
    // The open request now belongs to the other list, so releasing the first one must not cancel
    // it.
    src.m_S_ReleaseTarget(&list);
    Feed(src, Gop({{T0 + 10000, "k"}}), 1, 1);
    EXPECT_EQ(Items(other).size(), 1u);
    Free(other);
}

// Stands in for the search library: a dialog of one camera with its time array.
class FakeSearch : public ISearchCalls
{
public:
    struct Picture
    {
        int slot;
        uint64_t time;
        bool hasPicture;
        int width;
        uint32_t compression;
    };
    int cam = 3;
    std::vector<int64_t> times;
    bool detail = false;
    std::vector<Picture> got;

    int gLib_F_n_GetCamID(void *) override { return cam; }
    std::vector<int64_t> gLib_F_p_GetTimeArray(void *) override { return times; }
    bool gLib_F_b_SequentialSearchDetail(void *) override { return detail; }
    void gLib_S_SetPicture(void *, int slot, uint64_t t, BITMAPINFOHEADER *bmi, unsigned char *pic) override
    {
        // Notes whether a picture came without keeping the pointers, as the buffers may be reused
        // for the next call. A missing bitmap header shows up as width -1.
        got.push_back({slot, t, bmi && pic, bmi ? int(bmi->biWidth) : -1, bmi ? uint32_t(bmi->biCompression) : 0});
    }
    std::vector<uint64_t> examined;
    uint64_t motionAt = 0;
    int pauses = 0, stops = 0;
    bool gLib_F_b_Detect(void *, unsigned char *pic, BITMAPINFOHEADER, uint64_t t) override
    {
        EXPECT_NE(pic, nullptr);
        examined.push_back(t);
        // Reports motion at exactly one time. The default 0 matches no real frame time, so by
        // default nothing is found.
        return t == motionAt;
    }
    void gLib_S_Pause(void *) override { ++pauses; }
    void gLib_S_Stop(void *) override { ++stops; }
    int gLib_F_n_GetIntervalTime(void *) override { return 1000; }
};

TEST_F(PlaybackSourceServed, SequentialSearchGivesEmptySlotsBeforeTheRecordingsAndPicturesIn)
{
    using LocalServeTests::kT0;
    // A second channel recorded only in its second hour, one GOP a minute.
    const uint64_t hour = 3600000;
    // The command goes through a shell, so the folder is quoted. It starts the recording at the
    // second hour, which leaves the first hour empty for this channel.
    const std::string cmd = QxTest::BesideTest("rpb_fixture_writer") + " '" + root.toStdString() + "' 4 0 " +
                            std::to_string(kT0 + hour) + " 60 60000 1";
    ASSERT_FALSE(QxTest::ShellOutput(cmd).empty());
    LocalServeTests::LocalServeHarness server(path);
    CPlaybackSource src;
    src.m_S_Open(nullptr, Cam(server.Port(), 4), nullptr, 1, nullptr, nullptr);
    auto q = Search(4);
    // The default window ends after one hour, just where this recording begins, so it is extended
    // to two.
    q.nEndTime = kT0 + 2 * hour;
    src.m_S_RequestIndex(&q, false);
    ASSERT_TRUE(src.m_F_b_Wait(0, nullptr, 30));
    ASSERT_EQ(src.m_F_n_GetIndexCount(1), 60);

    FakeSearch lib;
    lib.cam = 4;
    // Slots are ten minutes apart and the recording begins at minute 60, so slots 0 to 5 stay
    // empty and slot 6 is the first with a picture. Empty slots are still reported, with their own
    // time.
    for (int i = 0; i < 12; ++i)
        lib.times.push_back(int64_t(kT0 + uint64_t(i) * 600000));
    // Channel 3 has no source, so the search has to pick its entry by camera number and not take
    // the first one.
    const std::vector<CPlaybackSearch::stDef_Channel> channels = {{3, nullptr}, {4, &src}};
    CPlaybackSearch::s_S_GetSequentialSeachGOP(lib, nullptr, channels, 30);
    ASSERT_EQ(lib.got.size(), 12u);
    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(lib.got[i].slot, i);
        EXPECT_EQ(lib.got[i].time, uint64_t(lib.times[i]));
        EXPECT_EQ(lib.got[i].hasPicture, i >= 6);
        if (i >= 6)
        {
            EXPECT_EQ(lib.got[i].compression, 0x32315659u);
        }
    }

    // The detail view: every frame of the span, appended.
    lib.got.clear();
    lib.detail = true;
    // The span covers 120 ms and includes both ends, so frames at 0, 40, 80 and 120 ms give four
    // pictures. Slot -1 tells the library to append instead of filling a fixed place.
    lib.times = {int64_t(kT0 + hour + 60000), int64_t(kT0 + hour + 60120)};
    CPlaybackSearch::s_S_GetSequentialSeachGOP(lib, nullptr, channels, 30);
    ASSERT_EQ(lib.got.size(), 4u);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(lib.got[k].slot, -1);
        EXPECT_EQ(lib.got[k].time, kT0 + hour + 60000 + 40 * uint64_t(k));
    }

    // A camera the set does not play: nothing.
    lib.got.clear();
    lib.cam = 9;
    CPlaybackSearch::s_S_GetSequentialSeachGOP(lib, nullptr, channels, 30);
    EXPECT_TRUE(lib.got.empty());
}

// The arguments are start, interval, end and the time examined last, where 0 means none. The start
// itself is not in the list: 1000 with 500 begins at 1500, and after 2000 it goes on at 2500. The
// end closes the list even when the start lies past it.
TEST(MotionSearchTimes, IntervalStepsAfterTheLastExaminedFrameThenTheEnd)
{
    using V = std::vector<uint64_t>;
    EXPECT_EQ(CMotionSearchRun::s_F_v_SearchTimes(1000, 500, 3000, 0), (V{1500, 2000, 2500, 3000}));
    EXPECT_EQ(CMotionSearchRun::s_F_v_SearchTimes(1000, 500, 3000, 2000), (V{2500, 3000}));
    EXPECT_EQ(CMotionSearchRun::s_F_v_SearchTimes(5000, 500, 3000, 0), (V{3000}));
    EXPECT_EQ(CMotionSearchRun::s_F_v_SearchTimes(1000, 0, 3000, 0), (V{3000})) << "no interval: no endless list";
}

TEST_F(PlaybackSourceServed, MotionSearchFindsOnceAndContinuesPastTheFind)
{
    using LocalServeTests::kT0;
    LocalServeTests::LocalServeHarness server(path);
    CPlaybackSource src;
    src.m_S_Open(nullptr, Cam(server.Port(), 3), nullptr, 1, nullptr, nullptr);
    auto q = Search(3);
    src.m_S_RequestIndex(&q, false);
    ASSERT_TRUE(src.m_F_b_Wait(0, nullptr, 30));
    ASSERT_EQ(src.m_F_n_GetIndexCount(1), 10);
    // Time of the very last frame: GOP 9 at 9000 plus four steps of 40 ms.
    const uint64_t rangeEnd = kT0 + 9160;

    std::vector<BYTE> pic(size_t(stDef_DecodeState::vs_nOutputCap));
    BITMAPINFOHEADER bmi{};
    FakeSearch lib;
    lib.motionAt = kT0 + 4000;
    stDef_MotionSearch ms;
    ms.nStartTime = kT0;
    {
        // The run object lives for one search only. What has to last until the next run, such as
        // the found time, is kept in the search record, so the second run below can pick up from
        // it.
        CMotionSearchRun run(lib, ms, src, rangeEnd, pic.data(), &bmi);
        EXPECT_EQ(run.m_F_n_Run(nullptr), CMotionSearchRun::emDef_Found);
    }
    EXPECT_EQ(ms.nFoundTime.load(), kT0 + 4000);
    EXPECT_EQ(lib.pauses, 1);
    EXPECT_EQ(lib.examined, (std::vector<uint64_t>{kT0 + 1000, kT0 + 2000, kT0 + 3000, kT0 + 4000}));

    // Continuing with the same record: the found frame is not reported again.
    lib.examined.clear();
    {
        CMotionSearchRun run(lib, ms, src, rangeEnd, pic.data(), &bmi);
        EXPECT_EQ(run.m_F_n_Run(nullptr), CMotionSearchRun::emDef_Stopped);
    }
    EXPECT_EQ(lib.pauses, 1);
    EXPECT_EQ(lib.stops, 1);
    // The steps go on at 5000, past the find at 4000, and the end of the range follows 9000 as a
    // shorter last step. Reaching the end calls Stop, while a find calls Pause.
    EXPECT_EQ(lib.examined,
              (std::vector<uint64_t>{kT0 + 5000, kT0 + 6000, kT0 + 7000, kT0 + 8000, kT0 + 9000, kT0 + 9160}));

    // A start after the last recording ends with a stop.
    lib.examined.clear();
    stDef_MotionSearch late;
    // The start lies one minute past the range, so the run can only stop; the found time stays 0,
    // which means nothing was found.
    late.nStartTime = rangeEnd + 60000;
    {
        CMotionSearchRun run(lib, late, src, rangeEnd, pic.data(), &bmi);
        EXPECT_EQ(run.m_F_n_Run(nullptr), CMotionSearchRun::emDef_Stopped);
    }
    EXPECT_EQ(lib.stops, 2);
    EXPECT_EQ(late.nFoundTime.load(), 0u);
}

TEST(PlaybackSourceHostile, BadTablesAndGopsFromARecorderAreBoundedAndDropped)
{
    QxTest::OutsideProgram py;
    QxTest::OutsideProgram::Options opt;
    // Start has to wait until the script reports its port, as the source connects to it straight
    // away.
    opt.awaitReady = true;
    const int port = py.Start("python3", {QX_RPB_LOCAL_TEST_DIR "/rpb_hostile_server.py", QX_RPB_CLIENT_DIR,
                                          std::to_string(T0)}, opt);
    ASSERT_GT(port, 0) << py.Failure();
    CPlaybackSource src;
    std::atomic<int> state{CPlaybackSource::emDef_Forward};
    CPlaybackSource::stDef_CamInfo cam;
    cam.sHost = "127.0.0.1";
    cam.nPort = port;
    cam.nChannel = 0;
    cam.sUser = "viewer";
    cam.sPass = "s3cret";
    src.m_S_Open(nullptr, cam, &state, 1, nullptr, nullptr);
    RPBDef::st_PB_SearchInfo q{};
    q.nStartTime = T0;
    q.nEndTime = T0 + 60000;
    std::strncpy(q.szRecMode, "11111", sizeof(q.szRecMode) - 1);
    src.m_S_RequestIndex(&q, false);
    ASSERT_TRUE(src.m_F_b_Wait(0, nullptr, 30));
    // These numbers have to come from the bytes that arrived and not from the counts the script
    // claims.
    EXPECT_EQ(src.m_F_n_GetIndexCount(1), 3);
    EXPECT_EQ(src.m_F_n_GetIndexCount(2), 0);
    EXPECT_EQ(src.m_F_n_GetProfileCount(2), 0);
    EXPECT_EQ(src.m_F_p_GetCamNameByProfile(0), QStringLiteral("Bad"));

    CPtrListCS list;
    ASSERT_TRUE(src.m_F_b_RequestGOP(1, {0, 1, 2}, &list));
    ASSERT_TRUE(src.m_F_b_Wait(1, nullptr, 30));
    auto items = Items(list);
    ASSERT_EQ(items.size(), 2u) << "the duplicate, the late GOP 0 and GOP 7 are dropped";
    // Forward play keeps only rising GOP numbers: once 1 is in, a second 1 and a late 0 are
    // refused, and 2 is taken. GOP 7 was not requested at all.
    EXPECT_EQ(items[0]->nGop, 1u);
    EXPECT_EQ(items[0]->m_F_n_FrameCount(), 2) << "the truncated frame goes";
    EXPECT_EQ(items[1]->nGop, 2u);
    EXPECT_EQ(items[1]->m_F_n_FrameCount(), 1);
    // The block must be sized by the bytes received, so a huge claimed size in a header cannot
    // cause a huge allocation.
    EXPECT_LT(items[1]->data.m_F_n_GetMemSize(), 100u) << "the claimed sizes are not believed";
    Free(list);
    src.m_S_Close();
    py.Stop(0);
}
}
