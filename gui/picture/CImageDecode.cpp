/*
 * Checks picture bytes before spending memory on their pixels, then decodes them. s_F_img_Decode
 * takes format and size from the header, applies the caps, asks s_F_b_Complete whether the data
 * reach their end, and only then reads the pixels. Failure shows as an empty byte array or a null
 * image.
 */
#include "gui/picture/CImageDecode.h"

#include "base/CSFunc.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <cstdint>
#include <cstdlib>

namespace
{
// Reads four bytes, lowest first, without a bounds check: the caller must know that at + 3 lies
// inside the data.
uint32_t Le32(const QByteArray &d, int at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(d.constData()) + at;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// BMP: the pixel data the header describes lie inside the file.
bool BmpComplete(const QByteArray &d)
{
    // A 14-byte file header and a 40-byte information header; the reads below go no further than
    // byte 33.
    if (d.size() < 54)
        return false;
    const uint32_t nOff = Le32(d, 10);
    const int32_t nW = int32_t(Le32(d, 18));
    const int32_t nH = int32_t(Le32(d, 22));
    const int nBits = uchar(d[28]) | uchar(d[29]) << 8;
    const uint32_t nComp = Le32(d, 30);
    if (nOff > uint32_t(d.size()) || nW <= 0 || nH == 0 || nH == INT32_MIN)
        return false;
    if (nComp != 0 && nComp != 3) // run-length data: the reader checks its own bounds
        return true;
    // Rows are padded to four bytes: 10 pixels of 24 bits are 240 bits, and (240 + 31) / 32 * 4 =
    // 32 bytes.
    const qint64 nStride = (qint64(nW) * nBits + 31) / 32 * 4;
    return qint64(nOff) + nStride * std::abs(qint64(nH)) <= d.size();
}

// PNG: the empty IEND chunk with its fixed checksum is there whole.
bool PngComplete(const QByteArray &d)
{
    static const char vs_iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', char(0xAE), 0x42, 0x60, char(0x82)};
    // The length is given because the chunk begins with zero bytes. A missing chunk gives -1, and
    // a match inside the 8-byte signature does not count.
    return d.indexOf(QByteArray::fromRawData(vs_iend, 12)) >= 8;
}

bool JpegComplete(const QByteArray &d)
{
    int n = int(d.size());
    while (n > 2 && uchar(d[n - 1]) == 0) // some writers pad after the end marker
        --n;
    return n >= 4 && uchar(d[n - 2]) == 0xFF && uchar(d[n - 1]) == 0xD9;
}

bool GifComplete(const QByteArray &d)
{
    return d.size() >= 14 && uchar(d[d.size() - 1]) == 0x3B;
}
} // namespace

bool CImageDecode::s_F_b_Complete(const QByteArray &vl_data, const QByteArray &vl_format)
{
    if (vl_format == "bmp")
        return BmpComplete(vl_data);
    if (vl_format == "png")
        return PngComplete(vl_data);
    if (vl_format == "jpeg" || vl_format == "jpg")
        return JpegComplete(vl_data);
    if (vl_format == "gif")
        return GifComplete(vl_data);
    return true;
}

QByteArray CImageDecode::s_F_ba_ReadFile(const QString &vl_sPath)
{
    QFile f(vl_sPath);
    if (!f.open(QIODevice::ReadOnly) || f.size() <= 0 || f.size() > vs_nMaxFileBytes)
        return QByteArray();
    return f.readAll();
}

QString CImageDecode::s_F_s_ResourcePath(const QString &vl_sModule, UINT vl_nID, const QString &vl_sType)
{
    // Keeps the low 16 bits of the id: 0x10005 names file 5.
    return vl_sModule + QLatin1Char('/') + vl_sType + QLatin1Char('/') + QString::number(vl_nID & 0xFFFF);
}

QImage CImageDecode::s_F_img_Decode(const QByteArray &vl_data)
{
    if (vl_data.isEmpty())
        return QImage();
    QByteArray data(vl_data); // the buffer must outlive the reader
    QBuffer buf(&data);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf);
    reader.setDecideFormatFromContent(true);
    const QByteArray fmt = reader.format();
    const QSize sz = reader.size();
    // Two sides within the limit can still make too many pixels: 16384 x 16384 is 268435456, above
    // the cap of 67108864.
    if (fmt.isEmpty() || !sz.isValid() || sz.width() > vs_nMaxSide || sz.height() > vs_nMaxSide ||
        qint64(sz.width()) * sz.height() > vs_nMaxPixels)
    {
        CSFunc::s_S_Debug("picture refused: format '%s', %d x %d", fmt.constData(), sz.width(), sz.height());
        return QImage();
    }
    if (!s_F_b_Complete(vl_data, fmt))
    {
        CSFunc::s_S_Debug("picture refused: %s data end early", fmt.constData());
        return QImage();
    }
    QImage img;
    if (!reader.read(&img) || img.isNull() || img.size() != sz)
    {
        CSFunc::s_S_Debug("picture not decoded: %s", qPrintable(reader.errorString()));
        return QImage();
    }
    return img;
}
