#pragma once

// A suite instance of a benchmark's own: a temporary folder holding its runtime, data and
// configuration folders, and a shared-memory prefix. Its blocks and folder go with it.

#include "platform/QxInstance.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace BenchInstance
{
    // Points this process, and the programs it starts, at the instance under root: its
    // runtime and data folders and the configuration folder are made; programDir, when not
    // empty, stands for the program folder.
    inline void Enter(const std::string &root, const std::string &prefix, const std::string &programDir,
                      const std::string &dataName = "appdata")
    {
        setenv("QX_RUNTIME_DIR", (root + "/run").c_str(), 1);
        setenv("QX_APPDATA", (root + "/" + dataName).c_str(), 1);
        setenv("QX_SHM_PREFIX", prefix.c_str(), 1);
        if (!programDir.empty())
            setenv("QX_PROGRAM_DIR", programDir.c_str(), 1);
        QxInstance::Reset();
        QxInstance::MakeDirs(root + "/run", 0700);
        std::filesystem::create_directories(root + "/" + dataName);
        std::filesystem::create_directories(QxInstance::ConfigDir());
    }

    // Removes the shared-memory blocks whose names start with prefix.
    inline void RemoveBlocks(const std::string &prefix)
    {
        std::error_code ec;
        for (auto &e : std::filesystem::directory_iterator("/dev/shm", ec))
            if (e.path().filename().string().rfind(prefix, 0) == 0)
                shm_unlink(("/" + e.path().filename().string()).c_str());
    }

    struct Instance
    {
        std::string dir;    // empty when the folder could not be made
        std::string prefix; // shared-memory prefix

        // The folder is /tmp/qx-<name>-XXXXXX, the prefix <tag><pid>_; with programDir the
        // folder also stands for the program folder.
        Instance(const std::string &name, const std::string &tag, bool programDir)
        {
            std::string tmpl = "/tmp/qx-" + name + "-XXXXXX";
            if (!mkdtemp(tmpl.data()))
                return;
            dir = tmpl;
            prefix = tag + std::to_string(getpid()) + "_";
            Enter(dir, prefix, programDir ? dir : std::string());
        }

        ~Instance()
        {
            if (dir.empty())
                return;
            RemoveBlocks(prefix);
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }

        Instance(const Instance &) = delete;
        Instance &operator=(const Instance &) = delete;
    };
}
