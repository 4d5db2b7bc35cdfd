// The streaming dialog in this process with scripted drivers, writing to the real log service.
#include "services/streaming/tests/FakeDriver.h"
#include "services/streaming/tests/StreamTestKit.h"

#include "global/env/CPreDef_QX.h"
#include "global/shm/stDef_HeartBeat.h"
#include "global/env/QxPreDef.h"
#include "platform/QxSystem.h"
#include "services/streaming/CDriverTable.h"
#include "services/streaming/CStreamingServiceApp.h"
#include "services/streaming/CStreamingServiceDlg.h"
#include "testkit/QxStuckPipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <set>
#include <thread>

using namespace StreamTest;

namespace
{
    class StreamingDlg : public ::testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE(m.Ok()); }

        std::unique_ptr<CStreamingServiceDlg> Make()
        {
            // Each call of the clock is one ms later, so records keep their order by time.
            return std::make_unique<CStreamingServiceDlg>(CStreamingServiceApp::s_F_r_Info(), &m.env,
                                                          FakeDriver::Factory(script), [this] { return ++clock; });
        }
        bool AwaitLog(size_t n, int ms = 30000)
        {
            return QxTest::Await([&] { return StreamLog().size() >= n; }, ms);
        }

        Instance m;
        std::shared_ptr<FakeScript> script = std::make_shared<FakeScript>();
        std::atomic<uint64_t> clock{1'700'000'000'000};
    };
}

TEST(DriverTable, DeviceNumbers)
{
    const struct
    {
        const char16_t *name;
        int dev;
    } cases[] = {{u"D000", 0},  {u"D063", 63}, {u"D007", 7},  {u"D064", -1}, {u"D070", -1}, {u"D999", -1},
                 {u"Dxyz", -1}, {u"D00", -1},  {u"D0001", -1}, {u"d001", -1}, {u"X001", -1}, {u"D-01", -1},
                 {u"D 01", -1}, {u"", -1}};
    for (const auto &c : cases)
        EXPECT_EQ(CDriverTable::s_F_n_DeviceNumber(QString::fromUtf16(c.name)), c.dev)
            << QString::fromUtf16(c.name).toStdString();
}

// Connect, no change, drop, reconnect, removal from service: exactly one record per change
// of a connected flag, read back from the log service.
TEST_F(StreamingDlg, StatusSequencesGiveOneRecordPerChange)
{
    ASSERT_GT(m.StartLog(), -1);
    WriteSystemXml(Device("D000", 2) + Device("D001", 2));
    auto dlg = Make();
    dlg->m_S_LoadDevices();
    ASSERT_NE(dlg->m_F_p_GetDriver(0), nullptr);
    ASSERT_NE(dlg->m_F_p_GetDriver(1), nullptr);

    struct Step
    {
        std::function<void()> change;
        std::vector<LogLine> expect; // the records this pass adds
    } steps[] = {
        {[&] {
             m.InService(0, 0, 0, 1);
             m.InService(0, 0, 1, 1);
             m.InService(1, 5, 1, 1);
             script->Set(0, 0, 0, 1);
         },
         {}},
        {[&] { script->Set(0, 0, 0, 2); }, {{15, 0, "Cam000 Stream0"}}},
        {[&] {
             script->Set(0, 0, 1, 2);
             script->Set(1, 5, 1, 2);
         },
         {{15, 0, "Cam000 Stream1"}, {15, 0, "Cam001 Stream1"}}},
        {[] {}, {}},
        {[&] { script->Set(0, 0, 0, 6); }, {{16, 0, "Cam000 Stream0"}}},
        {[&] { script->Set(0, 0, 0, 0); }, {}},
        {[&] { script->Set(0, 0, 0, 2); }, {{15, 0, "Cam000 Stream0"}}},
        {[&] { m.InService(1, 5, 1, 0); }, {{16, 0, "Cam001 Stream1"}}},
        {[&] {
             m.InService(1, 5, 1, 1);
             script->Set(1, 5, 1, 1);
         },
         {}}, // back in service, still connecting
        {[&] { script->Set(0, 0, 1, 5); }, {{16, 0, "Cam000 Stream1"}}},
    };
    std::vector<LogLine> expect;
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        steps[i].change();
        dlg->m_S_StreamPass();
        expect.insert(expect.end(), steps[i].expect.begin(), steps[i].expect.end());
        ASSERT_TRUE(AwaitLog(expect.size())) << "step " << i;
    }
    // Nothing more arrives after the last expected record.
    dlg->m_S_StreamPass();
    dlg.reset();
    const std::vector<LogLine> got = StreamLog();
    EXPECT_EQ(got, expect);
    for (size_t i = 1; i < got.size(); ++i)
        EXPECT_GT(got[i].time, got[i - 1].time);
}

// Every start of a pass carries the time the pass began; a stream out of service is stopped.
TEST_F(StreamingDlg, PassStartsWithItsBeginTimeAndStopsTheRest)
{
    WriteSystemXml(Device("D003", 2));
    auto dlg = Make();
    dlg->m_S_LoadDevices();
    m.InService(3, 2, 1, 1);
    m.InService(3, 9, 0, 1);
    script->recordStreamCalls = true;
    script->Take();
    const uint64_t before = clock.load();
    dlg->m_S_StreamPass();
    int starts = 0, stops = 0;
    for (const FakeScript::Event &e : script->Take())
    {
        if (e.what == "start")
        {
            ++starts;
            EXPECT_EQ(e.time, before + 1) << e.ch << "/" << e.stream;
            EXPECT_TRUE((e.ch == 2 && e.stream == 1) || (e.ch == 9 && e.stream == 0));
        }
        else if (e.what == "stop")
        {
            ++stops;
            EXPECT_EQ(e.time, before + 1);
        }
    }
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(stops, 126);
}

// Drivers that take 200 ms per call: the heartbeat tick is refreshed before each call, so it
// never ages much past one call however long the pass.
TEST_F(StreamingDlg, SlowDriversKeepTheHeartbeatFresh)
{
    WriteSystemXml(Device("D000", 2) + Device("D001", 2));
    auto dlg = Make();
    dlg->m_S_LoadDevices();
    m.InService(0, 0, 0, 1);
    m.InService(1, 1, 1, 1);
    script->delayMs = 200;
    script->slowChannels = 4; // 2 devices x 4 channels x 2 streams: a pass of 3.2 s
    const stDef_HeartBeat &hb = m.info->hb[QX_AP_STREAMING];
    std::atomic<bool> done{false};
    m.info->hb[QX_AP_STREAMING].dwTick = QxSys::GetTickCount();
    const int64_t t0 = FakeScript::Now();
    std::thread pass([&] {
        dlg->m_S_StreamPass();
        done = true;
    });
    // The pass writes the tick as it goes (after each slow step), not only at its ends.
    std::set<DWORD> ticks{hb.dwTick.Load()};
    while (!done.load())
    {
        ticks.insert(hb.dwTick.Load());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pass.join();
    EXPECT_GE(FakeScript::Now() - t0, 3000);
    EXPECT_GE(ticks.size(), 5u) << "the tick was written " << ticks.size() - 1 << " times during the pass";
}

// A new configuration: every stream stopped without records, flags cleared, old drivers
// released, the document read again; streams in service connect and are logged again.
TEST_F(StreamingDlg, RebuildStopsEverythingSilentlyAndReloads)
{
    ASSERT_GT(m.StartLog(), -1);
    WriteSystemXml(Device("D000", 2) + Device("D001", 2));
    auto dlg = Make();
    dlg->m_S_LoadDevices();
    m.InService(0, 0, 0, 1);
    script->Set(0, 0, 0, 2);
    dlg->m_S_StreamPass();
    ASSERT_TRUE(AwaitLog(1));
    EXPECT_TRUE(dlg->m_F_b_Connected(0, 0, 0));

    WriteSystemXml(Device("D000", 2) + Device("D002", 2));
    script->recordStreamCalls = true;
    script->Take();
    dlg->m_S_RebuildDevices();
    std::vector<FakeScript::Event> ev = script->Take();
    int stops[3] = {};
    std::vector<std::string> order;
    for (const FakeScript::Event &e : ev)
    {
        if (e.what == "stop")
            ++stops[e.dev];
        else
            order.push_back(e.what + std::to_string(e.dev));
    }
    EXPECT_EQ(stops[0], 128);
    EXPECT_EQ(stops[1], 128);
    EXPECT_EQ(order, (std::vector<std::string>{"release0", "release1", "made-1", "init0", "made-1", "init2"}));
    EXPECT_FALSE(dlg->m_F_b_Connected(0, 0, 0));
    EXPECT_EQ(dlg->m_F_p_GetDriver(1), nullptr);
    ASSERT_NE(dlg->m_F_p_GetDriver(2), nullptr);

    dlg->m_S_StreamPass();
    ASSERT_TRUE(AwaitLog(2));
    dlg.reset();
    EXPECT_EQ(StreamLog(), (std::vector<LogLine>{{15, 0, "Cam000 Stream0"}, {15, 0, "Cam000 Stream0"}}));
}

// Bad elements, types and drivers are skipped, and a log service that is down holds up
// nothing: the good devices stream on and are logged once the service is there.
TEST_F(StreamingDlg, BadInputIsSkippedAndTheRestStreams)
{
    WriteSystemXml(Device("D070", 2) + Device("Dxyz", 2) + Device("D002", 9) + Device("D003", FakeScript::kTypeBadInit) +
                   Device("D000", 2) + Device("D000", 2) + "<D004 IP=\"1.2.3.4\"/>" + Device("D001", 2));
    auto dlg = Make();
    dlg->m_S_LoadDevices();
    for (int d = 0; d < 64; ++d)
        EXPECT_EQ(dlg->m_F_p_GetDriver(d) != nullptr, d == 0 || d == 1) << d;
    int released = 0;
    for (const FakeScript::Event &e : script->Take())
        released += e.what == "release";
    EXPECT_EQ(released, 1) << "the driver whose initialisation failed";

    for (int d : {0, 1})
    {
        m.InService(d, 0, 0, 1);
        script->Set(d, 0, 0, 2);
    }
    {
        // The log service is there but takes no connection: the passes go on all the same.
        QxTest::StuckPipe stuck(CPreDef_QX::vs_sPipeNameSystem.toString());
        auto passes = std::async(std::launch::async, [&dlg] {
            for (int i = 0; i < 5; ++i)
                dlg->m_S_StreamPass();
        });
        const bool done = passes.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        stuck.Close(); // lets a pass stuck on the log service go, so that the test can end
        ASSERT_TRUE(done) << "passes waited on the log service";
    }
    EXPECT_TRUE(dlg->m_F_b_Connected(0, 0, 0));
    EXPECT_TRUE(dlg->m_F_b_Connected(1, 0, 0));

    ASSERT_GT(m.StartLog(), -1);
    script->Set(1, 0, 0, 7);
    dlg->m_S_StreamPass();
    ASSERT_TRUE(QxTest::Await([&] {
        for (const LogLine &l : StreamLog())
            if (l == LogLine{16, 0, "Cam001 Stream0"})
                return true;
        return false;
    }, 30000));
    EXPECT_TRUE(dlg->m_F_b_Connected(0, 0, 0));
}
