/*
 * Writes what goes with a recording backup: INI values, a time zone as hex text, marker files and
 * folder names. s_F_b_WriteTimeZone turns the structure into hex and hands it to
 * s_F_b_WriteIniValue, which reads the whole file into lines, changes one and writes them all
 * back. The functions share no state, so they can be called in any order.
 */
#include "base/CBackupFiles.h"

#include "platform/QxSystem.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

bool CBackupFiles::s_F_b_WriteIniValue(const QString &vl_sPath, const QString &vl_sSection, const QString &vl_sKey,
                                       const QString &vl_sValue)
{
    QStringList lines;
    QFile in(vl_sPath);
    if (in.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(in.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    in.close();

    const QString head = "[" + vl_sSection + "]";
    const QString line = vl_sKey + "=" + vl_sValue;
    int nSection = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].trimmed().compare(head, Qt::CaseInsensitive) == 0)
        {
            nSection = i;
            break;
        }
    if (nSection < 0)
        lines << head << line;
    else
    {
        int i = nSection + 1;
        for (; i < lines.size() && !lines[i].trimmed().startsWith('['); ++i)
            if (lines[i].section('=', 0, 0).trimmed().compare(vl_sKey, Qt::CaseInsensitive) == 0)
            {
                lines[i] = line;
                break;
            }
        // The loop stopped without a match, at the next section head or the end of the file. With
        // [A], x=1, [B] and a new key for A, i is 2, so the line goes in before [B].
        if (i >= lines.size() || lines[i].trimmed().startsWith('['))
            lines.insert(i, line);
    }
    // QSaveFile writes to a temporary file and replaces the target in commit, so a failed write
    // leaves the old file as it was.
    QSaveFile out(vl_sPath);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    return out.commit();
}

QString CBackupFiles::s_F_s_TimeZoneHex(const TIME_ZONE_INFORMATION &vl_stZone)
{
    const QByteArray zone(reinterpret_cast<const char *>(&vl_stZone), sizeof(vl_stZone));
    return QString::fromLatin1(zone.toHex().toUpper());
}

bool CBackupFiles::s_F_b_WriteTimeZone(const QString &vl_sIniPath, const TIME_ZONE_INFORMATION &vl_stZone)
{
    return s_F_b_WriteIniValue(vl_sIniPath, QStringLiteral("TimeZone"), QStringLiteral("Info"),
                               s_F_s_TimeZoneHex(vl_stZone));
}

QString CBackupFiles::s_F_s_CreateMarker(const QString &vl_sFolder)
{
    const QString sMarker = vl_sFolder + "/" + QString::number(QxSys::GetTickCount()) + ".tmp";
    // The folder has to exist before the open, because QFile creates no folders.
    QDir().mkpath(vl_sFolder);
    QFile(sMarker).open(QIODevice::WriteOnly);
    return sMarker;
}

QString CBackupFiles::s_F_s_RecordPathFolder(const QString &vl_sRecordPath)
{
    QString s = QString(vl_sRecordPath).replace('\\', '/');
    // "D:\Rec" becomes "D"; the rest of the path is dropped.
    if (s.size() >= 2 && s[1] == ':' && s[0].isLetter())
        return QString(s[0]);
    // Cleaning first removes doubled and trailing slashes, which would otherwise turn into extra
    // underscores: "/mnt//rec/" gives "mnt_rec".
    s = QDir::cleanPath(s);
    while (s.startsWith('/'))
        s.remove(0, 1);
    return s.replace('/', '_');
}
