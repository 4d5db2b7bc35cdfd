#pragma once

#include "services/hwstatus/CHWSampler.h"

#include <string>

// Memory load in whole percent from <proc>/meminfo: (MemTotal - MemAvailable) / MemTotal.
class CMemUsageRate : public CHWSampler
{
public:
    explicit CMemUsageRate(std::string vl_sProc = "/proc");
    // The load of a meminfo text; false when a figure is missing or the result is above 100.
    static bool s_F_b_ParseMemInfo(const std::string &vl_sText, uint32_t &vl_nValue);

protected:
    bool m_F_b_Read(uint32_t &vl_nValue) override;

private:
    std::string vm_sMemInfo;
};
