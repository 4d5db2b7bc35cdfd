#include "services/hwstatus/CMemUsageRate.h"

#include <sstream>

CMemUsageRate::CMemUsageRate(std::string vl_sProc) : vm_sMemInfo(std::move(vl_sProc) + "/meminfo")
{
    vm_bReady = true;
}

bool CMemUsageRate::s_F_b_ParseMemInfo(const std::string &vl_sText, uint32_t &vl_nValue)
{
    std::istringstream in(vl_sText);
    std::string key;
    uint64_t value = 0;
    uint64_t total = 0;
    uint64_t avail = 0;
    bool haveTotal = false;
    bool haveAvail = false;
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream l(line);
        if (!(l >> key >> value))
            continue;
        if (key == "MemTotal:")
            total = value, haveTotal = true;
        else if (key == "MemAvailable:")
            avail = value, haveAvail = true;
    }
    if (!haveTotal || !haveAvail || total == 0 || avail > total)
        return false;
    const uint64_t load = uint64_t((unsigned __int128)(total - avail) * 100 / total);
    if (load > 100)
        return false;
    vl_nValue = uint32_t(load);
    return true;
}

bool CMemUsageRate::m_F_b_Read(uint32_t &vl_nValue)
{
    std::string text;
    return HWReadFile(vm_sMemInfo, text) && s_F_b_ParseMemInfo(text, vl_nValue);
}
