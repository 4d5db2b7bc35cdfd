// The real program in a temporary instance with the driver library's drivers.
#include "testkit/QxTestKit.h"
#include "services/streaming/tests/StreamTestKit.h"

#include "global/env/QxPreDef.h"
#include "platform/QxSystem.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace StreamTest;

namespace
{
    using QxTest::ReadFile;

    int Occurrences(const std::string &text, const std::string &what)
    {
        int n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
            ++n;
        return n;
    }
}

// It beats every 200 ms, loads the devices that have a block, loads them again on a new
// system stamp and ends on SIGTERM, its window handle cleared and its alive flag kept.
TEST(DeviceCommProcess, BeatsReloadsOnStampAndEnds)
{
    Instance m;
    ASSERT_TRUE(m.Ok());
    ASSERT_NE(m.env.m_F_p_GetShmDevInfo(0, true), nullptr);
    WriteSystemXml(Device("D000", 2) + Device("D001", 2) + Device("D070", 2));
    QxTest::TempDir dir;
    QxTest::OutsideProgram prog;
    QxTest::OutsideProgram::Options opt;
    opt.stderrFile = dir.Path("devicecomm.err");
    opt.env = {"QX_DEBUG=1"};
    ASSERT_EQ(prog.Start(Built("Kiv_DeviceCommService"), {}, opt), 0) << prog.Failure();

    const stDef_HeartBeat &hb = m.info->hb[QX_AP_DEVICECOMM];
    const std::string err = dir.Path("devicecomm.err");
    ASSERT_TRUE(QxTest::Await([&] { return hb.hWnd.Load() != 0 && pid_t(hb.dwProcessId.Load()) == prog.Pid(); }, 15000))
        << ReadFile(err);
    EXPECT_EQ(hb.dwTimeOut.Load(), 5000u);
    const DWORD tick = hb.dwTick.Load();
    EXPECT_TRUE(QxTest::Await([&] { return hb.dwTick.Load() != tick; }, 3000));

    ASSERT_TRUE(QxTest::Await([&] { return Occurrences(ReadFile(err), "Device Comm: 1 device(s) loaded") == 1; }, 5000))
        << ReadFile(err);
    m.info->qwStampSystem = m.info->qwStampSystem.Load() + 1;
    ASSERT_TRUE(QxTest::Await([&] { return Occurrences(ReadFile(err), "Device Comm: 1 device(s) loaded") == 2; }, 3000))
        << ReadFile(err);

    EXPECT_EQ(prog.Stop(30000), 0);
    EXPECT_EQ(hb.hWnd.Load(), HWND(0));
    EXPECT_EQ(hb.dwAlive.Load(), 1u);
    const std::string text = ReadFile(err);
    EXPECT_NE(text.find("Device Comm Service PID="), std::string::npos) << text;
    EXPECT_NE(text.find("device 001 has no device block"), std::string::npos) << text;
    EXPECT_NE(text.find("\"D070\" is not D000 to D063"), std::string::npos) << text;
}
