#include "eventengine/tests/EngineFixture.h"

#include <dirent.h>

#include <cstring>

// The engine's states, the monitoring byte and the resets of the event records.
namespace
{
    class EventEngine : public EngineFixture
    {
    };

    int ThreadCount()
    {
        int n = 0;
        if (DIR *d = opendir("/proc/self/task"))
        {
            while (dirent *e = readdir(d))
                n += e->d_name[0] != '.';
            closedir(d);
        }
        return n;
    }

    // Bytes [from, to) of a block all equal the value.
    ::testing::AssertionResult Bytes(const void *base, size_t from, size_t to, unsigned char value)
    {
        const auto *p = static_cast<const unsigned char *>(base);
        for (size_t i = from; i < to; ++i)
            if (p[i] != value)
                return ::testing::AssertionFailure() << "byte " << i << " is " << int(p[i]) << ", not " << int(value);
        return ::testing::AssertionSuccess();
    }
}

TEST_F(EventEngine, StartStopAndTheMonitoringByte)
{
    WriteEventXml(CamRule(0, Sch(0, 1439, 10, 1)) + "<Local><C000 SetCount=\"1\"><Set000 Type=\"5\" SchCount=\"1\"><Sch000 " +
                  Sch(0, 1439, 10, 1) + "/></Set000></C000></Local>");
    Build();
    const int before = ThreadCount(); // the uploader's threads run from the build on
    EXPECT_FALSE(m_engine->m_F_b_Stop());
    EXPECT_TRUE(m_engine->m_F_b_Start());
    EXPECT_FALSE(m_engine->m_F_b_Start());
    EXPECT_TRUE(m_engine->m_F_b_Stop());

    m_info->byAlarmMonitor = 2;
    m_engine->m_S_CheckMonitor();
    EXPECT_FALSE(m_engine->m_F_b_IsRunning());
    m_info->byAlarmMonitor = 1;
    m_engine->m_S_CheckMonitor();
    EXPECT_TRUE(m_engine->m_F_b_IsRunning());
    EXPECT_GE(ThreadCount(), before + 2); // one check thread per item
    ASSERT_TRUE(QxTest::Await([&] { return m_ch0->bySchActive[0] == 1 && m_info->bySchActive[5] == 1; }, 5000));
    m_info->byAlarmMonitor = 2;
    m_engine->m_S_CheckMonitor();
    EXPECT_TRUE(m_engine->m_F_b_IsRunning());
    m_info->byAlarmMonitor = 0;
    m_engine->m_S_CheckMonitor();
    EXPECT_FALSE(m_engine->m_F_b_IsRunning());
    EXPECT_EQ(m_ch0->bySchActive[0], 0);
    EXPECT_EQ(m_info->bySchActive[5], 0);
    EXPECT_TRUE(QxTest::Await([&] { return ThreadCount() <= before + 1; }, 5000)); // the log client's sender may stay
}

// Each reset clears exactly its ranges; alarm times and the channel's preview text stay.
TEST_F(EventEngine, ResetsClearExactlyTheirRanges)
{
    WriteEventXml("");
    Build();
    auto *ch = reinterpret_cast<unsigned char *>(&m_devInfo->chInfo[5]);
    std::memset(ch, 0xAA, sizeof m_devInfo->chInfo[5]);
    m_devInfo->nEventRecordCount = 3;
    m_engine->m_S_ResetDeviceAlarm(0, 5);
    EXPECT_TRUE(Bytes(ch, 0, 27, 0xAA));
    EXPECT_TRUE(Bytes(ch, 27, 67, 0));
    EXPECT_TRUE(Bytes(ch, 67, 388, 0xAA));
    EXPECT_TRUE(Bytes(ch, 388, 389, 0));
    EXPECT_TRUE(Bytes(ch, 389, 392, 0xAA));
    EXPECT_TRUE(Bytes(ch, 392, 476, 0));
    EXPECT_TRUE(Bytes(ch, 476, 504, 0xFF));
    EXPECT_TRUE(Bytes(ch, 504, 53280, 0xAA));
    EXPECT_EQ(m_devInfo->nEventRecordCount.Load(), 0);
    m_engine->m_S_ResetDeviceAlarm(0, 64);
    m_engine->m_S_ResetDeviceAlarm(-1, 0);

    auto *sys = reinterpret_cast<unsigned char *>(m_info);
    std::memset(sys + 15390, 0xAA, 16080 - 15390);
    m_engine->m_S_ResetSystemAlarm();
    EXPECT_TRUE(Bytes(sys, 15390, 15396, 0xAA));
    EXPECT_TRUE(Bytes(sys, 15396, 15436, 0));
    EXPECT_TRUE(Bytes(sys, 15436, 15756, 0xAA));
    EXPECT_TRUE(Bytes(sys, 15756, 15757, 0));
    EXPECT_TRUE(Bytes(sys, 15757, 15760, 0xAA));
    EXPECT_TRUE(Bytes(sys, 15760, 15844, 0));
    EXPECT_TRUE(Bytes(sys, 15844, 15872, 0xFF));
    EXPECT_TRUE(Bytes(sys, 15872, 16072, 0));
    EXPECT_TRUE(Bytes(sys, 16072, 16080, 0xAA));

    auto *io = reinterpret_cast<unsigned char *>(m_ioInfo);
    std::memset(io, 0xAA, sizeof *m_ioInfo);
    m_engine->m_S_ResetExternalIOAlarm(0);
    m_engine->m_S_ResetExternalIOAlarm(100);
    EXPECT_TRUE(Bytes(io, 0, 196, 0xAA));
    EXPECT_TRUE(Bytes(io, 196, 236, 0));
    EXPECT_TRUE(Bytes(io, 236, 556, 0xAA));
    EXPECT_TRUE(Bytes(io, 556, 557, 0));
    EXPECT_TRUE(Bytes(io, 557, 560, 0xAA));
    EXPECT_TRUE(Bytes(io, 560, 644, 0));
    EXPECT_TRUE(Bytes(io, 644, 672, 0xFF));
    EXPECT_TRUE(Bytes(io, 672, 872, 0));
}

// The engine's build resets each record it finds; without a system block there is no local
// event and the monitoring byte cannot start anything.
TEST_F(EventEngine, BuildResetsRecords)
{
    WriteEventXml("");
    m_ch0->byAlarmState[3] = 1;
    m_ch0->nWantPreset = 7;
    m_info->bySchActive[5] = 1;
    Build();
    EXPECT_EQ(m_ch0->byAlarmState[3], 0);
    EXPECT_EQ(m_ch0->nWantPreset.Load(), -1);
    EXPECT_EQ(m_info->bySchActive[5], 0);
    EXPECT_NE(m_engine->m_F_p_GetLocal(), nullptr);
    EXPECT_NE(m_engine->m_F_p_GetExternalIO(0), nullptr);
    EXPECT_EQ(m_engine->m_F_p_GetExternalIO(1), nullptr);
}

// A stop that meets a pass busy in a slow action waits for the pass instead of cutting it off:
// the alarm is then cancelled on the host's thread and the item can be deleted safely.
TEST_F(EventEngine, StopWaitsForABusyPass)
{
    WriteEventXml(CamRule(0, Sch(0, 1439, 10, 1)));
    FakeAction::vs_nAlarmMs = 1600;
    Build();
    m_ch0->byEvent[10] = 1;
    ASSERT_TRUE(m_engine->m_F_b_Start());
    ASSERT_TRUE(QxTest::Await([] { return FakeAction::vs_bInAlarm.load(); }, 5000));
    EXPECT_TRUE(m_engine->m_F_b_Stop());
    EXPECT_FALSE(FakeAction::vs_bInAlarm);
    EXPECT_EQ(FakeAction::vs_nAlarms, 1);
    EXPECT_EQ(FakeAction::vs_nCancels, 1);
    EXPECT_FALSE(CamItem()->m_F_b_GetAlarmed());
    m_engine.reset();
}
