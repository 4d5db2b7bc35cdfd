// Writes recordings with the recorder's own test writer, for the playback library's tests,
// which must not load the recorder's libraries themselves.
//   rpb_fixture_writer <root> <channel> <kind 0 main|1 sub|2 audio> <start ms> <GOPs> <GOP ms> <record mode>
// Each GOP is a key frame of 3000 + 7 x GOP number bytes and four 500-byte frames (audio:
// one 320-byte frame). Prints the image paths written, one a line.
//   rpb_fixture_writer clip <root> <channel> <start ms> <H.264 file> <mu-law file> [<width> <height> [<audio codec>]]
// Records a real clip instead: every access unit of the H.264 stream a frame 40 ms apart (key
// frames where parameter sets lead the unit), the mu-law audio in 40 ms frames of 320 bytes,
// a key frame every second.

#include "testkit/ClipKit.h"
#include "testkit/RecTestWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
int WriteClip(char **argv)
{
    const QString root = QString::fromLocal8Bit(argv[2]);
    const uint32_t ch = uint32_t(std::strtoul(argv[3], nullptr, 10));
    const uint64_t start = std::strtoull(argv[4], nullptr, 10);
    const std::vector<uint8_t> h264 = ClipKit::ReadFile(argv[5]);
    const std::vector<uint8_t> ulaw = ClipKit::ReadFile(argv[6]);
    QStringList images;
    bool bad = false;
    {
        RecTestWriter v(root, ch, 0, "H264");
        if (argv[7] && argv[8])
        {
            v.vm_nWidth = WORD(std::atoi(argv[7]));
            v.vm_nHeight = WORD(std::atoi(argv[8]));
        }
        const auto units = ClipKit::Split(h264, ClipKit::Kind::H264);
        for (size_t i = 0; i < units.size(); ++i)
            v.WriteFrame(start + 40 * uint64_t(i), units[i].paramLen > 0, h264.data() + units[i].offset,
                         uint32_t(units[i].length));
        v.CloseFile();
        images << QStringList(v.vm_lstImages.begin(), v.vm_lstImages.end());
        bad = bad || v.RegisterFailures() || units.empty();
    }
    {
        RecTestWriter a(root, ch, 2, argv[7] && argv[8] && argv[9] ? argv[9] : "PCMU");
        for (size_t i = 0; (i + 1) * 320 <= ulaw.size(); ++i)
            a.WriteFrame(start + 40 * uint64_t(i), i % 25 == 0, ulaw.data() + i * 320, 320);
        a.CloseFile();
        images << QStringList(a.vm_lstImages.begin(), a.vm_lstImages.end());
        bad = bad || a.RegisterFailures() || ulaw.size() < 320;
    }
    for (const QString &img : images)
        std::printf("%s\n", img.toLocal8Bit().constData());
    return bad ? 1 : 0;
}
}

int main(int argc, char **argv)
{
    if ((argc == 7 || argc == 9 || argc == 10) && std::strcmp(argv[1], "clip") == 0)
        return WriteClip(argv);
    if (argc != 8)
    {
        std::fprintf(stderr, "usage: %s root channel kind start gops gop_ms mode\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const uint32_t ch = uint32_t(std::strtoul(argv[2], nullptr, 10));
    const int kind = std::atoi(argv[3]);
    const uint64_t start = std::strtoull(argv[4], nullptr, 10);
    const int gops = std::atoi(argv[5]);
    const uint64_t step = std::strtoull(argv[6], nullptr, 10);
    auto payload = [](uint32_t n, uint32_t seed) {
        std::vector<BYTE> v(n);
        for (uint32_t i = 0; i < n; ++i)
            v[i] = BYTE((i * 31 + seed * 7) ^ (i >> 8));
        return v;
    };
    RecTestWriter w(root, ch, kind, kind == 2 ? "PCMU" : "H264");
    w.vm_nRecMode = std::atoi(argv[7]);
    for (int g = 0; g < gops; ++g)
    {
        const uint64_t t = start + uint64_t(g) * step;
        if (kind == 2)
        {
            const auto s = payload(320, uint32_t(g + 1000));
            w.WriteFrame(t, true, s.data(), uint32_t(s.size()));
            continue;
        }
        const auto key = payload(3000 + uint32_t(g) * 7, uint32_t(g));
        w.WriteFrame(t, true, key.data(), uint32_t(key.size()));
        for (int f = 1; f < 5; ++f)
        {
            const auto p = payload(500, uint32_t(g * 10 + f));
            w.WriteFrame(t + uint64_t(f) * 40, false, p.data(), uint32_t(p.size()));
        }
    }
    w.CloseFile();
    for (const QString &img : w.vm_lstImages)
        std::printf("%s\n", img.toLocal8Bit().constData());
    return w.RegisterFailures() ? 1 : 0;
}
