#pragma once

#include <QString>

// The small INI files a backup leaves beside its copies ("backup.ini").
namespace RecordIni
{
    // Sets one value, keeping the file's other sections and keys; the file is created
    // when missing. False when it cannot be written.
    bool s_F_b_WriteValue(const QString &vl_sPath, const QString &vl_sSection, const QString &vl_sKey,
                          const QString &vl_sValue);
}
