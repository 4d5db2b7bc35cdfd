#pragma once

#include "platform/WinTypes.h"

#include <QString>

// The files and names a recording backup leaves, alike for the recorder's local copier and
// the playback library's remote one: the run marker, "backup.ini" with the time zone, and
// the folder that stands for a record root.
class CBackupFiles
{
public:
    // Sets one value of an INI file, keeping its other sections and keys; the file is
    // created when missing. False when it cannot be written.
    static bool s_F_b_WriteIniValue(const QString &vl_sPath, const QString &vl_sSection, const QString &vl_sKey,
                                    const QString &vl_sValue);
    // Section "TimeZone", key "Info": the 172 bytes as upper-case hex, two digits a byte.
    static bool s_F_b_WriteTimeZone(const QString &vl_sIniPath, const TIME_ZONE_INFORMATION &vl_stZone);
    static QString s_F_s_TimeZoneHex(const TIME_ZONE_INFORMATION &vl_stZone);
    // Creates the empty "<folder>/<tick>.tmp" marker (and the folder); its path.
    static QString s_F_s_CreateMarker(const QString &vl_sFolder);
    // The folder name of a record root: leading "/" dropped, every other "/" as "_"; a
    // Windows root ("D:\...") by its drive letter.
    static QString s_F_s_RecordPathFolder(const QString &vl_sRecordPath);
};
