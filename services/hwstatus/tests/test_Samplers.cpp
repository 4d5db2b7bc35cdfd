/*
 * Checks the CPU temperature, CPU usage and memory samplers by feeding them prepared text and
 * comparing whole-number results. The temperature sampler is pointed at a fake sysfs tree, while
 * the usage and memory arithmetic is tested through static functions that take the text or
 * counters directly. Instances follow one order: construct, sample, then read the value, which is
 * still 0 if the first sample failed. The usage and memory tests end with a reading of the host
 * itself, where only bounds can be asserted.
 */
#include "FakeMachine.h"

#include "services/hwstatus/CCPUTemp.h"
#include "services/hwstatus/CCPUUsageRate.h"
#include "services/hwstatus/CMemUsageRate.h"

#include <gtest/gtest.h>

// The processor's package sensor is chosen over the others; out-of-range readings fail.
TEST(CPUTemp, SensorChoiceAndRange)
{
    struct Case
    {
        const char *what;
        std::vector<std::pair<std::string, std::string>> files; // path under sys/class, text
        // Finding a sensor is separate from getting a usable reading: the "above 100" row is
        // ready, yet its sample fails.
        bool ready;
        // Whole degrees from millidegrees with the fraction dropped, so 47500 gives 47.
        uint32_t value;
        bool sample;
    } cases[] = {
        {"coretemp package",
         {{"hwmon/hwmon0/name", "acpitz"}, {"hwmon/hwmon0/temp1_input", "90000"},
          {"hwmon/hwmon1/name", "coretemp"}, {"hwmon/hwmon1/temp2_label", "Core 0"}, {"hwmon/hwmon1/temp2_input", "41000"},
          {"hwmon/hwmon1/temp1_label", "Package id 0"}, {"hwmon/hwmon1/temp1_input", "47500"}},
         true, 47, true},
        {"k10temp Tctl", {{"hwmon/hwmon2/name", "k10temp"}, {"hwmon/hwmon2/temp3_label", "Tccd1"},
                          {"hwmon/hwmon2/temp3_input", "30000"}, {"hwmon/hwmon2/temp1_label", "Tctl"},
                          {"hwmon/hwmon2/temp1_input", "55000"}},
         true, 55, true},
        {"pkg zone", {{"thermal/thermal_zone0/type", "acpitz"}, {"thermal/thermal_zone0/temp", "20000"},
                      {"thermal/thermal_zone1/type", "x86_pkg_temp"}, {"thermal/thermal_zone1/temp", "61000"}},
         true, 61, true},
        {"first zone", {{"thermal/thermal_zone0/type", "acpitz"}, {"thermal/thermal_zone0/temp", "20000"}}, true, 20, true},
        {"none", {{"hwmon/hwmon0/name", "nvme"}, {"hwmon/hwmon0/temp1_input", "30000"}}, false, 0, false},
        {"above 100", {{"hwmon/hwmon0/name", "coretemp"}, {"hwmon/hwmon0/temp1_input", "101000"}}, true, 0, false},
        {"negative", {{"hwmon/hwmon0/name", "coretemp"}, {"hwmon/hwmon0/temp1_input", "-5000"}}, true, 0, false},
        {"garbage", {{"hwmon/hwmon0/name", "coretemp"}, {"hwmon/hwmon0/temp1_input", "hot"}}, true, 0, false},
    };
    for (const Case &c : cases)
    {
        // A fresh tree for each case keeps sensors of earlier rows from being chosen.
        FakeMachine m;
        for (const auto &[path, text] : c.files)
            FakeMachine::Write(m.Sysfs() + "/class/" + path, text + "\n");
        // The files must exist by now, because readiness is asked before the first sample.
        CCPUTemp t(m.Sysfs());
        EXPECT_EQ(t.m_F_b_IsReady(), c.ready) << c.what;
        EXPECT_EQ(t.m_F_b_Sample(), c.sample) << c.what;
        EXPECT_EQ(t.m_F_n_GetValue(), c.value) << c.what;
    }
}

TEST(CPUUsage, StatLinesAndSpans)
{
    CCPUUsageRate::stDef_Times a;
    CCPUUsageRate::stDef_Times b;
    // Idle is the fourth plus the fifth number, 700 + 100; the total adds the other times, and the
    // cpu0 line must not count.
    ASSERT_TRUE(CCPUUsageRate::s_F_b_ParseStat("cpu  100 0 100 700 100 0 0 0 0 0\ncpu0 1 2 3 4\n", a));
    EXPECT_EQ(a.nIdle, 800u);
    EXPECT_EQ(a.nTotal, 1000u);
    ASSERT_TRUE(CCPUUsageRate::s_F_b_ParseStat("cpu  400 0 200 1100 100 0 0 0 0 0\n", b));
    uint32_t v = 0;
    ASSERT_TRUE(CCPUUsageRate::s_F_b_Usage(a, b, v));
    EXPECT_EQ(v, 50u); // 400 busy of 800
    // No time passed, time ran backwards, idle above total: no figure.
    EXPECT_FALSE(CCPUUsageRate::s_F_b_Usage(a, a, v));
    EXPECT_FALSE(CCPUUsageRate::s_F_b_Usage(b, a, v));
    // Idle grows by 500 while the total grows by only 100, so busy time would be negative.
    CCPUUsageRate::stDef_Times c{a.nIdle + 500, a.nTotal + 100};
    EXPECT_FALSE(CCPUUsageRate::s_F_b_Usage(a, c, v));
    // All busy reads 100; huge counters do not overflow.
    CCPUUsageRate::stDef_Times d{a.nIdle, a.nTotal + 10};
    ASSERT_TRUE(CCPUUsageRate::s_F_b_Usage(a, d, v));
    EXPECT_EQ(v, 100u);
    // The span is 2^63, so multiplying it by 100 in 64 bits would wrap.
    CCPUUsageRate::stDef_Times e{0, UINT64_MAX / 2};
    CCPUUsageRate::stDef_Times f{0, UINT64_MAX};
    ASSERT_TRUE(CCPUUsageRate::s_F_b_Usage(e, f, v));
    EXPECT_EQ(v, 100u);
    // The last entry has enough numbers but is a single core's line, not the sum over all cores.
    for (const char *bad : {"", "intr 1 2 3", "cpu 1 2", "cpu x y z w", "cpu0 1 2 3 4 5"})
        EXPECT_FALSE(CCPUUsageRate::s_F_b_ParseStat(bad, a)) << bad;

    // A stat file that stands still gives no figure, and a missing one neither.
    FakeMachine m;
    FakeMachine::Write(m.Root() + "/proc/stat", "cpu  1 2 3 4 5 6 7 8\n");
    CCPUUsageRate still(m.Root() + "/proc");
    EXPECT_FALSE(still.m_F_b_Sample());
    CCPUUsageRate none(m.Root() + "/nothing");
    EXPECT_FALSE(none.m_F_b_Sample());
    EXPECT_EQ(none.m_F_n_GetValue(), 0u);
    // The very first sample must yield a figure, so it cannot depend on an earlier sample call.
    CCPUUsageRate real;
    EXPECT_TRUE(real.m_F_b_Sample());
    EXPECT_LE(real.m_F_n_GetValue(), 100u);
}

TEST(MemUsage, MemInfoTable)
{
    // The figure is the share of the total that is not available: (1000 - 250) / 1000 gives 75,
    // whereas using MemFree would give 90. The two lines may come in either order, but both are
    // required, and available may not exceed a nonzero total.
    struct Case
    {
        const char *text;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"MemTotal:       1000 kB\nMemFree:  100 kB\nMemAvailable:   250 kB\n", true, 75},
        {"MemAvailable: 0 kB\nMemTotal: 8 kB\n", true, 100},
        {"MemTotal: 8 kB\nMemAvailable: 8 kB\n", true, 0},
        {"MemTotal: 18446744073709551615 kB\nMemAvailable: 0 kB\n", true, 100},
        {"MemTotal: 8 kB\n", false, 0},
        {"MemTotal: 0 kB\nMemAvailable: 0 kB\n", false, 0},
        {"MemTotal: 8 kB\nMemAvailable: 9 kB\n", false, 0},
        {"MemTotal: -8 kB\nMemAvailable: x kB\n", false, 0},
        {"", false, 0},
    };
    for (const Case &c : cases)
    {
        uint32_t v = 0;
        EXPECT_EQ(CMemUsageRate::s_F_b_ParseMemInfo(c.text, v), c.ok) << c.text;
        // On failure only the return value is checked; the output is left open.
        if (c.ok)
        {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    CMemUsageRate real;
    ASSERT_TRUE(real.m_F_b_Sample());
    EXPECT_GT(real.m_F_n_GetValue(), 0u);
    EXPECT_LE(real.m_F_n_GetValue(), 100u);
}
