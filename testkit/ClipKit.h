#pragma once

// Test clips made with the ffmpeg command line and split into access units.

#include "testkit/QxTestKit.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ClipKit
{
    struct Unit
    {
        size_t offset = 0;
        int length = 0;
        int paramLen = 0; // parameter sets at the head of the unit
        bool key = false;  // holds an IDR (H.265: IRAP) slice; every JPEG picture
    };

    enum class Kind { H264, H265, Mpeg4, Jpeg };

    inline std::vector<uint8_t> ReadFile(const std::string &path)
    {
        std::ifstream f(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }

    using QxTest::Ffmpeg;

    struct Nal
    {
        size_t start;   // first byte of its start code
        size_t payload; // first byte after the start code
    };

    inline std::vector<Nal> StartCodes(const std::vector<uint8_t> &d)
    {
        std::vector<Nal> out;
        for (size_t i = 0; i + 3 <= d.size(); ++i)
        {
            if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)
            {
                size_t s = (i > 0 && d[i - 1] == 0) ? i - 1 : i;
                out.push_back({s, i + 3});
                i += 2;
            }
        }
        return out;
    }

    // Cuts a stream into access units: a new unit begins at a header (parameter set,
    // delimiter, SEI) or at the first slice of a picture once the current unit has a picture.
    inline std::vector<Unit> Split(const std::vector<uint8_t> &d, Kind kind)
    {
        std::vector<Unit> units;
        if (kind == Kind::Jpeg)
        {
            std::vector<size_t> soi;
            for (size_t i = 0; i + 3 <= d.size(); ++i)
                if (d[i] == 0xFF && d[i + 1] == 0xD8 && d[i + 2] == 0xFF)
                    soi.push_back(i);
            for (size_t k = 0; k < soi.size(); ++k)
            {
                size_t end = k + 1 < soi.size() ? soi[k + 1] : d.size();
                units.push_back({soi[k], int(end - soi[k]), 0, true});
            }
            return units;
        }
        std::vector<Nal> nals = StartCodes(d);
        size_t cur = 0;
        bool haveCur = false, havePic = false, inParams = true, key = false;
        int paramLen = 0;
        auto close = [&](size_t end) {
            if (haveCur)
                units.push_back({cur, int(end - cur), paramLen, key});
        };
        for (size_t k = 0; k < nals.size(); ++k)
        {
            size_t p = nals[k].payload;
            if (p >= d.size())
                break;
            bool vcl = false, first = false, header = false, param = false, idr = false;
            if (kind == Kind::H264)
            {
                int t = d[p] & 0x1F;
                vcl = t >= 1 && t <= 5;
                first = vcl && p + 1 < d.size() && (d[p + 1] & 0x80);
                header = (t >= 6 && t <= 9) || (t >= 13 && t <= 18);
                param = t == 7 || t == 8;
                idr = t == 5;
            }
            else if (kind == Kind::H265)
            {
                int t = (d[p] >> 1) & 0x3F;
                vcl = t <= 31;
                first = vcl && p + 2 < d.size() && (d[p + 2] & 0x80);
                header = t >= 32 && t <= 39;
                param = t >= 32 && t <= 34;
                idr = t >= 16 && t <= 21;
            }
            else
            {
                int c = d[p];
                vcl = c == 0xB6;
                first = vcl;
                header = !vcl;
            }
            if (havePic && (header || first))
            {
                close(nals[k].start);
                haveCur = false;
            }
            if (!haveCur)
            {
                cur = nals[k].start;
                haveCur = true;
                havePic = false;
                inParams = true;
                paramLen = 0;
                key = false;
            }
            if (inParams && !param)
            {
                inParams = false;
                paramLen = int(nals[k].start - cur);
            }
            havePic = havePic || vcl;
            key = key || idr;
        }
        close(d.size());
        return units;
    }

    // Index of the first byte where the two pictures differ, -1 when they are equal.
    inline long FirstDiff(const uint8_t *a, const std::vector<uint8_t> &b)
    {
        for (size_t i = 0; i < b.size(); ++i)
            if (a[i] != b[i])
                return long(i);
        return -1;
    }

    // One I420 (or planar 4:2:2) reference frame from the ffmpeg command line, reordered
    // to the decoder's Y, V, U layout. For 4:2:2 every second chroma row is taken.
    inline std::vector<uint8_t> RefToYV12(const uint8_t *f, int w, int h, bool from422)
    {
        const int cw = w / 2, ch = h / 2;
        const int srcChRows = from422 ? h : ch;
        const uint8_t *u = f + w * h;
        const uint8_t *v = u + cw * srcChRows;
        std::vector<uint8_t> out(size_t(w) * h + 2 * size_t(cw) * ch);
        std::copy(f, f + w * h, out.begin());
        const int step = from422 ? 2 : 1;
        for (int r = 0; r < ch; ++r)
        {
            std::copy(v + r * step * cw, v + r * step * cw + cw, out.begin() + w * h + r * cw);
            std::copy(u + r * step * cw, u + r * step * cw + cw, out.begin() + w * h + cw * ch + r * cw);
        }
        return out;
    }
}
