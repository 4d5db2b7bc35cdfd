// The Disconnect alarm over the real chain: the system manager, the streaming and event
// services and a simulated camera that goes away and comes back.
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "testkit/DisconnectRecorder.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace
{
    constexpr int kDisconnectWaitMs = 90000;
}

// Each time the camera goes away the alarm byte is raised; each time it comes back and its
// ring streams again, the byte clears within a few of the item's passes.
TEST(DisconnectAlarm, ClearsWhenTheCamerasStreamReturns)
{
    QxTest::TempInstance inst;
    QxTest::DisconnectRecorder rec;
    if (!rec.Start({}))
        return;
    QxTest::OutsideProgram &cam = rec.cam;
    const int port = rec.port;

    CEnvObj env;
    std::unique_ptr<CShmEncVideo_QX> ring;
    auto streaming = [&] {
        if (!ring || !ring->m_F_p_GetData())
            ring.reset(env.m_F_p_NewShmEncVideo(0, 0, 0, false));
        return ring && ring->m_F_p_GetData() && ring->m_F_p_GetData()->nStatus.Load() == 2;
    };
    ASSERT_TRUE(QxTest::Await(streaming, kDisconnectWaitMs)) << rec.Log();
    CShmDev_QX *dev = env.m_F_p_GetShmDevInfo(0, false);
    ASSERT_NE(dev, nullptr);
    const BYTE *state = dev->m_F_p_GetData()->m_F_p_GetChInfo(0)->byAlarmState;
    ASSERT_TRUE(QxTest::Await([&] { return state[6] == 0; }, kDisconnectWaitMs));

    for (int round = 0; round < 2; ++round)
    {
        cam.Stop();
        ASSERT_TRUE(QxTest::Await([&] { return state[6] == 1; }, kDisconnectWaitMs)) << round << rec.Log();
        ASSERT_EQ(cam.Restart(), port) << cam.Failure();
        ASSERT_TRUE(QxTest::Await(streaming, kDisconnectWaitMs)) << round << rec.Log();
        const auto t0 = std::chrono::steady_clock::now();
        // ActionSec 0 holds an alarm until its cause ends: here, the stream's return.
        ASSERT_TRUE(QxTest::Await([&] { return state[6] == 0; }, kDisconnectWaitMs))
            << "round " << round << ": streaming again, the alarm byte still set\n" << rec.Log();
        std::printf("[ info ] round %d: alarm byte cleared %lld ms after the stream was seen again\n", round,
                    (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
    }
}
