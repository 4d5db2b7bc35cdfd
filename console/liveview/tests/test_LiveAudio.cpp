// The live audio player's steps on the rings of a temporary instance (sound to the ALSA
// "null" device), and the microphone recorder with a scripted input.
#include "console/liveview/CCaptureAduio.h"
#include "console/liveview/CLiveAudioPlayer.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmAudio.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/stDef_SystemInfo.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

namespace LiveAudioTests
{
    struct Ring
    {
        CShmEncAudio_QX *ring;
        Ring(CEnvObj &vl_env, int vl_nDev, const char *pl_szCodec) : ring(vl_env.m_F_p_NewShmEncAudio(vl_nDev, 0, 0, true))
        {
            Codec(pl_szCodec);
            ring->m_F_p_GetData()->nStatus = 2;
        }
        ~Ring() { ring->m_S_DeleteSelf(&ring); }
        void Codec(const char *pl_szCodec)
        {
            std::memset(ring->m_F_p_GetData()->szCodec, 0, sizeof ring->m_F_p_GetData()->szCodec);
            std::strcpy(ring->m_F_p_GetData()->szCodec, pl_szCodec);
        }
        // Frames of 160 bytes stamped tm0, tm0 + 1, ...; readers see all but the last.
        void Add(uint64_t vl_nTm0, int vl_nCount)
        {
            std::vector<BYTE> payload(160, 0x55);
            for (int i = 0; i < vl_nCount; ++i)
                ASSERT_TRUE(ring->m_F_n_Add(vl_nTm0 + uint64_t(i), payload.data(), int(payload.size())));
        }
        // The header of the frame readers see next claims vl_nSize payload bytes.
        void Claim(uint32_t vl_nSize)
        {
            const int slot = ring->m_F_p_GetData()->nReadable.Load();
            BYTE *base = reinterpret_cast<BYTE *>(ring->m_F_p_GetData()) + sizeof(CShmEncAudio::st_AudioInfo) +
                         size_t(slot) * CShmEncAudio::vs_nMaxGopSize;
            std::memcpy(base, &vl_nSize, sizeof vl_nSize);
        }
    };

    struct Instance
    {
        QxTest::TempInstance inst;
        CEnvObj env;
        stDef_SystemInfo *sys = nullptr;
        Instance()
        {
            setenv("QX_AUDIO_DEVICE", "null", 1);
            sys = env.m_F_p_GetShmSystem(true)->m_F_p_GetData();
            sys->byLiveAudio = 1;
        }
    };
}

using namespace LiveAudioTests;

// The steps' pauses and frames: newest frame after a focus or codec change, next frames
// after that, unknown codecs and oversized claims skipped, the switch and missing rings.
TEST(LiveAudioPlayer, StepsFollowFocusCodecAndSwitch)
{
    Instance m;
    Ring cam1(m.env, 1, "PCMU");
    Ring cam2(m.env, 2, "PCMU");
    cam1.Add(100, 6); // readable up to 104
    cam2.Add(200, 4); // readable up to 202
    CLiveAudioPlayer p(&m.env);

    m.env.m_S_SetFocus(1, 0);
    EXPECT_EQ(p.m_F_n_ThreadRun(), 0u);
    EXPECT_EQ(p.m_F_n_LastFrameTime(), 104u);
    EXPECT_TRUE(p.m_F_b_OutputOpen());
    EXPECT_EQ(p.m_F_s_Codec(), "PCMU");
    EXPECT_EQ(p.m_F_n_ThreadRun(), CLiveAudioPlayer::vs_nIdleMs);
    cam1.Add(106, 2); // 105 and 106 readable
    EXPECT_EQ(p.m_F_n_ThreadRun(), 0u);
    EXPECT_EQ(p.m_F_n_LastFrameTime(), 105u);
    EXPECT_EQ(p.m_F_n_ThreadRun(), 0u);
    EXPECT_EQ(p.m_F_n_LastFrameTime(), 106u);
    EXPECT_EQ(p.m_F_n_FramesPlayed(), 3u);

    // Focus on camera 2: its ring, from its newest frame.
    m.env.m_S_SetFocus(2, 0);
    EXPECT_EQ(p.m_F_n_ThreadRun(), 0u);
    EXPECT_EQ(p.m_F_n_RingDevice(), 2);
    EXPECT_EQ(p.m_F_n_LastFrameTime(), 202u);

    // A codec change starts at the newest frame again, with the new decoder.
    cam2.Add(204, 3); // readable up to 205
    cam2.Codec("G726-32");
    EXPECT_EQ(p.m_F_n_ThreadRun(), 0u);
    EXPECT_EQ(p.m_F_s_Codec(), "G726-32");
    EXPECT_EQ(p.m_F_n_LastFrameTime(), 205u);
    EXPECT_EQ(p.m_F_n_FramesPlayed(), 5u);

    // A codec it does not know: frames skipped, none played.
    cam2.Codec("MPEG4-GENERIC");
    cam2.Add(207, 2);
    p.m_F_n_ThreadRun();
    EXPECT_EQ(p.m_F_n_FramesPlayed(), 5u);
    EXPECT_GE(p.m_F_n_FramesSkipped(), 1u);

    // A G.711 frame whose header claims 60000 bytes is never read.
    cam2.Codec("PCMU");
    cam2.Add(300, 3);
    p.m_F_n_ThreadRun(); // newest after the codec change
    const uint64_t played = p.m_F_n_FramesPlayed();
    cam2.Add(303, 1);
    cam2.Claim(60000);
    EXPECT_EQ(p.m_F_n_ThreadRun(), CLiveAudioPlayer::vs_nIdleMs);
    EXPECT_EQ(p.m_F_n_FramesPlayed(), played);

    // Not streaming, no ring, switched off.
    cam2.ring->m_F_p_GetData()->nStatus = 1;
    EXPECT_EQ(p.m_F_n_ThreadRun(), CLiveAudioPlayer::vs_nWaitMs);
    m.env.m_S_SetFocus(9, 0);
    EXPECT_EQ(p.m_F_n_ThreadRun(), CLiveAudioPlayer::vs_nWaitMs);
    EXPECT_EQ(p.m_F_n_RingDevice(), -1);
    m.env.m_S_SetFocus(1, 0);
    m.sys->byLiveAudio = 0;
    EXPECT_EQ(p.m_F_n_ThreadRun(), CLiveAudioPlayer::vs_nOffMs);
    EXPECT_FALSE(p.m_F_b_OutputOpen());
    EXPECT_EQ(p.m_F_s_Codec(), "");

    // The worker itself plays the camera's frames until it is closed.
    m.sys->byLiveAudio = 1;
    const uint64_t before = p.m_F_n_FramesPlayed();
    ASSERT_TRUE(p.m_F_b_Start());
    cam1.Add(400, 3);
    EXPECT_TRUE(QxTest::Await([&] { return p.m_F_n_LastFrameTime() >= 401; }, 10000));
    p.m_S_Close();
    EXPECT_FALSE(p.m_F_b_IsRunning());
    EXPECT_GT(p.m_F_n_FramesPlayed(), before);
    EXPECT_EQ(p.m_F_n_RingDevice(), -1);
}

namespace LiveAudioTests
{
    // An input whose reads the test scripts: sizes queued, each answered in turn; an empty
    // script answers "nothing yet".
    class ScriptedInput : public CCaptureAduio::Source
    {
    public:
        struct Script
        {
            std::mutex lock;
            std::condition_variable cond;
            std::deque<int> sizes;
            int opens = 0;
            bool refuse = false;
            void Push(int vl_n)
            {
                std::lock_guard g(lock);
                sizes.push_back(vl_n);
                cond.notify_all();
            }
        };
        explicit ScriptedInput(Script &vl_s) : vm_s(vl_s) {}
        bool Open() override
        {
            std::lock_guard g(vm_s.lock);
            ++vm_s.opens;
            return !vm_s.refuse;
        }
        int Read(unsigned char *pl_pBuf, int vl_nCap) override
        {
            std::unique_lock g(vm_s.lock);
            if (!vm_s.cond.wait_for(g, std::chrono::milliseconds(50), [&] { return !vm_s.sizes.empty(); }))
                return -1;
            const int n = vm_s.sizes.front();
            vm_s.sizes.pop_front();
            std::memset(pl_pBuf, n & 0xFF, size_t(std::min(n, vl_nCap)));
            return n;
        }
        void Close() override {}

    private:
        Script &vm_s;
    };
}

// Blocks go into "New_Aduio_Data"; a 0-byte block closes the input and the timer opens it
// again while it is wanted; closed, it stays closed; a refused input reports failure.
TEST(CaptureAduio, BlocksIntoTheRingAndReopenAfterAnEmptyBlock)
{
    Instance m;
    ScriptedInput::Script script;
    CCaptureAduio::s_S_SetSourceFactory([&] { return std::make_unique<ScriptedInput>(script); });
    {
        CCaptureAduio cap;
        CShmAudioLocal_QX reader(false);
        ASSERT_TRUE(reader.m_F_b_IsCreate());
        EXPECT_FALSE(cap.m_F_b_IsOpen());
        ASSERT_TRUE(cap.m_F_b_OpenWaveIn());
        for (int n : {1600, 1600, 800})
            script.Push(n);
        ASSERT_TRUE(QxTest::Await([&] { return cap.m_F_n_Blocks() == 3; }, 10000));
        BYTE *data = nullptr;
        int len = 0;
        EXPECT_NE(reader.m_F_p_GetNewest(&data, &len), 0u);
        EXPECT_EQ(len, 800);
        EXPECT_EQ(data[0], 800 & 0xFF);

        script.Push(0);
        ASSERT_TRUE(QxTest::Await([&] {
            QCoreApplication::processEvents();
            std::lock_guard g(script.lock);
            return script.opens == 2 && cap.m_F_b_IsOpen();
        }, 10000));
        script.Push(1600);
        ASSERT_TRUE(QxTest::Await([&] { return cap.m_F_n_Blocks() == 4; }, 10000));

        EXPECT_EQ(cap.m_F_n_CloseWaveIn(), 0);
        EXPECT_FALSE(cap.m_F_b_IsOpen());
        cap.m_S_OnTimer();
        EXPECT_FALSE(cap.m_F_b_IsOpen());
        {
            std::lock_guard g(script.lock);
            EXPECT_EQ(script.opens, 2);
            script.refuse = true;
        }
        EXPECT_FALSE(cap.m_F_b_OpenWaveIn());
        cap.m_S_OnTimer();
        EXPECT_FALSE(cap.m_F_b_IsOpen());
    }
    CCaptureAduio::s_S_SetSourceFactory({});
}

// The ALSA input itself, on the "null" device: blocks of 1600 bytes reach the ring, and
// the input closes.
TEST(CaptureAduio, AlsaNullDeviceRecordsBlocks)
{
    Instance m;
    CCaptureAduio cap;
    ASSERT_TRUE(cap.m_F_b_OpenWaveIn());
    ASSERT_TRUE(QxTest::Await([&] { return cap.m_F_n_Blocks() >= 3; }, 10000));
    CShmAudioLocal_QX reader(false);
    BYTE *data = nullptr;
    int len = 0;
    EXPECT_NE(reader.m_F_p_GetNewest(&data, &len), 0u);
    EXPECT_EQ(len, 1600);
    EXPECT_EQ(cap.m_F_n_CloseWaveIn(), 0);
    EXPECT_FALSE(cap.m_F_b_IsOpen());
}
