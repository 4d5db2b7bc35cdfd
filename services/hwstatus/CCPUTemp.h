#pragma once

#include "services/hwstatus/CHWSampler.h"

#include <string>

// The CPU package temperature in °C from the hwmon sensor of the processor (coretemp's
// "Package id 0", k10temp's "Tctl"/"Tdie", else its first input), else from the
// "x86_pkg_temp" thermal zone or the first zone. Not ready when there is none.
class CCPUTemp : public CHWSampler
{
public:
    explicit CCPUTemp(const std::string &vl_sSysfs = "/sys");
    const std::string &m_F_s_GetInput() const { return vm_sInput; }

protected:
    bool m_F_b_Read(uint32_t &vl_nValue) override;

private:
    std::string vm_sInput; // the millidegree file sampled
};
