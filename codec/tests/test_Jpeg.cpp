#include "codec/CFFMEncJpg.h"
#include "testkit/ClipKit.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <fstream>
#include <vector>

namespace
{
    // A full-range 4:2:0 picture: a luma gradient with a pure red square in the middle.
    struct Picture
    {
        int w, h;
        std::vector<unsigned char> y, u, v;
        Picture(int width, int height) : w(width), h(height)
        {
            y.resize(size_t(w) * h);
            u.assign(size_t(w / 2) * (h / 2), 128);
            v.assign(size_t(w / 2) * (h / 2), 128);
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    y[size_t(r) * w + c] = static_cast<unsigned char>((r + c) & 0xFF);
            for (int r = h / 4; r < 3 * h / 4; ++r)
                for (int c = w / 4; c < 3 * w / 4; ++c)
                {
                    y[size_t(r) * w + c] = 76; // red in full-range BT.601
                    u[size_t(r / 2) * (w / 2) + c / 2] = 85;
                    v[size_t(r / 2) * (w / 2) + c / 2] = 255;
                }
        }
        int Encode(CFFMEncJpg &enc)
        {
            return enc.m_F_n_Encode(w, h, y.data(), w, u.data(), w / 2, v.data(), w / 2, 0);
        }
    };

    QImage Decoded(const CFFMEncJpg &enc, int size)
    {
        return QImage::fromData(enc.m_F_p_GetMemPoint(), size, "JPEG");
    }

    // Width and height of a JPEG file as ffprobe reads them.
    std::string Probe(const std::string &path)
    {
        std::string cmd = "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " + path;
        std::string out = QxTest::ShellOutput(cmd);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    // One encoder, two sizes: the second picture re-creates the encoder and its buffer, and
    // each image is a JPEG that outside readers take for the right size and colours.
    TEST(JpegEncoder, EncodesAndRecreatesOnSizeChange)
    {
        CFFMEncJpg enc;
        QxTest::TempDir dir;
        const bool probe = QxTest::HaveProgram("ffprobe");
        for (auto [w, h] : {std::pair{640, 480}, std::pair{1280, 720}})
        {
            Picture pic(w, h);
            const int size = pic.Encode(enc);
            ASSERT_GT(size, 0) << w;
            EXPECT_EQ(size, enc.m_F_n_GetEncodedLen());
            EXPECT_EQ(enc.m_F_n_GetMemSize(), uint64_t(w) * h * 2);
            const unsigned char *jpg = enc.m_F_p_GetMemPoint();
            EXPECT_EQ(jpg[0], 0xFF);
            EXPECT_EQ(jpg[1], 0xD8);

            QImage img = Decoded(enc, size);
            ASSERT_EQ(img.size(), QSize(w, h));
            const QRgb mid = img.pixel(w / 2, h / 2);
            EXPECT_GT(qRed(mid), 230);
            EXPECT_LT(qGreen(mid), 25);
            EXPECT_LT(qBlue(mid), 25);

            if (probe)
            {
                const std::string path = dir.Path("p" + std::to_string(w) + ".jpg");
                std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(jpg), size);
                EXPECT_EQ(Probe(path), std::to_string(w) + "," + std::to_string(h));
            }
        }
    }

    TEST(JpegEncoder, BadArgumentsFreeTheEncoder)
    {
        CFFMEncJpg enc;
        Picture pic(320, 240);
        ASSERT_GT(pic.Encode(enc), 0);
        EXPECT_EQ(enc.m_F_n_Encode(320, 240, pic.y.data(), 320, pic.u.data(), 160, nullptr, 160, 0), 0);
        EXPECT_EQ(enc.m_F_n_GetMemSize(), 0u);
        EXPECT_EQ(enc.m_F_n_GetEncodedLen(), 0);
        EXPECT_EQ(enc.m_F_n_Encode(320, 240, pic.y.data(), 0, pic.u.data(), 160, pic.v.data(), 160, 0), 0);
        EXPECT_EQ(enc.m_F_n_Encode(0, 240, pic.y.data(), 320, pic.u.data(), 160, pic.v.data(), 160, 0), 0);
        EXPECT_EQ(enc.m_F_n_Encode(-320, 240, pic.y.data(), 320, pic.u.data(), 160, pic.v.data(), 160, 0), 0);

        const int size = pic.Encode(enc); // made again
        ASSERT_GT(size, 0);
        EXPECT_EQ(Decoded(enc, size).size(), QSize(320, 240));
    }

    // The image buffer (width x height x 2 bytes) bounds one image: a tiny picture whose
    // JPEG headers alone exceed it is refused instead of overrunning the buffer.
    TEST(JpegEncoder, ImageLargerThanItsBufferIsRefused)
    {
        CFFMEncJpg enc;
        Picture tiny(8, 8);
        EXPECT_EQ(tiny.Encode(enc), 0);
        EXPECT_EQ(enc.m_F_n_GetEncodedLen(), 0);
        Picture pic(64, 48);
        EXPECT_GT(pic.Encode(enc), 0);
    }
}
