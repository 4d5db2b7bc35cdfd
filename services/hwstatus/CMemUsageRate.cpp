/*
 * Works out the memory load from the head of the meminfo file. A sample reads the text anew and
 * parses it; the parser is static and keeps no state, so it can be given a text directly.
 */
#include "services/hwstatus/CMemUsageRate.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

CMemUsageRate::CMemUsageRate(std::string vl_sProc) : vm_sMemInfo(std::move(vl_sProc) + "/meminfo")
{
    // Set without a look at the file: an unreadable meminfo shows up as a failed sample, not as a
    // sampler that is not ready.
    vm_bReady = true;
}

namespace
{
    // The number after "<key>" at the start of a line; false when the line is missing or
    // holds no number.
    bool Field(const std::string &text, const char *key, uint64_t &value)
    {
        const size_t len = std::strlen(key);
        for (size_t at = 0; at < text.size();)
        {
            if (text.compare(at, len, key) == 0)
            {
                const char *p = text.c_str() + at + len;
                while (*p == ' ')
                    ++p;
                // strtoull would accept a minus sign and wrap the number round, so the first
                // character must be a digit.
                if (!std::isdigit(static_cast<unsigned char>(*p)))
                    return false;
                // strtoull reports overflow only through errno, which it does not clear on
                // success.
                errno = 0;
                value = std::strtoull(p, nullptr, 10);
                return errno == 0;
            }
            const size_t nl = text.find('\n', at);
            if (nl == std::string::npos)
                break;
            at = nl + 1;
        }
        return false;
    }
}

bool CMemUsageRate::s_F_b_ParseMemInfo(const std::string &vl_sText, uint32_t &vl_nValue)
{
    uint64_t total = 0;
    uint64_t avail = 0;
    if (!Field(vl_sText, "MemTotal:", total) || !Field(vl_sText, "MemAvailable:", avail) || total == 0 ||
        avail > total)
        return false;
    // Rounded down: 16000000 total with 4000000 available gives 75, and 3 with 1 gives 66. The
    // 128-bit product keeps the multiplication by 100 from overflowing.
    const uint64_t load = uint64_t((unsigned __int128)(total - avail) * 100 / total);
    if (load > 100)
        return false;
    vl_nValue = uint32_t(load);
    return true;
}

bool CMemUsageRate::m_F_b_Read(uint32_t &vl_nValue)
{
    std::string text;
    // The kernel puts both figures in the first lines, so 1024 bytes are enough.
    return HWReadHead(vm_sMemInfo, text, 1024) && s_F_b_ParseMemInfo(text, vl_nValue);
}
