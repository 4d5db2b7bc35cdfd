/*
 * Puts records of known ages into the system, event and bitrate logs of a temporary folder, runs
 * the recycler over it and reads back what is left. System and event records travel from client
 * through pipe to server and into the file, while bitrate values are written directly. Each test
 * must fill the folder before its recycler runs, and the checks then count survivors through the
 * readers.
 */
#include "outside/Kvl_Database/CBitrateLogRead.h"
#include "outside/Kvl_Database/CBitrateLogWrite.h"
#include "outside/Kvl_Database/CDatabaseClient_Event.h"
#include "outside/Kvl_Database/CDatabaseClient_System.h"
#include "outside/Kvl_Database/CDatabaseRecycle.h"
#include "outside/Kvl_Database/CDatabaseServer_Event.h"
#include "outside/Kvl_Database/CDatabaseServer_System.h"
#include "testkit/LogTestUtil.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace LogTest;

namespace
{
    constexpr uint64_t kDayMs = 24ull * 3600 * 1000;
    constexpr uint64_t kNow = 1700000040000ull; // a whole minute

    // Records aged 1, 29, 31, 179 and 181 days in all three logs of the folder.
    void Fill(const QString &folder)
    {
        // The servers outlive the clients' inner block, so they can still store what the pipes
        // carry when the clients end.
        CDatabaseServer_System sys(kSystemPipe, folder);
        CDatabaseServer_Event evt(kEventPipe, folder);
        sys.m_F_n_Start();
        evt.m_F_n_Start();
        CBitrateLogWrite bitrate;
        bitrate.m_S_SetSavePath(folder);
        {
            CDatabaseClient_System sc(kSystemPipe);
            CDatabaseClient_Event ec(kEventPipe);
            for (uint64_t age : {1, 29, 31, 179, 181})
            {
                const uint64_t t = kNow - age * kDayMs;
                sc.m_F_n_AddRecord({t, 1, -1, 1}, QString::number(age));
                CDatabaseClient_Event::stDef_Log log;
                log.u64StartTime = t;
                std::strcpy(log.szSource, "C001");
                ec.m_F_n_AddRecord(log);
                bitrate.m_S_AddBitrateLogAt(t, -1, uint32_t(age));
            }
        }
        // Sending does not wait for storage, so both logs are polled until all five records can be
        // read.
        ASSERT_TRUE(Await([&] {
            return ReadSystem({folder}).size() == 5 && ReadEvents({folder}, -1, 0, -3, -1).size() == 5;
        }));
    }

    size_t BitrateDays(const QString &folder)
    {
        CBitrateLogRead reader;
        reader.m_S_SetSavePath(folder);
        size_t n = 0;
        // The range is a single instant. It finds the value because kNow and whole days back from
        // it fall on minute starts.
        for (uint64_t age : {1, 29, 31, 179, 181})
            n += reader.m_F_b_IsLogInTimeRang(kNow - age * kDayMs, kNow - age * kDayMs);
        return n;
    }
}

// After a check, what is older than the days kept is gone from each log; newer records stay.
TEST(DatabaseRecycle, CheckRemovesOnlyWhatIsOlderThanKept)
{
    QxTest::TempInstance inst;
    const QString folder = QString::fromStdString(inst.Path("QX_Data"));
    Fill(folder);
    CDatabaseRecycle recycle({folder, QString::fromStdString(inst.Path("elsewhere"))});
    recycle.m_S_SetKeepDay(180, 30, 0); // bitrate: 0 keeps everything
    // With 180 and 30 days kept, the system log loses only 181, and the event log loses 31, 179
    // and 181.
    EXPECT_EQ(recycle.m_F_n_CheckOnce(kNow), 1 + 3);

    std::vector<QString> texts;
    for (const auto &r : ReadSystem({folder}))
        texts.push_back(r.text);
    EXPECT_EQ(texts, (std::vector<QString>{"179", "31", "29", "1"}));
    const auto events = ReadEvents({folder}, -1, 0, -3, -1);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].start, kNow - 29 * kDayMs);
    EXPECT_EQ(BitrateDays(folder), 5u);

    recycle.m_S_SetKeepDay(180, 30, 30);
    // The other two logs were already trimmed, so the 3 comes from bitrate alone: 31, 179 and 181.
    EXPECT_EQ(recycle.m_F_n_CheckOnce(kNow), 3);
    EXPECT_EQ(BitrateDays(folder), 2u);
}

// The check thread makes its first check when started.
TEST(DatabaseRecycle, StartedCheckRunsAtOnce)
{
    QxTest::TempInstance inst;
    const QString folder = QString::fromStdString(inst.Path("QX_Data"));
    Fill(folder);
    CDatabaseRecycle recycle({folder});
    recycle.m_S_SetKeepDay(1, 1, 1); // relative to the real clock: every record above is older
    recycle.m_S_StartChk();
    // The reads below rely on the count rising only after a check has finished.
    ASSERT_TRUE(Await([&] { return recycle.m_F_n_GetCheckCount() > 0; }));
    EXPECT_TRUE(ReadSystem({folder}).empty());
    EXPECT_TRUE(ReadEvents({folder}, -1, 0, -3, -1).empty());
    EXPECT_EQ(BitrateDays(folder), 0u);
}
