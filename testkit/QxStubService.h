#pragma once

#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/types.h>

// The stub service program: built on the service skeleton, it takes its program-table slot
// from its own executable name, so tests install copies of it under the table's names in a
// program folder (QX_PROGRAM_DIR). Every start appends one line to the instance's start log:
// "<name>\t<pid>\t<start ms since 1970>\t<arg1>\t<arg2>...".
namespace QxTest
{
    struct StubStart
    {
        std::string name;
        pid_t pid = 0;
        uint64_t startMs = 0;
        std::vector<std::string> args;
    };

    // The stub's start log of this process's instance.
    inline std::string StubLogPath() { return QxInstance::RuntimePath("stubservice.log"); }

    // The built stub beside the test binaries.
    inline std::string StubPath()
    {
        return BesideTest("qx_stubservice");
    }

    // The built stub mail service beside the test binaries (QxStubSmtp.cpp).
    inline std::string StubSmtpPath()
    {
        return BesideTest("qx_stubsmtp");
    }

    // Copies the stub (or another program) into a folder under a program's executable name
    // (a copy, not a link: processes are matched by their resolved executable path). A copy
    // already there is kept, since it may be running.
    inline bool InstallStub(const std::string &dir, const std::string &name, const std::string &from = StubPath())
    {
        std::error_code ec;
        const std::string to = dir + "/" + name;
        if (std::filesystem::exists(to, ec))
            return true;
        std::filesystem::copy_file(from, to, ec);
        if (ec)
            return false;
        std::filesystem::permissions(to, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
        return !ec;
    }

    // Every start recorded so far, oldest first.
    inline std::vector<StubStart> ReadStubLog()
    {
        std::vector<StubStart> out;
        std::ifstream in(StubLogPath());
        std::string line;
        while (std::getline(in, line))
        {
            std::vector<std::string> f;
            std::stringstream ss(line);
            std::string part;
            while (std::getline(ss, part, '\t'))
                f.push_back(part);
            if (f.size() < 3)
                continue;
            StubStart s;
            s.name = f[0];
            s.pid = pid_t(std::stol(f[1]));
            s.startMs = std::stoull(f[2]);
            s.args.assign(f.begin() + 3, f.end());
            out.push_back(std::move(s));
        }
        return out;
    }

    // The starts in spawn order, by process id: ids are handed out in turn but wrap at the
    // system's limit, so the list begins after the widest gap between neighbouring ids
    // (counting the one across the wrap).
    inline std::vector<StubStart> InSpawnOrder(std::vector<StubStart> vl_vStarts)
    {
        std::sort(vl_vStarts.begin(), vl_vStarts.end(), [](const auto &a, const auto &b) { return a.pid < b.pid; });
        if (vl_vStarts.size() < 2)
            return vl_vStarts;
        long pidMax = 32768;
        std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
        size_t first = 0;
        long widest = long(vl_vStarts.front().pid) + pidMax - long(vl_vStarts.back().pid);
        for (size_t i = 1; i < vl_vStarts.size(); ++i)
            if (const long gap = long(vl_vStarts[i].pid) - long(vl_vStarts[i - 1].pid); gap > widest)
            {
                widest = gap;
                first = i;
            }
        std::rotate(vl_vStarts.begin(), vl_vStarts.begin() + long(first), vl_vStarts.end());
        return vl_vStarts;
    }
}

