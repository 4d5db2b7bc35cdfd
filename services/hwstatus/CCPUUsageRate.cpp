/*
 * Measures processor load by reading the cumulative cpu counters twice and turning the differences
 * into a percentage. Both readings are taken inside one m_F_b_Read call and nothing is kept
 * between calls, so each sample blocks its thread for the whole window.
 */
#include "services/hwstatus/CCPUUsageRate.h"

#include <chrono>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <thread>

CCPUUsageRate::CCPUUsageRate(std::string vl_sProc) : vm_sStat(std::move(vl_sProc) + "/stat")
{
    vm_bReady = true;
}

bool CCPUUsageRate::s_F_b_ParseStat(const std::string &vl_sText, stDef_Times &vl_stTimes)
{
    // The first line: "cpu" and user nice system idle iowait irq softirq steal (guest time
    // is inside user and nice).
    const char *p = vl_sText.c_str();
    // The space after "cpu" keeps out per-core lines such as "cpu0".
    if (std::strncmp(p, "cpu ", 4) != 0)
        return false;
    p += 4;
    uint64_t v[8] = {};
    int n = 0;
    while (n < 8)
    {
        while (*p == ' ')
            ++p;
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            break;
        char *end = nullptr;
        v[n++] = std::strtoull(p, &end, 10);
        p = end;
    }
    // Idle is the fourth field, so fewer than four is a failure. Later fields that are absent stay
    // 0 in the sums.
    if (n < 4)
        return false;
    vl_stTimes.nIdle = v[3] + v[4];
    vl_stTimes.nTotal = 0;
    for (int i = 0; i < n; ++i)
        vl_stTimes.nTotal += v[i];
    return true;
}

bool CCPUUsageRate::s_F_b_Usage(const stDef_Times &vl_stA, const stDef_Times &vl_stB, uint32_t &vl_nValue)
{
    // The differences are unsigned, so a counter that went backwards would wrap to a huge value.
    if (vl_stB.nTotal <= vl_stA.nTotal || vl_stB.nIdle < vl_stA.nIdle)
        return false;
    const uint64_t total = vl_stB.nTotal - vl_stA.nTotal;
    const uint64_t idle = vl_stB.nIdle - vl_stA.nIdle;
    if (idle > total)
        return false;
    // With total 200 and idle 150 this is 50 * 100 / 200 = 25. The 128-bit product cannot
    // overflow.
    const uint64_t usage = uint64_t((unsigned __int128)(total - idle) * 100 / total);
    if (usage > 100)
        return false;
    vl_nValue = uint32_t(usage);
    return true;
}

bool CCPUUsageRate::m_F_b_Times(stDef_Times &vl_stTimes) const
{
    std::string text;
    return HWReadHead(vm_sStat, text, 512) && s_F_b_ParseStat(text, vl_stTimes);
}

bool CCPUUsageRate::m_F_b_Read(uint32_t &vl_nValue)
{
    stDef_Times a;
    stDef_Times b;
    if (!m_F_b_Times(a))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(vs_nWindowMs));
    return m_F_b_Times(b) && s_F_b_Usage(a, b, vl_nValue);
}
