// The event service, the external I/O service and a simulated Modbus module together: an
// input switched on at the module raises the module's external-input alarm.
#include "testkit/IOTestKit.h"

#include "testkit/SimModbus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace IOTest;

TEST(EventServiceWithIO, ModuleInputRaisesTheAlarm)
{
    Instance m;
    ASSERT_TRUE(m.Ok());
    QxTest::SimModbus sim;
    ASSERT_GT(sim.Start(), 0) << sim.Failure();
    WriteIOBox(Tcp(0, sim.Port(), 2, 0));
    // The temporary stream closes at the end of this statement, so the file is complete before
    // either program starts.
    std::ofstream(QxInstance::ConfigDir() + "/event.xml")
        << "<?xml version=\"1.0\"?><root><I000><C000 SetCount=\"1\"><Set000 Type=\"16\" DINum=\"1\" SchCount=\"1\">"
           "<Sch000 Weekday=\"1111111\" StartTm=\"0\" EndTm=\"1439\" ActionSec=\"0\" Alarm=\"1\" ActionCount=\"0\"/>"
           "</Set000></C000></I000></root>";
    m.info->byAlarmMonitor = 1;
    ASSERT_EQ(m.StartService(), 0) << m.service.Failure();
    QxTest::OutsideProgram event;
    QxTest::OutsideProgram::Options opt;
    opt.stderrFile = m.dir.Path("event.err");
    opt.env = {"QX_DEBUG=1"};
    ASSERT_EQ(event.Start(QxTest::BesideTest("Kiv_EventService"), {}, opt), 0) << event.Failure();

    // A reference into the shared block, so each poll below sees the current values.
    nsBase::stDef_ExternalIOInfo &io = *m.io[0];
    // The schedule must be active before the input changes; the alarm state of 0 checked next then
    // shows that the rule is in force but not yet triggered.
    ASSERT_TRUE(QxTest::Await([&] { return io.bySchActive[16] == 1; }, 10000)) << ReadFile(m.dir.Path("event.err"));
    EXPECT_EQ(io.byAlarmState[16], 0);
    // Addresses at the module count from 1 and the block's from 0: the service reads address 2
    // into nDI[1], the index given as DINum in the rule.
    ASSERT_TRUE(sim.SetInput(2, 1));
    EXPECT_TRUE(QxTest::Await([&] { return io.nDI[1] == 1 && io.byAlarmState[16] == 1; }, 3000))
        << m.Errors() << ReadFile(m.dir.Path("event.err"));
    EXPECT_EQ(event.Stop(30000), 0);
}
