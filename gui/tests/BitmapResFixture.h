#pragma once

// Bitmap resources made at run time: a folder that CPicture::vs_sResModule points to while
// the fixture lives, holding "BITMAP/<id>" files of bitmap bytes without the file header.
#include "gui/picture/CPicture.h"
#include "gui/tests/GuiFixtures.h"

#include <QTemporaryDir>

class BitmapResFixture
{
public:
    BitmapResFixture() : m_sOld(CPicture::vs_sResModule) { CPicture::vs_sResModule = m_dir.path(); }
    ~BitmapResFixture() { CPicture::vs_sResModule = m_sOld; }
    BitmapResFixture(const BitmapResFixture &) = delete;
    BitmapResFixture &operator=(const BitmapResFixture &) = delete;

    bool Add(UINT vl_nID, const QImage &vl_img)
    {
        const QByteArray bmp = GuiFixtures::Encode(vl_img.convertToFormat(QImage::Format_RGB32), "BMP");
        return bmp.size() > 14 &&
               GuiFixtures::Write(m_dir.filePath(QStringLiteral("BITMAP/%1").arg(vl_nID)), bmp.mid(14));
    }
    QString Path(const QString &vl_sName) const { return m_dir.filePath(vl_sName); }

private:
    QTemporaryDir m_dir;
    QString m_sOld;
};

// Frames of solid colours side by side (or stacked).
inline QImage Strip(QSize vl_szFrame, std::initializer_list<QRgb> vl_colours, bool vl_bStacked = false)
{
    const int n = int(vl_colours.size());
    QImage img(vl_bStacked ? QSize(vl_szFrame.width(), vl_szFrame.height() * n)
                           : QSize(vl_szFrame.width() * n, vl_szFrame.height()),
               QImage::Format_RGB32);
    QPainter p(&img);
    int i = 0;
    for (QRgb c : vl_colours)
    {
        const QPoint at = vl_bStacked ? QPoint(0, i * vl_szFrame.height()) : QPoint(i * vl_szFrame.width(), 0);
        p.fillRect(QRect(at, vl_szFrame), QColor(c));
        ++i;
    }
    return img;
}
