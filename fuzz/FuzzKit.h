#pragma once

// Shared by the fuzz targets: a private temporary folder for the run, file writing, and
// the split of one input into several parts (each a 16-bit little-endian length, then
// its bytes; the last part takes the rest).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace QxFuzz
{
    // Made on first use, removed when the process ends. The name is never freed: the
    // removal runs among the exit handlers, after static objects may be gone.
    inline const std::string &TempDir()
    {
        static const std::string *dir = [] {
            const char *base = std::getenv("TMPDIR");
            auto *tmpl = new std::string(std::string(base && *base ? base : "/tmp") + "/qxfuzz-XXXXXX");
            if (!mkdtemp(tmpl->data()))
                std::abort();
            std::atexit([] {
                std::error_code ec;
                std::filesystem::remove_all(*dir, ec);
            });
            return tmpl;
        }();
        return *dir;
    }

    inline void WriteFile(const std::string &path, const std::string &bytes)
    {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f)
            std::abort();
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // Writes the input to a file of the run's folder; its path.
    inline std::string InputFile(const char *name, const uint8_t *data, size_t size)
    {
        const std::string path = TempDir() + "/" + name;
        WriteFile(path, std::string(reinterpret_cast<const char *>(data), size));
        return path;
    }

    inline std::vector<std::string> Parts(const uint8_t *data, size_t size, size_t count)
    {
        std::vector<std::string> out;
        size_t at = 0;
        for (size_t i = 0; i + 1 < count; ++i)
        {
            size_t n = 0;
            if (at + 2 <= size)
            {
                n = size_t(data[at]) | size_t(data[at + 1]) << 8;
                at += 2;
            }
            else
                at = size;
            n = std::min(n, size - at);
            out.emplace_back(reinterpret_cast<const char *>(data + at), n);
            at += n;
        }
        out.emplace_back(reinterpret_cast<const char *>(data + at), size - at);
        return out;
    }

    // The input form that Parts takes apart (for making seeds).
    inline std::string Pack(const std::vector<std::string> &parts)
    {
        std::string out;
        for (size_t i = 0; i < parts.size(); ++i)
        {
            if (i + 1 < parts.size())
            {
                const size_t n = std::min<size_t>(parts[i].size(), 0xFFFF);
                out += char(n & 0xFF);
                out += char(n >> 8);
                out.append(parts[i], 0, n);
            }
            else
                out += parts[i];
        }
        return out;
    }
}
