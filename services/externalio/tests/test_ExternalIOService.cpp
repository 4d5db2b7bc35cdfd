// The external I/O service as a real process against the simulated Modbus module.
#include "testkit/IOTestKit.h"

#include "global/env/QxPreDef.h"
#include "testkit/SimModbus.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace IOTest;
using QxTest::Await;
using QxTest::SimModbus;

namespace
{
    // Inputs changed in the simulator reach the block; a wanted output drives the module's
    // coil and is read back; the others stay as they were.
    void ShowInputsAndOutputs(nsBase::stDef_ExternalIOInfo &io, SimModbus &sim, const std::string &errors)
    {
        ASSERT_TRUE(sim.SetInput(1, 1));
        ASSERT_TRUE(sim.SetInput(4, 1));
        ASSERT_TRUE(sim.SetInput(5, 1)); // beyond DINum 4: never read
        EXPECT_TRUE(Await([&] { return io.nDI[0] == 1 && io.nDI[3] == 1; }, 30000)) << errors;
        EXPECT_EQ(io.nDI[1], 0);
        EXPECT_EQ(io.nDI[4], 0);
        ASSERT_TRUE(sim.SetInput(1, 0));
        EXPECT_TRUE(Await([&] { return io.nDI[0] == 0; }, 30000));

        io.nDOWant[1] = 1;
        EXPECT_TRUE(Await([&] { return sim.Cmd("coil 2") == "1" && io.nDO[1] == 1; }, 30000)) << errors;
        EXPECT_EQ(sim.Coils(), "0100000000000000");
        io.nDOWant[1] = 0;
        EXPECT_TRUE(Await([&] { return sim.Cmd("coil 2") == "0" && io.nDO[1] == 0; }, 30000));
        // The module's own change of an output is read back into the block.
        ASSERT_EQ(sim.Cmd("setcoil 1 1"), "OK");
        io.nDOWant[0] = 1;
        EXPECT_TRUE(Await([&] { return io.nDO[0] == 1; }, 30000));
    }
}

TEST(ExternalIOService, TcpModuleBeatsPollsAndDrivesOutputs)
{
    Instance m;
    ASSERT_TRUE(m.Ok());
    SimModbus sim;
    ASSERT_GT(sim.Start(), 0) << sim.Failure();
    WriteIOBox(Tcp(3, sim.Port(), 4, 2));
    ASSERT_EQ(m.StartService(), 0) << m.service.Failure();

    const stDef_HeartBeat &hb = m.info->hb[QX_AP_EXTERNALIO];
    ASSERT_TRUE(Await([&] { return hb.hWnd.Load() != 0; }, 30000)) << m.Errors();
    EXPECT_EQ(hb.dwTimeOut.Load(), 5000u);
    const DWORD tick = hb.dwTick.Load();
    EXPECT_TRUE(Await([&] { return hb.dwTick.Load() != tick; }, 30000));
    ASSERT_TRUE(m.AwaitText("module 003 started (TCP, 4 inputs, 2 outputs)")) << m.Errors();
    ShowInputsAndOutputs(*m.io[3], sim, m.Errors());
    // Nothing else was touched.
    for (int i : {0, 2, 4, 99})
        EXPECT_EQ(m.io[i]->nDO[0].Load(), 0) << i;

    EXPECT_EQ(m.service.Stop(30000), 0);
    EXPECT_EQ(hb.hWnd.Load(), HWND(0));
}

TEST(ExternalIOService, Rs485ModuleOverAPseudoTerminal)
{
    if (!QxTest::HaveProgram("socat"))
        QX_SKIP_MISSING() << "socat missing";
    Instance m;
    ASSERT_TRUE(m.Ok());
    QxTest::PtyPair line;
    ASSERT_TRUE(line.Start());
    SimModbus sim;
    ASSERT_GT(sim.Start({"--rtu", line.b, "--baud", "9600", "--parity", "N"}), 0) << sim.Failure();
    WriteIOBox(Module(3, "Protocol=\"RS485\" COMPort=\"4\" BaudRate=\"9600\" Pariy=\"None\" DataBits=\"8\" Stop=\"1\" "
                         "DINum=\"4\" DONum=\"2\""));
    ASSERT_EQ(m.StartService({"QX_COM4=" + line.a}), 0) << m.service.Failure();
    ASSERT_TRUE(m.AwaitText("module 003 started (RS485, 4 inputs, 2 outputs)")) << m.Errors();
    ShowInputsAndOutputs(*m.io[3], sim, m.Errors());
}

// A new stamp restarts the modules from the edited document; a module that goes away keeps
// its last states in the block and is polled again when it comes back; a stamp already set
// when the service starts rebuilds once at the first pass.
TEST(ExternalIOService, StampRestartsAndLostModuleResumes)
{
    Instance m;
    ASSERT_TRUE(m.Ok());
    SimModbus sim, other;
    ASSERT_GT(sim.Start(), 0) << sim.Failure();
    ASSERT_GT(other.Start(), 0) << other.Failure();
    m.info->qwStampIOBox = 1234;
    WriteIOBox(Tcp(0, sim.Port(), 2, 1));
    ASSERT_EQ(m.StartService(), 0) << m.service.Failure();
    ASSERT_TRUE(m.AwaitText("module(s) started", 2)) << m.Errors();
    nsBase::stDef_ExternalIOInfo &io0 = *m.io[0];
    ASSERT_TRUE(sim.SetInput(2, 1));
    ASSERT_TRUE(Await([&] { return io0.nDI[1] == 1; }, 30000)) << m.Errors();

    // The edited document: module 0 now on the other simulator with three inputs, module 7 new.
    WriteIOBox(Tcp(0, other.Port(), 3, 1) + Tcp(7, sim.Port(), 1, 0));
    ASSERT_TRUE(other.SetInput(3, 1));
    m.NewStamp();
    EXPECT_TRUE(Await([&] { return io0.nDI[2] == 1 && io0.nDI[1] == 0; }, 30000)) << m.Errors();
    EXPECT_TRUE(Await([&] { return m.io[7]->nDI[0] == 0 && m.Errors().find("module 007 started") != std::string::npos; }, 30000));
    ASSERT_TRUE(sim.SetInput(1, 1));
    EXPECT_TRUE(Await([&] { return m.io[7]->nDI[0] == 1; }, 30000));

    // The module goes away: its states stay; a wanted output waits; then it comes back.
    other.Stop();
    io0.nDOWant[0] = 1;
    for (int i = 0; i < 5; ++i)
    {
        const DWORD t = m.info->hb[QX_AP_EXTERNALIO].dwTick.Load();
        ASSERT_TRUE(Await([&] { return m.info->hb[QX_AP_EXTERNALIO].dwTick.Load() != t; }, 30000)); // heartbeat goes on
    }
    EXPECT_EQ(io0.nDI[2], 1);
    EXPECT_EQ(io0.nDO[0], 0);
    ASSERT_GT(other.Restart(), 0) << other.Failure();
    ASSERT_TRUE(other.SetInput(3, 0));
    EXPECT_TRUE(Await([&] { return io0.nDI[2] == 0 && io0.nDO[0] == 1 && other.Cmd("coil 1") == "1"; }, 30000))
        << m.Errors();
}

// Bad settings: counts above 16 are held to 16 and nothing is written past the block's
// points; incomplete modules are not started, each with a diagnostic; a module that answers
// garbage changes nothing and is polled normally once it answers well again.
TEST(ExternalIOService, BadSettingsAndBadAnswers)
{
    Instance m;
    ASSERT_TRUE(m.Ok());
    SimModbus sim;
    ASSERT_GT(sim.Start(), 0) << sim.Failure();
    const std::string port = std::to_string(sim.Port());
    WriteIOBox(Tcp(1, sim.Port(), 40, 40) +
               Module(2, "Protocol=\"RS485\" COMPort=\"1\" BaudRate=\"9600\" Pariy=\"\" DataBits=\"8\" DINum=\"4\"") +
               Module(3, "Protocol=\"TCP\" IP=\"127.0.0.1\" Port=\"0\" DINum=\"4\"") +
               Module(4, "Protocol=\"UDP\" IP=\"127.0.0.1\" Port=\"" + port + "\"") +
               Module(5, "Protocol=\"TCP\" Port=\"" + port + "\" DINum=\"2\"") +
               Module(6, "Protocol=\"RS485\" COMPort=\"1\" BaudRate=\"9600\" Pariy=\"Mark\" DataBits=\"8\"") +
               Tcp(8, sim.Port(), -5, 0) + "<I009 Used=\"0\" Protocol=\"TCP\" IP=\"127.0.0.1\" Port=\"" + port + "\"/>");

    // What follows the points in the block must stay as it was.
    nsBase::stDef_ExternalIOInfo &io1 = *m.io[1];
    std::memset(io1.szLoadMark, 0x5A, sizeof io1.szLoadMark);
    for (int i = 0; i < 16; ++i)
        io1.nDOWant[i] = 1;
    for (int i = 1; i <= 17; ++i)
        ASSERT_TRUE(sim.SetInput(i, 1));

    ASSERT_EQ(m.StartService(), 0) << m.service.Failure();
    ASSERT_TRUE(m.AwaitText("module(s) started")) << m.Errors();
    const std::string errors = m.Errors();
    EXPECT_NE(errors.find("module 001: 40 inputs and 40 outputs held to 16 and 16"), std::string::npos) << errors;
    EXPECT_NE(errors.find("module 002 not started: RS485 without a parity"), std::string::npos) << errors;
    EXPECT_NE(errors.find("module 003 not started: TCP port 0"), std::string::npos) << errors;
    EXPECT_NE(errors.find("module 004 not started: protocol \"UDP\""), std::string::npos) << errors;
    EXPECT_NE(errors.find("module 005 not started: TCP without an address"), std::string::npos) << errors;
    EXPECT_NE(errors.find("module 006 not started"), std::string::npos) << errors;
    EXPECT_NE(errors.find("module 008 started (TCP, 0 inputs, 0 outputs)"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("module 009"), std::string::npos) << errors;
    EXPECT_NE(errors.find("ExternalIO: 2 module(s) started"), std::string::npos) << errors;

    EXPECT_TRUE(Await([&] {
        for (int i = 0; i < 16; ++i)
            if (io1.nDI[i] != 1 || io1.nDO[i] != 1)
                return false;
        return true;
    }, 30000)) << m.Errors();
    EXPECT_EQ(sim.Coils(), "1111111111111111");
    EXPECT_EQ(sim.Cmd("coil 17"), "0");
    for (char c : io1.szLoadMark)
        EXPECT_EQ(c, 0x5A);

    // Garbage answers: no change, no crash; good answers again: polling goes on.
    ASSERT_EQ(sim.Cmd("mode garbage"), "OK");
    ASSERT_TRUE(sim.SetInput(1, 0));
    const DWORD t = m.info->hb[QX_AP_EXTERNALIO].dwTick.Load();
    ASSERT_TRUE(Await([&] { return m.info->hb[QX_AP_EXTERNALIO].dwTick.Load() - t > 800; }, 30000));
    EXPECT_EQ(io1.nDI[0], 1);
    EXPECT_TRUE(m.service.Running());
    ASSERT_EQ(sim.Cmd("mode normal"), "OK");
    EXPECT_TRUE(Await([&] { return io1.nDI[0] == 0; }, 30000)) << m.Errors();
}
