#pragma once

#include "services/hwstatus/CHWSampler.h"

#include <string>

// CPU usage in whole percent over a 100 ms window, from the first line of <proc>/stat:
// busy time (all but idle and iowait) over all time.
class CCPUUsageRate : public CHWSampler
{
public:
    static constexpr unsigned vs_nWindowMs = 100;
    explicit CCPUUsageRate(std::string vl_sProc = "/proc");

    struct stDef_Times
    {
        uint64_t nIdle = 0;
        uint64_t nTotal = 0;
    };
    // The idle and total times of the "cpu" line of a stat text; false when missing.
    static bool s_F_b_ParseStat(const std::string &vl_sText, stDef_Times &vl_stTimes);
    // Usage between two readings; false for a zero or negative span or a result above 100.
    static bool s_F_b_Usage(const stDef_Times &vl_stA, const stDef_Times &vl_stB, uint32_t &vl_nValue);

protected:
    bool m_F_b_Read(uint32_t &vl_nValue) override;

private:
    bool m_F_b_Times(stDef_Times &vl_stTimes) const;
    std::string vm_sStat;
};
