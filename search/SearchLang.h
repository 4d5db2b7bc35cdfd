#pragma once

#include "global/env/CEnvObj.h"

#include <QImage>
#include <QString>

namespace SearchLang
{
    // The text for the key, or the default without an environment.
    inline QString s_F_s_Text(CEnvObj *pl_pEnv, const QString &vl_sKey, const QString &vl_sDefault)
    {
        QString s = vl_sDefault;
        if (pl_pEnv)
            pl_pEnv->m_F_n_LoadString(vl_sKey, s, vl_sDefault);
        return s;
    }
    // The module whose resources the dialogs' images are.
    inline QString s_F_s_Module() { return QStringLiteral(":/Kvl_SmartSearch"); }
    // A bitmap resource (the mark, the time bar's pictures), 24-bit.
    inline QImage s_F_img_Bitmap(int vl_nID)
    {
        return QImage(QStringLiteral(":/Kvl_SmartSearch/BITMAP/%1").arg(vl_nID)).convertToFormat(QImage::Format_RGB32);
    }
    // The picture with one colour made transparent.
    inline QImage s_F_img_Transparent(const QImage &vl_img, QRgb vl_clrKey)
    {
        QImage img = vl_img.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < img.height(); ++y)
        {
            QRgb *row = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                if ((row[x] & 0xFFFFFF) == (vl_clrKey & 0xFFFFFF))
                    row[x] = 0;
        }
        return img;
    }
}
