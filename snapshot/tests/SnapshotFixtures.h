#pragma once

// Decoded-picture records made at run time for the snapshot tests and screens.
#include "global/shm/stDef_DecVideo.h"
#include "snapshot/stDef_Snapshot.h"

#include <QColor>
#include <QList>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace SnapshotFixtures
{
    // 2026-07-01 12:34:56.789 UTC
    inline constexpr uint64_t kTime = 1782909296789ull;

    // A record's head: picture time and a YV12 header of w x h claiming vl_nSizeImage bytes
    // (w x h x 3 / 2 when negative).
    inline void SetHead(unsigned char *pl_pRec, int w, int h, uint64_t vl_nTm = kTime, int64_t vl_nSizeImage = -1)
    {
        std::memset(pl_pRec, 0, 680);
        std::memcpy(pl_pRec + 624, &vl_nTm, 8);
        BITMAPINFOHEADER bmi{};
        QX_SetYV12Header(bmi);
        bmi.biWidth = w;
        bmi.biHeight = h;
        bmi.biSizeImage = DWORD(vl_nSizeImage < 0 ? int64_t(w) * h * 3 / 2 : vl_nSizeImage);
        std::memcpy(pl_pRec + 632, &bmi, sizeof bmi);
    }

    // BT.601 video range, rounded to the nearest step.
    inline void ToYuv(QColor c, unsigned char &y, unsigned char &u, unsigned char &v)
    {
        const double r = c.red(), g = c.green(), b = c.blue();
        y = uchar(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255));
        u = uchar(std::lround(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255));
        v = uchar(std::lround(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255));
    }

    // A w x h record whose picture is colour(x, y) (top row first) in the decoder's layout
    // (Y, then V, then U); each chroma sample is that of the 2 x 2 block's top-left pixel.
    inline std::vector<unsigned char> Record(int w, int h, const std::function<QColor(int, int)> &colour,
                                             uint64_t vl_nTm = kTime)
    {
        std::vector<unsigned char> rec(680 + size_t(w) * h * 3 / 2 + 8);
        SetHead(rec.data(), w, h, vl_nTm);
        unsigned char *pY = rec.data() + 672;
        unsigned char *pV = pY + size_t(w) * h;
        unsigned char *pU = pV + size_t(w / 2) * (h / 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                unsigned char cy, cu, cv;
                ToYuv(colour(x, y), cy, cu, cv);
                pY[size_t(y) * w + x] = cy;
                if (x % 2 == 0 && y % 2 == 0)
                {
                    pU[size_t(y / 2) * (w / 2) + x / 2] = cu;
                    pV[size_t(y / 2) * (w / 2) + x / 2] = cv;
                }
            }
        return rec;
    }

    // Three vertical bars (red, green, blue) over the top half, (blue, red, green) below.
    inline QColor Bars(int w, int h, int x, int y)
    {
        static const QColor top[3] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
        static const QColor bottom[3] = {QColor(0, 0, 255), QColor(255, 0, 0), QColor(0, 255, 0)};
        const int bar = std::min(2, x * 3 / w);
        return y < h / 2 ? top[bar] : bottom[bar];
    }

    inline std::vector<unsigned char> BarsRecord(int w, int h, uint64_t vl_nTm = kTime)
    {
        return Record(w, h, [w, h](int x, int y) { return Bars(w, h, x, y); }, vl_nTm);
    }

    inline std::vector<unsigned char> SolidRecord(int w, int h, QColor c, uint64_t vl_nTm = kTime)
    {
        return Record(w, h, [c](int, int) { return c; }, vl_nTm);
    }

    inline stDef_SnapshotChInfo Channel(const std::vector<unsigned char> &rec, int ch, const QString &title,
                                        const QString &text2 = QString())
    {
        stDef_SnapshotChInfo info;
        info.vm_pDecInfo = rec.empty() ? nullptr : reinterpret_cast<const stDef_VideoDecInfo *>(rec.data());
        info.vm_nDecSize = rec.size();
        info.vm_nCh = ch;
        info.vm_sTitle = title;
        info.vm_sText2 = text2;
        return info;
    }
}
