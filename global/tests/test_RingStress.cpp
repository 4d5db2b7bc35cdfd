// Readers and viewers in processes of their own beside a writer at full speed, the writer
// killed mid-GOP. QX_STRESS_MS sets how long the writer runs (default 1500 ms); longer
// runs: scripts/stress.sh.
#include "global/shm/CShmDecVideo_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <random>
#include <signal.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    using nsRecord::stDef_FrameHeader;
    using QxTest::ReadByte;
    using QxTest::SendByte;

    constexpr int kDev = 9, kCh = 3, kStream = 1; // 14 GOPs of 2457600 bytes: laps come fast
    constexpr uint64_t kT0 = 1700000000000ull;

    int StressMs()
    {
        const char *v = std::getenv("QX_STRESS_MS");
        const int ms = v ? std::atoi(v) : 0;
        return ms > 0 ? ms : 1500;
    }

    // A byte from fd when one is waiting; -1 when none is.
    int PollByte(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) != 1)
            return -1;
        return (unsigned char)ReadByte(fd);
    }

    uint32_t Fnv(const BYTE *p, size_t n)
    {
        uint32_t h = 2166136261u;
        for (size_t i = 0; i < n; ++i)
            h = (h ^ p[i]) * 16777619u;
        return h;
    }

    // Payload of a frame: its number, GOP, index in the GOP and the checksum of the rest,
    // which is filled from the frame number.
    struct FrameTag
    {
        uint64_t nFrame;
        uint32_t nGop;
        uint32_t nIdx;
        uint32_t nSum;
    };

    void FillFrame(std::vector<BYTE> &buf, int len, uint64_t frame, uint32_t gop, uint32_t idx)
    {
        buf.resize(size_t(len));
        uint64_t x = frame * 0x9E3779B97F4A7C15ull + 1;
        for (size_t i = sizeof(FrameTag); i < buf.size(); ++i)
        {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            buf[i] = BYTE(x);
        }
        FrameTag t{frame, gop, idx, Fnv(buf.data() + sizeof(FrameTag), buf.size() - sizeof(FrameTag))};
        std::memcpy(buf.data(), &t, sizeof t);
    }
}

// Writes GOPs of 25 frames (a large key frame, then smaller ones) as fast as it can until
// it is killed; a byte to the parent after every GOP.
QX_CHILD(stress_ring_writer)
{
    const int toParent = std::stoi(args.at(0));
    CShmEncVideo_QX ring(kDev, kCh, kStream, true);
    if (!ring.m_F_n_IsOpen())
        return 2;
    ring.m_S_ResetBuf();
    std::mt19937 rng{uint32_t(getpid())};
    std::vector<BYTE> buf;
    uint64_t frame = 0;
    for (uint32_t gop = 0;; ++gop)
    {
        for (uint32_t i = 0; i < 25; ++i, ++frame)
        {
            const int len = i == 0 ? 150000 + int(rng() % 200000) : 64 + int(rng() % 60000);
            FillFrame(buf, len, frame, gop, i);
            CShmEncVideo::stDef_AddFrame f{i == 0, i == 0 ? 4 : 1, 1280, 720, buf.data(), len, 0, int(i), kT0 + frame};
            if (!ring.m_F_n_AddFrame(f))
                return 3;
        }
        if (gop == 0 || gop % 8 == 0)
            SendByte(toParent, 'g');
    }
}

// Hands on frames through the safe read until the parent says 'q', checking each one:
// whole (checksum), and either the successor of the last one handed on or a key frame
// after it. Pauses between reads to fall behind: args[2] is the longest pause in µs.
// Exit code 0 and a summary line on stdout when every frame was sound.
QX_CHILD(stress_ring_reader)
{
    const int toParent = std::stoi(args.at(0)), fromParent = std::stoi(args.at(1));
    const int maxPauseUs = std::stoi(args.at(2));
    CShmEncVideo_QX ring(kDev, kCh, kStream, false);
    if (!ring.m_F_n_IsOpen())
        return 2;
    std::vector<BYTE> buf(size_t(ring.m_F_n_GetGopSize()));
    std::mt19937 rng{uint32_t(getpid())};
    uint64_t handed = 0, lost = 0, last = 0;
    bool have = false, signalled = false;
    for (uint64_t n = 0;; ++n)
    {
        if ((n & 63) == 0 && PollByte(fromParent) == 'q')
            break;
        CShmEncVideo::stDef_FrameInfo in;
        const int r = ring.m_F_n_ReadFrameNext(in, false, buf.data(), int(buf.size()));
        if (r == 2)
            ++lost;
        if (r != 1)
        {
            std::this_thread::yield();
            continue;
        }
        stDef_FrameHeader h;
        std::memcpy(&h, in.pFrame, sizeof h);
        const BYTE *body = buf.data() + sizeof h;
        FrameTag t{};
        if (h.nSize < sizeof t)
            return 10;
        std::memcpy(&t, body, sizeof t);
        if (Fnv(body + sizeof t, h.nSize - sizeof t) != t.nSum || h.nTm != kT0 + t.nFrame)
        {
            std::printf("torn frame %llu\n", (unsigned long long)t.nFrame);
            return 11;
        }
        const bool key = h.byFlag == 0x80;
        if (key != (t.nIdx == 0) || in.nFrameIdx != int(t.nIdx))
            return 12;
        if (have && t.nFrame != last + 1 && !(key && t.nFrame > last))
        {
            std::printf("frame %llu after %llu\n", (unsigned long long)t.nFrame, (unsigned long long)last);
            return 13;
        }
        last = t.nFrame;
        have = true;
        ++handed;
        if (!signalled)
            signalled = SendByte(toParent, 'r');
        if (maxPauseUs > 0 && rng() % 4 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % uint32_t(maxPauseUs)));
    }
    std::printf("handed on %llu, lost %llu\n", (unsigned long long)handed, (unsigned long long)lost);
    return handed > 0 ? 0 : 14;
}

TEST(RingStress, ReadersHandOnOnlyWholeFramesInOrderWhileTheWriterLapsThemAndDies)
{
    QxTest::TempInstance inst;
    QxTest::Pipe wUp;
    const pid_t writer = QxTest::SpawnChild("stress_ring_writer", {wUp.WriteFdArg()});
    ASSERT_GT(writer, 0);
    wUp.CloseWrite();
    ASSERT_EQ(wUp.Read(), 'g');

    // A reader that keeps up, one that lags now and then, one that pauses up to 30 ms.
    const int pauses[] = {0, 2000, 30000};
    struct Reader
    {
        std::unique_ptr<QxTest::Pipe> up, down;
        pid_t pid = -1;
    };
    std::vector<Reader> readers;
    for (int p : pauses)
    {
        Reader r;
        r.up = std::make_unique<QxTest::Pipe>();
        r.down = std::make_unique<QxTest::Pipe>();
        r.pid = QxTest::SpawnChild("stress_ring_reader", {r.up->WriteFdArg(), r.down->ReadFdArg(), std::to_string(p)});
        ASSERT_GT(r.pid, 0);
        r.up->CloseWrite();
        readers.push_back(std::move(r));
    }
    for (Reader &r : readers)
        ASSERT_EQ(r.up->Read(), 'r') << "a reader got no frame";

    // Let the writer run, then kill it wherever it is (mostly inside a GOP, often inside a copy).
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(StressMs());
    while (std::chrono::steady_clock::now() < end)
        ASSERT_TRUE(wUp.Wait(5000)) << "writer stalled";
    ASSERT_EQ(kill(writer, SIGKILL), 0);
    EXPECT_EQ(QxTest::WaitChild(writer, 5000), 128 + SIGKILL);

    // The readers go on polling a ring whose writer is gone, then end on request.
    CShmEncVideo_QX probe(kDev, kCh, kStream, false);
    ASSERT_TRUE(probe.m_F_n_IsOpen());
    CShmEncVideo::stDef_FrameInfo in;
    std::vector<BYTE> buf(size_t(probe.m_F_n_GetGopSize()));
    for (int k = 0; k < 1000; ++k)
        ASSERT_GE(probe.m_F_n_ReadFrameNext(in, false, buf.data(), int(buf.size())), 0);
    for (Reader &r : readers)
        ASSERT_TRUE(r.down->Write('q'));
    for (Reader &r : readers)
        EXPECT_EQ(QxTest::WaitChild(r.pid, 10000), 0) << "reader " << r.pid << " failed, crashed or hung";
}

namespace
{
    // Picture n: width and height from n, every 8-byte word of it holds n.
    void PictureSize(uint64_t n, int &w, int &h)
    {
        w = 64 * (1 + int(n % 20));
        h = 48 * (1 + int(n % 20));
    }
}

// Writes pictures as a decoder does, without waiting for anyone, until it is killed.
QX_CHILD(stress_dec_writer)
{
    const int toParent = std::stoi(args.at(0));
    CShmDecVideo_QX blk(kDev, kCh, kStream, true);
    if (!blk.m_F_n_IsOpen())
        return 2;
    CShmDecVideo::st_VideoDecInfo *d = blk.m_F_p_GetWriteData();
    std::mt19937 rng{uint32_t(getpid())};
    for (uint64_t n = 1;; ++n)
    {
        int w, h;
        PictureSize(n, w, h);
        const size_t size = size_t(w) * size_t(h) * 3 / 2;
        blk.m_S_BeginPicture();
        d->bmih.biWidth = w;
        d->bmih.biHeight = h;
        d->bmih.biSizeImage = DWORD(size);
        BYTE *pic = d->m_F_p_Picture();
        for (size_t i = 0; i + 8 <= size; i += 8)
            std::memcpy(pic + i, &n, 8);
        blk.m_S_EndPicture(kT0 + n);
        if (n % 64 == 1)
            SendByte(toParent, 'p');
        if (rng() % 2)
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 400));
    }
}

// Copies pictures as a live tile does and checks that each copy is one picture.
QX_CHILD(stress_dec_viewer)
{
    const int toParent = std::stoi(args.at(0)), fromParent = std::stoi(args.at(1));
    CShmDecVideo_QX blk(kDev, kCh, kStream, false);
    if (!blk.m_F_n_IsOpen())
        return 2;
    std::vector<BYTE> buf(size_t(blk.m_F_n_GetPicAreaSize()));
    uint64_t copies = 0, skipped = 0, lastTm = 0;
    bool signalled = false;
    while (PollByte(fromParent) != 'q')
    {
        BITMAPINFOHEADER b;
        uint64_t tm = 0;
        if (!blk.m_F_n_ReadPicture(buf.data(), int(buf.size()), b, tm))
        {
            ++skipped;
            continue;
        }
        if (tm == lastTm || tm == 0)
            continue;
        lastTm = tm;
        const uint64_t n = tm - kT0;
        int w, h;
        PictureSize(n, w, h);
        if (b.biWidth != w || b.biHeight != h || b.biSizeImage != DWORD(size_t(w) * size_t(h) * 3 / 2))
            return 10;
        for (size_t i = 0; i + 8 <= b.biSizeImage; i += 8)
        {
            uint64_t v;
            std::memcpy(&v, buf.data() + i, 8);
            if (v != n)
            {
                std::printf("picture %llu holds a word of %llu\n", (unsigned long long)n, (unsigned long long)v);
                return 11;
            }
        }
        ++copies;
        if (!signalled)
            signalled = SendByte(toParent, 'r');
    }
    std::printf("copies %llu, skipped %llu\n", (unsigned long long)copies, (unsigned long long)skipped);
    return copies > 0 ? 0 : 12;
}

TEST(RingStress, ViewersCopyOnlyWholePicturesWhileTheDecoderWritesAndDies)
{
    QxTest::TempInstance inst;
    QxTest::Pipe wUp;
    const pid_t writer = QxTest::SpawnChild("stress_dec_writer", {wUp.WriteFdArg()});
    ASSERT_GT(writer, 0);
    wUp.CloseWrite();
    ASSERT_EQ(wUp.Read(), 'p');

    struct Viewer
    {
        std::unique_ptr<QxTest::Pipe> up, down;
        pid_t pid = -1;
    };
    std::vector<Viewer> viewers;
    for (int k = 0; k < 3; ++k)
    {
        Viewer v;
        v.up = std::make_unique<QxTest::Pipe>();
        v.down = std::make_unique<QxTest::Pipe>();
        v.pid = QxTest::SpawnChild("stress_dec_viewer", {v.up->WriteFdArg(), v.down->ReadFdArg()});
        ASSERT_GT(v.pid, 0);
        v.up->CloseWrite();
        viewers.push_back(std::move(v));
    }
    for (Viewer &v : viewers)
        ASSERT_EQ(v.up->Read(), 'r') << "a viewer got no whole picture";

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(StressMs());
    while (std::chrono::steady_clock::now() < end)
        ASSERT_TRUE(wUp.Wait(5000)) << "writer stalled";
    ASSERT_EQ(kill(writer, SIGKILL), 0);
    EXPECT_EQ(QxTest::WaitChild(writer, 5000), 128 + SIGKILL);

    for (Viewer &v : viewers)
        ASSERT_TRUE(v.down->Write('q'));
    for (Viewer &v : viewers)
        EXPECT_EQ(QxTest::WaitChild(v.pid, 10000), 0) << "viewer " << v.pid << " failed, crashed or hung";
}
