// The GOP reader and the frame walk of a group.

#include "record/CGroup.h"
#include "record/CPrepareData.h"
#include "record/CReadData.h"

#include "testkit/GopTableFixture.h"

#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace GopFix;

namespace
{
    class ReadData : public testing::Test
    {
    protected:
        QxTest::TempDir dir;
        QString root = QString::fromStdString(dir.Path("rec"));
        QStringList paths{root};
    };

    // Reads the bytes straight from the image, without the reader under test, as the reference to
    // compare its results with.
    QByteArray FileBytes(const QString &path, uint32_t at, uint32_t n)
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        f.seek(at);
        return f.read(n);
    }
}

TEST_F(ReadData, GroupsOfATable)
{
    Recording s{root, Gops(kT, 3)};
    const Written w = Write(s);
    CPrepareData_V p;
    p.m_F_n_Init(Query<CPrepareData::stDef_Init>(&paths));
    ASSERT_EQ(p.m_F_p_GetIndexTable()->nCount, 3u);
    CReadData r;
    r.m_S_SetIndextable(p.m_F_p_GetIndexTable());
    uint32_t h264;
    std::memcpy(&h264, "H264", 4);

    for (uint32_t g = 0; g < 3; ++g)
    {
        SCOPED_TRACE(g);
        // GetGroup hands over a group that the caller must delete, hence the unique_ptr here and
        // in the other tests.
        std::unique_ptr<CGroup> grp(r.m_F_p_GetGroup(p.m_F_p_GetProfileData(g), g));
        ASSERT_TRUE(grp);
        EXPECT_EQ(grp->m_F_n_GetIndex(), g);
        EXPECT_EQ(grp->m_F_n_GetFrameCount(), 3);
        EXPECT_EQ(grp->m_F_n_GetCodec(), h264);
        EXPECT_EQ(grp->m_F_n_GetParem1(), 1280u);
        EXPECT_EQ(grp->m_F_n_GetParem2(), 720u);
        EXPECT_EQ(grp->m_F_n_GetParem3(), 24u);
        EXPECT_EQ(grp->m_F_n_GetStartTime(), int64_t(s.gops[g].t));
        // For GOP 0 the last frame is at 80, and 80 + 2000 lies beyond the next GOP at 1000, so
        // the end is 999. The last GOP has no next one and its end is the marker -2.
        EXPECT_EQ(grp->m_F_b_IsEndIdx(), g == 2);
        // Frames 40 ms apart; the next GOP 1000 ms on bounds the end.
        EXPECT_EQ(grp->m_F_n_GetEndTime(), g == 2 ? int64_t(-2) : int64_t(s.gops[g + 1].t - 1));
        const char *f1 = grp->m_F_p_GetFrameByPos(1);
        ASSERT_NE(f1, nullptr);
        EXPECT_EQ(CGroup::s_F_n_FrameTime(f1), s.gops[g].t + 40);
        // The frames lie one after another in the group's memory, so the pointer to frame 0 gives
        // access to the whole GOP, and it must equal the file byte for byte.
        EXPECT_EQ(QByteArray(grp->m_F_p_GetFrameByPos(0), int(w.size[g])), FileBytes(w.img, w.offset[g], w.size[g]));
    }
    std::unique_ptr<CGroup> last(r.m_F_p_GetGroup(p.m_F_p_GetProfileData(2), 2));
    // The end marker -2 read as unsigned is ~0ULL - 1, so the last GOP is open-ended and takes in
    // that very time.
    EXPECT_TRUE(last->m_F_b_IsTimeInGroup(~0ULL - 1));
    EXPECT_FALSE(last->m_F_b_IsTimeInGroup(s.gops[2].t - 1));
    // Row 3 is one past the table and is refused even though the profile pointer is valid. A null
    // profile is refused as well.
    EXPECT_EQ(r.m_F_p_GetGroup(p.m_F_p_GetProfileData(2), 3), nullptr);
    EXPECT_EQ(r.m_F_p_GetGroup(nullptr, 0), nullptr);
}

TEST_F(ReadData, ConsecutiveGopsOfOneFileOpenItOnce)
{
    const Written w = Write(Recording{root, Gops(kT, 3)});
    CPrepareData_V p;
    p.m_F_n_Init(Query<CPrepareData::stDef_Init>(&paths));
    CReadData r;
    r.m_S_SetIndextable(p.m_F_p_GetIndexTable());
    // Leaves the image open in the reader, which the next step relies on.
    std::unique_ptr<CGroup> g0(r.m_F_p_GetGroup(p.m_F_p_GetProfileData(0), 0));
    ASSERT_EQ(g0->m_F_n_GetFrameCount(), 3);

    // With the name gone, only the file already open can serve GOP 1.
    const QString moved = w.img + ".moved";
    // Renaming does not disturb a file that is already open, so reading through the open handle
    // still works while opening it by name would fail.
    ASSERT_TRUE(QFile::rename(w.img, moved));
    std::unique_ptr<CGroup> g1(r.m_F_p_GetGroup(p.m_F_p_GetProfileData(1), 1));
    ASSERT_TRUE(g1);
    EXPECT_EQ(g1->m_F_n_GetFrameCount(), 3);

    // Closed, the reader fails to open it, and recovers once it is back.
    r.m_S_CloseFile();
    EXPECT_EQ(r.m_F_p_GetGroup(p.m_F_p_GetProfileData(1), 1), nullptr);
    // Filled with 'x' so that the check below can see the failed read clear the whole buffer and
    // not leave old content behind.
    std::vector<char> buf(p.m_F_p_GetIndexTable()->m_F_p_Entry()[1].nSize, 'x');
    EXPECT_FALSE(r.m_F_b_GetGroup(p.m_F_p_GetProfileData(1), 1, buf.data(), int(buf.size())));
    EXPECT_EQ(buf, std::vector<char>(buf.size(), 0));
    ASSERT_TRUE(QFile::rename(moved, w.img));
    // The failed attempts must not be remembered: the same reader has to try the open again.
    std::unique_ptr<CGroup> again(r.m_F_p_GetGroup(p.m_F_p_GetProfileData(1), 1));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->m_F_n_GetFrameCount(), 3);
}

TEST_F(ReadData, ImageWithFileInfoBlockReadsTheSame)
{
    Recording plain{root, Gops(kT, 2)};
    Recording block{root, Gops(kT + 60000, 2)};
    block.imgBlock = true;
    block.version = 1;
    Write(plain);
    Write(block);
    CPrepareData_V p;
    p.m_F_n_Init(Query<CPrepareData::stDef_Init>(&paths));
    ASSERT_EQ(p.m_F_p_GetIndexTable()->nCount, 4u);
    CReadData r;
    r.m_S_SetIndextable(p.m_F_p_GetIndexTable());
    std::unique_ptr<CGroup> a(r.m_F_p_GetGroup(p.m_F_p_GetProfileData(1), 1));
    // Row 2 is the first GOP of the second file, as the first file has two. It must be read after
    // row 1, because the header checked below is that of the file opened last.
    std::unique_ptr<CGroup> b(r.m_F_p_GetGroup(p.m_F_p_GetProfileData(2), 2));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(r.m_F_r_GetHeader().nFirstTime, kT + 60000);
    EXPECT_EQ(b->m_F_n_GetFrameCount(), a->m_F_n_GetFrameCount());
    EXPECT_EQ(b->m_F_n_GetParem1(), a->m_F_n_GetParem1());
    EXPECT_EQ(b->m_F_n_GetParem2(), a->m_F_n_GetParem2());
    EXPECT_EQ(b->m_F_n_GetParem3(), a->m_F_n_GetParem3());
}

TEST_F(ReadData, CopyIntoCallerBuffer)
{
    const Written w = Write(Recording{root, Gops(kT, 2)});
    CPrepareData_V p;
    p.m_F_n_Init(Query<CPrepareData::stDef_Init>(&paths));
    CPrepareData::stDef_IdxTable *t = p.m_F_p_GetIndexTable();
    CReadData r;
    // The reader works from this table in place, so the sizes changed through t further down take
    // effect without setting the table again.
    r.m_S_SetIndextable(t);
    const uint32_t n = (*t)[0].nSize;

    // One byte too small. The copy is refused as a whole, with the buffer zeroed, and not cut to
    // fit.
    std::vector<char> small(n - 1, 'x');
    EXPECT_FALSE(r.m_F_b_GetGroup(p.m_F_p_GetProfileData(0), 0, small.data(), int(small.size())));
    EXPECT_EQ(small, std::vector<char>(small.size(), 0));

    std::vector<char> exact(n, 'x');
    EXPECT_TRUE(r.m_F_b_GetGroup(p.m_F_p_GetProfileData(0), 0, exact.data(), int(exact.size())));
    EXPECT_EQ(QByteArray(exact.data(), int(n)), FileBytes(w.img, w.offset[0], n));

    // A GOP no ring can hold is refused, whatever the buffer.
    t->m_F_p_Entry()[0].nSize = CPrepareData::vs_nMaxGopSize + 1;
    EXPECT_EQ(r.m_F_p_GetGroup(p.m_F_p_GetProfileData(0), 0), nullptr);
    // Larger than the size claimed above, so a refusal can only come from the limit on the GOP and
    // not from the buffer.
    std::vector<char> big(CPrepareData::vs_nMaxGopSize + 16, 'x');
    EXPECT_FALSE(r.m_F_b_GetGroup(p.m_F_p_GetProfileData(0), 0, big.data(), int(big.size())));
    // A GOP past the file's end comes back with the bytes that are there.
    t->m_F_p_Entry()[0].nSize = n;
    // This is beyond the file's end but within vs_nMaxGopSize, otherwise the GOP would be refused
    // as above. The three frames that are really there must still be found.
    t->m_F_p_Entry()[1].nSize = 1000000;
    std::unique_ptr<CGroup> tail(r.m_F_p_GetGroup(p.m_F_p_GetProfileData(1), 1));
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->m_F_n_GetFrameCount(), 3);
}

TEST_F(ReadData, NothingReadIsReportedAndGivesAnEmptyGroup)
{
    Write(Recording{root, Gops(kT, 2)});
    CPrepareData_V p;
    p.m_F_n_Init(Query<CPrepareData::stDef_Init>(&paths));
    CPrepareData::stDef_IdxTable *t = p.m_F_p_GetIndexTable();
    ASSERT_EQ(t->nCount, 2u);
    // The file opens but has nothing at this offset. That gives a group with no frames, unlike a
    // file that cannot be opened, which gives null.
    t->m_F_p_Entry()[0].nOffset = 0x7FFFFFF0; // past the file's end
    CReadData r;
    r.m_S_SetIndextable(t);

    // Set before the read because the message looked for below is debug output, and unset
    // afterwards so that other tests run without it.
    setenv("QX_DEBUG", "1", 1);
    testing::internal::CaptureStderr();
    std::unique_ptr<CGroup> grp(r.m_F_p_GetGroup(p.m_F_p_GetProfileData(0), 0));
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("QX_DEBUG");
    ASSERT_TRUE(grp);
    EXPECT_EQ(grp->m_F_n_GetFrameCount(), 0);
    // The message names both the bytes read, 0, and the size the table asked for.
    EXPECT_NE(err.find("pl_buf=0_vl_nSize=0_nGOPSize=" + std::to_string((*t)[0].nSize) + " , "), std::string::npos)
        << err;
}

TEST_F(ReadData, GroupWithoutData)
{
    Write(Recording{root, Gops(kT, 2)});
    CPrepareData_V p;
    p.m_F_n_Init(Query<CPrepareData::stDef_Init>(&paths));
    CReadData r;
    // The reader has no table yet, so there is no row to take the times from and the result is
    // null.
    EXPECT_EQ(r.m_F_p_GetGroupNoData(p.m_F_p_GetProfileData(0), 0, 1, 2, 3), nullptr); // no table
    r.m_S_SetIndextable(p.m_F_p_GetIndexTable());
    std::unique_ptr<CGroup> g(r.m_F_p_GetGroupNoData(p.m_F_p_GetProfileData(0), 0, 1, 2, 3));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->m_F_n_GetFrameCount(), 0);
    EXPECT_EQ(g->m_F_n_GetParem3(), 3u);
    // With no frames there is no last frame time to go by, so the end is just before the next GOP:
    // kT + 999.
    EXPECT_EQ(g->m_F_n_GetEndTime(), int64_t(kT + 1000 - 1));
    EXPECT_FALSE(g->m_F_b_IsEndIdx());
    EXPECT_EQ(g->m_F_p_GetNextFrame(), nullptr);
}

// ---------------------------------------------------------------- the frame walk

namespace
{
    struct F
    {
        uint64_t t;
        // The number of bytes declared to follow the header, which may be far more than Frames
        // really writes.
        uint32_t payload;
    };

    // Lays the frames out as a group expects them: a 20-byte header with the payload size at byte
    // 0 and the time at byte 8, then the payload. {100, 10} takes 30 bytes. cutTail removes bytes
    // from the end of the last frame.
    std::vector<char> Frames(const std::vector<F> &frames, uint32_t cutTail = 0)
    {
        std::vector<char> v;
        for (const F &f : frames)
        {
            char h[20] = {};
            std::memcpy(h, &f.payload, 4);
            std::memcpy(h + 8, &f.t, 8);
            v.insert(v.end(), h, h + 20);
            // A size no frame can have is declared only, without its bytes.
            v.insert(v.end(), f.payload < (1u << 20) ? f.payload : 0, 'p');
        }
        v.resize(v.size() - cutTail);
        return v;
    }

    // Starts from the group's current position, so it gives the full list just after SetGroup. The
    // null that ends it leaves the group on its last frame.
    std::vector<uint64_t> WalkForward(CGroup &g)
    {
        std::vector<uint64_t> v;
        while (const char *f = g.m_F_p_GetNextFrame())
            v.push_back(CGroup::s_F_n_FrameTime(f));
        return v;
    }
}

struct WalkCase
{
    const char *name;
    std::vector<F> frames;
    uint32_t cutTail;
    // The times the walk must give, in order. This may be fewer than the frames written.
    std::vector<uint64_t> listed;
};

class GroupWalk : public testing::TestWithParam<WalkCase>
{
};

TEST_P(GroupWalk, ListsAndSteps)
{
    const WalkCase &c = GetParam();
    std::vector<char> data = Frames(c.frames, c.cutTail);
    CGroup g;
    // The next GOP's time, 1000000, is far beyond the frames, so the end time checked below comes
    // from the last frame plus 2000.
    g.m_S_SetGroup(data.data(), int(data.size()), 5, 0, 1000000, false, 1, 2, 3);
    ASSERT_EQ(g.m_F_n_GetFrameCount(), int(c.listed.size()));
    EXPECT_EQ(g.m_F_n_GetCurPos(), -1);
    // Looks ahead without moving: the walk on the next line must still begin with this frame. 0
    // stands for no frame.
    EXPECT_EQ(g.m_F_n_GetNextFrameTm(), c.listed.empty() ? 0 : c.listed.front());
    EXPECT_EQ(WalkForward(g), c.listed);
    // The checks after this use front() and back(), which an empty list does not have.
    if (c.listed.empty())
    {
        EXPECT_EQ(g.m_F_p_GetPreFrame(), nullptr);
        return;
    }
    EXPECT_EQ(g.m_F_n_GetStartTime(), int64_t(c.listed.front()));
    EXPECT_EQ(g.m_F_n_GetEndTime(), int64_t(c.listed.back() + 2000));

    // Back from the end to frame 0; from 0 there is no previous frame.
    std::vector<uint64_t> back{CGroup::s_F_n_FrameTime(g.m_F_p_GetCurFrame())};
    // A previous time of 0 means frame 0 has been reached. This is unambiguous because frames with
    // time 0 are not listed.
    while (g.m_F_n_GetPreFrameTm())
        back.insert(back.begin(), CGroup::s_F_n_FrameTime(g.m_F_p_GetPreFrame()));
    EXPECT_EQ(back, c.listed);
    EXPECT_EQ(g.m_F_n_GetCurPos(), 0);
    EXPECT_EQ(g.m_F_p_GetPreFrame(), nullptr);
    // The refused step must leave the position at 0. If it slipped to -1, the next step back would
    // jump to the last frame.
    EXPECT_EQ(g.m_F_n_GetCurPos(), 0);

    // From before the first frame, the previous frame is the last one.
    g.m_S_SetGroup(data.data(), int(data.size()), 5, 0, 1000000, false, 1, 2, 3);
    EXPECT_EQ(g.m_F_n_GetPreFrameTm(), c.listed.back());
    EXPECT_EQ(CGroup::s_F_n_FrameTime(g.m_F_p_GetPreFrame()), c.listed.back());
    EXPECT_EQ(g.m_F_n_GetCurPos(), int(c.listed.size()) - 1);
    EXPECT_EQ(g.m_F_p_GetNextFrame(), nullptr);
    EXPECT_EQ(CGroup::s_F_n_FrameTime(g.m_F_p_GetFirstFrame()), c.listed.front());
    EXPECT_EQ(g.m_F_p_GetFrameByPos(int(c.listed.size())), nullptr);
    EXPECT_EQ(g.m_F_p_GetFrameByPos(-1), nullptr);
}

// cutFrameEndsWalk leaves 69 of the third frame's 70 bytes, and cutHeaderEndsWalk leaves 15 of its
// 20 header bytes. In hugeSizeEndsWalk, 0xFFFFFFF0 + 20 would wrap to 4 in 32 bits and seem to
// fit, so the size must be checked without wrapping. A frame with time 0 is passed over by its
// size and the walk goes on behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupWalk,
    testing::Values(WalkCase{"plain", {{100, 10}, {140, 0}, {180, 7}}, 0, {100, 140, 180}},
                    WalkCase{"zeroTimeSkipped", {{100, 10}, {0, 5}, {180, 7}}, 0, {100, 180}},
                    WalkCase{"cutFrameEndsWalk", {{100, 10}, {140, 10}, {180, 50}}, 1, {100, 140}},
                    WalkCase{"cutHeaderEndsWalk", {{100, 10}, {140, 10}, {180, 0}}, 5, {100, 140}},
                    WalkCase{"hugeSizeEndsWalk", {{100, 10}, {140, 0xFFFFFFF0u}, {180, 0}}, 0, {100}},
                    WalkCase{"onlyZeroTimes", {{0, 10}, {0, 10}}, 0, {}}),
    [](const testing::TestParamInfo<WalkCase> &i) { return std::string(i.param.name); });

TEST(GroupEnd, NextGopBoundsTheEndTime)
{
    std::vector<char> data = Frames({{1000, 4}, {1040, 4}});
    CGroup g;
    // The end is the smaller of the last frame plus 2000 and the next GOP minus 1. Here 1040 +
    // 2000 = 3040 is below 4999, while in the second call 1999 is below 3040.
    g.m_S_SetGroup(data.data(), int(data.size()), 0, 0, 5000, false, 0, 0, 0); // far: +2000
    EXPECT_EQ(g.m_F_n_GetEndTime(), 3040);
    g.m_S_SetGroup(data.data(), int(data.size()), 0, 0, 2000, false, 0, 0, 0); // near: next - 1
    EXPECT_EQ(g.m_F_n_GetEndTime(), 1999);
    // For the last GOP the frames do not count: -1 - 1 = -2, which read as unsigned is nearly the
    // largest time there is.
    g.m_S_SetGroup(data.data(), int(data.size()), 0, 0, -1, true, 0, 0, 0); // last GOP
    EXPECT_EQ(g.m_F_n_GetEndTime(), -2);
    EXPECT_TRUE(g.m_F_b_IsTimeInGroup(1000));
    EXPECT_TRUE(g.m_F_b_IsTimeInGroup(~0ULL - 1));
    EXPECT_FALSE(g.m_F_b_IsTimeInGroup(999));
}

TEST(GroupEnd, OwnBufferKeptOrCopiedSafely)
{
    std::vector<char> data = Frames({{1000, 4}, {1040, 4}, {1080, 4}});
    CGroup g;
    // The memory belongs to the group, so the test fills it but does not free it.
    char *own = g.m_F_p_PrepareMemory(data.size());
    std::memcpy(own, data.data(), data.size());
    g.m_S_SetGroup(own, int(data.size()), 0, 0, 5000, false, 0, 0, 0);
    // Same address: data already in the group's own buffer is used where it lies and not copied.
    EXPECT_EQ(g.m_F_p_GetFrameByPos(0), own);
    EXPECT_EQ(g.m_F_n_GetFrameCount(), 3);
    // A part of its own buffer becomes the new content.
    g.m_S_SetGroup(own + 24, int(data.size() - 24), 0, 0, 5000, false, 0, 0, 0);
    ASSERT_EQ(g.m_F_n_GetFrameCount(), 2);
    EXPECT_EQ(CGroup::s_F_n_FrameTime(g.m_F_p_GetFrameByPos(0)), 1040u);
    // With no data the group is emptied and the end falls back to the next GOP: 5000 - 1 = 4999.
    g.m_S_SetGroup(nullptr, 0, 0, 0, 5000, false, 0, 0, 0);
    EXPECT_EQ(g.m_F_n_GetFrameCount(), 0);
    EXPECT_EQ(g.m_F_n_GetEndTime(), 4999);
}

TEST(GroupEnd, FrameTimesNearTheTopOfTheRangeKeepTheEndAfterTheStart)
{
    // The first value would pass INT64_MAX once 2000 is added. The other two do not fit a signed
    // 64-bit time and would turn negative in a plain cast.
    const uint64_t kTops[] = {uint64_t(INT64_MAX) - 10, uint64_t(INT64_MAX) + 1, ~0ULL - 255};
    for (uint64_t t : kTops)
    {
        SCOPED_TRACE(t);
        std::vector<char> data = Frames({{t, 4}});
        CGroup g;
        g.m_S_SetGroup(data.data(), int(data.size()), 0, 0, INT64_MAX, false, 0, 0, 0);
        EXPECT_GT(g.m_F_n_GetStartTime(), 0);
        EXPECT_GE(g.m_F_n_GetEndTime(), g.m_F_n_GetStartTime());
        // Subtracting 1 from INT64_MIN would overflow, so the end must come out as the same
        // open-end marker -2.
        g.m_S_SetGroup(nullptr, 0, 0, 0, INT64_MIN, false, 0, 0, 0);
        EXPECT_EQ(g.m_F_n_GetEndTime(), -2);
    }
}

TEST_F(ReadData, GopTimeAtTheTopOfTheRangeDoesNotWrapTheEndTime)
{
    // The next GOP's time is 2^63: the first GOP ends at its own tail.
    Recording s{root, {{kT}, {1ULL << 63}}};
    Write(s);
    CPrepareData_V p;
    p.m_F_n_Init(Query<CPrepareData::stDef_Init>(&paths));
    ASSERT_EQ(p.m_F_p_GetIndexTable()->nCount, 2u);
    CReadData r;
    r.m_S_SetIndextable(p.m_F_p_GetIndexTable());
    std::unique_ptr<CGroup> g(r.m_F_p_GetGroup(p.m_F_p_GetProfileData(0), 0));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->m_F_n_GetStartTime(), int64_t(kT));
    // The first GOP's frames are at 0, 40 and 80 after kT, so its tail ends 2080 after kT.
    EXPECT_EQ(g->m_F_n_GetEndTime(), int64_t(kT + 80 + 2000));
    std::unique_ptr<CGroup> none(r.m_F_p_GetGroupNoData(p.m_F_p_GetProfileData(0), 0, 0, 0, 0));
    // Without frames the next GOP alone decides, and its time counts as INT64_MAX, the largest
    // signed value, less 1.
    EXPECT_EQ(none->m_F_n_GetEndTime(), INT64_MAX - 1);
}
