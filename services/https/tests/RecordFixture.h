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

    inline std::vector<uint8_t> ReadBytes(const std::string &path)
    {
        const std::string bytes = QxTest::ReadFile(path);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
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
            c.hevc = QxTest::SplitAccessUnits(ReadBytes(dir.Path("b.hevc")), true);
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
            // One video file of the units, with the audio frames at the same times.
            auto videoFile = [&](RecTestWriter &v, const std::vector<QxTest::AccessUnit> &units, int w, int h) {
                v.vm_nWidth = w;
                v.vm_nHeight = h;
                for (size_t i = 0; i < units.size(); ++i, t += kFrameMs)
                {
                    ok &= v.WriteFrame(t, units[i].key, units[i].data.data(), uint32_t(units[i].data.size())) == 1;
                    ok &= a.WriteFrame(t, true, AudioAt(c, t), kAudioBytes) == 1;
                }
                ok &= v.CloseFile() == 1 && v.RegisterFailures() == 0;
            };
            {
                RecTestWriter v1(disk, kCamAV, 0, "H264");
                videoFile(v1, c.h264, 320, 240);
            }
            RecTestWriter v2(disk, kCamAV, 0, "H265");
            videoFile(v2, c.hevc, 160, 120);
            ok &= a.CloseFile() == 1 && a.RegisterFailures() == 0;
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
