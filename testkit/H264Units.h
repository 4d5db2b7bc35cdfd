/*
 * Cuts a raw H.264 or H.265 stream into access units that each own a copy of their bytes, so they
 * stay valid after the source buffer is gone.
 */
#pragma once

#include "testkit/ClipKit.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace QxTest
{
    struct AccessUnit
    {
        std::vector<uint8_t> data;
        bool key; // holds an IDR slice
    };

    // Splits an Annex B stream into access units (ClipKit::Split), each with its bytes.
    inline std::vector<AccessUnit> SplitAccessUnits(const std::vector<uint8_t> &s, bool hevc = false)
    {
        std::vector<AccessUnit> units;
        for (const ClipKit::Unit &u : ClipKit::Split(s, hevc ? ClipKit::Kind::H265 : ClipKit::Kind::H264))
            units.push_back(
                {std::vector<uint8_t>(s.begin() + long(u.offset), s.begin() + long(u.offset) + u.length), u.key});
        return units;
    }

    // A file that cannot be opened reads as no bytes. The content is split as H.264, because hevc
    // keeps its default.
    inline std::vector<AccessUnit> ReadAccessUnits(const std::string &path)
    {
        std::ifstream f(path, std::ios::binary);
        return SplitAccessUnits(std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), {}));
    }
}
