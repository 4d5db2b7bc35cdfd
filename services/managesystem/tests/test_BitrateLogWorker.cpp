#include "services/managesystem/CBitrateLogWorker.h"

#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Database/CBitrateLogRead.h"
#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <tuple>

namespace
{
    constexpr uint64_t kMinute = 60000;
    constexpr uint32_t kNone = 0xFFFFFFFFu; // the reader leaves minutes without an entry alone

    // Device blocks and rings made by the test as the configuration load and the RTSP
    // clients would; the worker runs pass by pass on a fake clock.
    class BitrateLogWorker : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            QxInstance::Reset();
            m_env = std::make_unique<CEnvObj>();
            CShmSystem *shm = m_env->m_F_p_GetShmSystem(true);
            ASSERT_TRUE(shm && shm->m_F_p_GetData());
            m_sys = shm->m_F_p_GetData();
            m_now = 1000 * kMinute + 10500; // 10.5 s into a minute
        }
        void TearDown() override
        {
            m_worker.reset();
            for (auto &[key, ring] : m_rings)
                ring->m_S_DeleteSelf(&ring);
            m_rings.clear();
            m_devs.clear();
            m_env.reset();
            QxInstance::Reset();
        }

        void Device(int d, int channel)
        {
            auto &dev = m_devs[d];
            if (!dev)
            {
                dev = std::make_unique<CShmDev_QX>();
                ASSERT_TRUE(dev->m_F_n_Init(d, true));
            }
            dev->m_F_p_GetData()->nEnabledCh = channel;
        }
        void Ring(int d, int c, int s, int status, uint32_t now, uint32_t minute)
        {
            CShmEncVideo_QX *&ring = m_rings[{d, c, s}];
            if (!ring)
                ring = new CShmEncVideo_QX(d, c, s, true);
            ASSERT_NE(ring->m_F_p_GetData(), nullptr);
            BYTE *head = reinterpret_cast<BYTE *>(ring->m_F_p_GetData());
            ring->m_F_p_GetData()->nStatus = status;
            std::memcpy(head + CBitrateLogWorker::vs_nOffBitrate, &now, 4);
            std::memcpy(head + CBitrateLogWorker::vs_nOffBitrateMinute, &minute, 4);
        }
        void Start()
        {
            m_worker = std::make_unique<CBitrateLogWorker>(m_env.get(), [this] { return m_now.load(); });
        }
        // Moves the clock to the next second, 300 ms in, and runs one pass there: it waits
        // until 200 ms into the second after.
        void NextSecond()
        {
            m_now = (m_now / 1000 + 1) * 1000 + 300;
            ASSERT_EQ(m_worker->m_F_n_Run(), 900ul);
        }
        uint32_t Logged(int dev, uint64_t minuteStart)
        {
            CBitrateLogRead read;
            read.m_S_SetSavePath(m_env->m_F_sz_GetConfigFolder());
            uint32_t v = kNone;
            read.m_S_GetLogInTimeRang(dev, minuteStart, minuteStart, &v, 1);
            return v;
        }

        QxTest::TempInstance m_inst;
        std::unique_ptr<CEnvObj> m_env;
        stDef_SystemInfo *m_sys = nullptr;
        std::atomic<uint64_t> m_now{0};
        std::unique_ptr<CBitrateLogWorker> m_worker;
        std::map<int, std::unique_ptr<CShmDev_QX>> m_devs;
        std::map<std::tuple<int, int, int>, CShmEncVideo_QX *> m_rings;
    };
}

TEST_F(BitrateLogWorker, SumsStreamingRingsOnceASecondAndLogsAtTheMinute)
{
    Device(0, 0);
    Ring(0, 0, 0, 2, 1000, 900);
    Ring(0, 0, 1, 2, 200, 150);
    Device(3, 2);
    Ring(3, 2, 0, 2, 40, 30);
    Ring(3, 2, 1, 5, 7000, 7000); // stopped: not counted
    Device(5, 0);                 // a block, but nothing streams
    Ring(9, 0, 0, 2, 5000, 5000); // a ring without a device block
    Start();

    // Within the starting second, and before 200 ms into the next one, nothing happens: each
    // pass waits until that moment.
    EXPECT_EQ(m_worker->m_F_n_Run(), 1200ul - m_now % 1000);
    m_now = (m_now / 1000 + 1) * 1000 + 150;
    EXPECT_EQ(m_worker->m_F_n_Run(), 50ul);
    EXPECT_EQ(uint32_t(m_sys->dwKbps), 0u);

    ASSERT_NO_FATAL_FAILURE(NextSecond());
    EXPECT_EQ(uint32_t(m_sys->dwKbps), 1000u + 200u + 40u);
    Ring(0, 0, 0, 2, 3000, 900);
    ASSERT_NO_FATAL_FAILURE(NextSecond());
    EXPECT_EQ(uint32_t(m_sys->dwKbps), 3000u + 200u + 40u);

    // Nothing is logged during the starting minute.
    CBitrateLogRead read;
    read.m_S_SetSavePath(m_env->m_F_sz_GetConfigFolder());
    EXPECT_FALSE(read.m_F_b_IsLogInTimeRang(0, 2000 * kMinute));
    EXPECT_EQ(uint32_t(m_sys->dwKbpsLog), 0u);

    // The first minute change logs the minute that ended.
    m_now = 1001 * kMinute + 300;
    ASSERT_EQ(m_worker->m_F_n_Run(), 900ul);
    const uint64_t ended = 1000 * kMinute;
    EXPECT_EQ(Logged(0, ended), 900u + 150u);
    EXPECT_EQ(Logged(3, ended), 30u);
    EXPECT_EQ(Logged(5, ended), 0u);
    EXPECT_EQ(Logged(9, ended), kNone);
    EXPECT_EQ(Logged(1, ended), kNone);
    EXPECT_EQ(Logged(-1, ended), 900u + 150u + 30u);
    EXPECT_EQ(uint32_t(m_sys->dwKbpsLog), 900u + 150u + 30u);

    // The next seconds of the minute log nothing more; the next minute logs again.
    ASSERT_NO_FATAL_FAILURE(NextSecond());
    Ring(3, 2, 0, 5, 40, 30);
    m_now = 1002 * kMinute + 999;
    ASSERT_EQ(m_worker->m_F_n_Run(), 201ul);
    EXPECT_EQ(Logged(3, 1001 * kMinute), 0u);
    EXPECT_EQ(Logged(-1, 1001 * kMinute), 900u + 150u);
    EXPECT_EQ(uint32_t(m_sys->dwKbps), 3000u + 200u);
}

TEST_F(BitrateLogWorker, ReadersFollowAChannelChange)
{
    Device(2, 0);
    Ring(2, 0, 0, 2, 100, 0);
    Ring(2, 1, 0, 2, 700, 0);
    Start();
    ASSERT_NO_FATAL_FAILURE(NextSecond());
    EXPECT_EQ(uint32_t(m_sys->dwKbps), 100u);

    // A configuration load: no channel for a moment, then channel 1.
    Device(2, -1);
    ASSERT_NO_FATAL_FAILURE(NextSecond());
    EXPECT_EQ(uint32_t(m_sys->dwKbps), 0u);
    Device(2, 1);
    ASSERT_NO_FATAL_FAILURE(NextSecond());
    EXPECT_EQ(uint32_t(m_sys->dwKbps), 700u);

    // A channel number out of range opens nothing.
    Device(2, 9999);
    ASSERT_NO_FATAL_FAILURE(NextSecond());
    EXPECT_EQ(uint32_t(m_sys->dwKbps), 0u);

    // A ring that appears later is found on the next pass.
    Device(2, 4);
    ASSERT_NO_FATAL_FAILURE(NextSecond());
    EXPECT_EQ(uint32_t(m_sys->dwKbps), 0u);
    Ring(2, 4, 1, 2, 55, 0);
    ASSERT_NO_FATAL_FAILURE(NextSecond());
    EXPECT_EQ(uint32_t(m_sys->dwKbps), 55u);
}

TEST_F(BitrateLogWorker, ThreadRunsOnTheRealClock)
{
    Device(1, 0);
    Ring(1, 0, 0, 2, 321, 0);
    CBitrateLogWorker worker(m_env.get());
    ASSERT_TRUE(worker.m_F_b_Start());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (uint32_t(m_sys->dwKbps) != 321u && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(uint32_t(m_sys->dwKbps), 321u);
    worker.m_S_Stop();
}
