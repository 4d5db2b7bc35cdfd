// The frame rate and bit rates a video ring's writer keeps in the ring head (bytes 308, 312
// and 320), measured over the frame times it stored, read back through a second mapping.
#include "global/shm/CShmEncVideo_QX.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace RingFiguresTests
{
    constexpr uint64_t kFigT0 = 1700000000000ull;

    int32_t HeadInt(const CShmEncVideo &ring, size_t at)
    {
        const auto *p = reinterpret_cast<const int32_t *>(reinterpret_cast<const char *>(ring.m_F_p_GetData()) + at);
        return __atomic_load_n(p, __ATOMIC_ACQUIRE);
    }

    // A stream of frames: frame i at time t(i), key when key(i), of size(i) bytes.
    struct Stream
    {
        int frames;
        std::function<uint64_t(int)> t;
        std::function<bool(int)> key;
        std::function<int(int)> size;
    };

    void Write(CShmEncVideo &ring, const Stream &s)
    {
        std::vector<BYTE> data(200000, 0x55);
        for (int i = 0; i < s.frames; ++i)
        {
            CShmEncVideo::stDef_AddFrame f;
            f.bNewGop = s.key(i);
            f.nFrameType = s.key(i) ? CShmEncVideo::vs_nFrameTypeKey : 1;
            f.nWidth = 640;
            f.nHeight = 360;
            f.pData = data.data();
            f.nLen = s.size(i);
            f.nTm = s.t(i);
            ASSERT_TRUE(ring.m_F_n_AddFrame(f)) << "frame " << i;
        }
    }
}

using namespace RingFiguresTests;

TEST(RingFigures, WriterMeasuresOverFrameTimes)
{
    QxTest::TempInstance inst;
    const struct
    {
        const char *name;
        Stream stream;
        int fps, kbps, minute;
    } cases[] = {
        // 25 a second, a key frame a second: (20000 + 24 x 2000) bytes a second = 544 kbit/s.
        {"H.264, one GOP a second",
         {25 * 5 + 1, [](int i) { return kFigT0 + uint64_t(i) * 40; }, [](int i) { return i % 25 == 0; },
          [](int i) { return i % 25 == 0 ? 20000 : 2000; }},
         25, 544, 544},
        // Every frame a key frame (JPEG): 10 a second of 5000 bytes = 400 kbit/s.
        {"JPEG", {10 * 4 + 1, [](int i) { return kFigT0 + uint64_t(i) * 100; }, [](int) { return true; },
                  [](int) { return 5000; }},
         10, 400, 400},
        // One key frame only (a GOP longer than the frames kept): the plain frame span, the
        // last second of P frames now, all 4 s with the key frame over the minute.
        {"long GOP", {30 * 4 + 1, [](int i) { return kFigT0 + uint64_t(i) * 1000 / 30; }, [](int i) { return i == 0; },
                      [](int i) { return i == 0 ? 60000 : 1500; }},
         30, 360, 477},
        // 30 s at 1000 bytes a frame, then 30 s at 3000: now 600 kbit/s, over the minute 400.
        {"rate change", {25 * 60 + 1, [](int i) { return kFigT0 + uint64_t(i) * 40; }, [](int i) { return i % 25 == 0; },
                         [](int i) { return i < 25 * 30 ? 1000 : 3000; }},
         25, 600, 400},
        // A pause of 30 s in the frame times: measured afresh from the frames after it.
        {"after a gap", {25 * 4 + 1,
                         [](int i) { return kFigT0 + uint64_t(i) * 40 + (i >= 25 * 2 ? 30000 : 0); },
                         [](int i) { return i % 25 == 0; }, [](int) { return 2500; }},
         25, 500, 500},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        CShmEncVideo_QX writer(3, 4, 1, true);
        CShmEncVideo_QX reader(3, 4, 1, false);
        ASSERT_NE(writer.m_F_p_GetData(), nullptr);
        ASSERT_NE(reader.m_F_p_GetData(), nullptr);
        writer.m_S_ResetBuf();
        Write(writer, c.stream);
        EXPECT_EQ(HeadInt(reader, 308), c.fps);
        EXPECT_NEAR(HeadInt(reader, 312), c.kbps, 1);
        EXPECT_NEAR(HeadInt(reader, 320), c.minute, 1);
        EXPECT_EQ(HeadInt(reader, 316), 0);

        // A reset clears them with the rest of the head.
        writer.m_S_ResetBuf();
        for (size_t at : {308u, 312u, 316u, 320u})
            EXPECT_EQ(HeadInt(reader, at), 0) << at;
    }
}
