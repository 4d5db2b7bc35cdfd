/*
 * Changes one value of an INI file by reading all its lines, editing the list in memory and
 * writing the whole file back.
 */
#include "record/backup/RecordIni.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

bool RecordIni::s_F_b_WriteValue(const QString &vl_sPath, const QString &vl_sSection, const QString &vl_sKey,
                                 const QString &vl_sValue)
{
    QStringList lines;
    QFile in(vl_sPath);
    // A file that cannot be opened counts as empty, so the section is then created from nothing.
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
        // The loop ended without finding the key, at the next section or the end of the list, so
        // the line is inserted as the section's last.
        if (i >= lines.size() || lines[i].trimmed().startsWith('['))
            lines.insert(i, line);
    }
    // QSaveFile replaces the target only on commit, so a failed write leaves the old file intact.
    QSaveFile out(vl_sPath);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    return out.commit();
}
