// The real program in a temporary instance, fed by child processes that write the rings.
#include "services/decoder/CDecParam.h"
#include "testkit/DecFeed.h"

#include "global/env/CEnvObj.h"
#include "global/shm/CShmDecVideo_QX.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace
{
    // Serves both as the feeder's pace and as the step between picture times, so a picture's time
    // can be divided back into a frame number.
    constexpr int kFrameMs = 40;

    bool Await(const std::function<bool()> &cond, int ms)
    {
        return QxTest::Await(cond, ms);
    }

    // Wall-clock milliseconds, used as the base from which the feeders count their frame times.
    uint64_t NowMs()
    {
        using namespace std::chrono;
        return uint64_t(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    }

    // The picture in a block, read as a viewer reads it.
    struct Picture
    {
        BITMAPINFOHEADER bmih{};
        uint64_t tm = 0;
        std::vector<uint8_t> data;
    };
    bool Read(CShmDecVideo_QX &blk, Picture &p)
    {
        // The buffer takes the block's whole picture area, because the actual width and height
        // only arrive with the same read. Any result other than 1 counts as no picture, and
        // callers ask again.
        p.data.resize(size_t(blk.m_F_n_GetPicAreaSize()));
        return blk.m_F_n_ReadPicture(p.data.data(), int(p.data.size()), p.bmih, p.tm) == 1;
    }
}

// Feeds a ring with a clip, one frame every 40 ms, frame n at time t0 + 40 n, until killed.
// Arguments: device channel stream codec clip t0 [junk]. With "junk" the frames are random bytes.
QX_CHILD(dec_feed)
{
    // Exit codes 2, 3 and 4 tell apart too few arguments, no usable ring and a clip without units.
    if (args.size() < 6)
        return 2;
    const int d = std::stoi(args[0]), c = std::stoi(args[1]), s = std::stoi(args[2]);
    const std::string codec = args[3];
    const uint64_t t0 = std::stoull(args[5]);
    const bool junk = args.size() > 6 && args[6] == "junk";
    CEnvObj env;
    CShmEncVideo_QX *ring = env.m_F_p_NewShmEncVideo(d, c, s, true);
    if (!ring || !ring->m_F_p_GetData())
        return 3;
    DecFeed::Clip clip;
    if (!junk)
    {
        clip = DecFeed::Load(args[4], codec);
        if (clip.units.empty())
            return 4;
    }
    // A new session: not streaming while it connects.
    ring->m_F_p_GetData()->nStatus = 5;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    DecFeed::Start(*ring, codec);
    // A fixed seed gives the same junk bytes on every run.
    std::mt19937 rng(11);
    std::vector<uint8_t> bytes(3000);
    for (uint64_t n = 0;; ++n)
    {
        // The time is counted from n and not taken from the clock, so late wake-ups don't disturb
        // it: frame 3 is always t0 + 120. The check of pictures against the clip depends on this.
        const uint64_t tm = t0 + n * kFrameMs;
        if (junk)
        {
            for (uint8_t &b : bytes)
                b = uint8_t(rng());
            DecFeed::AddBytes(*ring, bytes, n % 10 == 0, tm);
        }
        else
            DecFeed::Add(*ring, clip, size_t(n % clip.units.size()), tm);
        std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMs));
    }
}

TEST(DecoderProcess, DecodesRequestedStreamsAndEndsUnrequestedOnes)
{
    QxTest::TempInstance inst;
    QxTest::TempDir dir;
    const DecFeed::Clip h264 = DecFeed::Make(dir.Path(), "H264", 320, 240, 50, 10);
    const DecFeed::Clip h265 = DecFeed::Make(dir.Path(), "H265", 320, 240, 50, 10);
    const DecFeed::Clip big = DecFeed::Make(dir.Path(), "H264", 1280, 960, 10, 10);
    ASSERT_TRUE(h264.Ok() && h265.Ok() && big.Ok());

    CEnvObj env;
    ASSERT_NE(env.m_F_p_GetShmSystem(true), nullptr);
    CShmDevChIndex *idx = env.m_F_p_GetShmDevChIndex(true);
    ASSERT_NE(idx, nullptr);
    nsBase::stDef_DevChIndex *table = idx->m_F_p_GetData();

    const uint64_t tA = NowMs();
    std::vector<pid_t> feeders;
    // Feeders loop until killed, and a failed ASSERT returns from the test early, so the
    // destructor is what ends them on every path. Declared after the instance, the directory and
    // the environment, it runs before those are torn down.
    struct Reaper
    {
        // A reference, so feeders started later are covered too.
        std::vector<pid_t> &pids;
        ~Reaper()
        {
            for (pid_t pid : pids)
            {
                kill(pid, SIGKILL);
                QxTest::WaitChild(pid, 5000);
            }
        }
    } reaper{feeders};
    auto feed = [&](int d, int s, const std::string &codec, const std::string &file, uint64_t t0, bool junk) {
        std::vector<std::string> a = {std::to_string(d), "0", std::to_string(s), codec, file, std::to_string(t0)};
        if (junk)
            a.push_back("junk");
        const pid_t pid = QxTest::SpawnChild("dec_feed", a);
        feeders.push_back(pid);
        return pid;
    };
    auto stop = [&](pid_t pid) {
        kill(pid, SIGKILL);
        QxTest::WaitChild(pid, 5000);
        // The pid has been waited for and the system may give it to another process, so it must
        // leave the list before the reaper signals what remains.
        std::erase(feeders, pid);
    };
    const pid_t fA = feed(1, 0, "H264", DecFeed::FileOf(dir.Path(), "H264", 320, 240), tA, false);
    // Junk needs no clip file; the "-" only holds the place so that "junk" stays the seventh
    // argument.
    const pid_t fJunk = feed(2, 1, "H264", "-", tA, true);
    feed(3, 1, "H264", DecFeed::FileOf(dir.Path(), "H264", 1280, 960), tA, false);

    QxTest::OutsideProgram prog;
    QxTest::OutsideProgram::Options opt;
    opt.stderrFile = dir.Path("decoder.err");
    opt.env = {"QX_DEBUG=1"};
    ASSERT_EQ(prog.Start(QxTest::BesideTest("Kiv_DecoderService"), {}, opt), 0) << prog.Failure();

    // Each request names the stream its feeder writes: stream 0 for device 1, stream 1 for devices
    // 2 and 3, all on channel 0.
    for (int d : {1, 2, 3})
        table->req[d][0][d == 1 ? 0 : 1].byViewer = BYTE(nsBase::QX_VIEWER_LIVE_TILE);

    std::unique_ptr<CShmDecVideo_QX> blk;
    // Evaluated only when an assertion fails. The "since start" figure is counted from tA even for
    // the later H.265 feed, where it exceeds 100000.
    auto Diag = [&] {
        std::string out;
        if (blk)
        {
            Picture p;
            const int ok = Read(*blk, p);
            out = "read " + std::to_string(ok) + " tm " + std::to_string(p.tm) + " since start " +
                  std::to_string(int64_t(p.tm - tA)) + " size " + std::to_string(p.bmih.biWidth) + "x" +
                  std::to_string(p.bmih.biHeight);
        }
        return out + "\n" + [&] { auto v = ClipKit::ReadFile(dir.Path("decoder.err")); return std::string(v.begin(), v.end()); }();
    };
    // Opened without creating, so the wait ends only once the program itself has made the block.
    ASSERT_TRUE(Await([&] {
        blk.reset(env.m_F_p_NewShmDecVideo(1, 0, 0, false));
        return blk && blk->m_F_p_GetReadData();
    }, 60000));

    // The block follows the stream with the reference decode of the frame of its time.
    auto matches = [&](const DecFeed::Clip &clip, uint64_t t0) {
        Picture p;
        // The time check must come before the subtraction below: the values are unsigned, and an
        // earlier time would wrap to a huge frame number.
        if (!Read(*blk, p) || p.tm < t0 || p.bmih.biWidth != clip.w || p.bmih.biHeight != clip.h)
            return false;
        // Turns the time into a clip index, wrapping as the feeder does. With 50 pictures, a time
        // of t0 + 2120 is frame 53, which is picture 3 of the clip.
        const size_t k = size_t((p.tm - t0) / kFrameMs) % clip.Pictures();
        return ClipKit::FirstDiff(p.data.data(), clip.RefYV12(k)) == -1;
    };
    ASSERT_TRUE(Await([&] { return matches(h264, tA); }, 60000)) << Diag();
    // A read meeting the writer mid-picture gives up after its tries: ask again.
    Picture first;
    ASSERT_TRUE(Await([&] { return Read(*blk, first); }, 30000));
    ASSERT_TRUE(Await([&] {
        Picture p;
        // Five frames are 200 ms of stream time, so a block stuck on one picture fails here.
        return Read(*blk, p) && p.tm >= first.tm + 5 * kFrameMs;
    }, 30000)) << "the picture time follows the frames";
    EXPECT_TRUE(Await([&] { return matches(h264, tA); }, 30000));

    // The junk stream's feeder goes away; the good stream decodes on, the program lives.
    stop(fJunk);
    std::unique_ptr<CShmDecVideo_QX> bigBlk;
    ASSERT_TRUE(Await([&] {
        bigBlk.reset(env.m_F_p_NewShmDecVideo(3, 0, 1, false));
        return bigBlk && bigBlk->m_F_p_GetReadData();
    }, 60000));
    EXPECT_TRUE(Await([&] { return bigBlk->m_F_p_GetReadData()->nTm.Load() >= tA; }, 60000));
    // The picture over the sub stream's limit arrives scaled into the block, its shape kept.
    EXPECT_TRUE(Await([&] { return bigBlk->m_F_p_GetReadData()->bmih.biWidth > 0; }, 60000));
    {
        const BITMAPINFOHEADER &bm = bigBlk->m_F_p_GetReadData()->bmih;
        // At 3/2 bytes a pixel the 1280x960 source would take 1843200 bytes; the scaled picture
        // has to fit the limit instead.
        EXPECT_LE(int64_t(bm.biWidth) * bm.biHeight * 3 / 2, int64_t(CDecParam::vs_nLimitSub));
        // 1280 by 960 is 4:3. The max keeps a zero height from dividing by zero.
        EXPECT_NEAR(double(bm.biWidth) / double(std::max<LONG>(1, bm.biHeight)), 4.0 / 3.0, 0.01);
    }
    Picture now;
    ASSERT_TRUE(Await([&] { return Read(*blk, now); }, 30000));
    // A later time than the one just read proves decoding went on after the junk feeder was
    // killed, and the match proves the content is still right.
    EXPECT_TRUE(Await([&] {
        Picture p;
        return Read(*blk, p) && p.tm > now.tm && matches(h264, tA);
    }, 30000));
    EXPECT_TRUE(prog.Running());

    // No longer asked for: the job ends and the block is cleared within about 2 s.
    table->req[1][0][0].byViewer = BYTE(0);
    // Measured from just after the request is withdrawn, on the steady clock so that a change of
    // system time can't distort it.
    const auto cleared = std::chrono::steady_clock::now();
    ASSERT_TRUE(Await([&] {
        const stDef_VideoDecInfo *b = blk->m_F_p_GetReadData();
        return b->nTm.Load() == 0 && b->bmih.biWidth == 0;
    }, 60000));
    const auto clearMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - cleared).count();
    // The lower bound catches a job dropped at the first scan that misses its request; ten scans
    // take about 2 s, and 1500 leaves slack for timing.
    EXPECT_GE(clearMs, 1500) << "kept for ten scans";

    // Asked for again, and the camera switches to H.265 in the same ring.
    table->req[1][0][0].byViewer = BYTE(nsBase::QX_VIEWER_LIVE_TILE);
    // Waits until H.264 pictures flow again, so the codec changes under a running job and not
    // before one exists.
    ASSERT_TRUE(Await([&] { return matches(h264, tA); }, 60000));
    stop(fA);
    // Set 100 s ahead so that any picture left from the H.264 feed is older than tB and is refused
    // by the time check; only pictures of the new session can match.
    const uint64_t tB = NowMs() + 100000;
    feed(1, 0, "H265", DecFeed::FileOf(dir.Path(), "H265", 320, 240), tB, false);
    EXPECT_TRUE(Await([&] { return matches(h265, tB); }, 60000)) << "a new job with the new codec\n" << Diag();

    EXPECT_TRUE(prog.Running());
    EXPECT_EQ(prog.Stop(30000), 0);
}
