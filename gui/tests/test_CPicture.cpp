/*
 * Checks loading, drawing, saving and failure of the picture class, mostly with images encoded in
 * memory so that the expected pixels are known. A load fills the picture pointer, the size in
 * pixels and the byte count, and a failed load empties them. Drawing is checked by counting
 * colours or measuring runs in a target image. Damaged, cut and oversized input must be refused
 * without leaving an earlier picture behind.
 */
#include "gui/picture/CPicture.h"

#include "gui/picture/CImageDecode.h"
#include "gui/tests/GuiFixtures.h"
#include "testkit/QxGuiTest.h"

#include <QApplication>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>

#include <thread>

#include <gtest/gtest.h>

using namespace GuiFixtures;

namespace
{
// A picture with a white border and a white diagonal over red: the keyed colour is white.
QImage KeyedPicture()
{
    QImage img = Solid(QSize(40, 20), QColor(255, 0, 0));
    QPainter p(&img);
    p.setPen(QColor(255, 255, 255));
    p.drawRect(0, 0, 39, 19);
    p.drawLine(0, 0, 39, 19);
    return img;
}

BOOL LoadBytes(CPicture &pic, const QByteArray &data)
{
    return pic.LoadPictureData(reinterpret_cast<const BYTE *>(data.constData()), int(data.size()));
}
} // namespace

TEST(CPicture, SizeAt96AndAfterDpiUpdate)
{
    QTemporaryDir dir;
    const QString sPath = Save(dir.filePath("p.png"), Solid(QSize(100, 50), Qt::green));
    CPicture pic;
    ASSERT_TRUE(pic.Load(sPath, false));
    EXPECT_EQ(pic.m_nWidth, 100);
    EXPECT_EQ(pic.m_nHeight, 50);
    EXPECT_EQ(pic.m_nSize, QFileInfo(sPath).size());

    QImage dev(10, 10, QImage::Format_RGB32);
    // Qt stores the resolution in dots per metre. 192 / 0.0254 rounds to 7559, twice the 96 dpi
    // base, so 100 x 50 becomes 200 x 100.
    dev.setDotsPerMeterX(qRound(192 / 0.0254));
    dev.setDotsPerMeterY(qRound(192 / 0.0254));
    QPainter p(&dev);
    ASSERT_TRUE(pic.UpdateSizeOnDC(&p));
    EXPECT_EQ(pic.m_nWidth, 200);
    EXPECT_EQ(pic.m_nHeight, 100);
    // A null painter makes the update fail and also resets the size.
    EXPECT_FALSE(pic.UpdateSizeOnDC(nullptr));
    EXPECT_EQ(pic.m_nWidth, 0);
}

TEST(CPicture, KeyedColourLeavesBackgroundExactlyThere)
{
    const QImage src = KeyedPicture();
    CPicture pic;
    ASSERT_TRUE(LoadBytes(pic, Encode(src, "PNG")));
    const QColor bg(0, 0, 200);
    QImage target(60, 40, QImage::Format_RGB32);
    target.fill(bg);
    {
        // The painter has its own block so that it has finished before the pixels are counted.
        QPainter p(&target);
        // Right and bottom are exclusive, so this is 40 x 20 at 10, 10, the picture's own size.
        ASSERT_TRUE(pic.Show(&p, CRect(10, 10, 50, 30), RGB(255, 255, 255)));
    }
    // Unscaled: every white pixel of the fixture shows the background, every other its red.
    const int nWhite = QxTest::CountColour(src.convertToFormat(QImage::Format_RGB32), src.rect(), qRgb(255, 255, 255));
    ASSERT_GT(nWhite, 0);
    EXPECT_EQ(QxTest::CountColour(target, QRect(10, 10, 40, 20), bg.rgb()), nWhite);
    EXPECT_EQ(QxTest::CountColour(target, QRect(10, 10, 40, 20), qRgb(255, 0, 0)), 40 * 20 - nWhite);
    EXPECT_EQ(QxTest::CountColour(target, target.rect(), qRgb(255, 255, 255)), 0);
    // The picture covers 800 of the 2400 pixels, so the background must be the 1600 around it plus
    // the keyed ones. Drawing outside the rectangle would lower this count.
    EXPECT_EQ(QxTest::CountColour(target, target.rect(), bg.rgb()), 60 * 40 - 40 * 20 + nWhite);
}

TEST(CPicture, StretchedMagnifiedAndCroppedDrawing)
{
    // Left half red, right half blue.
    QImage src = Solid(QSize(20, 10), Qt::red);
    // The temporary painter ends with this statement, so src is no longer being painted on when it
    // is encoded.
    QPainter(&src).fillRect(10, 0, 10, 10, Qt::blue);
    CPicture pic;
    ASSERT_TRUE(LoadBytes(pic, Encode(src, "BMP")));
    QImage target(100, 60, QImage::Format_RGB32);
    target.fill(Qt::white);
    QPainter p(&target);

    ASSERT_TRUE(pic.Show(&p, CRect(0, 0, 40, 20))); // stretched x2
    // The red half is 10 source pixels wide, so doubling puts it on x 0 to 19 and blue on 20 to
    // 39.
    EXPECT_EQ(QxTest::RowExtent(target, 5, qRgb(255, 0, 0)).Length(), 20);
    EXPECT_EQ(QxTest::RowExtent(target, 5, qRgb(0, 0, 255)).last, 39);

    target.fill(Qt::white);
    // The two factors scale width and height separately: 20 x 3 by 10 x 2, drawn from y 30 to 49,
    // so row 40 runs through it.
    ASSERT_TRUE(pic.Show(&p, QPoint(0, 30), QPoint(0, 0), 3, 2)); // 60 x 20 at 96 dpi
    EXPECT_EQ(QxTest::RowExtent(target, 40, qRgb(0, 0, 255)).last, 59);
    EXPECT_EQ(QxTest::ColumnExtent(target, 5, qRgb(255, 0, 0)).Length(), 20);

    target.fill(Qt::white);
    // Source columns 10 to 19 are all blue and are stretched five times. No red may come in from
    // the neighbouring half.
    ASSERT_TRUE(pic.Show(&p, CRect(0, 0, 50, 10), CRect(10, 0, 20, 10))); // the blue half
    EXPECT_EQ(QxTest::RowExtent(target, 5, qRgb(0, 0, 255)).Length(), 50);
    EXPECT_EQ(QxTest::CountColour(target, target.rect(), qRgb(255, 0, 0)), 0);
}

TEST(CPicture, EmptyPictureDrawsNothing)
{
    CPicture pic;
    QImage target(20, 20, QImage::Format_RGB32);
    target.fill(Qt::white);
    QPainter p(&target);
    EXPECT_FALSE(pic.Show(&p, CRect(0, 0, 20, 20)));
    EXPECT_FALSE(pic.Show(&p, QPoint(0, 0), QPoint(0, 0), 1, 1));
    EXPECT_FALSE(pic.Show(&p, CRect(0, 0, 20, 20), CRect(0, 0, 5, 5)));
    EXPECT_FALSE(pic.Show(&p, CRect(0, 0, 20, 20), RGB(0, 0, 0)));
    EXPECT_FALSE(pic.SaveAsBitmap(QStringLiteral("/nonexistent/x.bmp")));
    // Painting ends before the pixels are counted; 400 is the whole 20 x 20 target.
    p.end();
    EXPECT_EQ(QxTest::CountColour(target, target.rect(), qRgb(255, 255, 255)), 400);
}

TEST(CPicture, MissingFileFailsSilentlyAndEmpties)
{
    QTemporaryDir dir;
    CPicture pic;
    ASSERT_TRUE(pic.Load(Save(dir.filePath("a.png"), Solid(QSize(8, 8), Qt::red)), false));
    // The picture still holds a.png here, so the failed load must drop it and reset every size.
    EXPECT_FALSE(pic.Load(dir.filePath("missing.png"), false));
    EXPECT_FALSE(pic.m_pPicture);
    EXPECT_EQ(pic.m_nWidth, 0);
    EXPECT_EQ(pic.m_nHeight, 0);
    EXPECT_EQ(pic.m_nSize, 0);
}

TEST(CPicture, BitmapResourceGetsItsFileHeader)
{
    // A 24-bit DIB of 1000 bytes: 40-byte header and 960 bytes of pixels (20 x 16 x 3).
    const QByteArray bmp = Encode(Solid(QSize(20, 16), Qt::blue).convertToFormat(QImage::Format_RGB888), "BMP");
    ASSERT_EQ(bmp.size(), 1014);
    // A bitmap resource lacks the 14-byte file header, so cutting it off gives the bytes as a
    // resource holds them. s_F_ba_BitmapFile has to rebuild that header.
    const QByteArray dib = bmp.mid(14);
    const QByteArray file = CPicture::s_F_ba_BitmapFile(dib);
    ASSERT_EQ(file.size(), 1014);
    EXPECT_EQ(uchar(file[0]), 0x42);
    EXPECT_EQ(uchar(file[1]), 0x4D);
    // Both fields are little-endian: F6 03 is 0x03F6, the whole file size, and 0x36 is the offset
    // of the pixels, 14 + 40.
    EXPECT_EQ(file.mid(2, 4), QByteArray("\xF6\x03\x00\x00", 4)); // 1014
    EXPECT_EQ(file.mid(10, 4), QByteArray("\x36\x00\x00\x00", 4)); // 54

    QTemporaryDir dir;
    // Resources are looked up as type/id below vs_sResModule, so this is the file that Load(130,
    // "BITMAP") finds.
    ASSERT_TRUE(Write(dir.filePath("BITMAP/130"), dib));
    // The folder is static and shared by all pictures, so it is put back at the end. Up to there
    // the checks use EXPECT only, because a failed ASSERT would return early and leave later tests
    // with the temporary folder.
    const QString sOld = CPicture::vs_sResModule;
    CPicture::vs_sResModule = dir.path();
    CPicture pic;
    EXPECT_TRUE(pic.Load(130, QStringLiteral("BITMAP")));
    // The byte count is that of the resource, without the 14 bytes added for decoding.
    EXPECT_EQ(pic.m_nSize, 1000);
    EXPECT_EQ(pic.m_nWidth, 20);
    EXPECT_EQ(pic.m_nHeight, 16);
    EXPECT_FALSE(pic.Load(131, QStringLiteral("BITMAP")));
    EXPECT_FALSE(pic.m_pPicture);

    QImage target(30, 30, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
        QPainter p(&target);
        // The failed load of 131 has emptied pic, so this call must fetch resource 130 by itself.
        EXPECT_TRUE(pic.ShowBitmapResource(&p, 130, QPoint(5, 5)));
        EXPECT_FALSE(pic.ShowBitmapResource(&p, 131, QPoint(5, 5)));
    }
    EXPECT_EQ(QxTest::CountColour(target, target.rect(), qRgb(0, 0, 255)), 20 * 16);
    CPicture::vs_sResModule = sOld;
}

TEST(CPicture, SaveWritesTheOriginalBytesAndCopiesShare)
{
    QTemporaryDir dir;
    const QByteArray jpg = Encode(Solid(QSize(32, 16), Qt::yellow), "JPEG");
    CPicture pic;
    ASSERT_TRUE(LoadBytes(pic, jpg));
    CPicture copy(pic);
    // Freeing the first picture must not take the shared data away from its copy.
    pic.FreePictureData();
    EXPECT_EQ(pic.m_nWidth, 0);
    ASSERT_TRUE(copy.m_pPicture);
    EXPECT_EQ(copy.m_nWidth, 32);
    ASSERT_TRUE(copy.SaveAsBitmap(dir.filePath("out.jpg")));
    QFile f(dir.filePath("out.jpg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The loaded bytes are written as they are, whatever the method's name says: a JPEG comes out
    // as the same JPEG, not as a bitmap.
    EXPECT_EQ(f.readAll(), jpg);
    EXPECT_FALSE(copy.SaveAsBitmap(dir.filePath("no/such/folder/out.jpg")));
}

// Pictures are outside input: damaged, truncated and oversized files fail cleanly.
TEST(CPicture, DamagedFilesFail)
{
    const QImage img = Solid(QSize(40, 30), QColor(10, 200, 30));
    struct Sample
    {
        const char *name;
        QByteArray data;
    };
    const Sample samples[] = {{"bmp", Encode(img.convertToFormat(QImage::Format_RGB888), "BMP")},
                              {"png", Encode(img, "PNG")},
                              {"jpeg", Encode(img.convertToFormat(QImage::Format_RGB32), "JPEG")},
                              {"gif", TinyGif()}};
    for (const Sample &s : samples)
    {
        SCOPED_TRACE(s.name);
        CPicture pic;
        ASSERT_TRUE(LoadBytes(pic, s.data)) << "the intact file loads";
        // The same pic has just loaded the intact file, so the first cut also shows that a failure
        // clears an earlier picture. Losing a single byte at the end already counts as damage.
        for (int cut : {int(s.data.size()) - 1, int(s.data.size()) / 2, 20, 3})
        {
            EXPECT_FALSE(LoadBytes(pic, s.data.left(cut))) << "cut at " << cut;
            EXPECT_FALSE(pic.m_pPicture);
            EXPECT_EQ(pic.m_nWidth, 0);
        }
        // The signature or the type byte damaged.
        for (int at : {0, 1})
        {
            QByteArray bad = s.data;
            // This flips one bit, so the B of a bitmap, 0x42, becomes 0x52 and the signature no
            // longer matches.
            bad[at] = char(bad[at] ^ 0x10);
            EXPECT_FALSE(LoadBytes(pic, bad)) << "flip at " << at;
        }
        // Any single flip: never a crash, never a picture of another size.
        for (int at = 0; at < s.data.size(); at += 3)
        {
            QByteArray bad = s.data;
            // The bit moves with the offset: 0, 3, 6 and 9 flip bits 0, 3, 6 and 1. As 3 and 8
            // share no factor, all eight bits take their turn.
            bad[at] = char(bad[at] ^ (1 << (at % 8)));
            if (LoadBytes(pic, bad))
            {
                // A flip may still leave a loadable file, so only the pixel count is limited here.
                // The product is taken in 64 bits because two ints could overflow.
                EXPECT_LE(qint64(pic.m_nWidth) * pic.m_nHeight, CImageDecode::vs_nMaxPixels);
            }
        }
    }
}

TEST(CPicture, HugeClaimedSizeIsRefused)
{
    // Writes the low byte first: 60000 is 0xEA60 and is stored as 60 EA.
    auto le16 = [](QByteArray &d, int at, int v) {
        d[at] = char(v & 0xFF);
        d[at + 1] = char(v >> 8 & 0xFF);
    };
    QByteArray bmp = Encode(Solid(QSize(4, 4), Qt::red).convertToFormat(QImage::Format_RGB888), "BMP");
    // The field has 32 bits, but its upper half is already zero for a width of 4, so setting the
    // low half is enough.
    le16(bmp, 18, 60000); // biWidth
    le16(bmp, 22, 60000); // biHeight
    QByteArray gif = TinyGif();
    le16(gif, 6, 60000);
    le16(gif, 8, 60000);
    le16(gif, 24, 60000);
    le16(gif, 26, 60000);
    QByteArray png = Encode(Solid(QSize(4, 4), Qt::red), "PNG");
    // PNG and JPEG store the high byte first, so 60000 is written as EA 60.
    png[18] = char(0xEA); // IHDR width and height 60000 (checksum no longer matches)
    png[19] = char(0x60);
    png[22] = char(0xEA);
    png[23] = char(0x60);
    QByteArray jpg = Encode(Solid(QSize(4, 4), Qt::red).convertToFormat(QImage::Format_RGB32), "JPEG");
    // FF C0 is the baseline frame marker. Two marker bytes, two length bytes and one precision
    // byte put the height at sof + 5 and the width at sof + 7.
    const int sof = int(jpg.indexOf("\xFF\xC0"));
    ASSERT_GT(sof, 0);
    jpg[sof + 5] = char(0xEA);
    jpg[sof + 6] = char(0x60);
    jpg[sof + 7] = char(0xEA);
    jpg[sof + 8] = char(0x60);
    for (const QByteArray &data : {bmp, gif, png, jpg})
    {
        CPicture pic;
        // 60000 x 60000 is 3.6 billion pixels, more than a signed 32-bit product can hold.
        EXPECT_FALSE(LoadBytes(pic, data));
        EXPECT_FALSE(pic.m_pPicture);
    }
}

TEST(CPicture, ErrorBoxOnlyWhenAskedAndOnTheGuiThread)
{
    QTemporaryDir dir;
    const QString sBad = dir.filePath("bad.png");
    // The eight signature bytes are intact, so the data is recognised as PNG and the failure comes
    // from what follows.
    ASSERT_TRUE(Write(sBad, QByteArray("\x89PNG\r\n\x1a\n damaged")));
    auto boxes = [] {
        QList<QMessageBox *> list;
        for (QWidget *pWnd : QApplication::topLevelWidgets())
            if (auto *pBox = qobject_cast<QMessageBox *>(pWnd); pBox && pBox->isVisible())
                list << pBox;
        return list;
    };
    CPicture pic;
    EXPECT_FALSE(pic.Load(sBad, false));
    EXPECT_FALSE(pic.Load(dir.filePath("missing.png"), false));
    EXPECT_TRUE(boxes().isEmpty());

    // The box is asked for here, so only the thread it runs on can hold it back.
    std::thread worker([&] {
        CPicture other;
        EXPECT_FALSE(other.Load(sBad, true));
    });
    worker.join();
    EXPECT_TRUE(boxes().isEmpty()) << "never from a work thread";

    EXPECT_FALSE(pic.Load(dir.filePath("missing.png"), true));
    // Load has returned while its box is still open, so the box does not block the caller.
    const QList<QMessageBox *> shown = boxes();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.front()->windowTitle(), QStringLiteral("CPicture Error"));
    EXPECT_EQ(shown.front()->icon(), QMessageBox::Critical);
    EXPECT_FALSE(shown.front()->text().isEmpty());
    shown.front()->close();
    // No event loop runs at this point, so a deletion posted by closing the box is carried out by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
