/*
 * Keeps the process-wide list of states that Add fills and All returns in order of registration,
 * and writes small PNG fixtures for the makers.
 */
#include "gui/screens/QxScreens.h"

#include <QImage>
#include <QPainter>

namespace QxScreens
{
    namespace
    {
        std::vector<stDef_State> &Registry()
        {
            // Built on the first call, so Add works from static initialisers in other source
            // files, whose order C++ leaves open.
            static std::vector<stDef_State> list;
            return list;
        }
    }

    bool Add(const QString &vl_sControl, const QString &vl_sState, MakeFn vl_make)
    {
        Registry().push_back({vl_sControl, vl_sState, std::move(vl_make)});
        return true;
    }

    const std::vector<stDef_State> &All()
    {
        return Registry();
    }

    QString SolidPng(const QString &vl_sFolder, const QString &vl_sName, QSize vl_sz, QColor vl_fill, QColor vl_mark)
    {
        QImage img(vl_sz, QImage::Format_ARGB32);
        img.fill(vl_fill);
        {
            QPainter p(&img);
            p.setPen(vl_mark);
            p.drawRect(0, 0, vl_sz.width() - 1, vl_sz.height() - 1);
            p.drawLine(0, 0, vl_sz.width() - 1, vl_sz.height() - 1);
        }
        const QString sPath = vl_sFolder + QLatin1Char('/') + vl_sName + QStringLiteral(".png");
        return img.save(sPath, "PNG") ? sPath : QString();
    }
}
