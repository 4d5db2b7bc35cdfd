#pragma once

// The player's test clip: 12 s of a flat colour whose hue turns (so every frame differs and
// any pixel of a cell shows the frame's colour), H.264 with a key frame every second and a
// G.711 tone, recorded by the recorder's writer; ffmpeg's own decode in RGB as the reference.

#include "testkit/ClipKit.h"
#include "testkit/QxTestKit.h"

#include <QRgb>

#include <cstdint>
#include <string>
#include <vector>

namespace PlayerClips
{
constexpr uint64_t kDay = 86400000ULL;
constexpr uint64_t kT0 = 20157ULL * kDay + 12 * 3600000ULL; // 2025-03-10 12:00 UTC
constexpr int W = 320, H = 240, kFrames = 300;

struct Clip
{
    std::string h264, ulaw;
    std::vector<uint8_t> rgb; // ffmpeg's decode, rgb24, frame after frame
    std::vector<uint8_t> yuv;

    QRgb Centre(int frame) const
    {
        const uint8_t *p = rgb.data() + (size_t(frame) * W * H + size_t(H / 2) * W + W / 2) * 3;
        return qRgb(p[0], p[1], p[2]);
    }
};

inline bool MakeClip(const QxTest::TempDir &dir, Clip &clip)
{
    clip.h264 = dir.Path("clip.h264");
    clip.ulaw = dir.Path("clip.ul");
    if (!ClipKit::Ffmpeg("-f lavfi -i color=c=0x3070C0:size=320x240:rate=25 -vf hue=h=t*60 -frames:v 300 -c:v libx264 "
                         "-preset veryfast -bf 0 -g 25 -pix_fmt yuv420p -f h264 " + clip.h264) ||
        !ClipKit::Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=8000:duration=12 -ac 1 -f mulaw " + clip.ulaw) ||
        !ClipKit::Ffmpeg("-i " + clip.h264 + " -f rawvideo -pix_fmt rgb24 " + dir.Path("ref.rgb")) ||
        !ClipKit::Ffmpeg("-i " + clip.h264 + " -f rawvideo -pix_fmt yuv420p " + dir.Path("ref.yuv")))
        return false;
    clip.rgb = ClipKit::ReadFile(dir.Path("ref.rgb"));
    clip.yuv = ClipKit::ReadFile(dir.Path("ref.yuv"));
    return clip.rgb.size() == size_t(kFrames) * W * H * 3 && clip.yuv.size() == size_t(kFrames) * W * H * 3 / 2;
}

// Records the clip for a channel under the root with the recorder's writer.
inline bool RecordClip(const std::string &root, int ch, const Clip &clip)
{
    return !QxTest::ShellOutput(QxTest::BesideTest("rpb_fixture_writer") + " clip '" + root + "' " + std::to_string(ch) +
                                " " + std::to_string(kT0) + " " + clip.h264 + " " + clip.ulaw)
                .empty();
}
}
