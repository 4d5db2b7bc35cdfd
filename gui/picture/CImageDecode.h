#pragma once

#include <QByteArray>
#include <QImage>

// Decodes picture bytes that come from outside (files, resources, memory). A picture
// larger than the caps, or one whose data end early or are damaged, gives a null image;
// nothing is allocated from a size the header only claims.
class CImageDecode
{
public:
    static constexpr int vs_nMaxSide = 16384;
    static constexpr qint64 vs_nMaxPixels = 64ll * 1024 * 1024;

    static QImage s_F_img_Decode(const QByteArray &vl_data);
    // True when the bytes hold a whole file of their format (its end marker or its declared
    // length); formats without a known end pass.
    static bool s_F_b_Complete(const QByteArray &vl_data, const QByteArray &vl_format);
};
