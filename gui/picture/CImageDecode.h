#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include "platform/WinTypes.h"

// Decodes picture bytes that come from outside (files, resources, memory). A picture
// larger than the caps, or one whose data end early or are damaged, gives a null image;
// nothing is allocated from a size the header only claims.
class CImageDecode
{
public:
    static constexpr int vs_nMaxSide = 16384;
    static constexpr qint64 vs_nMaxPixels = 64ll * 1024 * 1024;
    static constexpr qint64 vs_nMaxFileBytes = 256ll * 1024 * 1024;

    static QImage s_F_img_Decode(const QByteArray &vl_data);
    // The whole file, empty when it cannot be read or is larger than any picture within the
    // caps can be.
    static QByteArray s_F_ba_ReadFile(const QString &vl_sPath);
    static QImage s_F_img_DecodeFile(const QString &vl_sPath) { return s_F_img_Decode(s_F_ba_ReadFile(vl_sPath)); }
    // The file of resource (id, type) in a module: "<module>/<type>/<id & 0xFFFF>".
    static QString s_F_s_ResourcePath(const QString &vl_sModule, UINT vl_nID, const QString &vl_sType);
    // True when the bytes hold a whole file of their format (its end marker or its declared
    // length); formats without a known end pass.
    static bool s_F_b_Complete(const QByteArray &vl_data, const QByteArray &vl_format);
};
