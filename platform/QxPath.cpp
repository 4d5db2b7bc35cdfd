#include "platform/QxPath.h"

#include <QFile>

namespace QxPath
{
    QString Norm(const QString &path)
    {
        QString p = path;
        p.replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
            p.chop(1);
        return p;
    }

    QByteArray Local(const QString &path) { return QFile::encodeName(path); }
}
