/*
 * When the process runs as root, adds a switch to the environment variable from which the web
 * engine takes its flags, and logs this once per process.
 */
#include "platform/QxWebEngine.h"

#include "platform/QxLog.h"

#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>

#include <unistd.h>

namespace
{
    // Compares whole words, so a longer flag that merely starts with the same text does not count
    // as a match.
    bool HasFlag(const std::string &flags, const std::string &flag)
    {
        std::istringstream in(flags);
        std::string word;
        while (in >> word)
            if (word == flag)
                return true;
        return false;
    }
}

bool QxWebEngine::PrepareEngine()
{
    if (geteuid() != 0)
        return false;
    static const char kVar[] = "QTWEBENGINE_CHROMIUM_FLAGS";
    static const std::string kFlag = "--no-sandbox";
    static std::mutex mx;
    static bool told = false;
    // Covers both the read-and-set of the variable and the told mark.
    std::lock_guard<std::mutex> lock(mx);
    const char *cur = std::getenv(kVar);
    std::string flags = cur ? cur : "";
    if (!HasFlag(flags, kFlag))
    {
        flags = flags.empty() ? kFlag : flags + " " + kFlag;
        setenv(kVar, flags.c_str(), 1);
    }
    if (!told)
    {
        told = true;
        QxLog::Event("Web engine: running as root, so the engine starts without its sandbox (--no-sandbox)");
    }
    return true;
}
