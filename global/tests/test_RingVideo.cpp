#include "global/shm/CShmEncVideo_QX.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <thread>
#include <atomic>
#include <chrono>

namespace
{
    using Frame = CShmEncVideo::stDef_AddFrame;
    using Info = CShmEncVideo::stDef_FrameInfo;
    using nsRecord::stDef_FrameHeader;

    constexpr int kDev = 7, kCh = 12, kStream = 1; // stream 1: 14 GOPs of 2457600 bytes
    constexpr uint64_t kT0 = 1700000000000ull;

    using QxTest::ReadByte;
    using QxTest::SendByte;

    // Payload of frame i of GOP g: size and bytes follow from (g, i) alone, so the reader
    // can check every byte without being told.
    int PayloadSize(int g, int i)
    {
        if (i == 0)
            return 60000 + (g * 7919) % 90000; // key frames are large
        return 200 + (g * 131 + i * 977) % 30000;
    }
    std::vector<BYTE> Payload(int g, int i)
    {
        std::vector<BYTE> p(size_t(PayloadSize(g, i)));
        uint32_t x = uint32_t(g * 1000003 + i * 7919 + 1);
        for (BYTE &b : p)
        {
            x = x * 1664525u + 1013904223u;
            b = BYTE(x >> 24);
        }
        return p;
    }
    uint64_t FrameTm(int g, int i) { return kT0 + uint64_t(g) * 2000 + uint64_t(i) * 40; }

    bool AddFrame(CShmEncVideo &ring, int g, int i, const std::vector<BYTE> &data)
    {
        Frame f;
        f.bNewGop = i == 0;
        f.nFrameType = i == 0 ? 4 : 1;
        f.nWidth = 1920;
        f.nHeight = 1080;
        f.pData = data.data();
        f.nLen = int(data.size());
        f.nKeyExtra = i == 0 ? 0x12345 : 0;
        f.nValue = g * 1000 + i;
        f.nTm = FrameTm(g, i);
        return ring.m_F_n_AddFrame(f);
    }
    bool AddFrame(CShmEncVideo &ring, int g, int i) { return AddFrame(ring, g, i, Payload(g, i)); }

    stDef_FrameHeader Header(const Info &in)
    {
        stDef_FrameHeader h;
        std::memcpy(&h, in.pFrame, sizeof h);
        return h;
    }
    const BYTE *Body(const Info &in) { return reinterpret_cast<const BYTE *>(in.pFrame) + sizeof(stDef_FrameHeader); }

    // Checks that a frame handed to a reader is frame i of GOP g, byte for byte.
    ::testing::AssertionResult IsFrame(const Info &in, int g, int i)
    {
        const stDef_FrameHeader h = Header(in);
        const std::vector<BYTE> want = Payload(g, i);
        if (h.nSize != want.size() || h.nTm != FrameTm(g, i) || in.nValue != g * 1000 + i || in.nFrameIdx != i)
            return ::testing::AssertionFailure() << "frame " << g << "/" << i << " got value " << in.nValue
                                                 << " size " << h.nSize << " index " << in.nFrameIdx;
        if (std::memcmp(Body(in), want.data(), want.size()) != 0)
            return ::testing::AssertionFailure() << "payload of " << g << "/" << i << " differs";
        if ((h.byFlag == 0x80) != (i == 0) || h.nGopFilePos != 0)
            return ::testing::AssertionFailure() << "flags of " << g << "/" << i;
        return ::testing::AssertionSuccess();
    }

    constexpr int kGops = 5, kFramesPerGop = 40;

    struct Ring : CShmEncVideo_QX
    {
        Ring(bool create) : CShmEncVideo_QX(kDev, kCh, kStream, create) {}
    };
}

// Writer process: creates the ring, writes GOP 0's key frame, then the rest of the GOPs.
// It starts GOP g only once the reader has reached GOP g-1, so it stays at most one GOP
// ahead, as a live camera does for a reader that keeps up.
QX_CHILD(ring_writer)
{
    const int toParent = std::stoi(args.at(0)), fromParent = std::stoi(args.at(1));
    Ring ring(true);
    if (!ring.m_F_n_IsOpen())
        return 2;
    ring.m_S_ResetBuf();
    if (!AddFrame(ring, 0, 0) || !SendByte(toParent, 'r'))
        return 3;
    // A reader starts at the newest GOP: hold GOP 1 back until the reader has begun.
    if (ReadByte(fromParent) != 's')
        return 7;
    int readerGop = 0; // GOP the reader has reached (acknowledged)
    for (int g = 0; g < kGops; ++g)
    {
        while (readerGop < g - 1)
        {
            if (ReadByte(fromParent) != 'a')
                return 4;
            ++readerGop;
        }
        for (int i = (g == 0 ? 1 : 0); i < kFramesPerGop; ++i)
            if (!AddFrame(ring, g, i))
                return 5;
    }
    char c;
    while ((c = ReadByte(fromParent)) == 'a')
    {
    }
    return c == 'q' ? 0 : 6;
}

TEST(RingVideo, ReaderProcessSeesEveryFrameOnceInOrderByteIdentical)
{
    QxTest::TempInstance inst;
    QxTest::Pipe up, down;
    Ring early(false);
    EXPECT_FALSE(early.m_F_n_IsOpen()) << "ring exists before its writer";
    pid_t pid = QxTest::SpawnChild("ring_writer", {up.WriteFdArg(), down.ReadFdArg()});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(up.Read(), 'r');

    Ring ring(false);
    ASSERT_TRUE(ring.m_F_n_IsOpen());
    int g = 0, i = 0, polls = 0;
    while (g < kGops && polls < 50000000)
    {
        Info in;
        const int r = ring.m_F_n_GetFrameNext(in, false);
        ASSERT_NE(r, 2) << "position lost at " << g << "/" << i;
        if (r == 0)
        {
            ++polls;
            sched_yield();
            continue;
        }
        if (i == kFramesPerGop)
        {
            // First frame of the next GOP: let the writer go one GOP further.
            ++g;
            i = 0;
            ASSERT_TRUE(down.Write('a'));
        }
        ASSERT_TRUE(IsFrame(in, g, i));
        EXPECT_EQ(in.byType, i == 0 ? 4 : 1);
        if (g == 0 && i == 0)
        {
            ASSERT_TRUE(down.Write('s'));
        }
        if (g == kGops - 1)
        {
            EXPECT_TRUE(in.bNewestGop);
        }
        ++i;
        if (g == kGops - 1 && i == kFramesPerGop)
            break;
    }
    EXPECT_EQ(g, kGops - 1);
    EXPECT_EQ(i, kFramesPerGop);
    Info in;
    EXPECT_EQ(ring.m_F_n_GetFrameNext(in, false), 0) << "a frame read twice";
    ASSERT_TRUE(down.Write('q'));
    EXPECT_EQ(QxTest::WaitChild(pid, 20000), 0);
}

TEST(RingVideo, NamesSizesAndHeaderAfterReset)
{
    QxTest::TempInstance inst;
    EXPECT_EQ(CShmEncVideo_QX::s_F_s_ShmName(7, 12, 1), "New_QX_Video_Encoder_0070121");
    CShmEncVideo_QX none(-1, 0, 0, true);
    EXPECT_FALSE(none.m_F_n_IsOpen());
    EXPECT_EQ(none.m_F_p_GetData(), nullptr);
    Frame f;
    EXPECT_FALSE(none.m_F_n_AddFrame(f));
    Info in;
    EXPECT_EQ(none.m_F_n_GetFrameNext(in, false), 2);

    Ring sub(true);
    ASSERT_TRUE(sub.m_F_n_IsOpen());
    EXPECT_EQ(sub.m_F_n_GetMemSize(), (2457600 + 2904) * 14 + 328);
    CShmEncVideo_QX *main = new CShmEncVideo_QX(1, 2, 0, true);
    ASSERT_TRUE(main->m_F_n_IsOpen());
    EXPECT_EQ(main->m_F_n_GetMemSize(), (13045312 + 2904) * 10 + 328);
    EXPECT_EQ(main->m_F_n_GetGopCount(), 10);
    CShmEncVideo *base = main;
    base->m_S_DeleteSelf(&base);
    EXPECT_EQ(base, nullptr);

    CShmEncVideo::st_VideoInfo *h = sub.m_F_p_GetData();
    h->nStatus = 2;
    sub.m_S_SetSdp("m=video 0 RTP/AVP 96\r\na=fmtp:96 packetization-mode=1;profile-level-id=4D0029;"
                   "sprop-parameter-sets=Z00AKZpkA8ARPyzUBAQFAAADA+gAAOpgBA==,aO48gA==\r\n");
    EXPECT_STREQ(h->szSprop, "Z00AKZpkA8ARPyzUBAQFAAADA+gAAOpgBA==,aO48gA==");
    EXPECT_EQ(h->nProfileLevelId.Load(), 0x4D0029u);
    // The fmtp goes on after the list (as FFmpeg writes it: "; profile-level-id=..."): only
    // the list is kept.
    for (const char *tail : {"; profile-level-id=64001E", ";profile-level-id=64001E", " ", "\r\na=control:track1", "\""})
    {
        sub.m_S_SetSdp((std::string("m=video 0 RTP/AVP 96\r\na=fmtp:96 packetization-mode=1;sprop-parameter-sets="
                                    "Z2QAHqzZQKAv+XARAAADAAEAAAMAMg8WLZY=,aOvjyyLA") + tail + "\r\n").c_str());
        EXPECT_STREQ(h->szSprop, "Z2QAHqzZQKAv+XARAAADAAEAAAMAMg8WLZY=,aOvjyyLA") << tail;
    }
    EXPECT_EQ(h->nProfileLevelId.Load(), 0x64001Eu);
    sub.m_S_ResetBuf();
    EXPECT_EQ(h->nStatus.Load(), 2) << "status survives the reset";
    EXPECT_EQ(h->nCurGop.Load(), -1);
    EXPECT_EQ(h->nOldGop.Load(), 0);
    EXPECT_EQ(h->szSprop[0], 0);

    // The first frame must open a GOP; width and height must be known.
    const std::vector<BYTE> p = Payload(0, 1);
    f.nWidth = 640;
    f.nHeight = 360;
    f.pData = p.data();
    f.nLen = int(p.size());
    f.nTm = kT0;
    EXPECT_FALSE(sub.m_F_n_AddFrame(f));
    f.bNewGop = true;
    f.nWidth = 0;
    EXPECT_FALSE(sub.m_F_n_AddFrame(f));
    f.nWidth = 640;
    ASSERT_TRUE(sub.m_F_n_AddFrame(f));
    EXPECT_EQ(h->nCurGop.Load(), 0);
    EXPECT_EQ(h->nOldGop.Load(), 1);
    EXPECT_EQ(h->nWidth.Load(), 640);
    EXPECT_EQ(h->nNewestTm.Load(), kT0);

    // A GOP that never got a key frame is reused by the next new GOP.
    f.nTm = kT0 + 40;
    ASSERT_TRUE(sub.m_F_n_AddFrame(f));
    EXPECT_EQ(h->nCurGop.Load(), 0);
    f.nFrameType = 4;
    f.nTm = kT0 + 80;
    ASSERT_TRUE(sub.m_F_n_AddFrame(f));
    f.nTm = kT0 + 120;
    f.nKeyExtra = 0x12345;
    ASSERT_TRUE(sub.m_F_n_AddFrame(f));
    EXPECT_EQ(h->nCurGop.Load(), 1);
    EXPECT_EQ(h->nOldGop.Load(), 2);

    // Key extra value: flag byte and low 16 bits.
    Ring reader(false);
    ASSERT_EQ(reader.m_F_n_GetFrameNext(in, true), 1);
    const stDef_FrameHeader fh = Header(in);
    EXPECT_EQ(fh.byFlag, 0x80);
    EXPECT_EQ(fh.byHasExtra, 1);
    EXPECT_EQ(fh.wExtra, 0x2345);
    EXPECT_EQ(fh.nTm, kT0 + 120);
}

// A reader a whole ring behind gets 2 once and then the newest GOP from its key frame.
TEST(RingVideo, LappedReaderRecoversAtNewestGop)
{
    QxTest::TempInstance inst;
    Ring writer(true);
    writer.m_S_ResetBuf();
    Ring reader(false);
    ASSERT_TRUE(reader.m_F_n_IsOpen());
    const int count = writer.m_F_n_GetGopCount();

    struct Case
    {
        const char *name;
        int readBefore;   // frames of GOP 0 read before falling behind
        int gopsWritten;  // GOPs written in all
    } cases[] = {{"mid-GOP, lapped once", 3, count + 1},
                 {"GOP fully read, lapped", kFramesPerGop, count + 2},
                 {"first frame only, lapped twice", 1, 2 * count + 3}};
    int base = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Info in;
        ASSERT_TRUE(AddFrame(writer, base, 0));
        for (int i = 1; i < kFramesPerGop; ++i)
            ASSERT_TRUE(AddFrame(writer, base, i));
        ASSERT_EQ(reader.m_F_n_GetFrameNewestFromI(in, true), 1);
        ASSERT_TRUE(IsFrame(in, base, 0));
        for (int i = 1; i < c.readBefore; ++i)
        {
            ASSERT_EQ(reader.m_F_n_GetFrameNext(in, false), 1);
            ASSERT_TRUE(IsFrame(in, base, i));
        }
        const int last = base + c.gopsWritten - 1;
        for (int g = base + 1; g <= last; ++g)
            for (int i = 0; i < 6; ++i)
                ASSERT_TRUE(AddFrame(writer, g, i));
        EXPECT_EQ(reader.m_F_n_GetFrameNext(in, false), 2);
        ASSERT_EQ(reader.m_F_n_GetFrameNext(in, false), 1);
        EXPECT_TRUE(IsFrame(in, last, 0));
        EXPECT_TRUE(in.bNewestGop);
        EXPECT_EQ(in.nDelay, FrameTm(last, 5) - FrameTm(last, 0));
        for (int i = 1; i < 6; ++i)
        {
            ASSERT_EQ(reader.m_F_n_GetFrameNext(in, false), 1);
            EXPECT_TRUE(IsFrame(in, last, i));
        }
        EXPECT_EQ(reader.m_F_n_GetFrameNext(in, false), 0);
        base = last + 1;
    }
}

// A reader that starts at an old GOP reads that GOP whole and then goes on at the newest
// GOP (a lagging reader skips the GOPs in between); one that follows the writer at its heels
// sees each frame once, in order, while the writer goes on in another thread.
TEST(RingVideo, ReaderFromAnOldGopAndAtTheWritersHeelsSeesEveryFrameOnce)
{
    QxTest::TempInstance inst;
    Ring writer(true);
    writer.m_S_ResetBuf();
    Ring reader(false);
    ASSERT_TRUE(reader.m_F_n_IsOpen());
    const int count = writer.m_F_n_GetGopCount();
    ASSERT_GE(count, 6);

    for (int g = 0; g < count - 1; ++g)
        for (int i = 0; i < kFramesPerGop; ++i)
            ASSERT_TRUE(AddFrame(writer, g, i));
    Info in;
    ASSERT_EQ(reader.m_F_n_GetFrameAfterFromI(in, true, FrameTm(0, kFramesPerGop - 1)), 1);
    ASSERT_TRUE(IsFrame(in, 1, 0));
    for (int i = 1; i < kFramesPerGop; ++i)
    {
        ASSERT_EQ(reader.m_F_n_GetFrameNext(in, false), 1);
        ASSERT_TRUE(IsFrame(in, 1, i));
    }
    for (int i = 0; i < kFramesPerGop; ++i)
    {
        ASSERT_EQ(reader.m_F_n_GetFrameNext(in, false), 1);
        ASSERT_TRUE(IsFrame(in, count - 2, i));
    }
    EXPECT_EQ(reader.m_F_n_GetFrameNext(in, false), 0);

    // At the writer's heels: the writer adds GOPs count-1 .. count+8 (wrapping the ring)
    // while the reader follows; each frame is read once, whole, in order.
    const int first = count - 1, last = count + 8;
    // The writer stays at most a few frames ahead of the reader, as a camera does for a
    // reader that keeps up, so nothing is skipped for lagging.
    std::atomic<bool> failed{false}, done{false};
    std::atomic<int> readCount{0};
    std::thread w([&] {
        int written = 0;
        for (int g = first; g <= last && !failed; ++g)
            for (int i = 0; i < kFramesPerGop && !failed; ++i)
            {
                while (written - readCount.load() > 5 && !done)
                    sched_yield();
                if (!AddFrame(writer, g, i))
                    failed = true;
                ++written;
            }
    });
    int g = first, i = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (g <= last && std::chrono::steady_clock::now() < until && !::testing::Test::HasFatalFailure())
    {
        const int rc = reader.m_F_n_GetFrameNext(in, false);
        if (rc == 0)
        {
            sched_yield();
            continue;
        }
        ASSERT_EQ(rc, 1) << "position lost at " << g << "/" << i;
        const stDef_FrameHeader h = Header(in);
        const bool intact = reader.m_F_b_FrameIntact(in);
        ASSERT_EQ(in.nValue, g * 1000 + i) << "expected " << g << "/" << i << " size " << h.nSize;
        if (intact)
            EXPECT_TRUE(IsFrame(in, g, i));
        ++readCount;
        if (++i == kFramesPerGop)
        {
            i = 0;
            ++g;
        }
    }
    done = true;
    w.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(g, last + 1) << "stopped at " << g << "/" << i;
}

// A frame too large for the rest of its GOP, or past the frame table, closes the GOP:
// it and the rest of that GOP are refused, nothing of the ring changes, and the next GOP
// is taken normally.
TEST(RingVideo, OverlargeFrameAndOverlongGopAreRefusedWithoutDamage)
{
    QxTest::TempInstance inst;
    Ring writer(true);
    writer.m_S_ResetBuf();
    const int gopSize = writer.m_F_n_GetGopSize();
    const int maxFrames = CShmEncVideo::vs_nMaxFrameOneGop;

    struct Case
    {
        const char *name;
        int framesBefore; // small frames stored before the refused one
        int refusedLen;
    } cases[] = {{"frame larger than a whole GOP", 1, gopSize},
                 {"frame larger than what is left", 20, gopSize - 20 * 120 - 10},
                 {"frame past the frame table", maxFrames, 100}};
    int g = 0;
    Ring reader(false);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Frame f;
        f.nWidth = 352;
        f.nHeight = 288;
        std::vector<BYTE> small(100, BYTE(g));
        for (int i = 0; i < c.framesBefore; ++i)
        {
            f.bNewGop = i == 0;
            f.nFrameType = i == 0 ? 4 : 1;
            f.pData = small.data();
            f.nLen = int(small.size());
            f.nValue = i;
            f.nTm = kT0 + uint64_t(g) * 100000 + uint64_t(i);
            ASSERT_TRUE(writer.m_F_n_AddFrame(f)) << i;
        }
        const auto *view = reinterpret_cast<const BYTE *>(writer.m_F_p_GetData());
        const std::vector<BYTE> before(view, view + writer.m_F_n_GetMemSize());
        std::vector<BYTE> big(size_t(c.refusedLen), 0xEE);
        f.bNewGop = false;
        f.nFrameType = 1;
        f.pData = big.data();
        f.nLen = int(big.size());
        f.nTm += 1;
        EXPECT_FALSE(writer.m_F_n_AddFrame(f));
        f.pData = small.data();
        f.nLen = 10;
        EXPECT_FALSE(writer.m_F_n_AddFrame(f)) << "a later frame of the closed GOP was taken";
        EXPECT_TRUE(std::memcmp(before.data(), view, before.size()) == 0) << "refused frames changed the ring";

        // A reader gets every stored frame of the closed GOP, then the next GOP.
        Info in;
        ASSERT_EQ(reader.m_F_n_GetFrameNewestFromI(in, true), 1);
        int got = 1;
        while (reader.m_F_n_GetFrameNext(in, false) == 1)
            ++got;
        EXPECT_EQ(got, c.framesBefore);
        f.bNewGop = true;
        f.nFrameType = 4;
        f.nTm += 1;
        ASSERT_TRUE(writer.m_F_n_AddFrame(f));
        ASSERT_EQ(reader.m_F_n_GetFrameNext(in, false), 1);
        EXPECT_EQ(Header(in).nTm, f.nTm);
        g = writer.m_F_p_GetData()->nCurGop.Load() + 1;
    }
}

TEST(RingVideo, PeriodSearchCollectsAnEventClip)
{
    QxTest::TempInstance inst;
    Ring writer(true);
    writer.m_S_ResetBuf();
    Ring reader(false);
    CShmEncVideo::stDef_GetPeriodFrame req;
    EXPECT_EQ(reader.m_F_n_GetPeriodFrame(req, nullptr, true), -1) << "empty ring";
    const int count = writer.m_F_n_GetGopCount();
    const int gops = count + 4; // the oldest GOPs are overwritten
    for (int g = 0; g < gops; ++g)
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(AddFrame(writer, g, i, std::vector<BYTE>(50, BYTE(i))));

    // A window that ended before the oldest GOP.
    req.nStartTm = FrameTm(1, 0);
    req.nEndTm = FrameTm(2, 0);
    EXPECT_EQ(reader.m_F_n_GetPeriodFrame(req, nullptr, true), -1);

    // From GOP 6 frame 3 to GOP 8 frame 2: starts at the key frame of the GOP holding the start.
    req.nStartTm = FrameTm(6, 3);
    req.nEndTm = FrameTm(8, 2);
    ASSERT_EQ(reader.m_F_n_GetPeriodFrame(req, nullptr, true), 1);
    EXPECT_EQ(req.nFrameTm, FrameTm(6, 0));
    std::vector<uint64_t> got{req.nFrameTm};
    int r;
    while ((r = reader.m_F_n_GetPeriodFrame(req, &req, true)) == 1)
        got.push_back(req.nFrameTm);
    ASSERT_EQ(r, 2);
    EXPECT_EQ(req.nFrameTm, FrameTm(8, 2));
    ASSERT_EQ(got.size(), 22u);
    for (size_t k = 0; k < got.size(); ++k)
        EXPECT_EQ(got[k], FrameTm(6 + int(k / 10), int(k % 10))) << k;

    // Reaching the newest frame: 0 until the writer adds another.
    req.nStartTm = FrameTm(gops - 1, 0);
    req.nEndTm = FrameTm(gops + 5, 0);
    ASSERT_EQ(reader.m_F_n_GetPeriodFrame(req, nullptr, false), 1);
    while ((r = reader.m_F_n_GetPeriodFrame(req, &req, false)) == 1)
    {
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(req.nFrameTm, FrameTm(gops - 1, 9));
    ASSERT_TRUE(AddFrame(writer, gops, 0, std::vector<BYTE>(50, 1)));
    ASSERT_EQ(reader.m_F_n_GetPeriodFrame(req, &req, false), 1);
    EXPECT_EQ(req.nFrameTm, FrameTm(gops, 0));
}

// Whatever a broken or foreign writer left in the ring, a reader neither crashes nor
// hands out a frame outside the ring.
TEST(RingVideo, ReaderSurvivesGarbageInTheRing)
{
    QxTest::TempInstance inst;
    Ring writer(true);
    writer.m_S_ResetBuf();
    for (int g = 0; g < 3; ++g)
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(AddFrame(writer, g, i, std::vector<BYTE>(300, 7)));
    auto *base = reinterpret_cast<BYTE *>(writer.m_F_p_GetData());
    Ring reader(false);
    const auto *rbase = reinterpret_cast<const BYTE *>(reader.m_F_p_GetData());
    const BYTE *end = rbase + reader.m_F_n_GetMemSize();
    for (int lag : {CShmEncVideo::emLag_Live, CShmEncVideo::emLag_InOrder})
    {
        SCOPED_TRACE(lag);
        reader.m_S_SetLag(CShmEncVideo::emDef_Lag(lag));
        const size_t records = CShmEncVideo::vs_nHeadSize + size_t(writer.m_F_n_GetGopCount()) * CShmEncVideo::vs_nGopInfoSize;
        std::mt19937 rng(12345);
        for (int round = 0; round < 300; ++round)
        {
            // Scribble over header fields and GOP records (keeping the newest time non-zero).
            for (int k = 0; k < 64; ++k)
            {
                const size_t at = 264 + rng() % (records - 264 - 4);
                const uint32_t v = (k % 3 == 0) ? rng() : uint32_t(int(rng() % 40) - 5);
                std::memcpy(base + at, &v, 4);
            }
            writer.m_F_p_GetData()->nNewestTm = kT0;
            for (int k = 0; k < 20; ++k)
            {
                Info in;
                const int r = (k % 5 == 0) ? reader.m_F_n_GetFrameNewestFromI(in, k % 2) : reader.m_F_n_GetFrameNext(in, false);
                ASSERT_TRUE(r == 0 || r == 1 || r == 2);
                if (r == 1)
                {
                    const BYTE *p = reinterpret_cast<const BYTE *>(in.pFrame);
                    ASSERT_GE(p, rbase + records);
                    ASSERT_LE(p + sizeof(stDef_FrameHeader) + Header(in).nSize, end);
                }
                CShmEncVideo::stDef_GetPeriodFrame req;
                req.nStartTm = 0;
                req.nEndTm = ~0ull;
                int pr = reader.m_F_n_GetPeriodFrame(req, nullptr, k % 2);
                for (int n = 0; n < 50 && pr == 1; ++n)
                    pr = reader.m_F_n_GetPeriodFrame(req, &req, k % 2);
                ASSERT_TRUE(pr >= -1 && pr <= 2);
            }
            // The writer also copes with what it finds.
            writer.m_F_n_AddFrame(Frame{round % 4 == 0, 4, 8, 8, base, 20, 0, 0, kT0 + uint64_t(round)});
        }
    }
}

namespace
{
    // A camera at 25 frames a second: frame n of the stream at 40 ms steps, a GOP every
    // vl_nGop frames (1: every picture a GOP, as MJPEG).
    struct Camera
    {
        CShmEncVideo &ring;
        int gop;
        int n = 0;
        static uint64_t Tm(int k) { return kT0 + uint64_t(k) * 40; }
        bool Add(int frames = 1)
        {
            for (int k = 0; k < frames; ++k, ++n)
            {
                BYTE data[64];
                std::memset(data, n & 0xFF, sizeof data);
                Frame f;
                f.bNewGop = n % gop == 0;
                f.nFrameType = f.bNewGop ? 4 : 1;
                f.nWidth = 640;
                f.nHeight = 480;
                f.pData = data;
                f.nLen = int(sizeof data);
                f.nValue = n;
                f.nTm = Tm(n);
                if (!ring.m_F_n_AddFrame(f))
                    return false;
            }
            return true;
        }
    };
}

// In order, a reader held back up to the ring's length reads every frame; held longer it
// goes on at the oldest whole GOP, and that frame says how many frames and how long the
// writer overwrote. The same holds for a reader that starts after a time.
TEST(RingVideo, InOrderReaderKeepsEveryFrameTheRingHoldsAndCountsWhatWasOverwritten)
{
    QxTest::TempInstance inst;
    Ring writer(true);
    writer.m_S_ResetBuf();
    const int count = writer.m_F_n_GetGopCount(), gop = 25;
    Camera cam{writer, gop};
    Ring reader(false);
    reader.m_S_SetLag(CShmEncVideo::emLag_InOrder);
    Info in;
    ASSERT_TRUE(cam.Add());
    ASSERT_EQ(reader.m_F_n_GetFrameNewestFromI(in, false), 1);
    int next = 1; // frame the reader expects next
    auto readAll = [&](int upTo) {
        for (; next < upTo; ++next)
        {
            ASSERT_EQ(reader.m_F_n_GetFrameNext(in, false), 1) << "frame " << next;
            ASSERT_EQ(in.nValue, next);
            ASSERT_EQ(in.nLostFrames, 0u);
            ASSERT_FALSE(in.bOverwritten);
        }
        EXPECT_EQ(reader.m_F_n_GetFrameNext(in, false), 0);
    };
    struct Case
    {
        const char *name;
        int held;     // frames the writer adds while the reader waits
        int lostGops; // GOPs overwritten before the reader got to them
    } cases[] = {{"a few pictures", 3, 0},
                 {"two GOPs", 2 * gop, 0},
                 {"the ring's length less one GOP", (count - 1) * gop - 3, 0},
                 {"two GOPs past the ring", (count + 2) * gop, 3},
                 {"three rings", 3 * count * gop, 2 * count + 1}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(cam.Add(c.held));
        if (c.lostGops)
        {
            // The reader's GOP and the ones after it are gone: the oldest whole one follows.
            ASSERT_EQ(reader.m_F_n_GetFrameNext(in, false), 1);
            const int first = (cam.n / gop - count + 1) * gop;
            EXPECT_EQ(in.nValue, first);
            EXPECT_TRUE(in.bOverwritten);
            EXPECT_EQ(in.nLostFrames, uint32_t(first - next));
            EXPECT_EQ(in.nLostMs, uint64_t(first - next) * 40);
            next = first + 1;
        }
        readAll(cam.n);
    }

    // Starting after a time: nothing lost while the frame after it is held; told when the
    // whole ring is newer.
    Ring late(false);
    late.m_S_SetLag(CShmEncVideo::emLag_InOrder);
    const int oldest = (cam.n / gop - count + 1) * gop;
    ASSERT_EQ(late.m_F_n_GetFrameAfterFromI(in, false, Camera::Tm(oldest + 30)), 1);
    EXPECT_EQ(in.nValue, oldest + gop);
    EXPECT_EQ(in.nLostFrames, 0u);
    ASSERT_EQ(late.m_F_n_GetFrameAfterFromI(in, false, Camera::Tm(oldest - 101)), 1);
    EXPECT_EQ(in.nValue, oldest);
    EXPECT_TRUE(in.bOverwritten);
    EXPECT_EQ(in.nLostFrames, 100u);
}

// Live, a reader that lags a few pictures catches up in order, also where every picture is
// a GOP; one further behind than the bound goes on at the newest GOP once it has finished
// its own, and is told what it skipped. A bound of 0 skips as soon as a GOP is finished.
TEST(RingVideo, LiveReaderCatchesUpShortLagsInOrderAndSkipsLongOnes)
{
    QxTest::TempInstance inst;
    Ring writer(true);
    writer.m_S_ResetBuf();
    struct Case
    {
        const char *name;
        int gop;
        uint64_t bound;
        int held;   // frames added while the reader waits
        bool skips; // goes on at the newest GOP
    } cases[] = {{"MJPEG, one picture behind", 1, CShmEncVideo::vs_nLiveBoundMs, 1, false},
                 {"MJPEG, a 50 ms hiccup", 1, CShmEncVideo::vs_nLiveBoundMs, 2, false},
                 {"MJPEG, most of the ring behind", 1, CShmEncVideo::vs_nLiveBoundMs, 12, false},
                 {"MJPEG, past a bound of 200 ms", 1, 200, 12, true},
                 {"GOP of 25, half a GOP behind", 25, CShmEncVideo::vs_nLiveBoundMs, 12, false},
                 {"GOP of 25, 6 s behind", 25, CShmEncVideo::vs_nLiveBoundMs, 150, true},
                 {"MJPEG, bound 0", 1, 0, 3, true}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        writer.m_S_ResetBuf();
        Camera cam{writer, c.gop};
        Ring reader(false);
        reader.m_S_SetLag(CShmEncVideo::emLag_Live, c.bound);
        Info in;
        ASSERT_TRUE(cam.Add(c.gop));
        ASSERT_EQ(reader.m_F_n_GetFrameNewestFromI(in, false), 1);
        int next = 1;
        for (; next < cam.n; ++next)
            ASSERT_EQ(reader.m_F_n_GetFrameNext(in, false), 1);
        ASSERT_TRUE(cam.Add(c.held));
        std::vector<int> got;
        uint32_t skipped = 0;
        while (reader.m_F_n_GetFrameNext(in, false) == 1)
        {
            got.push_back(in.nValue);
            skipped += in.nLostFrames;
            EXPECT_FALSE(in.bOverwritten);
        }
        ASSERT_FALSE(got.empty());
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
        EXPECT_EQ(got.back(), cam.n - 1);
        const int newestGop = (cam.n - 1) / c.gop * c.gop;
        EXPECT_EQ(got.front(), c.skips ? newestGop : next);
        EXPECT_EQ(skipped == 0, !c.skips);
        {
            EXPECT_EQ(int(got.size()) + int(skipped), c.held) << "skipped " << skipped;
        }
    }
}
