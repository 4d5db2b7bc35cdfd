#pragma once

// How far a GOP index file can be trusted: one rule for every reader of GOP indexes, the
// recorder's and the player's.

#include "record/stDef_RecordFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace nsRecord
{
    // A GOP index entry this far outside its record's period is not from the recorder.
    constexpr uint64_t vs_nIndexTrustSlackMs = 3600000ULL;

    // How many leading entries of a GOP index (of the given version, without its info block)
    // can be trusted. A damaged index (a torn write, a disk fault) turns to noise at some
    // entry: its time leaves the record's period [vl_nFirst, vl_nLast] widened by the slack,
    // or a version-0 offset falls back or passes vl_nImageLen. That entry and all after it
    // are left out. Times may step back (a clock set back) within the period. Without
    // vl_bOffsets only the times are looked at.
    inline int s_F_n_TrustedGopEntries(const uint8_t *pl_pEntries, int vl_nVersion, int vl_nCount, uint64_t vl_nFirst,
                                       uint64_t vl_nLast, uint64_t vl_nImageLen, bool vl_bOffsets = true)
    {
        if (!pl_pEntries || vl_nCount < 2)
            return vl_nCount;
        const size_t step = vl_nVersion == 1 ? sizeof(stDef_GopEntry_V1) : sizeof(stDef_GopEntry_V0);
        auto read = [&](int k, size_t at, auto v) {
            std::memcpy(&v, pl_pEntries + size_t(k) * step + at, sizeof v);
            return v;
        };
        auto time = [&](int k) {
            return read(k, vl_nVersion == 1 ? offsetof(stDef_GopEntry_V1, nTime) : offsetof(stDef_GopEntry_V0, nTime),
                        uint64_t(0));
        };
        auto offset = [&](int k) {
            return read(k, vl_nVersion == 1 ? offsetof(stDef_GopEntry_V1, nOffset) : offsetof(stDef_GopEntry_V0, nOffset),
                        uint32_t(0));
        };
        const uint64_t first = std::min(vl_nFirst, vl_nLast), last = std::max(vl_nFirst, vl_nLast);
        const uint64_t lo = first > vs_nIndexTrustSlackMs ? first - vs_nIndexTrustSlackMs : 0;
        const uint64_t hi = last ? last + vs_nIndexTrustSlackMs : ~0ULL;
        auto inPeriod = [&](int k) {
            const uint64_t t = time(k);
            return t >= lo && t <= hi;
        };
        if (!inPeriod(0) || !inPeriod(1))
            return 0;
        uint64_t prev = offset(1);
        for (int k = 2; k < vl_nCount; ++k)
        {
            bool good = inPeriod(k);
            if (good && vl_nVersion != 1 && vl_bOffsets)
            {
                const uint64_t off = offset(k);
                good = off > prev && off <= vl_nImageLen;
                prev = off;
            }
            if (!good)
                return k;
        }
        return vl_nCount;
    }
}
