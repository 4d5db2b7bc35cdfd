#pragma once

// Recordings for the remote-playback tests, written by the record test writer: channel 3
// main stream and audio on 2025-03-10, channel 5 sub stream on 2025-03-12, and channel 9
// with single-frame GOPs whose sizes make backup answers of 1417, 1418, 2835 and 2836 bytes.

#include "testkit/RecTestWriter.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace RpbFix
{
    constexpr uint64_t kDay = 86400000ULL;
    constexpr uint64_t kT0 = 20157ULL * kDay + 12 * 3600000ULL; // 2025-03-10 12:00 UTC
    constexpr uint64_t kT5 = kT0 + 2 * kDay;                     // 2025-03-12 12:00 UTC
    constexpr uint64_t kT9 = kT0 + 3600000ULL;                   // 2025-03-10 13:00 UTC
    constexpr int kGops3 = 60;

    struct Written
    {
        std::vector<uint64_t> gopTimes3; // key frames of channel 3's main stream
        QString img3, img9, imgSub5;
    };

    inline std::vector<BYTE> Payload(uint32_t n, uint32_t seed)
    {
        std::vector<BYTE> v(n);
        for (uint32_t i = 0; i < n; ++i)
            v[i] = BYTE((i * 31 + seed * 7) ^ (i >> 8));
        return v;
    }

    inline Written Write(const QString &disk)
    {
        Written w;
        {
            RecTestWriter v(disk, 3, 0, "H264");
            RecTestWriter a(disk, 3, 2, "G711");
            for (int g = 0; g < kGops3; ++g)
            {
                const uint64_t t = kT0 + uint64_t(g) * 1000;
                w.gopTimes3.push_back(t);
                const auto key = Payload(3000 + uint32_t(g) * 7, uint32_t(g));
                v.WriteFrame(t, true, key.data(), uint32_t(key.size()));
                for (int f = 1; f < 5; ++f)
                {
                    const auto p = Payload(500, uint32_t(g * 10 + f));
                    v.WriteFrame(t + uint64_t(f) * 40, false, p.data(), uint32_t(p.size()));
                }
                const auto s = Payload(320, uint32_t(g + 1000));
                a.WriteFrame(t, true, s.data(), uint32_t(s.size()));
            }
            w.img3 = v.ImagePath();
        }
        {
            RecTestWriter s(disk, 5, 1, "H264");
            for (int g = 0; g < 20; ++g)
            {
                const auto key = Payload(2000, uint32_t(g));
                s.WriteFrame(kT5 + uint64_t(g) * 1000, true, key.data(), uint32_t(key.size()));
            }
            w.imgSub5 = s.ImagePath();
        }
        {
            // A GOP of one frame is 20 + payload bytes; a backup piece adds 9.
            RecTestWriter v(disk, 9, 0, "H264");
            const uint32_t sizes[] = {1388, 1389, 2806, 2807, 100, 100};
            for (int g = 0; g < 6; ++g)
            {
                const auto key = Payload(sizes[g], uint32_t(g));
                v.WriteFrame(kT9 + uint64_t(g) * 1000, true, key.data(), uint32_t(key.size()));
            }
            w.img9 = v.ImagePath();
        }
        return w;
    }
}
