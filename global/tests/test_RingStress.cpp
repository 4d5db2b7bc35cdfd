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
#include <sys/mman.h>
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

    // The parent said 'q', or is gone (a failed test drops its pipes).
    bool Quit(int fd)
    {
        const int c = PollByte(fd);
        return c == 'q' || c == 0;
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

    // fill < 0: bytes from the frame number; otherwise every 32-bit word of the ring at or
    // after the tag (the frame's header lies at a multiple of 4) holds fill.
    void FillFrame(std::vector<BYTE> &buf, int len, uint64_t frame, uint32_t gop, uint32_t idx, int64_t fill = -1)
    {
        buf.resize(size_t(len));
        uint64_t x = frame * 0x9E3779B97F4A7C15ull + 1;
        for (size_t i = sizeof(FrameTag); i < buf.size(); ++i)
        {
            if (fill >= 0)
            {
                buf[i] = BYTE(uint32_t(fill) >> (8 * ((i + sizeof(stDef_FrameHeader)) % 4)));
                continue;
            }
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            buf[i] = BYTE(x);
        }
        FrameTag t{frame, gop, idx, Fnv(buf.data() + sizeof(FrameTag), buf.size() - sizeof(FrameTag))};
        std::memcpy(buf.data(), &t, sizeof t);
    }

    // What a reader checks of every frame handed on: whole (checksum and time), and either
    // the successor of the last one or a key frame after it. 0, or the reader's exit code.
    struct FrameCheck
    {
        uint64_t nLast = 0;
        bool bHave = false;

        int Check(const CShmEncVideo::stDef_FrameInfo &in, const BYTE *buf)
        {
            stDef_FrameHeader h;
            std::memcpy(&h, in.pFrame, sizeof h);
            const BYTE *body = buf + sizeof h;
            FrameTag t{};
            if (in.pFrame != reinterpret_cast<const stDef_FrameHeader *>(buf) || h.nSize < sizeof t)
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
            if (bHave && t.nFrame != nLast + 1 && !(key && t.nFrame > nLast))
            {
                std::printf("frame %llu after %llu\n", (unsigned long long)t.nFrame, (unsigned long long)nLast);
                return 13;
            }
            nLast = t.nFrame;
            bHave = true;
            return 0;
        }
    };

    // Holds a reader up inside a read: a page the read writes to (the caller's buffer or
    // frame record) is made inaccessible; on the fault the reader tells the parent ('s')
    // and waits for its go-ahead ('c'), meanwhile the writer laps the ring. Then the page is
    // given back and the read goes on where it stopped.
    struct HoldPage
    {
        static inline BYTE *volatile pPage = nullptr;
        static inline volatile int nUp = -1, nDown = -1;
        static inline volatile sig_atomic_t nHeld = 0;

        static void OnFault(int sig, siginfo_t *si, void *)
        {
            BYTE *page = pPage;
            BYTE *at = static_cast<BYTE *>(si->si_addr);
            if (!page || at < page || at >= page + PageSize())
            {
                signal(sig, SIG_DFL); // a real fault: the access is made again and ends the process
                return;
            }
            char c = 's';
            if (write(nUp, &c, 1) != 1 || read(nDown, &c, 1) != 1)
                _exit(30);
            mprotect(page, PageSize(), PROT_READ | PROT_WRITE);
            pPage = nullptr;
            nHeld = nHeld + 1;
        }
        static size_t PageSize()
        {
            static const size_t n = size_t(sysconf(_SC_PAGESIZE)); // set before any fault
            return n;
        }
        static void Install(int up, int down)
        {
            nUp = up;
            nDown = down;
            PageSize();
            struct sigaction sa{};
            sa.sa_sigaction = OnFault;
            sa.sa_flags = SA_SIGINFO;
            sigemptyset(&sa.sa_mask);
            sigaction(SIGSEGV, &sa, nullptr);
        }
        // The page holding p, armed for the next access.
        static void Arm(const void *p)
        {
            BYTE *page = reinterpret_cast<BYTE *>(uintptr_t(p) & ~uintptr_t(PageSize() - 1));
            pPage = page;
            mprotect(page, PageSize(), PROT_NONE);
        }
    };

    // Memory of its own pages for a reader's buffer and frame record.
    struct Pages
    {
        BYTE *p = nullptr;
        size_t n = 0;
        explicit Pages(size_t bytes)
        {
            n = (bytes + HoldPage::PageSize() - 1) & ~(HoldPage::PageSize() - 1);
            void *m = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            p = m == MAP_FAILED ? nullptr : static_cast<BYTE *>(m);
        }
        ~Pages()
        {
            if (p)
                munmap(p, n);
        }
    };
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

// Hands on frames through the safe read until the parent says 'q', checking each one
// (FrameCheck). Pauses between reads to fall behind: args[2] is the longest pause in µs.
// args[3] > 0: that many times the reader is held up inside a read (HoldPage, the caller's
// buffer and frame record in turn) while the writer laps it; each must end in a lost frame.
// Exit code 0 and a summary line on stdout when every frame was sound.
QX_CHILD(stress_ring_reader)
{
    const int toParent = std::stoi(args.at(0)), fromParent = std::stoi(args.at(1));
    const int maxPauseUs = std::stoi(args.at(2));
    const int holds = args.size() > 3 ? std::stoi(args.at(3)) : 0;
    CShmEncVideo_QX ring(kDev, kCh, kStream, false);
    if (!ring.m_F_n_IsOpen())
        return 2;
    Pages buf(size_t(ring.m_F_n_GetGopSize())), rec(sizeof(CShmEncVideo::stDef_FrameInfo));
    if (!buf.p || !rec.p)
        return 3;
    HoldPage::Install(toParent, fromParent);
    std::mt19937 rng{uint32_t(getpid())};
    FrameCheck check;
    uint64_t handed = 0, lost = 0;
    int armed = 0;
    bool signalled = false;
    for (uint64_t n = 0;; ++n)
    {
        if ((n & 63) == 0 && Quit(fromParent))
            break;
        // The frame's payload is written 16 KB into the buffer (frames above that size), the
        // record when a read hands a frame on.
        auto *in = new (rec.p) CShmEncVideo::stDef_FrameInfo;
        if (armed < holds && armed == HoldPage::nHeld && handed >= uint64_t(50 * (armed + 1)))
            HoldPage::Arm(armed++ % 2 ? rec.p : buf.p + 16384);
        const int r = ring.m_F_n_ReadFrameNext(*in, false, buf.p, int(buf.n));
        if (r == 2)
            ++lost;
        if (r != 1)
        {
            std::this_thread::yield();
            continue;
        }
        if (const int bad = check.Check(*in, buf.p))
            return bad;
        ++handed;
        if (!signalled)
            signalled = SendByte(toParent, 'r');
        if (maxPauseUs > 0 && rng() % 4 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % uint32_t(maxPauseUs)));
    }
    std::printf("handed on %llu, lost %llu, held up %d\n", (unsigned long long)handed, (unsigned long long)lost,
                int(HoldPage::nHeld));
    if (lost < uint64_t(HoldPage::nHeld))
        return 15; // a lapped read handed a frame on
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

    // A reader that keeps up, one that lags now and then, one that pauses up to 30 ms, and
    // one held up inside a read while the writer laps it.
    constexpr int kHolds = 4;
    const int pauses[] = {0, 2000, 30000, 0};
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
        const int holds = readers.size() == 3 ? kHolds : 0;
        r.pid = QxTest::SpawnChild("stress_ring_reader", {r.up->WriteFdArg(), r.down->ReadFdArg(), std::to_string(p),
                                                          std::to_string(holds)});
        ASSERT_GT(r.pid, 0);
        r.up->CloseWrite();
        readers.push_back(std::move(r));
    }
    for (Reader &r : readers)
        ASSERT_EQ(r.up->Read(), 'r') << "a reader got no frame";

    // Let the writer run, then kill it wherever it is (mostly inside a GOP, often inside a
    // copy). A held reader goes on once the writer has written 16 GOPs or more (3 of its
    // bytes), a lap of the 14-GOP ring.
    const Reader &held = readers.back();
    int holds = 0, lapBytes = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::milliseconds(StressMs());
    while (std::chrono::steady_clock::now() < end || holds < kHolds || lapBytes > 0)
    {
        ASSERT_LT(std::chrono::steady_clock::now(), end + std::chrono::seconds(120)) << "holds: " << holds;
        pollfd p[2] = {{wUp.ReadFd(), POLLIN, 0}, {held.up->ReadFd(), POLLIN, 0}};
        ASSERT_GT(poll(p, 2, 5000), 0) << "writer stalled";
        if (p[0].revents)
        {
            ASSERT_EQ(ReadByte(wUp.ReadFd()), 'g') << "writer ended";
            if (lapBytes > 0 && --lapBytes == 0)
            {
                ASSERT_TRUE(held.down->Write('c'));
            }
        }
        if (p[1].revents)
        {
            ASSERT_EQ(ReadByte(held.up->ReadFd()), 's') << "held reader ended";
            ASSERT_EQ(lapBytes, 0);
            // GOP bytes already waiting may have been sent before the hold (a loaded machine
            // lets them pile up): only those sent later count towards the lap.
            pollfd q{wUp.ReadFd(), POLLIN, 0};
            for (int n = 0; n < 64 && poll(&q, 1, 0) > 0 && (q.revents & POLLIN); ++n)
                ASSERT_EQ(ReadByte(wUp.ReadFd()), 'g') << "writer ended";
            ++holds;
            lapBytes = 3;
        }
    }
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
    // GOPs of the held-reader test: a key frame of 200000 bytes and four of 50000, so the
    // second frame's header lies 200020 bytes into its GOP.
    void WriteGops(CShmEncVideo &ring, uint64_t &frame, uint32_t &gop, int count)
    {
        std::vector<BYTE> buf;
        for (int k = 0; k < count; ++k, ++gop)
            for (uint32_t i = 0; i < 5; ++i, ++frame)
            {
                const int len = i == 0 ? 200000 : 50000;
                FillFrame(buf, len, frame, gop, i);
                ASSERT_TRUE(ring.m_F_n_AddFrame({i == 0, i == 0 ? 4 : 1, 1280, 720, buf.data(), len, 0, 0, kT0 + frame}));
            }
    }
}

// Reads the newest GOP's key frame, then is held up (HoldPage) inside the read of the next
// frame, args[2] telling where: "copy" while its payload is copied, "locate" after it was
// found and before it is copied. The parent laps the ring meanwhile. The held read must
// report the frame lost; what follows must be whole frames. Exit code 0 when so.
QX_CHILD(held_ring_reader)
{
    const int toParent = std::stoi(args.at(0)), fromParent = std::stoi(args.at(1));
    const bool locate = args.at(2) == "locate";
    // A no-access area right after the ring, so a read past its end faults: a new mapping
    // goes just below the lowest one, else it is put there.
    const size_t page = HoldPage::PageSize(), guard = 1 << 20;
    void *below = mmap(nullptr, guard, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    CShmEncVideo_QX ring(kDev, kCh, kStream, false);
    if (!ring.m_F_n_IsOpen())
        return 2;
    BYTE *ringEnd = reinterpret_cast<BYTE *>(ring.m_F_p_GetData()) +
                    ((size_t(CShmEncVideo::s_F_n_MapSize(ring.m_F_n_GetGopCount(), ring.m_F_n_GetGopSize())) + page - 1) &
                     ~(page - 1));
    if (ringEnd != below &&
        mmap(ringEnd, guard, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0) != ringEnd)
        std::printf("no guard area after the ring\n");
    Pages buf(size_t(ring.m_F_n_GetGopSize())), rec(sizeof(CShmEncVideo::stDef_FrameInfo));
    if (!buf.p || !rec.p)
        return 3;
    HoldPage::Install(toParent, fromParent);
    FrameCheck check;
    auto *in = new (rec.p) CShmEncVideo::stDef_FrameInfo;
    if (ring.m_F_n_ReadFrameNext(*in, false, buf.p, int(buf.n)) != 1 || in->nFrameIdx != 0)
        return 20;
    if (const int bad = check.Check(*in, buf.p))
        return bad;
    HoldPage::Arm(locate ? rec.p : buf.p + 16384);
    const int r = ring.m_F_n_ReadFrameNext(*in, false, buf.p, int(buf.n));
    if (HoldPage::nHeld != 1)
        return 21;
    if (r == 1)
        return check.Check(*in, buf.p) ? 11 : 15;
    if (r != 2)
        return 22;
    int handed = 0, k = 0;
    for (int got; k < 100000 && (got = ring.m_F_n_ReadFrameNext(*in, false, buf.p, int(buf.n))) != 0; ++k)
    {
        if (got != 1)
            return 23;
        if (const int bad = check.Check(*in, buf.p))
            return bad;
        ++handed;
    }
    return handed > 0 ? 0 : 24;
}

TEST(RingStress, AReaderHeldUpInsideAReadWhileTheWriterLapsTheRingReportsTheFrameLost)
{
    for (const char *where : {"copy", "locate"})
    {
        SCOPED_TRACE(where);
        QxTest::TempInstance inst;
        CShmEncVideo_QX ring(kDev, kCh, kStream, true);
        ASSERT_TRUE(ring.m_F_n_IsOpen());
        ring.m_S_ResetBuf();
        // The reader starts in the ring's last GOP.
        uint64_t frame = 0;
        uint32_t gop = 0;
        WriteGops(ring, frame, gop, ring.m_F_n_GetGopCount());
        QxTest::Pipe up, down;
        const pid_t reader = QxTest::SpawnChild("held_ring_reader", {up.WriteFdArg(), down.ReadFdArg(), where});
        ASSERT_GT(reader, 0);
        up.CloseWrite();
        ASSERT_TRUE(up.Wait(30000)) << "the reader was not held up";

        // A lap of GOPs of one frame that fills the whole GOP; its words read as a frame size
        // that fits the reader's buffer but not the rest of the GOP after the held frame.
        std::vector<BYTE> big;
        const int len = ring.m_F_n_GetGopSize() - int(sizeof(stDef_FrameHeader));
        for (int k = 0; k <= ring.m_F_n_GetGopCount(); ++k, ++gop, ++frame)
        {
            FillFrame(big, len, frame, gop, 0, 2400000);
            ASSERT_TRUE(ring.m_F_n_AddFrame({true, 4, 1280, 720, big.data(), len, 0, 0, kT0 + frame}));
        }
        WriteGops(ring, frame, gop, 1);
        ASSERT_TRUE(down.Write('c'));
        EXPECT_EQ(QxTest::WaitChild(reader, 30000), 0) << "the held reader handed on a lapped frame, crashed or hung";
    }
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
    while (!Quit(fromParent))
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
        ASSERT_TRUE(wUp.Wait(30000)) << "writer stalled";
    ASSERT_EQ(kill(writer, SIGKILL), 0);
    EXPECT_EQ(QxTest::WaitChild(writer, 5000), 128 + SIGKILL);

    for (Viewer &v : viewers)
        ASSERT_TRUE(v.down->Write('q'));
    for (Viewer &v : viewers)
        EXPECT_EQ(QxTest::WaitChild(v.pid, 10000), 0) << "viewer " << v.pid << " failed, crashed or hung";
}
