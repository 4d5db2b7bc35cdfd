#pragma once

// Pictures for the renderer tests, made at run time.
#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <vector>

namespace RenderFixtures
{
    struct stDef_Yuv
    {
        uint8_t y, u, v;
    };
    // Seven 100 % bars, BT.601 video range: white, yellow, cyan, green, magenta, red, blue.
    inline const stDef_Yuv kBars[7] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                       {106, 202, 222}, {81, 90, 240},  {41, 240, 110}};

    // A YV12 picture (Y, V, U) of vertical bars.
    inline std::vector<uint8_t> BarsYV12(int w, int h)
    {
        std::vector<uint8_t> pic(size_t(w) * h * 3 / 2);
        uint8_t *pV = pic.data() + size_t(w) * h, *pU = pV + size_t(w) * h / 4;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const stDef_Yuv &c = kBars[x * 7 / w];
                pic[size_t(y) * w + x] = c.y;
                if (y % 2 == 0 && x % 2 == 0)
                {
                    pV[size_t(y / 2) * (w / 2) + x / 2] = c.v;
                    pU[size_t(y / 2) * (w / 2) + x / 2] = c.u;
                }
            }
        return pic;
    }

    // A YV12 picture whose top half is one colour and bottom half another.
    inline std::vector<uint8_t> HalvesYV12(int w, int h, stDef_Yuv top, stDef_Yuv bottom)
    {
        std::vector<uint8_t> pic(size_t(w) * h * 3 / 2);
        uint8_t *pV = pic.data() + size_t(w) * h, *pU = pV + size_t(w) * h / 4;
        for (int y = 0; y < h; ++y)
        {
            const stDef_Yuv &c = y < h / 2 ? top : bottom;
            for (int x = 0; x < w; ++x)
                pic[size_t(y) * w + x] = c.y;
            if (y % 2 == 0)
                for (int x = 0; x < w / 2; ++x)
                {
                    pV[size_t(y / 2) * (w / 2) + x] = c.v;
                    pU[size_t(y / 2) * (w / 2) + x] = c.u;
                }
        }
        return pic;
    }

    // A smooth square picture (YV12) with detail everywhere, so that sampled points can
    // be compared with a reference.
    inline std::vector<uint8_t> SmoothYV12(int s)
    {
        std::vector<uint8_t> pic(size_t(s) * s * 3 / 2);
        uint8_t *pV = pic.data() + size_t(s) * s, *pU = pV + size_t(s) * s / 4;
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x)
                pic[size_t(y) * s + x] =
                    uint8_t(126 + 90 * std::sin(x * 0.021) * std::cos(y * 0.017) + 20 * std::sin((x + y) * 0.005));
        const int c = s / 2;
        for (int y = 0; y < c; ++y)
            for (int x = 0; x < c; ++x)
            {
                pV[size_t(y) * c + x] = uint8_t(128 + 70 * std::sin(x * 0.03 + 1.0));
                pU[size_t(y) * c + x] = uint8_t(128 + 70 * std::cos(y * 0.025));
            }
        return pic;
    }

    // ffmpeg's rgb24 conversion of a YV12 picture (it reads Y, U, V: the chroma planes are
    // swapped on the way), scaled to ow x oh with ffmpeg's own scaler when given; empty when
    // ffmpeg fails.
    inline QByteArray FfmpegRgb24(const std::vector<uint8_t> &yv12, int w, int h, int ow = 0, int oh = 0)
    {
        const size_t luma = size_t(w) * h, chroma = luma / 4;
        QByteArray i420(reinterpret_cast<const char *>(yv12.data()), qsizetype(luma));
        i420.append(reinterpret_cast<const char *>(yv12.data() + luma + chroma), qsizetype(chroma));
        i420.append(reinterpret_cast<const char *>(yv12.data() + luma), qsizetype(chroma));
        QStringList args{"-v", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", QStringLiteral("%1x%2").arg(w).arg(h),
                         "-i", "-"};
        if (ow > 0 && oh > 0)
            args << "-vf" << QStringLiteral("scale=%1:%2").arg(ow).arg(oh);
        else
            ow = w, oh = h;
        args << "-f" << "rawvideo" << "-pix_fmt" << "rgb24" << "-";
        QProcess ff;
        ff.start(QStringLiteral("ffmpeg"), args);
        if (!ff.waitForStarted(10000))
            return {};
        ff.write(i420);
        ff.closeWriteChannel();
        if (!ff.waitForFinished(30000) || ff.exitCode() != 0)
            return {};
        QByteArray out = ff.readAllStandardOutput();
        return out.size() == qsizetype(size_t(ow) * oh * 3) ? out : QByteArray();
    }
}
