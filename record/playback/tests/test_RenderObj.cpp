#include "record/playback/CRenderObj_A.h"
#include "record/playback/CRenderObj_V.h"
#include "record/playback/tests/PlaybackFixture.h"

using namespace PbFix;

namespace
{
    stDef_FrameNode *Node(uint64_t tm, const char (&codec)[5], std::vector<BYTE> data, uint32_t param0 = 0)
    {
        auto *p = stDef_FrameNode::s_F_p_Filler(tm);
        p->nCodec = QX_FourCC(codec);
        p->data = std::move(data);
        p->nParam[0] = param0;
        return p;
    }

    void Clear(CPtrListCS &q)
    {
        while (auto *p = static_cast<stDef_FrameNode *>(q.m_F_p_RemoveHead()))
            delete p;
    }
}

// Due frames only, the last one kept for redrawing; a filler marks no picture; a frame in a
// codec without decoder leaves the picture and its time alone.
TEST(RenderObjV, DrawsDueFramesAndKeepsTheLast)
{
    ASSERT_TRUE(TheMedia().Ok());
    const Media &m = TheMedia();
    CPtrListCS q;
    CPlaybackDecVideo pic;
    {
        CRenderObj_V r(&q, nullptr, nullptr, 0, &pic);
        EXPECT_EQ(r.m_F_n_Render(1000, true), 0); // nothing queued
        for (int k = 0; k < 3; ++k)
        {
            const auto &u = m.units[size_t(k)];
            q.m_F_n_AddTail(Node(1000 + 40 * uint64_t(k), "H264",
                                 std::vector<BYTE>(m.data.begin() + long(u.offset), m.data.begin() + long(u.offset + u.length))));
        }
        EXPECT_EQ(r.m_F_n_Render(999, true), 1); // not due yet
        EXPECT_EQ(uint64_t(pic.m_F_p_GetReadData()->nTm), 0u);
        EXPECT_EQ(r.m_F_n_Render(1040, true), 0); // frame 0 drawn, the time not yet reached
        EXPECT_EQ(r.m_F_n_Render(1040, true), 1); // frame 1
        EXPECT_EQ(uint64_t(pic.m_F_p_GetReadData()->nTm), 1040u);
        EXPECT_EQ(std::memcmp(pic.m_F_p_GetReadData()->byPicture, m.RefYV12(1).data(), size_t(W) * H * 3 / 2), 0);
        EXPECT_EQ(r.m_F_n_Render(2000, true), 0); // frame 2: the last stays queued and redrawn
        EXPECT_EQ(q.m_F_n_GetCount(), 1);
        EXPECT_EQ(r.m_F_n_Render(2000, true), 0);
        EXPECT_EQ(r.m_F_n_Render(1080, true), 1);
        EXPECT_EQ(uint64_t(pic.m_F_p_GetReadData()->nTm), 1080u);
        EXPECT_EQ(pic.m_F_p_GetReadData()->byNotCurrent, 0);

        q.m_F_n_AddTail(Node(3000, "ABCD", {1, 2, 3}));
        EXPECT_EQ(r.m_F_n_Render(3000, true), 0);
        EXPECT_EQ(r.m_F_n_Render(3000, true), 0);
        EXPECT_EQ(uint64_t(pic.m_F_p_GetReadData()->nTm), 1080u);

        q.m_F_n_AddTail(stDef_FrameNode::s_F_p_Filler(3500));
        EXPECT_EQ(r.m_F_n_Render(3500, true), 0); // the unknown frame goes
        EXPECT_EQ(r.m_F_n_Render(3500, true), 1);
        EXPECT_EQ(pic.m_F_p_GetReadData()->byNotCurrent, 1);
        EXPECT_EQ(uint64_t(pic.m_F_p_GetReadData()->nTm), 3500u);
        // Backward: frames before the time are not due.
        EXPECT_EQ(r.m_F_n_Render(4000, false), 1);
    }
    // Released, the renderer leaves a clean picture.
    EXPECT_EQ(uint64_t(pic.m_F_p_GetReadData()->nTm), 0u);
    Clear(q);
}

// Sound only forward, for the focused cell, while the live-audio byte is 2 and the frame
// carries data; each G.711 byte is one 16-bit sample.
TEST(RenderObjA, SoundsOnlyForTheFocusedCell)
{
    ::setenv("QX_AUDIO_DEVICE", "null", 1);
    QxTest::TempInstance inst;
    CEnvObj env;
    stDef_SystemInfo *sys = env.m_F_p_GetShmSystem(true)->m_F_p_GetData();
    CPtrListCS q;
    CRenderObj_A r(&q, &env, sys, 2);
    struct Step
    {
        const char *name;
        BYTE live;
        int cell;
        bool forward;
        bool filler;
        uint64_t played; // bytes added
    } steps[] = {
        {"focused", 2, 2, true, false, 640},   {"other cell", 2, 1, true, false, 0},
        {"switch off", 1, 2, true, false, 0},  {"backward", 2, 2, false, false, 0},
        {"filler", 2, 2, true, true, 0},       {"focused again", 2, 2, true, false, 640},
    };
    uint64_t t = 10000;
    for (const Step &s : steps)
    {
        SCOPED_TRACE(s.name);
        sys->byLiveAudio = s.live;
        env.m_S_SetFocus(0, s.cell);
        q.m_F_n_AddTail(s.filler ? stDef_FrameNode::s_F_p_Filler(t) : Node(t, "PCMU", std::vector<BYTE>(320, 0x7F), 64000));
        q.m_F_n_AddTail(stDef_FrameNode::s_F_p_Filler(t + 40000)); // keeps the queue from running dry
        const uint64_t before = r.m_F_n_GetPlayedBytes();
        EXPECT_EQ(r.m_F_n_Render(t, s.forward), 0);
        EXPECT_EQ(r.m_F_n_GetPlayedBytes() - before, s.played);
        Clear(q);
        t += 40;
    }
    EXPECT_EQ(r.m_F_n_Render(t, true), 0); // nothing queued
}
