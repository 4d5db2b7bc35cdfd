// The Modbus client against the simulated module over TCP and over a pseudo-terminal line.
#include "outside/Kvl_Modbus/CModBus.h"
#include "testkit/SimModbus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using QxTest::SimModbus;

namespace
{
    using Clock = std::chrono::steady_clock;

    // True while the retry pause of a failure that came after t0 must still last.
    bool InPause(Clock::time_point t0)
    {
        return Clock::now() < t0 + std::chrono::milliseconds(CModBus::vs_nRetryMs);
    }

    long Requests(SimModbus &sim)
    {
        return std::atol(sim.Cmd("requests").c_str());
    }

    // Reads, sets and reads back through one client.
    void ReadAndDrive(CModBus &mb, SimModbus &sim)
    {
        ASSERT_TRUE(sim.SetInput(2, 1));
        uint8_t buf[272] = {0xAA};
        ASSERT_EQ(mb.m_F_b_ReadDIStatus(2, buf), 1);
        EXPECT_EQ(buf[0], 1);
        ASSERT_EQ(mb.m_F_b_ReadDIStatus(1, buf), 1);
        EXPECT_EQ(buf[0], 0);
        ASSERT_EQ(mb.m_F_b_SetDOStatus(3, 1), 1);
        EXPECT_EQ(sim.Cmd("coil 3"), "1");
        ASSERT_EQ(mb.m_F_b_ReadDOStatus(3, buf), 1);
        EXPECT_EQ(buf[0], 1);
        ASSERT_EQ(mb.m_F_b_SetDOStatus(3, 0), 1);
        EXPECT_EQ(sim.Coils(), "0000000000000000");
        // Points number from 1; nothing is asked for point 0 or below.
        EXPECT_EQ(mb.m_F_b_ReadDIStatus(0, buf), 0);
        EXPECT_EQ(mb.m_F_b_ReadDOStatus(-1, buf), 0);
        EXPECT_EQ(mb.m_F_b_SetDOStatus(0, 1), 0);
        EXPECT_EQ(mb.m_F_b_ReadDIStatus(1, nullptr), 0);
    }
}

TEST(CModBus, TcpReadsSetsAndReconnectsAfterALoss)
{
    SimModbus sim;
    ASSERT_GT(sim.Start(), 0) << sim.Failure();
    CModBus mb;
    mb.m_S_InitModBusTCP("127.0.0.1", sim.Port(), 1);
    ASSERT_TRUE(mb.m_F_b_IsSetUp());
    ReadAndDrive(mb, sim);

    // The module goes away: the call fails, and while the retry pause lasts no call tries the
    // module again, even once it is back.
    sim.Stop();
    uint8_t buf[4] = {};
    const auto t0 = Clock::now();
    EXPECT_EQ(mb.m_F_b_ReadDIStatus(1, buf), 0);
    ASSERT_GT(sim.Restart(), 0) << sim.Failure();
    ASSERT_TRUE(sim.SetInput(1, 1));
    for (int i = 0; i < 20; ++i)
    {
        const int got = mb.m_F_b_ReadDIStatus(1, buf);
        if (!InPause(t0))
            break; // the pause may have ended before the call looked
        EXPECT_EQ(got, 0) << i;
    }

    // Back on the same port: the client connects again by itself.
    EXPECT_TRUE(QxTest::Await([&] { return mb.m_F_b_ReadDIStatus(1, buf) == 1 && buf[0] == 1; }, 30000));

    // Disconnect keeps the set-up: the next call connects afresh.
    mb.m_S_ModBusDisconnect();
    EXPECT_EQ(mb.m_F_b_ReadDIStatus(1, buf), 1);
}

TEST(CModBus, ConnectTellsWhetherTheModuleAnswers)
{
    SimModbus sim;
    ASSERT_GT(sim.Start(), 0) << sim.Failure();
    CModBus mb;
    mb.m_S_InitModBusTCP("127.0.0.1", sim.Port(), 1);
    EXPECT_NE(mb.m_F_b_ModBusConnect(), 0);
    ASSERT_EQ(sim.Cmd("mode exception"), "OK"); // an exception answer is an answer
    EXPECT_NE(mb.m_F_b_ModBusConnect(), 0);
    const int port = sim.Port();
    sim.Stop();
    CModBus closed;
    closed.m_S_InitModBusTCP("127.0.0.1", port, 1);
    EXPECT_EQ(closed.m_F_b_ModBusConnect(), 0);
    CModBus none; // no set-up
    EXPECT_EQ(none.m_F_b_ModBusConnect(), 0);
}

// Answers of the wrong shape, no answer and exception answers fail the call and never
// write into the buffer; normal answers work again afterwards.
TEST(CModBus, BadAnswersFailCleanly)
{
    SimModbus sim;
    ASSERT_GT(sim.Start(), 0) << sim.Failure();
    CModBus mb;
    mb.m_S_InitModBusTCP("127.0.0.1", sim.Port(), 1);
    uint8_t buf[4] = {7, 7, 7, 7};
    for (const char *mode : {"garbage", "silent", "exception"})
    {
        SCOPED_TRACE(mode);
        mb.m_S_ModBusDisconnect();
        ASSERT_EQ(sim.Cmd(std::string("mode ") + mode), "OK");
        const long before = Requests(sim);
        const auto t0 = Clock::now();
        EXPECT_EQ(mb.m_F_b_ReadDIStatus(1, buf), 0);
        EXPECT_EQ(mb.m_F_b_ReadDOStatus(1, buf), 0);
        EXPECT_EQ(mb.m_F_b_SetDOStatus(1, 1), 0);
        const bool paused = InPause(t0);
        // An exception answer keeps the connection; a bad or missing answer drops it, and the
        // calls after it fail without asking until the retry pause ends.
        const long asked = Requests(sim) - before;
        if (std::string(mode) == "exception")
            EXPECT_EQ(asked, 3);
        else if (paused)
            EXPECT_EQ(asked, 1);
        else
            EXPECT_LE(asked, 3);
        EXPECT_EQ(buf[0], 7);
    }
    ASSERT_EQ(sim.Cmd("mode normal"), "OK");
    EXPECT_TRUE(QxTest::Await([&] { return mb.m_F_b_ReadDIStatus(1, buf) == 1; }, 3000));
    EXPECT_EQ(buf[0], 0);
}

TEST(CModBus, RefusedSetUpsAndSerialDevices)
{
    struct Case
    {
        const char *what;
        void (*init)(CModBus &);
    };
    const Case cases[] = {
        {"empty address", [](CModBus &m) { m.m_S_InitModBusTCP("", 502, 1); }},
        {"null address", [](CModBus &m) { m.m_S_InitModBusTCP(nullptr, 502, 1); }},
        {"port 0", [](CModBus &m) { m.m_S_InitModBusTCP("127.0.0.1", 0, 1); }},
        {"port 70000", [](CModBus &m) { m.m_S_InitModBusTCP("127.0.0.1", 70000, 1); }},
        {"space parity", [](CModBus &m) { m.m_S_InitModBusRS485(3, 9600, 'S', 8, 1); }},
        {"9 data bits", [](CModBus &m) { m.m_S_InitModBusRS485(3, 9600, 'N', 9, 1); }},
        {"baud 0", [](CModBus &m) { m.m_S_InitModBusRS485(3, 0, 'N', 8, 1); }},
        {"COM0", [](CModBus &m) { m.m_S_InitModBusRS485(0, 9600, 'N', 8, 1); }},
    };
    ::unsetenv("QX_COM0");
    for (const Case &c : cases)
    {
        CModBus mb;
        c.init(mb);
        EXPECT_FALSE(mb.m_F_b_IsSetUp()) << c.what;
        uint8_t buf[1] = {};
        EXPECT_EQ(mb.m_F_b_ReadDIStatus(1, buf), 0) << c.what;
    }
    EXPECT_EQ(CModBus::s_F_s_SerialDevice(1), "/dev/ttyS0");
    EXPECT_EQ(CModBus::s_F_s_SerialDevice(12), "/dev/ttyS11");
    EXPECT_EQ(CModBus::s_F_s_SerialDevice(0), "");
    ::setenv("QX_COM12", "/tmp/somewhere", 1);
    EXPECT_EQ(CModBus::s_F_s_SerialDevice(12), "/tmp/somewhere");
    ::unsetenv("QX_COM12");
}

TEST(CModBus, RtuOverAPseudoTerminalLine)
{
    if (!QxTest::HaveProgram("socat"))
        QX_SKIP_MISSING() << "socat missing";
    QxTest::PtyPair line;
    ASSERT_TRUE(line.Start());
    SimModbus sim;
    ASSERT_GT(sim.Start({"--rtu", line.b, "--baud", "19200", "--parity", "E"}), 0) << sim.Failure();
    ::setenv("QX_COM7", line.a.c_str(), 1);
    CModBus mb;
    mb.m_S_InitModBusRS485(7, 19200, 'E', 8, 1);
    ::unsetenv("QX_COM7");
    ASSERT_TRUE(mb.m_F_b_IsSetUp());
    EXPECT_NE(mb.m_F_b_ModBusConnect(), 0);
    ReadAndDrive(mb, sim);
}
