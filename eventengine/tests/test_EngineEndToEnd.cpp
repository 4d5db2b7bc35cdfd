/*
 * Takes one motion alarm from an input byte to a closed row in the event log, with real threads
 * and real time. The test thread writes bytes such as byAlarmMonitor and byEvent and polls for the
 * effect, while a second thread makes the monitor calls that start and stop the engine. Effects
 * are read in two places, the channel and device records and the log files. The log program has to
 * run before an alarm is raised.
 */
#include "eventengine/tests/EngineFixture.h"
#include "outside/Kvl_Database/CDatabaseRead_Event.h"
#include "testkit/OutsideProgram.h"

#include <chrono>
#include <cstring>
#include <thread>

// The engine on the wall clock beside the real log service: the host's 100 ms monitor
// calls, a motion rule, its event-log row and its end.
namespace
{
    std::string Built(const std::string &name)
    {
        return std::filesystem::path(QxTest::SelfExe()).parent_path().string() + "/" + name;
    }

    struct Row
    {
        uint64_t start, end;
        int nameNo;
        char kind;
        int source;
    };

    // Each call opens a new reader, so a polling caller sees rows added and end times filled in
    // since its last try. The fields are copied into Row because the reader ends with the call.
    std::vector<Row> Rows(const QString &folder, uint64_t from)
    {
        CDatabaseRead_Event reader({folder});
        reader.m_S_Search(from, UINT64_MAX, -1, 0, -2, -1, 1000, true);
        std::vector<Row> rows;
        for (auto pos = reader.m_F_p_GetFitLogHeadPos(); pos;)
        {
            const auto *rec = reader.m_F_p_GetFitLogNext(pos);
            rows.push_back({rec->u64StartTime, rec->u64EndTime, rec->nLogType, rec->m_F_c_Kind(), rec->m_F_n_SourceNo()});
        }
        return rows;
    }

    class EngineEndToEnd : public EngineFixture
    {
    protected:
        void TearDown() override
        {
            // The host thread calls into m_engine, so it is joined before the base teardown.
            // joinable() covers a test that failed before Host() ran.
            m_stop = true;
            if (m_host.joinable())
                m_host.join();
            EngineFixture::TearDown();
            m_log.Stop(0);
        }
        // The host's timer: m_S_CheckMonitor every 100 ms.
        void Host()
        {
            m_host = std::thread([this] {
                while (!m_stop)
                {
                    m_engine->m_S_CheckMonitor();
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            });
        }

        QxTest::OutsideProgram m_log;
        std::thread m_host;
        std::atomic<bool> m_stop{false};
    };
}

TEST_F(EngineEndToEnd, MotionRuleRaisesLogsAndEnds)
{
    ASSERT_GT(m_log.Start(Built("Kiv_DatabaseService"), {}, {}), -1);
    // Channel 1 holds an HTTP-notify rule whose notification is already there: it raises and
    // writes no row.
    std::string xml = CamRule(0, Sch(0, 1439, 10, 1));
    // The position counts back the length of the closing tag, so the text from CamRule must end
    // with the D000 closing tag; C001 then stands beside C000.
    xml.insert(xml.size() - std::strlen("</D000>"),
               "<C001 SetCount=\"1\"><Set000 Type=\"19\" HttpNotifyEventID=\"0\" SchCount=\"1\"><Sch000 " +
                   Sch(0, 1439, 10, 1) + "/></Set000></C001>");
    WriteEventXml(xml);
    m_devInfo->chInfo[1].qwNotifyTime[0] = CSFunc::s_F_n_GetCurTm();
    TIME_ZONE_INFORMATION zone{};
    CEnvObj::s_S_ReadSystemTimeZone(zone);
    m_env->m_S_SetTimeZoneInfo(&zone);
    m_engine = std::make_unique<CEventEngine>(m_env.get());
    ASSERT_TRUE(m_engine->m_F_b_Init());
    Host();

    // Taken before monitoring goes on, so the search from t0 covers the rows of this run.
    const uint64_t t0 = CSFunc::s_F_n_GetCurTm();
    m_info->byAlarmMonitor = 1;
    ASSERT_TRUE(QxTest::Await([&] { return m_ch0->bySchActive[0] == 1; }, 5000));
    m_ch0->byEvent[10] = 1;
    ASSERT_TRUE(QxTest::Await([&] { return m_ch0->byAlarmState[0] == 1; }, 5000));
    // Cleared once the alarm stands; left on, the event could raise a second alarm after the first
    // ends and break the one-row check below.
    m_ch0->byEvent[10] = 0;
    EXPECT_TRUE(QxTest::Await([&] { return m_devInfo->chInfo[1].byAlarmState[19] == 1; }, 5000));
    const QString folder = m_env->m_F_sz_GetConfigFolder();
    ASSERT_TRUE(QxTest::Await([&] { return Rows(folder, t0).size() == 1; }, 10000));
    Row row = Rows(folder, t0)[0];
    EXPECT_EQ(row.nameNo, 1); // "Motion_Alarm"
    EXPECT_EQ(row.kind, 'C');
    EXPECT_EQ(row.source, 0);
    EXPECT_EQ(row.end, 0u);

    // ActionSec 10 ends the alarm and closes the row.
    ASSERT_TRUE(QxTest::Await([&] { return Rows(folder, t0).at(0).end != 0; }, 20000));
    row = Rows(folder, t0)[0];
    // Times are in milliseconds, so ActionSec 10 means at least 10000.
    EXPECT_GE(row.end - row.start, 10000u);
    EXPECT_EQ(m_ch0->byAlarmState[0], 0);
    EXPECT_EQ(Rows(folder, t0).size(), 1u);

    // Monitoring off ends every item thread and clears the fields.
    m_ch0->byEvent[10] = 1;
    ASSERT_TRUE(QxTest::Await([&] { return m_ch0->byAlarmState[0] == 1; }, 5000));
    // byEvent[10] is still 1, so the stop meets a live alarm with an open row.
    m_info->byAlarmMonitor = 0;
    ASSERT_TRUE(QxTest::Await([&] { return !m_engine->m_F_b_IsRunning(); }, 5000));
    EXPECT_EQ(m_ch0->byAlarmState[0], 0);
    EXPECT_EQ(m_ch0->bySchActive[0], 0);
    EXPECT_FALSE(CamItem()->m_F_b_GetAlarmed());
    // The second alarm's row was closed by the stop.
    ASSERT_TRUE(QxTest::Await([&] {
        const auto rows = Rows(folder, t0);
        return rows.size() == 2 && rows[1].end != 0;
    }, 10000));
}
