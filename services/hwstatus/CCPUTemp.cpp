/*
 * Chooses one temperature file when the object is built and reads that same file for each sample.
 * The constructor tries the hwmon tree first and the thermal zones only when that yields nothing.
 * The path it keeps decides vm_bReady, without which the base class's m_F_b_Sample never calls
 * m_F_b_Read. The search is not repeated, so a sensor that appears later is not picked up.
 */
#include "services/hwstatus/CCPUTemp.h"

#include "base/CSFunc.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <dirent.h>

namespace
{
    std::vector<std::string> List(const std::string &dir, const std::string &prefix)
    {
        // A directory that cannot be opened gives an empty list, so the callers' loops just run
        // zero times.
        std::vector<std::string> out;
        if (DIR *d = ::opendir(dir.c_str()))
        {
            while (dirent *e = ::readdir(d))
                if (std::string(e->d_name).rfind(prefix, 0) == 0)
                    out.emplace_back(e->d_name);
            ::closedir(d);
        }
        // hwmon2 before hwmon10
        std::sort(out.begin(), out.end(), [](const std::string &a, const std::string &b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        return out;
    }

    std::string Trimmed(std::string s)
    {
        while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
            s.pop_back();
        return s;
    }

    std::string FromHwmon(const std::string &sysfs)
    {
        const std::string base = sysfs + "/class/hwmon/";
        for (const std::string &h : List(base, "hwmon"))
        {
            std::string name;
            if (!HWReadFile(base + h + "/name", name))
                continue;
            name = Trimmed(name);
            if (name != "coretemp" && name != "k10temp" && name != "zenpower")
                continue;
            const std::string dir = base + h + "/";
            for (const std::string &label : List(dir, "temp"))
            {
                // The suffix must end the name: "temp1_label" has 11 characters with "_label" at
                // 5, and 5 + 6 = 11. Cutting there turns it into "temp1_input".
                const size_t cut = label.find("_label");
                if (cut == std::string::npos || cut + 6 != label.size())
                    continue;
                std::string text;
                if (!HWReadFile(dir + label, text))
                    continue;
                text = Trimmed(text);
                if (text == "Package id 0" || text == "Tctl" || text == "Tdie")
                    return dir + label.substr(0, cut) + "_input";
            }
            // No label matched. The text read is not used; it only shows that the file opens, else
            // the next hwmon entry is tried.
            std::string v;
            if (HWReadFile(dir + "temp1_input", v))
                return dir + "temp1_input";
        }
        return {};
    }

    std::string FromThermalZone(const std::string &sysfs)
    {
        const std::string base = sysfs + "/class/thermal/";
        std::string first;
        for (const std::string &z : List(base, "thermal_zone"))
        {
            std::string type;
            // Here type briefly holds the temperature text, just to skip zones whose temp file
            // does not open.
            if (!HWReadFile(base + z + "/temp", type))
                continue;
            if (first.empty())
                first = base + z + "/temp";
            if (HWReadFile(base + z + "/type", type) && Trimmed(type) == "x86_pkg_temp")
                return base + z + "/temp";
        }
        return first;
    }
}

CCPUTemp::CCPUTemp(const std::string &vl_sSysfs)
{
    vm_sInput = FromHwmon(vl_sSysfs);
    if (vm_sInput.empty())
        vm_sInput = FromThermalZone(vl_sSysfs);
    vm_bReady = !vm_sInput.empty();
    if (!vm_bReady)
        CSFunc::s_S_Debug("CCPUTemp: no processor temperature sensor; the temperature reads 0");
}

bool CCPUTemp::m_F_b_Read(uint32_t &vl_nValue)
{
    std::string text;
    if (!HWReadFile(vm_sInput, text))
        return false;
    char *end = nullptr;
    const long long milli = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str())
        return false;
    // Division truncates toward zero: 45999 gives 45, and -500 gives 0, which still passes the
    // range check.
    const long long c = milli / 1000;
    if (c < 0 || c > 100)
        return false;
    vl_nValue = uint32_t(c);
    return true;
}
