// Readers that sleep on a ring's signal instead of looking again and again: woken by the
// writer of another process, they see every frame the writer stored, in order.
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "platform/QxShmSignal.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
    constexpr int kDev = 3, kCh = 1, kStream = 1;
    constexpr int kFrames = 40;
    constexpr int kGop = kFrames; // one GOP: a late reader never skips to a newer one
    constexpr uint64_t kT0 = 1700000000000ull;
    // Far above the writer's 15 ms spacing: a reader that waits this long missed a wake-up.
    constexpr int kSafetyMs = 3000;

    using QxTest::ReadByte;
    using QxTest::SendByte;
}

// Makes both rings, says 'r', waits for 's', then stores kFrames video and audio frames 15 ms
// apart and waits for 'q'.
QX_CHILD(signal_writer)
{
    const int toParent = std::stoi(args.at(0)), fromParent = std::stoi(args.at(1));
    CShmEncVideo_QX video(kDev, kCh, kStream, true);
    CShmEncAudio_QX audio(kDev, kCh, 0, true);
    if (!video.m_F_n_IsOpen() || !audio.m_F_n_IsOpen())
        return 2;
    video.m_S_ResetBuf();
    audio.m_S_ResetBuf();
    if (!SendByte(toParent, 'r') || ReadByte(fromParent) != 's')
        return 3;
    std::vector<BYTE> payload(3000, 0x5A);
    for (int i = 0; i < kFrames; ++i)
    {
        CShmEncVideo::stDef_AddFrame f;
        f.bNewGop = i % kGop == 0;
        f.nFrameType = f.bNewGop ? 4 : 1;
        f.nWidth = 640;
        f.nHeight = 360;
        f.pData = payload.data();
        f.nLen = 1000 + i;
        f.nValue = i;
        f.nTm = kT0 + uint64_t(i) * 40;
        if (!video.m_F_n_AddFrame(f) || !audio.m_F_n_Add(kT0 + uint64_t(i) * 40, payload.data(), 100 + i))
            return 4;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    return ReadByte(fromParent) == 'q' ? 0 : 5;
}

TEST(RingSignal, SleepingReadersSeeEveryFrameOfAWriterProcess)
{
    QxTest::TempInstance inst;
    QxTest::Pipe up, down;
    const pid_t pid = QxTest::SpawnChild("signal_writer", {up.WriteFdArg(), down.ReadFdArg()});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(up.Read(), 'r');
    CShmEncVideo_QX video(kDev, kCh, kStream, false);
    CShmEncAudio_QX audio(kDev, kCh, 0, false);
    ASSERT_TRUE(video.m_F_n_IsOpen());
    ASSERT_TRUE(audio.m_F_n_IsOpen());
    QxShm::Signal *vs = video.m_F_p_Signal(), *as = audio.m_F_p_Signal();
    ASSERT_TRUE(vs);
    ASSERT_TRUE(as);
    ASSERT_TRUE(down.Write('s'));

    // Video: one reader waiting on its ring alone. Audio: read alongside on the same wakes
    // through a wait over both rings, as the recording service's device threads do.
    std::vector<int> values;
    std::vector<uint32_t> audioSizes;
    std::vector<BYTE> buf(size_t(video.m_F_n_GetGopSize()));
    int timeouts = 0;
    bool first = true;
    while (int(values.size()) < kFrames && timeouts < 3)
    {
        const QxShm::Signal::Watch w[2] = {{vs, vs->Count()}, {as, as->Count()}};
        bool got = false;
        CShmEncVideo::stDef_FrameInfo info;
        if (video.m_F_n_ReadFrameNext(info, first, buf.data(), int(buf.size())) == 1)
        {
            first = false;
            values.push_back(info.nValue);
            got = true;
        }
        while (const nsRecord::stDef_FrameHeader *a = audio.m_F_p_GetFrameNext())
        {
            audioSizes.push_back(a->nSize);
            got = true;
        }
        if (!got && !QxShm::Signal::WaitAny(w, 2, kSafetyMs))
            ++timeouts;
    }
    EXPECT_EQ(timeouts, 0);
    ASSERT_EQ(int(values.size()), kFrames);
    for (int i = 0; i < kFrames; ++i)
        EXPECT_EQ(values[size_t(i)], i);
    // Audio frames become readable one frame late, in order (ten slots: a reader held up
    // by a loaded machine may lose some, never reorder them).
    ASSERT_GE(audioSizes.size(), size_t(kFrames / 2));
    for (size_t i = 1; i < audioSizes.size(); ++i)
        EXPECT_GT(audioSizes[i], audioSizes[i - 1]);

    // Nothing more comes: the wait ends by its timeout.
    const uint32_t seen = vs->Count();
    EXPECT_FALSE(vs->Wait(seen, 100));
    ASSERT_TRUE(down.Write('q'));
    EXPECT_EQ(QxTest::WaitChild(pid, 15000), 0);
}
