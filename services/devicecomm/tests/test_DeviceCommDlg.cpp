// The device communication dialog in this process, on its own timers, with scripted drivers.
#include "services/streaming/tests/FakeDriver.h"
#include "services/streaming/tests/StreamTestKit.h"

#include "services/devicecomm/CDeviceCommServiceApp.h"
#include "services/devicecomm/CDeviceCommServiceDlg.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

using namespace StreamTest;

namespace
{
    QCoreApplication &App()
    {
        static int argc = 1;
        static char name[] = "devicecomm_tests";
        static char *argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        return app;
    }

    std::vector<int64_t> TimesOf(const std::vector<FakeScript::Event> &ev, const std::string &what, int dev)
    {
        std::vector<int64_t> out;
        for (const FakeScript::Event &e : ev)
            if (e.what == what && e.dev == dev)
                out.push_back(e.steadyMs);
        return out;
    }
}

// Devices without a block or a driver are skipped; the drivers get the block and the
// monitoring byte; CommStart about once a second; a new stamp stops and releases the old
// drivers, makes the new ones and starts them within a second; the end stops and releases.
TEST(DeviceCommDlg, PollingOnceASecondAndRebuildOnStamp)
{
    App();
    Instance m;
    ASSERT_TRUE(m.Ok());
    for (int d : {0, 1, 3})
        ASSERT_NE(m.env.m_F_p_GetShmDevInfo(d, true), nullptr);
    WriteSystemXml(Device("D000", 2) + Device("D001", FakeScript::kTypeBadInit) + Device("D002", 2) +
                   Device("D003", 9) + Device("D080", 2));

    auto script = std::make_shared<FakeScript>();
    CEnvObj env; // the dialog's own environment, as in its process
    auto dlg = std::make_unique<CDeviceCommServiceDlg>(CDeviceCommServiceApp::s_F_r_Info(), &env,
                                                       FakeDriver::Factory(script));
    int64_t tStamp = 0;
    QTimer::singleShot(2500, [&] {
        WriteSystemXml(Device("D000", 2) + Device("D003", 2));
        tStamp = FakeScript::Now();
        m.info->qwStampSystem = m.info->qwStampSystem.Load() + 7;
    });
    QTimer::singleShot(4700, [&] { dlg->m_S_OnClose(); });
    const int64_t t0 = FakeScript::Now();
    EXPECT_EQ(dlg->m_F_n_DoModal(), CServiceDlg::vs_nIDCANCEL);
    dlg.reset();
    const std::vector<FakeScript::Event> ev = script->Take();

    // The first load: devices 0 and 1 (the failed initialisation is not looked at).
    std::vector<int> inits;
    for (const FakeScript::Event &e : ev)
        if (e.what == "init")
        {
            inits.push_back(e.dev);
            EXPECT_EQ(e.init.pDevChIndex, nullptr);
            EXPECT_NE(e.init.pDevInfo, nullptr);
            EXPECT_EQ(static_cast<BYTE *>(e.init.pReserved) - reinterpret_cast<BYTE *>(env.m_F_p_GetShmSystem(false)->m_F_p_GetData()),
                      747);
        }
    EXPECT_EQ(inits, (std::vector<int>{0, 1, 0, 3}));

    // Before the stamp: a start about every second for 0 and 1, the first a second after opening.
    const std::vector<int64_t> s0 = TimesOf(ev, "comm-start", 0);
    const std::vector<int64_t> s1 = TimesOf(ev, "comm-start", 1);
    ASSERT_EQ(s1.size(), 2u);
    EXPECT_NEAR(double(s1[0] - t0), 1000, 300);
    EXPECT_NEAR(double(s1[1] - s1[0]), 1000, 300);
    ASSERT_GE(s0.size(), 4u);
    for (size_t i = 1; i < s0.size(); ++i)
        EXPECT_NEAR(double(s0[i] - s0[i - 1]), 1000, 300) << i;

    // The rebuild: every old driver stopped, then released; the new device starts within a second.
    std::vector<std::string> rebuild;
    for (const FakeScript::Event &e : ev)
        if (e.steadyMs >= tStamp && e.what != "comm-start" && e.what != "made")
            rebuild.push_back(e.what + std::to_string(e.dev));
    EXPECT_EQ(rebuild, (std::vector<std::string>{"comm-stop0", "comm-stop1", "release0", "release1", "init0", "init3",
                                                 "comm-stop0", "comm-stop3", "release0", "release3"}));
    const std::vector<int64_t> s3 = TimesOf(ev, "comm-start", 3);
    ASSERT_FALSE(s3.empty());
    EXPECT_LE(s3[0] - tStamp, 1200);
}
