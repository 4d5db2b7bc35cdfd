#pragma once

// Recordings for the record download and playback tests, made with the record tests' writer
// from real encoder output: camera 3 holds 4 s of H.264 320x240, then 2 s of H.265 160x120
// (a second file), with G.711 mu-law audio over all 6 s; camera 4 holds 2 s of H.264 alone.
// Frames are 40 ms apart with a key frame every 25, so camera 3 has 6 video GOPs and 150
// audio GOPs.

#include "testkit/H264Units.h"
#include "testkit/QxTestKit.h"
#include "testkit/RecTestWriter.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace RecordFix
{
    constexpr uint64_t kDay = 86400000ULL;
    constexpr uint64_t kT0 = 19700ULL * kDay + 3600000ULL; // 2023-12-09 01:00:00 UTC
    constexpr uint64_t kFrameMs = 40;
    constexpr int kCamAV = 3, kCamV = 4;
    constexpr uint64_t kSplit = kT0 + 4000; // the H.265 file starts here
    constexpr uint64_t kEndAV = kT0 + 6000; // first time after camera 3's recording
    constexpr uint32_t kAudioBytes = 320;

    // Splits an Annex B H.265 stream into access units: a parameter set, a prefix SEI or
    // delimiter after a slice, or a slice that opens a picture, starts the next unit.
    inline std::vector<QxTest::AccessUnit> SplitHevc(const std::vector<uint8_t> &s)
    {
        std::vector<size_t> starts;
        for (size_t i = 0; i + 3 <= s.size(); ++i)
            if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1)
            {
                starts.push_back((i > 0 && s[i - 1] == 0) ? i - 1 : i);
                i += 2;
            }
        std::vector<QxTest::AccessUnit> units;
        QxTest::AccessUnit cur{{}, false};
        bool bSlice = false;
        for (size_t k = 0; k < starts.size(); ++k)
        {
            const size_t b = starts[k], e = k + 1 < starts.size() ? starts[k + 1] : s.size();
            size_t h = b;
            while (h < e && s[h] == 0)
                ++h;
            h += 1; // past the 1 of the start code
            if (h + 2 >= e)
                continue;
            const int type = (s[h] >> 1) & 0x3F;
            const bool isSlice = type < 32;
            const bool opens = isSlice && (s[h + 2] & 0x80);
            if (bSlice && (opens || (type >= 32 && type <= 35) || type == 39))
            {
                units.push_back(cur);
                cur = QxTest::AccessUnit{{}, false};
                bSlice = false;
            }
            cur.data.insert(cur.data.end(), s.begin() + long(b), s.begin() + long(e));
            cur.key |= type >= 16 && type <= 21;
            bSlice |= isSlice;
        }
        if (!cur.data.empty())
            units.push_back(cur);
        return units;
    }

    inline std::vector<uint8_t> ReadBytes(const std::string &path)
    {
        std::ifstream f(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), {});
    }

    // The clips are encoded once per test program.
    struct Clips
    {
        std::vector<QxTest::AccessUnit> h264, h264Short, hevc;
        std::vector<uint8_t> tone; // mu-law at 8000 Hz
        bool ok = false;

        static const Clips &Get()
        {
            static Clips c = Make();
            return c;
        }

    private:
        static Clips Make()
        {
            Clips c;
            QxTest::TempDir dir;
            c.ok = QxTest::Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 100 -c:v libx264 -g 25 -bf 0 "
                                  "-pix_fmt yuv420p -f h264 " + dir.Path("a.h264")) &&
                   QxTest::Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25 -frames:v 50 -c:v libx265 "
                                  "-x265-params keyint=25:min-keyint=25:bframes=0:log-level=none -pix_fmt yuv420p "
                                  "-f hevc " + dir.Path("b.hevc")) &&
                   QxTest::Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=8000 -t 7 -f mulaw " +
                                  dir.Path("tone.ulaw"));
            if (!c.ok)
                return c;
            c.h264 = QxTest::ReadAccessUnits(dir.Path("a.h264"));
            c.h264Short.assign(c.h264.begin(), c.h264.begin() + std::min<size_t>(50, c.h264.size()));
            c.hevc = SplitHevc(ReadBytes(dir.Path("b.hevc")));
            c.tone = ReadBytes(dir.Path("tone.ulaw"));
            c.ok = c.h264.size() == 100 && c.h264Short.size() == 50 && c.hevc.size() == 50 &&
                   c.tone.size() >= 7 * 8000 && c.h264[0].key && c.h264[25].key && c.hevc[0].key && c.hevc[25].key;
            return c;
        }
    };

    // The audio packet at time t.
    inline const uint8_t *AudioAt(const Clips &c, uint64_t t) { return c.tone.data() + (t - kT0) / kFrameMs * kAudioBytes; }

    // Writes both cameras below disk; false when an encoder or the writer failed.
    inline bool Write(const QString &disk)
    {
        const Clips &c = Clips::Get();
        if (!c.ok)
            return false;
        bool ok = true;
        {
            // The second file's writer comes after the first is gone: a writer keeps the
            // channel index open for its rewrites.
            RecTestWriter a(disk, kCamAV, 2, "PCMU");
            uint64_t t = kT0;
            {
                RecTestWriter v1(disk, kCamAV, 0, "H264");
                v1.vm_nWidth = 320;
                v1.vm_nHeight = 240;
                for (size_t i = 0; i < c.h264.size(); ++i, t += kFrameMs)
                {
                    ok &= v1.WriteFrame(t, c.h264[i].key, c.h264[i].data.data(), uint32_t(c.h264[i].data.size())) == 1;
                    ok &= a.WriteFrame(t, true, AudioAt(c, t), kAudioBytes) == 1;
                }
                ok &= v1.CloseFile() == 1 && v1.RegisterFailures() == 0;
            }
            RecTestWriter v2(disk, kCamAV, 0, "H265");
            v2.vm_nWidth = 160;
            v2.vm_nHeight = 120;
            for (size_t i = 0; i < c.hevc.size(); ++i, t += kFrameMs)
            {
                ok &= v2.WriteFrame(t, c.hevc[i].key, c.hevc[i].data.data(), uint32_t(c.hevc[i].data.size())) == 1;
                ok &= a.WriteFrame(t, true, AudioAt(c, t), kAudioBytes) == 1;
            }
            ok &= v2.CloseFile() == 1 && a.CloseFile() == 1;
            ok &= a.RegisterFailures() == 0 && v2.RegisterFailures() == 0;
        }
        {
            RecTestWriter v(disk, kCamV, 0, "H264");
            v.vm_nWidth = 320;
            v.vm_nHeight = 240;
            uint64_t t = kT0;
            for (size_t i = 0; i < c.h264Short.size(); ++i, t += kFrameMs)
                ok &= v.WriteFrame(t, c.h264Short[i].key, c.h264Short[i].data.data(),
                                   uint32_t(c.h264Short[i].data.size())) == 1;
            ok &= v.CloseFile() == 1;
        }
        return ok;
    }

    // Camera 3's video access unit at time t (the H.264 clip, then the H.265 clip).
    inline const QxTest::AccessUnit &VideoAt(uint64_t t)
    {
        const Clips &c = Clips::Get();
        const size_t i = size_t((t - kT0) / kFrameMs);
        return i < c.h264.size() ? c.h264[i] : c.hevc[i - c.h264.size()];
    }
}
