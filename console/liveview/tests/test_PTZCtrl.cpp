// The PTZ worker: the code table, digital steps, queue order and a stop that frees what is
// queued without running it.
#include "console/liveview/CPTZCtrl.h"
#include "console/liveview/tests/PTZFakeDevice.h"

#include "base/media/CDewarp.h"
#include "global/env/CEnvObj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace PTZCtrlTests
{
    stDef_PTZCmd *Camera(int dev, int code, int speed, int value = 0, int fish = 0, int profile = 3, int window = 2)
    {
        auto *c = new stDef_PTZCmd;
        c->nDevice = dev;
        c->nFishEye = fish;
        c->nCommand = code;
        c->nSpeed = speed;
        c->nValue = value;
        c->nProfile = profile;
        c->nWindow = window;
        return c;
    }

    struct Fixture
    {
        CEnvObj env;
        PTZFake::Device *dev = new PTZFake::Device;
        Fixture() { env.m_F_b_SetObjDevice(5, dev); }
        ~Fixture() { env.m_F_b_SetObjDevice(5, nullptr); }
    };


TEST(PTZCtrl, CodeTableChoosesTheArgument)
{
    struct Case
    {
        int code, speed, value;
        bool passed;
        uint64_t arg;
    } cases[] = {
        {0, 40, 7, true, 40}, {4, 50, 0, true, 50}, {8, 1, 0, true, 1},   {10, 50, 3, true, 3},
        {11, 50, 4, true, 4}, {12, 50, 0, true, 0}, {13, 9, 0, true, 0},  {14, 77, 0, true, 1},
        {15, 5, 0, true, 0},  {16, 5, 0, true, 0},  {17, 0, 0, true, 1},  {18, 20, 0, true, 20},
        {21, 30, 0, true, 30}, {9, 50, 0, false, 0}, {22, 50, 0, false, 0}, {30, 50, 0, false, 0},
        {-1, 50, 0, false, 0},
    };
    for (const Case &c : cases)
    {
        uint64_t arg = 12345;
        EXPECT_EQ(CPTZCtrl::s_F_b_DeviceArgument(c.code, c.speed, c.value, arg), c.passed) << c.code;
        if (c.passed)
        {
            EXPECT_EQ(arg, c.arg) << c.code;
        }
    }
}

TEST(PTZCtrl, DigitalStepsOfTheDirectionsAndZoom)
{
    struct Case
    {
        int code;
        float pan, tilt, zoom;
        bool passed;
    } cases[] = {
        {0, -0.2f, 0.2f, 0, true}, {1, 0, 0.2f, 0, true},   {2, 0.2f, 0.2f, 0, true},   {3, -0.2f, 0, 0, true},
        {4, 0.2f, 0, 0, true},     {5, -0.2f, -0.2f, 0, true}, {6, 0, -0.2f, 0, true}, {7, 0.2f, -0.2f, 0, true},
        {8, 0, 0, 0, true},        {18, 0, 0, 0.1f, true},  {19, 0, 0, -0.1f, true},   {9, 0, 0, 0, false},
        {12, 0, 0, 0, false},
    };
    for (const Case &c : cases)
    {
        float pan = 9, tilt = 9, zoom = 9;
        ASSERT_EQ(CPTZCtrl::s_F_b_DigitalStep(c.code, 20, pan, tilt, zoom), c.passed) << c.code;
        if (!c.passed)
            continue;
        EXPECT_NEAR(pan, c.pan, 1e-6) << c.code;
        EXPECT_NEAR(tilt, c.tilt, 1e-6) << c.code;
        EXPECT_NEAR(zoom, c.zoom, 1e-6) << c.code;
    }
}

// A step changes the record as the matrix operation does; home puts it back; bad steps
// leave it alone.
TEST(PTZCtrl, DigitalStepMovesTheRecordAndHomeResetsIt)
{
    stDef_FishEye fish{};
    fish.vm_nMode = CDewarp::emDef_Mode_4P;
    CDewarp::s_S_CalculateMatrix(&fish, 1080, 0, 0, 0);
    const stDef_FishEye start = fish;
    stDef_FishEye expect = start;
    CDewarp::s_S_CalculateMatrix(&expect, 1080, CPTZCtrl::vs_fPanStep * 20, CPTZCtrl::vs_fPanStep * 20, 0);
    std::recursive_mutex lock;
    CPTZCtrl::s_S_ExecDigitalCommand(2, 20, &fish, 1080, &lock);
    EXPECT_EQ(std::memcmp(&fish, &expect, sizeof fish), 0);
    EXPECT_NE(std::memcmp(&fish, &start, sizeof fish), 0);

    const stDef_FishEye moved = fish;
    CPTZCtrl::s_S_ExecDigitalCommand(4, -5, &fish, 1080);
    CPTZCtrl::s_S_ExecDigitalCommand(30, 20, &fish, 1080);
    CPTZCtrl::s_S_ExecDigitalCommand(4, 20, &fish, -1);
    CPTZCtrl::s_S_ExecDigitalCommand(4, 20, nullptr, 1080);
    EXPECT_EQ(std::memcmp(&fish, &moved, sizeof fish), 0);

    CPTZCtrl::s_S_ExecDigitalCommand(8, 0, &fish, 1080);
    EXPECT_EQ(std::memcmp(&fish, &start, sizeof fish), 0);
}

// Camera commands reach the driver in queue order with the table's argument; invalid
// entries are dropped without effect.
TEST(PTZCtrl, WorkerSendsCameraCommandsInOrder)
{
    Fixture f;
    CPTZCtrl ptz(&f.env);
    ASSERT_TRUE(ptz.m_F_b_Start());
    EXPECT_FALSE(ptz.m_F_b_Start());
    ptz.m_F_b_Add(Camera(5, 30, 50));      // unknown code
    ptz.m_F_b_Add(Camera(5, 4, -5));       // negative speed
    ptz.m_F_b_Add(Camera(5, 10, 0, -1));   // negative value
    ptz.m_F_b_Add(Camera(64, 4, 50));      // no such device
    ptz.m_F_b_Add(Camera(6, 4, 50));       // device without driver
    ptz.m_F_b_Add(Camera(5, 9, 50));       // code 9
    ptz.m_F_b_Add(Camera(5, 4, 50, 0, 1, 7, 3));
    ptz.m_F_b_Add(Camera(5, 14, 80));
    ptz.m_F_b_Add(Camera(5, 10, 0, 6));
    ASSERT_TRUE(f.dev->AwaitCalls(3, 20000));
    const std::vector<PTZFake::Call> want = {{4, 50, 0, true, 7, 3}, {14, 1, 0, false, 3, 2}, {10, 6, 0, false, 3, 2}};
    EXPECT_EQ(f.dev->Calls(), want);
    EXPECT_EQ(ptz.m_F_n_Queued(), 0);
    EXPECT_TRUE(ptz.m_F_b_Stop());
    EXPECT_FALSE(ptz.m_F_b_Stop());
}

// Stop while the worker is inside a driver call: the call finishes, the three queued entries
// are freed unexecuted, and a new start begins with an empty queue.
TEST(PTZCtrl, StopFreesQueuedEntriesWithoutRunningThem)
{
    Fixture f;
    CPTZCtrl ptz(&f.env);
    f.dev->Hold(true);
    ASSERT_TRUE(ptz.m_F_b_Start());
    ptz.m_F_b_Add(Camera(5, 1, 10));
    ASSERT_TRUE(f.dev->AwaitCalls(1, 20000));
    ptz.m_F_b_Add(Camera(5, 2, 20));
    ptz.m_F_b_Add(Camera(5, 3, 30));
    ptz.m_F_b_Add(Camera(5, 4, 40));
    EXPECT_EQ(ptz.m_F_n_Queued(), 3);
    EXPECT_TRUE(ptz.m_F_b_Stop());
    EXPECT_EQ(ptz.m_F_n_Queued(), 0);
    f.dev->Hold(false);

    // Entries queued while stopped wait for the next start, which runs them alone.
    ptz.m_F_b_Add(Camera(5, 6, 60));
    ASSERT_TRUE(ptz.m_F_b_Start());
    ASSERT_TRUE(f.dev->AwaitCalls(2, 20000));
    const std::vector<PTZFake::Call> want = {{1, 10, 0, false, 3, 2}, {6, 60, 0, false, 3, 2}};
    EXPECT_EQ(f.dev->Calls(), want);
}

// A worker step runs the head entry alone and then asks for the step's pause, so twenty
// entries take twenty steps.
TEST(PTZCtrl, OneEntryPerStep)
{
    Fixture f;
    CPTZCtrl ptz(&f.env);
    for (int i = 0; i < 20; ++i)
        ptz.m_F_b_Add(Camera(5, 4, i + 1));
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ(CPTZCtrl::s_F_n_ThreadProc(&ptz), static_cast<unsigned long>(CPTZCtrl::vs_nStepMs));
        const auto calls = f.dev->Calls();
        ASSERT_EQ(calls.size(), size_t(i + 1));
        EXPECT_EQ(calls.back().nValue, uint64_t(i + 1));
        EXPECT_EQ(ptz.m_F_n_Queued(), 19 - i);
    }
    EXPECT_EQ(CPTZCtrl::s_F_n_ThreadProc(&ptz), static_cast<unsigned long>(CPTZCtrl::vs_nStepMs));
    EXPECT_EQ(f.dev->Calls().size(), 20u);

    // The running worker too: while the driver holds the first command, the other
    // nineteen are still queued.
    Fixture g;
    CPTZCtrl worker(&g.env);
    g.dev->Hold(true);
    for (int i = 0; i < 20; ++i)
        worker.m_F_b_Add(Camera(5, 4, i + 1));
    ASSERT_TRUE(worker.m_F_b_Start());
    ASSERT_TRUE(g.dev->AwaitCalls(1, 20000));
    EXPECT_EQ(worker.m_F_n_Queued(), 19);
    g.dev->Hold(false);
    ASSERT_TRUE(g.dev->AwaitCalls(20, 30000));
    const auto calls = g.dev->Calls();
    ASSERT_EQ(calls.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(calls[size_t(i)].nValue, uint64_t(i + 1));
    EXPECT_TRUE(worker.m_F_b_Stop());
}
} // namespace PTZCtrlTests
