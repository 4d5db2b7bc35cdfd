#pragma once

#include <QByteArray>
#include <QString>

// Windows-style paths on Linux: "\" is taken for "/".
namespace QxPath
{
    // Separators made "/", trailing slashes dropped (a lone "/" stays).
    QString Norm(const QString &path);
    // The path in the file system's encoding, for the POSIX calls.
    QByteArray Local(const QString &path);
}
