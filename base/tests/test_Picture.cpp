/*
 * Checks the conversions between planar 4:2:0 pictures and packed BGR or BGRA, and the saving of
 * bitmaps to picture files. Colour bars with known values in both forms are the common reference:
 * BarAt says which colour belongs at a pixel, BarsYv12 and BarsPacked draw it, and the tests
 * compare within a small tolerance. Guard bytes behind output buffers show writes past the end.
 * The save tests build bitmap headers and pixels in memory, write files into a temporary directory
 * and read them back with QImage.
 */
#include "base/CSFunc.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
    // 75 % colour bars (RGB 191/0) and their BT.601 video-range values.
    struct Bar
    {
        // The order here is r, g, b, while packed pixels hold b, g, r.
        unsigned char r, g, b, y, cb, cr;
    };
    // Video-range luma runs from 16 to 235: the white bar gives 16 + 219 * 191 / 255 = 180. The
    // order of the rows matters, since BarAt mirrors the index.
    const Bar kBars[] = {
        {191, 191, 191, 180, 128, 128}, // white
        {191, 191, 0, 162, 44, 142},    // yellow
        {0, 191, 191, 131, 156, 44},    // cyan
        {0, 191, 0, 112, 72, 58},       // green
        {191, 0, 191, 84, 184, 198},    // magenta
        {191, 0, 0, 65, 100, 212},      // red
        {0, 0, 191, 35, 212, 114},      // blue
        {0, 0, 0, 16, 128, 128},        // black
    };
    // With 16 pixels to a bar and the change between the halves at row 8, no 2x2 chroma block
    // covers two colours, so the table values hold up to the edges.
    constexpr int kBarW = 16, kBarsW = 8 * kBarW, kBarsH = 16;

    // A YV12 picture in one buffer: Y, then V, then U.
    struct Yv12
    {
        // w and h must stay declared before buf, whose size is computed from these members. Chroma
        // sides round down: 7x5 takes 35 + 2 * 3 * 2 = 47 bytes.
        int w, h;
        std::vector<unsigned char> buf;
        Yv12(int width, int height) : w(width), h(height), buf(size_t(w) * h + 2 * size_t(w / 2) * (h / 2)) {}
        unsigned char *Y() { return buf.data(); }
        unsigned char *V() { return buf.data() + size_t(w) * h; }
        unsigned char *U() { return V() + size_t(w / 2) * (h / 2); }
    };

    // The bars in rows, the top half as they are and the bottom half in reverse order, so
    // that a picture upside down is told apart.
    const Bar &BarAt(int x, int y, int w, int h)
    {
        // For x below w this gives 0 to 7. At width 128, x = 40 gives bar 2, cyan, in the top half
        // and 7 - 2 = 5, red, in the bottom half.
        int i = x * 8 / w;
        return kBars[y < h / 2 ? i : 7 - i];
    }

    Yv12 BarsYv12(int w, int h)
    {
        Yv12 p(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p.Y()[y * w + x] = BarAt(x, y, w, h).y;
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x)
            {
                // Each chroma sample takes the colour of the top left pixel of its 2x2 block.
                p.U()[y * (w / 2) + x] = BarAt(2 * x, 2 * y, w, h).cb;
                p.V()[y * (w / 2) + x] = BarAt(2 * x, 2 * y, w, h).cr;
            }
        return p;
    }

    std::vector<unsigned char> BarsPacked(int w, int h, int bpp)
    {
        // With four bytes to a pixel the last keeps 0x7F, so a converter that mixes it into the
        // colour gives wrong values.
        std::vector<unsigned char> px(size_t(w) * h * bpp, 0x7F);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                unsigned char *p = &px[(size_t(y) * w + x) * bpp];
                const Bar &b = BarAt(x, y, w, h);
                p[0] = b.b;
                p[1] = b.g;
                p[2] = b.r;
            }
        return px;
    }

    // Conversions may round differently, so a difference of up to 2 passes. x and y serve the
    // message alone.
    void ExpectNear(int got, int want, const char *what, int x, int y)
    {
        EXPECT_LE(std::abs(got - want), 2) << what << " at " << x << "," << y << ": " << got << " vs " << want;
    }

    class PictureToPacked : public testing::TestWithParam<int>
    {
    };

    // Bottom row first, each channel within 2 of the bar's colour.
    TEST_P(PictureToPacked, ColourBarsMatchReference)
    {
        const int bpp = GetParam();
        Yv12 pic = BarsYv12(kBarsW, kBarsH);
        // The 64 bytes behind the picture keep 0xEE if the converter stops where it should.
        std::vector<unsigned char> out(size_t(kBarsW) * kBarsH * bpp + 64, 0xEE);
        auto fn = bpp == 3 ? CSFunc::s_S_YV12_to_BGR : CSFunc::s_S_YV12_to_BGRA;
        fn(out.data(), pic.Y(), pic.U(), pic.V(), kBarsW, kBarsH);
        for (int row = 0; row < kBarsH; ++row)
            for (int x = 0; x < kBarsW; ++x)
            {
                // The packed output is upside down: row 0 holds picture row 15.
                const Bar &b = BarAt(x, kBarsH - 1 - row, kBarsW, kBarsH);
                const unsigned char *p = &out[(size_t(row) * kBarsW + x) * bpp];
                ExpectNear(p[0], b.b, "B", x, row);
                ExpectNear(p[1], b.g, "G", x, row);
                ExpectNear(p[2], b.r, "R", x, row);
            }
        EXPECT_EQ(out[size_t(kBarsW) * kBarsH * bpp], 0xEE);
    }

    // Sizes the converter cannot take in place (narrow, odd, planes apart): every pixel is
    // written, none past width x height.
    TEST_P(PictureToPacked, AwkwardSizesStayInside)
    {
        const int bpp = GetParam();
        auto fn = bpp == 3 ? CSFunc::s_S_YV12_to_BGR : CSFunc::s_S_YV12_to_BGRA;
        for (auto [w, h] : {std::pair{2, 2}, std::pair{4, 4}, std::pair{6, 2}, std::pair{7, 5}, std::pair{1, 1},
                            std::pair{17, 3}, std::pair{30, 9}})
        {
            // A uniform red picture with its planes in separate buffers.
            std::vector<unsigned char> y(size_t(w) * h, 65), u(size_t(w / 2) * (h / 2), 100),
                v(size_t(w / 2) * (h / 2), 212);
            const size_t n = size_t(w) * h * bpp;
            std::vector<unsigned char> out(n + 64, 0xEE);
            fn(out.data(), y.data(), u.data(), v.data(), w, h);
            for (size_t i = n; i < out.size(); ++i)
                ASSERT_EQ(out[i], 0xEE) << w << "x" << h << " byte " << i;
            // At 1x1 the chroma planes are empty, so just the guard bytes are checked.
            if (w < 2 || h < 2)
                continue; // no chroma at all
            // At 7x5 the chroma planes are 3x2, so the last column and row have no samples of
            // their own, yet must come out red as well.
            for (size_t i = 0; i < n; i += bpp)
            {
                ExpectNear(out[i + 0], 0, "B", w, h);
                ExpectNear(out[i + 1], 0, "G", w, h);
                ExpectNear(out[i + 2], 191, "R", w, h);
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P(Bgr, PictureToPacked, testing::Values(3, 4),
                             [](const auto &info) { return info.param == 3 ? "BGR" : "BGRA"; });

    class PictureFromPacked : public testing::TestWithParam<int>
    {
    };

    TEST_P(PictureFromPacked, ColourBarsMatchReference)
    {
        const int bpp = GetParam();
        std::vector<unsigned char> px = BarsPacked(kBarsW, kBarsH, bpp);
        Yv12 pic(kBarsW, kBarsH);
        auto fn = bpp == 3 ? CSFunc::s_S_BGR_to_YV12 : CSFunc::s_S_BGRA_to_YV12;
        fn(px.data(), pic.Y(), pic.U(), pic.V(), kBarsW, kBarsH);
        // No flip in this direction: the packed rows go in top row first and the planes are
        // expected in the same order.
        for (int y = 0; y < kBarsH; ++y)
            for (int x = 0; x < kBarsW; ++x)
                ExpectNear(pic.Y()[y * kBarsW + x], BarAt(x, y, kBarsW, kBarsH).y, "Y", x, y);
        for (int y = 0; y < kBarsH / 2; ++y)
            for (int x = 0; x < kBarsW / 2; ++x)
            {
                const Bar &b = BarAt(2 * x, 2 * y, kBarsW, kBarsH);
                ExpectNear(pic.U()[y * kBarsW / 2 + x], b.cb, "U", x, y);
                ExpectNear(pic.V()[y * kBarsW / 2 + x], b.cr, "V", x, y);
            }
    }

    TEST_P(PictureFromPacked, OddSizeWritesOnlyItsPlanes)
    {
        const int bpp = GetParam(), w = 7, h = 5;
        std::vector<unsigned char> px(size_t(w) * h * bpp, 0);
        std::vector<unsigned char> y(w * h + 16, 0xEE), u(3 * 2 + 16, 0xEE), v(3 * 2 + 16, 0xEE);
        auto fn = bpp == 3 ? CSFunc::s_S_BGR_to_YV12 : CSFunc::s_S_BGRA_to_YV12;
        fn(px.data(), y.data(), u.data(), v.data(), w, h);
        // Black gives luma 16 and chroma 128. The last samples, y[34] and u[5], must be written
        // and the byte after them left alone; chroma is 3x2 here.
        EXPECT_EQ(y[w * h - 1], 16);
        EXPECT_EQ(y[w * h], 0xEE);
        EXPECT_EQ(u[5], 128);
        EXPECT_EQ(u[6], 0xEE);
        EXPECT_EQ(v[6], 0xEE);
    }

    INSTANTIATE_TEST_SUITE_P(Bgr, PictureFromPacked, testing::Values(3, 4),
                             [](const auto &info) { return info.param == 3 ? "BGR" : "BGRA"; });

    // Sizes at the edge of int (a damaged header) are refused before any arithmetic on
    // them can wrap: nothing is read or written.
    TEST(PictureConvert, ImpossibleSizesTouchNothing)
    {
        // 2147483639 * 2 no longer fits an int, and 2147483647 * 1 stops fitting once it is
        // multiplied by the bytes per pixel.
        const std::pair<int, int> sizes[] = {{1, INT_MAX}, {INT_MAX, 1}, {INT_MAX - 8, 2}, {2, INT_MAX - 1}};
        for (auto [w, h] : sizes)
        {
            std::vector<unsigned char> packed(64, 0xEE), y(64, 0xEE), u(64, 0xEE), v(64, 0xEE);
            CSFunc::s_S_YV12_to_BGR(packed.data(), y.data(), u.data(), v.data(), w, h);
            CSFunc::s_S_YV12_to_BGRA(packed.data(), y.data(), u.data(), v.data(), w, h);
            CSFunc::s_S_BGR_to_YV12(packed.data(), y.data(), u.data(), v.data(), w, h);
            CSFunc::s_S_BGRA_to_YV12(packed.data(), y.data(), u.data(), v.data(), w, h);
            for (const auto *buf : {&packed, &y, &u, &v})
                EXPECT_EQ(std::count(buf->begin(), buf->end(), 0xEE), 64) << w << "x" << h;
        }
    }

    // Conversions from several threads at once give the single-threaded result.
    TEST(PictureConvert, ParallelCallsAgree)
    {
        const int w = 320, h = 240;
        Yv12 pic = BarsYv12(w, h);
        std::vector<unsigned char> ref(size_t(w) * h * 3);
        CSFunc::s_S_YV12_to_BGR(ref.data(), pic.Y(), pic.U(), pic.V(), w, h);
        std::vector<std::thread> threads;
        // One slot for each thread, sized before they start, so no lock is needed; the threads
        // share pic and ref for reading.
        std::vector<int> bad(4, 0);
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                std::vector<unsigned char> out(ref.size());
                Yv12 back(w, h);
                for (int i = 0; i < 20; ++i)
                {
                    CSFunc::s_S_YV12_to_BGR(out.data(), pic.Y(), pic.U(), pic.V(), w, h);
                    // The way back runs so that both directions overlap in time; the comparison
                    // covers the BGR result.
                    CSFunc::s_S_BGR_to_YV12(out.data(), back.Y(), back.U(), back.V(), w, h);
                    bad[t] += out != ref;
                }
            });
        for (auto &th : threads)
            th.join();
        EXPECT_EQ(bad, std::vector<int>(4, 0));
    }

    // ---- picture files ----

    BITMAPINFOHEADER Header(int w, int h, int bits, DWORD compression)
    {
        // Fields not set below stay zero. A positive height means the rows are stored bottom-up.
        BITMAPINFOHEADER bmi{};
        bmi.biSize = sizeof bmi;
        bmi.biWidth = w;
        bmi.biHeight = h;
        bmi.biPlanes = 1;
        bmi.biBitCount = WORD(bits);
        bmi.biCompression = compression;
        return bmi;
    }

    // Four bytes cover the longest signature compared, that of PNG. A file that cannot be opened
    // gives an empty array, which fails the startsWith check.
    QByteArray Head(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.read(4) : QByteArray();
    }

    struct SaveCase
    {
        const char *file;
        QByteArray magic;
    };

    // A pure red picture, given as YV12 and as 24- and 32-bit DIB bits (bottom-up, rows
    // padded to 4 bytes at an odd width), reads back red from BMP, PNG and JPEG files whose
    // format follows the lower-cased extension of the file name.
    TEST(PictureSave, RedPictureReadsBackRed)
    {
        QxTest::TempDir dir;
        // The mixed case shows whether the extension is matched without regard to case; .dat,
        // which names no picture format here, is expected to be written as JPEG.
        const SaveCase files[] = {{"a.bmp", "BM"},        {"b.PNG", "\x89PNG"}, {"c.jpg", "\xFF\xD8"},
                                  {"d.dat", "\xFF\xD8"}, {"e.Bmp", "BM"}};
        const int w = 34, h = 18, ow = 13; // ow: odd width for the padded DIB rows

        Yv12 yv(w, h);
        std::fill(yv.Y(), yv.Y() + w * h, 81); // BT.601 video-range red (255, 0, 0)
        std::fill(yv.V(), yv.V() + (w / 2) * (h / 2), 240);
        std::fill(yv.U(), yv.U() + (w / 2) * (h / 2), 90);

        // Rows are rounded up to 4 bytes: 13 * 24 = 312 bits, and (312 + 31) / 32 * 4 = 40 bytes
        // for 39 bytes of pixels. The 32-bit rows need no padding.
        const int stride24 = (ow * 24 + 31) / 32 * 4;
        std::vector<unsigned char> dib24(size_t(stride24) * h, 0);
        std::vector<unsigned char> dib32(size_t(ow) * 4 * h, 0);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < ow; ++c)
            {
                // Bottom-up: the last stored row is the top; mark the top row green.
                const bool top = r == h - 1;
                dib24[r * stride24 + c * 3 + (top ? 1 : 2)] = 255;
                dib32[(r * ow + c) * 4 + (top ? 1 : 2)] = 255;
            }

        struct Source
        {
            const char *name;
            BITMAPINFOHEADER bmi;
            unsigned char *pic;
            int w;
            bool greenTop;
        };
        const Source sources[] = {{"yv12", Header(w, h, 12, 0x32315659), yv.buf.data(), w, false},
                                  {"dib24", Header(ow, h, 24, 0), dib24.data(), ow, true},
                                  {"dib32", Header(ow, h, 32, 0), dib32.data(), ow, true}};
        for (const Source &s : sources)
            for (const SaveCase &f : files)
            {
                const QString path = QString::fromStdString(dir.Path(std::string(s.name) + "_" + f.file));
                CSFunc::s_S_SaveImg(path, s.bmi, s.pic);
                EXPECT_TRUE(Head(path).startsWith(f.magic)) << s.name << " " << f.file;
                const QImage img(path); // the reader goes by the content
                // An unreadable file gives a null image; the assert ends the test before its
                // pixels are used.
                ASSERT_EQ(img.size(), QSize(s.w, h)) << s.name << " " << f.file;
                // The middle is far from the green top row, and the limits leave room for JPEG
                // loss.
                const QRgb mid = img.pixel(s.w / 2, h / 2);
                EXPECT_GT(qRed(mid), 230) << s.name << " " << f.file;
                EXPECT_LT(qBlue(mid), 25) << s.name << " " << f.file;
                EXPECT_LT(qGreen(mid), 25) << s.name << " " << f.file;
                // JPEG blends a row one pixel high with its red neighbours, so the exact colour is
                // checked in the lossless formats. Green at row 0 also shows that the picture is
                // not upside down.
                if (s.greenTop && f.magic != "\xFF\xD8")
                {
                    EXPECT_EQ(img.pixel(s.w / 2, 0), qRgb(0, 255, 0)) << s.name << " " << f.file;
                }
            }
    }

    TEST(PictureSave, FailuresLeaveNoFile)
    {
        QxTest::TempDir dir;
        unsigned char px[4 * 4 * 3] = {};
        // The four calls share this path, so one check at the end covers them all.
        const QString bad = QString::fromStdString(dir.Path("bad.png"));
        CSFunc::s_S_SaveImg(bad, Header(4, 4, 8, 0), px);  // no palette
        CSFunc::s_S_SaveImg(bad, Header(4, 4, 24, 1), px);  // compressed
        CSFunc::s_S_SaveImg(bad, Header(0, 4, 24, 0), px);  // empty
        CSFunc::s_S_SaveImg(bad, Header(4, 4, 24, 0), nullptr);
        EXPECT_FALSE(QFile::exists(bad));

        const QString noFolder = QString::fromStdString(dir.Path("missing/x.bmp"));
        // Header and pixels are valid here; what is missing is the folder, which must not be
        // created.
        CSFunc::s_S_SaveImg(noFolder, Header(4, 4, 24, 0), px);
        EXPECT_FALSE(QFile::exists(noFolder));
    }
}
