#pragma once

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

    // Splits an Annex B stream into access units. H.264: a parameter set, SEI or delimiter
    // after a slice, or a second slice, starts the next unit. H.265: a parameter set, a
    // prefix SEI or delimiter after a slice, or a slice that opens a picture, starts it.
    inline std::vector<AccessUnit> SplitAccessUnits(const std::vector<uint8_t> &s, bool hevc = false)
    {
        std::vector<size_t> starts;
        for (size_t i = 0; i + 3 <= s.size(); ++i)
            if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1)
            {
                starts.push_back((i > 0 && s[i - 1] == 0) ? i - 1 : i);
                i += 2;
            }
        std::vector<AccessUnit> units;
        AccessUnit cur{{}, false};
        bool bSlice = false;
        for (size_t k = 0; k < starts.size(); ++k)
        {
            const size_t b = starts[k], e = k + 1 < starts.size() ? starts[k + 1] : s.size();
            size_t h = b;
            while (h < e && s[h] == 0)
                ++h;
            const size_t nal = h + 1; // past the 1 of the start code
            if (nal + (hevc ? 2 : 0) >= e)
                continue;
            bool isSlice, next, key;
            if (hevc)
            {
                const int type = (s[nal] >> 1) & 0x3F;
                isSlice = type < 32;
                next = (isSlice && (s[nal + 2] & 0x80)) || (type >= 32 && type <= 35) || type == 39;
                key = type >= 16 && type <= 21;
            }
            else
            {
                const int type = s[nal] & 0x1F;
                isSlice = type == 1 || type == 5;
                next = isSlice || type == 6 || type == 7 || type == 8 || type == 9;
                key = type == 5;
            }
            if (bSlice && next)
            {
                units.push_back(cur);
                cur = AccessUnit{{}, false};
                bSlice = false;
            }
            cur.data.insert(cur.data.end(), s.begin() + long(b), s.begin() + long(e));
            cur.key |= key;
            bSlice |= isSlice;
        }
        if (!cur.data.empty())
            units.push_back(cur);
        return units;
    }

    inline std::vector<AccessUnit> ReadAccessUnits(const std::string &path)
    {
        std::ifstream f(path, std::ios::binary);
        return SplitAccessUnits(std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), {}));
    }
}
