#include "outside/Kvl_Database/CBitrateLogRead.h"
#include "outside/Kvl_Database/CBitrateLogWrite.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    constexpr uint64_t kMinute = 60000;
    constexpr uint64_t kDay = 1700006400000ull;       // a UTC midnight
    constexpr uint64_t kDayEnd = kDay + 24 * 60 * kMinute - 1;
    constexpr uint32_t kUntouched = 0xDEADBEEF;
}

// 61 minutes of one device and of the total come back minute by minute; every other minute
// of the day keeps the caller's value, and other devices do not show through.
TEST(BitrateLog, MinutesReadBackAndGapsKeepCallerValues)
{
    QxTest::TempDir dir;
    const QString folder = QString::fromStdString(dir.Path());
    const uint64_t first = kDay + 600 * kMinute; // 10:00
    {
        CBitrateLogWrite writer;
        writer.m_S_SetSavePath(folder);
        for (uint64_t m = 0; m < 61; ++m)
        {
            const uint64_t at = first + m * kMinute + 59999; // anywhere inside the minute
            writer.m_S_AddBitrateLogAt(at, 5, uint32_t(1000 + m));
            writer.m_S_AddBitrateLogAt(at, 6, 7);
            writer.m_S_AddBitrateLogAt(at, -1, uint32_t(2000 + m));
        }
        writer.m_S_AddBitrateLogAt(first, 5, 1000); // a repeat replaces, it does not add
        writer.m_S_AddBitrateLogAt(first, 64, 1);   // refused
        writer.m_S_AddBitrateLogAt(kDay - kMinute, -1, 99); // the day before
    }
    CBitrateLogRead reader;
    reader.m_S_SetSavePath(folder);
    for (int device : {5, -1})
    {
        std::vector<uint32_t> values(24 * 60, kUntouched);
        reader.m_S_GetLogInTimeRang(device, kDay, kDayEnd, values.data(), int(values.size()));
        const uint32_t base = device == 5 ? 1000 : 2000;
        for (size_t i = 0; i < values.size(); ++i)
        {
            if (i >= 600 && i < 661)
                EXPECT_EQ(values[i], base + (i - 600)) << device << " minute " << i;
            else
                ASSERT_EQ(values[i], kUntouched) << device << " minute " << i;
        }
    }
    std::vector<uint32_t> none(24 * 60, kUntouched);
    reader.m_S_GetLogInTimeRang(64, kDay, kDayEnd, none.data(), int(none.size()));
    EXPECT_EQ(std::count(none.begin(), none.end(), kUntouched), long(none.size()));

    // A short array takes only its minutes.
    std::vector<uint32_t> shortArr(601, kUntouched);
    reader.m_S_GetLogInTimeRang(-1, kDay, kDayEnd, shortArr.data(), int(shortArr.size()));
    EXPECT_EQ(shortArr[600], 2000u);

    EXPECT_TRUE(reader.m_F_b_IsLogInTimeRang(kDay, kDayEnd));
    EXPECT_TRUE(reader.m_F_b_IsLogInTimeRang(first + 60 * kMinute, first + 61 * kMinute - 1));
    EXPECT_FALSE(reader.m_F_b_IsLogInTimeRang(first + 61 * kMinute, kDayEnd));
    EXPECT_FALSE(reader.m_F_b_IsLogInTimeRang(kDayEnd + 1, kDayEnd + 24 * 60 * kMinute));
}

// Without a log file the reader leaves everything as it is.
TEST(BitrateLog, NoFileReadsNothing)
{
    QxTest::TempDir dir;
    CBitrateLogRead reader;
    reader.m_S_SetSavePath(QString::fromStdString(dir.Path()));
    uint32_t values[3] = {1, 2, 3};
    reader.m_S_GetLogInTimeRang(-1, kDay, kDayEnd, values, 3);
    EXPECT_EQ(values[0] + values[1] + values[2], 6u);
    EXPECT_FALSE(reader.m_F_b_IsLogInTimeRang(0, UINT64_MAX / 2));
}
