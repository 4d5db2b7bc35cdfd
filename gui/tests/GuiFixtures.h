/*
 * Builds test pictures in memory and puts them on disk: an image is encoded to bytes, and the
 * bytes are written to a path whose folders are made on the way.
 */
#pragma once

// Picture fixtures made at run time for the control tests.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>

namespace GuiFixtures
{
    inline QImage Solid(QSize sz, QColor clr)
    {
        // With an alpha channel, so a translucent colour keeps its transparency.
        QImage img(sz, QImage::Format_ARGB32);
        img.fill(clr);
        return img;
    }

    inline QByteArray Encode(const QImage &img, const char *fmt)
    {
        QByteArray out;
        QBuffer buf(&out);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, fmt);
        return out;
    }

    inline bool Write(const QString &path, const QByteArray &data)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // A short write counts as a failure too. A folder that could not be made shows up here, as
        // the open then fails.
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    }

    inline QString Save(const QString &path, const QImage &img, const char *fmt = "PNG")
    {
        // The path comes back only after a complete write, so a caller can test the result for
        // empty.
        return Write(path, Encode(img, fmt)) ? path : QString();
    }

    // A 1 x 1 red GIF (Qt writes no GIF).
    inline QByteArray TinyGif()
    {
        static const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, // screen, 2 colours
                                            0xFF, 0, 0, 0, 0, 0,                                 // red, black
                                            ',', 0, 0, 0, 0, 1, 0, 1, 0, 0,                      // image 1 x 1
                                            2, 2, 0x44, 0x01, 0,                                 // LZW data
                                            ';'};
        // The length is given explicitly because the data holds zero bytes, at which a plain C
        // string would end.
        return QByteArray(reinterpret_cast<const char *>(gif), sizeof(gif));
    }
}
