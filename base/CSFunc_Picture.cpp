/*
 * Converts pictures between planar YV12 and packed BGR or BGRA, and saves a picture to an image
 * file. The public converters only choose the bytes per pixel: ToPacked runs xvidcore, padding
 * sizes it cannot take directly, while FromPacked does the arithmetic itself. s_S_SaveImg has
 * ToImage build an upright image, by way of the YV12 conversion or straight from uncompressed
 * rows, and then writes it. Both directions hold vs_csYuvToRgb, which also guards the scratch
 * buffers; it is not recursive, so code that holds it must not call a converter.
 */
#include "base/CSFunc.h"

#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

#include <xvid.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

std::mutex CSFunc::vs_csYuvToRgb;

namespace
{
    constexpr DWORD kFourccYV12 = 0x32315659;

    // xvidcore's converter handles even sizes from 16 pixels across in place; anything else
    // goes through padded scratch pictures (it would otherwise write past the caller's rows).
    constexpr int kXvidMinWidth = 16;

    // Only touched under vs_csYuvToRgb.
    bool g_bXvidReady = false;
    // Kept between calls, so a run of frames of one size allocates only once.
    std::vector<unsigned char> g_scratchIn;
    std::vector<unsigned char> g_scratchOut;

    // Must be called with the lock held. A failed start leaves the flag false, so the next
    // conversion tries again.
    bool XvidReady()
    {
        if (!g_bXvidReady)
        {
            xvid_gbl_init_t init{};
            init.version = XVID_VERSION;
            g_bXvidReady = xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr) == 0;
            if (!g_bXvidReady)
                CSFunc::s_S_Debug("xvid_global init failed");
        }
        return g_bXvidReady;
    }

    // The bound is on the padded picture at 4 bytes a pixel, not the given one, so buffer sizes
    // also fit an int: 1920 x 1080 gives 1937 * 1081 * 4 = 8375588.
    bool SizeOk(int w, int h)
    {
        // In 64 bits: a width or height near INT_MAX must not wrap past the check.
        return w > 0 && h > 0 && (int64_t(w) + kXvidMinWidth + 1) * (int64_t(h) + 1) * 4 < INT_MAX;
    }

    // Contiguous YV12 (Y, V, U) of w x h, both even, into packed rows of bpp bytes, the
    // bottom row first.
    bool XvidToPacked(unsigned char *yv12, unsigned char *dst, int w, int h, int bpp)
    {
        xvid_gbl_convert_t conv{};
        conv.version = XVID_VERSION;
        conv.input.csp = XVID_CSP_YV12;
        conv.input.plane[0] = yv12;
        // Only plane 0 is passed, so V and U must follow Y without a gap.
        conv.input.stride[0] = w;
        conv.output.csp = (bpp == 3 ? XVID_CSP_BGR : XVID_CSP_BGRA) | XVID_CSP_VFLIP;
        conv.output.plane[0] = dst;
        conv.output.stride[0] = w * bpp;
        conv.width = w;
        conv.height = h;
        return xvid_global(nullptr, XVID_GBL_CONVERT, &conv, nullptr) == 0;
    }

    // Copies a plane of w x h into one of ew x eh (ew >= w, eh >= h), repeating the last
    // column and row; an empty source plane becomes neutral grey.
    void PadPlane(const unsigned char *src, int w, int h, unsigned char *dst, int ew, int eh)
    {
        // A picture one pixel wide has no chroma columns; 128 means no colour.
        if (w <= 0 || h <= 0)
        {
            std::memset(dst, 128, size_t(ew) * eh);
            return;
        }
        for (int r = 0; r < eh; ++r)
        {
            const unsigned char *row = src + size_t(std::min(r, h - 1)) * w;
            unsigned char *out = dst + size_t(r) * ew;
            std::memcpy(out, row, w);
            std::memset(out + w, row[w - 1], ew - w);
        }
    }

    void ToPacked(unsigned char *dst, unsigned char *y, unsigned char *u, unsigned char *v, int w,
                  int h, int bpp)
    {
        if (!dst || !y || !u || !v || !SizeOk(w, h))
            return;
        std::lock_guard<std::mutex> lock(CSFunc::vs_csYuvToRgb);
        if (!XvidReady())
            return;
        const int cw = w / 2, ch = h / 2;
        // Direct conversion needs the planes to be adjacent, since only y is handed on. Separate
        // planes take the padded path even at even sizes.
        if (w % 2 == 0 && h % 2 == 0 && w >= kXvidMinWidth && v == y + size_t(w) * h &&
            u == v + size_t(cw) * ch)
        {
            XvidToPacked(y, dst, w, h, bpp);
            return;
        }

        // 5 x 3 becomes 16 x 4: luma 64 bytes, each chroma plane 16.
        const int ew = std::max(kXvidMinWidth, (w + 1) & ~1), eh = (h + 1) & ~1;
        const size_t lumaBytes = size_t(ew) * eh, chromaBytes = lumaBytes / 4;
        g_scratchIn.resize(lumaBytes + 2 * chromaBytes);
        g_scratchOut.resize(lumaBytes * bpp);
        unsigned char *in = g_scratchIn.data();
        PadPlane(y, w, h, in, ew, eh);
        PadPlane(v, cw, ch, in + lumaBytes, ew / 2, eh / 2);
        PadPlane(u, cw, ch, in + lumaBytes + chromaBytes, ew / 2, eh / 2);
        if (!XvidToPacked(in, g_scratchOut.data(), ew, eh, bpp))
            return;
        // Flipped: the padding rows come first.
        const unsigned char *src = g_scratchOut.data() + size_t(eh - h) * ew * bpp;
        for (int r = 0; r < h; ++r)
            std::memcpy(dst + size_t(r) * w * bpp, src + size_t(r) * ew * bpp, size_t(w) * bpp);
    }

    // xvidcore's BT.601 (video range) RGB to YUV arithmetic: 13-bit fixed point, chroma
    // from the sum of each 2 x 2 block.
    constexpr int kScale = 13;
    // 0.257 becomes 2105, from 2105.344 plus one half, cut to an integer.
    constexpr int Fix(double x) { return int(x * (1 << kScale) + 0.5); }
    constexpr int kYR = Fix(0.257), kYG = Fix(0.504), kYB = Fix(0.098);
    // The U weights cancel (3596 - 1212 - 2384 = 0), so grey gives exactly 128.
    constexpr int kUR = Fix(0.148), kUG = Fix(0.291), kUB = Fix(0.439);
    constexpr int kVR = Fix(0.439), kVG = Fix(0.368), kVB = Fix(0.071);

    unsigned char Luma(int r, int g, int b)
    {
        // White gives 7037 * 255 >> 13 = 219, plus 16 = 235, and black 16, so the result fits a
        // byte without clamping.
        return static_cast<unsigned char>(((kYR * r + kYG * g + kYB * b) >> kScale) + 16);
    }

    // Keeps the row order of src, while ToPacked turns it over. Null pointers or refused sizes
    // leave the planes untouched.
    void FromPacked(const unsigned char *src, unsigned char *y, unsigned char *u, unsigned char *v,
                    int w, int h, int bpp)
    {
        if (!src || !y || !u || !v || !SizeOk(w, h))
            return;
        std::lock_guard<std::mutex> lock(CSFunc::vs_csYuvToRgb);
        const size_t stride = size_t(w) * bpp;
        for (int r = 0; r < h; ++r)
        {
            const unsigned char *p = src + r * stride;
            unsigned char *out = y + size_t(r) * w;
            for (int c = 0; c < w; ++c, p += bpp)
                out[c] = Luma(p[2], p[1], p[0]);
        }
        // An odd last row or column gets luma only: 5 x 3 has 2 x 1 chroma samples.
        const int cw = w / 2, ch = h / 2;
        for (int r = 0; r < ch; ++r)
        {
            const unsigned char *top = src + size_t(2 * r) * stride;
            const unsigned char *bottom = top + stride;
            for (int c = 0; c < cw; ++c)
            {
                const size_t a = size_t(2 * c) * bpp, b = a + bpp;
                const int sr = top[a + 2] + top[b + 2] + bottom[a + 2] + bottom[b + 2];
                const int sg = top[a + 1] + top[b + 1] + bottom[a + 1] + bottom[b + 1];
                const int sb = top[a] + top[b] + bottom[a] + bottom[b];
                // The two extra bits of shift divide the sum of four pixels by 4. Pure blue gives
                // 3596 * 1020 >> 15 = 111, so U is 239.
                u[size_t(r) * cw + c] =
                    static_cast<unsigned char>(((-kUR * sr - kUG * sg + kUB * sb) >> (kScale + 2)) + 128);
                v[size_t(r) * cw + c] =
                    static_cast<unsigned char>(((kVR * sr - kVG * sg - kVB * sb) >> (kScale + 2)) + 128);
            }
        }
    }

    const char *FormatFor(const QString &path)
    {
        const QString name = QFileInfo(path).fileName().toLower();
        // The extension is sought anywhere after the first character, so "a.png.tmp" is PNG, but a
        // file named just ".png" becomes JPEG.
        if (name.indexOf(QLatin1String(".bmp")) > 0)
            return "bmp";
        if (name.indexOf(QLatin1String(".png")) > 0)
            return "png";
        return "jpeg";
    }

    // The picture as a top-down image; null when the header describes nothing we can read.
    QImage ToImage(const BITMAPINFOHEADER &bmi, unsigned char *pic, std::vector<unsigned char> &rgb)
    {
        const int w = bmi.biWidth;
        if (bmi.biCompression == kFourccYV12)
        {
            const int h = bmi.biHeight;
            if (!SizeOk(w, h))
                return {};
            rgb.resize(size_t(w) * h * 3);
            unsigned char *v = pic + size_t(w) * h;
            unsigned char *u = v + size_t(w / 2) * (h / 2);
            CSFunc::s_S_YV12_to_BGR(rgb.data(), pic, u, v, w, h);
            // The stride is given because rows are packed, whereas QImage would otherwise assume
            // 4-byte alignment.
            return QImage(rgb.data(), w, h, w * 3, QImage::Format_BGR888).mirrored();
        }
        const int h = bmi.biHeight < 0 ? -bmi.biHeight : bmi.biHeight;
        if (bmi.biCompression != 0 || (bmi.biBitCount != 24 && bmi.biBitCount != 32) || !SizeOk(w, h))
            return {};
        // Rows are padded to 4 bytes: 5 pixels of 24 bits give (120 + 31) / 32 * 4 = 16.
        const int stride = (w * bmi.biBitCount + 31) / 32 * 4;
        QImage img(pic, w, h, stride, bmi.biBitCount == 24 ? QImage::Format_BGR888 : QImage::Format_RGB32);
        // A positive height means the bottom row comes first. Both branches give the result its
        // own pixels, free of pic.
        return bmi.biHeight > 0 ? img.mirrored() : img.copy();
    }
}

// Writes the bottom row first; pl_pDst needs width * height * 3 bytes.
void CSFunc::s_S_YV12_to_BGR(unsigned char *pl_pDst, unsigned char *pl_pY, unsigned char *pl_pU,
                             unsigned char *pl_pV, int vl_nWidth, int vl_nHeight)
{
    ToPacked(pl_pDst, pl_pY, pl_pU, pl_pV, vl_nWidth, vl_nHeight, 3);
}

void CSFunc::s_S_YV12_to_BGRA(unsigned char *pl_pDst, unsigned char *pl_pY, unsigned char *pl_pU,
                              unsigned char *pl_pV, int vl_nWidth, int vl_nHeight)
{
    ToPacked(pl_pDst, pl_pY, pl_pU, pl_pV, vl_nWidth, vl_nHeight, 4);
}

// Each chroma plane needs (width / 2) * (height / 2) bytes.
void CSFunc::s_S_BGR_to_YV12(unsigned char *pl_pSrc, unsigned char *pl_pY, unsigned char *pl_pU,
                             unsigned char *pl_pV, int vl_nWidth, int vl_nHeight)
{
    FromPacked(pl_pSrc, pl_pY, pl_pU, pl_pV, vl_nWidth, vl_nHeight, 3);
}

void CSFunc::s_S_BGRA_to_YV12(unsigned char *pl_pSrc, unsigned char *pl_pY, unsigned char *pl_pU,
                              unsigned char *pl_pV, int vl_nWidth, int vl_nHeight)
{
    FromPacked(pl_pSrc, pl_pY, pl_pU, pl_pV, vl_nWidth, vl_nHeight, 4);
}

void CSFunc::s_S_SaveImg(const QString &vl_sPath, BITMAPINFOHEADER vl_stBmi, unsigned char *pl_pPic)
{
    if (!pl_pPic || vl_sPath.isEmpty())
        return;
    QString path = vl_sPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));

    std::vector<unsigned char> rgb;
    const QImage img = ToImage(vl_stBmi, pl_pPic, rgb);
    if (img.isNull())
    {
        s_S_Debug("s_S_SaveImg: unsupported picture %dx%d, %d bits, compression 0x%x",
                  int(vl_stBmi.biWidth), int(vl_stBmi.biHeight), int(vl_stBmi.biBitCount),
                  unsigned(vl_stBmi.biCompression));
        return;
    }
    // Written beside the target and renamed into place, so a failure leaves no file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QImageWriter writer(&file, FormatFor(path));
    if (!writer.write(img))
    {
        s_S_Debug("s_S_SaveImg: %s", qPrintable(writer.errorString()));
        file.cancelWriting();
        return;
    }
    // Only commit puts the file in place; leaving earlier discards the temporary one.
    file.commit();
}
