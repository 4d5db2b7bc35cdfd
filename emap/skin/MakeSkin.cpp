// Draws the e-map's placeholder map picture into <folder>/skin/QuestionMark.jpg and the map
// pages' pictures into <folder>/GoogleMap/images.
#include <QDir>
#include <QFile>
#include <QHash>
#include <QVector>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace
{
    // A GIF of at most 127 colours with the transparent pixels at index 0. The picture data is
    // written with 8-bit codes and a clear code after every 126 of them, so the code width
    // never grows and needs no compression.
    bool WriteGif(const QImage &vl_img, const QString &vl_sPath)
    {
        // A fixed 32-bit format lets the loop read each pixel as one plain ARGB value, whatever
        // format the caller's picture has.
        const QImage img = vl_img.convertToFormat(QImage::Format_ARGB32);
        // Entry 0 is set aside for transparent pixels and never enters the index. Opaque black is
        // 0xFF000000, so it gets an entry of its own and is not mistaken for transparency.
        QVector<QRgb> pal{0};
        QHash<QRgb, int> index;
        QByteArray pix;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
            {
                const QRgb c = img.pixel(x, y);
                // A GIF pixel is either clear or solid, so alpha is cut at the middle: 127 becomes
                // index 0 and 128 a full colour.
                if (qAlpha(c) < 128)
                {
                    pix.append(char(0));
                    continue;
                }
                // Alpha is forced to full so that pixels differing only in alpha share one palette
                // entry.
                const QRgb k = c | 0xFF000000u;
                auto it = index.find(k);
                if (it == index.end())
                {
                    // Palette indexes must stay below the clear code 128. With entry 0 counted in,
                    // a picture may hold 126 different opaque colours; one more fails before the
                    // file is opened.
                    if (pal.size() >= 127)
                        return false;
                    it = index.insert(k, int(pal.size()));
                    pal.append(k);
                }
                pix.append(char(*it));
            }
        QByteArray out("GIF89a");
        // GIF numbers are stored low byte first, so 300 is written as 0x2C, 0x01.
        auto put16 = [&out](int v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
        put16(img.width());
        put16(img.height());
        out.append(char(0xF6)).append(char(0)).append(char(0)); // 128-entry global table
        // The table is always written to its announced 128 entries. Unused ones are black, because
        // a shorter table would make a reader take picture data for colours.
        for (int i = 0; i < 128; ++i)
        {
            const QRgb c = i < pal.size() ? pal[i] : 0;
            out.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
        }
        // The length is given because the text contains zero bytes, at which a plain append would
        // stop.
        out.append("\x21\xF9\x04\x01\x00\x00\x00\x00", 8); // transparent index 0
        out.append(char(0x2C));
        put16(0);
        put16(0);
        put16(img.width());
        put16(img.height());
        out.append(char(0)).append(char(7));
        QByteArray codes;
        for (int i = 0; i < pix.size(); ++i)
        {
            // A decoder adds a table entry for each code after the first one, starting at 130.
            // After 126 codes it has reached 254, still within 8 bits, and the clear code starts
            // it over.
            if (i % 126 == 0)
                codes.append(char(128));
            codes.append(pix[i]);
        }
        codes.append(char(129));
        // Each block begins with its length in one byte, hence the limit of 255. A 16 x 16 icon
        // has 256 pixels, 3 clear codes and the end code: 260 bytes, split into 255 and 5.
        for (int i = 0; i < codes.size(); i += 255)
        {
            const QByteArray part = codes.mid(i, 255);
            out.append(char(part.size())).append(part);
        }
        out.append(char(0)).append(char(0x3B));
        QFile f(vl_sPath);
        return f.open(QIODevice::WriteOnly) && f.write(out) == out.size();
    }

    // Drawn without antialiasing, so the edges add no mixed colours and the icon needs at most
    // three palette entries besides the transparent one.
    QImage CameraIcon(bool vl_bAlarm, bool vl_bFocus)
    {
        QImage img(16, 16, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter dc(&img);
        if (vl_bFocus)
        {
            dc.setPen(QPen(QColor(255, 150, 0), 2));
            dc.setBrush(Qt::NoBrush);
            dc.drawRect(1, 1, 14, 14);
        }
        dc.setPen(Qt::NoPen);
        dc.setBrush(vl_bAlarm ? QColor(220, 0, 0) : QColor(0, 80, 190));
        dc.drawRect(3, 5, 8, 7);
        dc.setBrush(QColor(30, 30, 30));
        dc.drawRect(11, 7, 3, 3);
        return img;
    }

    // Antialiased edges leave partly transparent pixels, which the PNG format used for these icons
    // can keep.
    QImage ListIcon(bool vl_bAlarm)
    {
        QImage img(16, 16, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter dc(&img);
        dc.setRenderHint(QPainter::Antialiasing);
        dc.setPen(Qt::NoPen);
        dc.setBrush(vl_bAlarm ? QColor(220, 0, 0) : QColor(230, 140, 0));
        if (vl_bAlarm)
            dc.drawEllipse(1, 1, 14, 14);
        else
            dc.drawPolygon(QPolygon({QPoint(8, 1), QPoint(15, 14), QPoint(1, 14)}));
        dc.setPen(QPen(Qt::white, 2));
        dc.drawLine(8, 5, 8, 9);
        dc.drawPoint(8, 12);
        return img;
    }

    bool MakePagePictures(const QString &vl_sFolder)
    {
        const QString sDir = vl_sFolder + QStringLiteral("/GoogleMap/images");
        QDir().mkpath(sDir);
        bool ok = WriteGif(CameraIcon(false, false), sDir + QStringLiteral("/Cam.gif"));
        // The new picture is made on the left of "&& ok", so an earlier failure is remembered but
        // does not stop the remaining pictures from being written.
        ok = WriteGif(CameraIcon(true, false), sDir + QStringLiteral("/CamA.gif")) && ok;
        ok = WriteGif(CameraIcon(false, true), sDir + QStringLiteral("/CamF.gif")) && ok;
        ok = WriteGif(CameraIcon(true, true), sDir + QStringLiteral("/CamFA.gif")) && ok;
        ok = ListIcon(true).save(sDir + QStringLiteral("/Alarm.png"), "PNG") && ok;
        ok = ListIcon(false).save(sDir + QStringLiteral("/Event.png"), "PNG") && ok;
        return ok;
    }
}

int main(int argc, char **argv)
{
    // Drawing text with a QFont needs a living QGuiApplication, so it is made before anything is
    // painted.
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString sDir = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/skin");
    QDir().mkpath(sDir);
    QImage img(400, 300, QImage::Format_RGB32);
    img.fill(QColor(235, 235, 235));
    QPainter dc(&img);
    dc.setRenderHint(QPainter::Antialiasing);
    dc.setPen(QPen(QColor(150, 150, 150), 6));
    dc.setBrush(QColor(250, 250, 250));
    dc.drawEllipse(QPoint(200, 150), 100, 100);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(140);
    f.setBold(true);
    dc.setFont(f);
    dc.setPen(QColor(60, 110, 190));
    dc.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("?"));
    // Painting is finished before the picture is saved.
    dc.end();
    const bool ok = img.save(sDir + QStringLiteral("/QuestionMark.jpg"), "JPG", 90);
    // The exit code is 0 only when all pictures were written, and 1 otherwise; 2 means that no
    // folder was given. If the JPG fails, the page pictures are not tried.
    return ok && MakePagePictures(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
