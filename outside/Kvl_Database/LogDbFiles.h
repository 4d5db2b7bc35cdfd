#pragma once

#include <QString>

#include <string>

// Where the logs lie and how their tables look: one SQLite file per log in a log folder.
namespace QxLogDb
{
    inline constexpr const char *kSystemFile = "SystemLog.db";
    inline constexpr const char *kEventFile = "EventLog.db";
    inline constexpr const char *kBitrateFile = "BitrateLog.db";

    // Times are ms since 1970 UTC; texts UTF-16.
    inline constexpr const char *kSystemSchema =
        "CREATE TABLE IF NOT EXISTS SystemLog(Id INTEGER PRIMARY KEY, Time INTEGER NOT NULL,"
        " LogType INTEGER NOT NULL, Second INTEGER NOT NULL, Third INTEGER NOT NULL, Text TEXT NOT NULL);"
        "CREATE INDEX IF NOT EXISTS SystemLogTime ON SystemLog(Time);";

    // Code is the type as written (the event engine's event code); NameNo the event-name number
    // the readers filter on and return. Kind and SourceNo split the source text ("C000", "C-01", "I004").
    inline constexpr const char *kEventSchema =
        "CREATE TABLE IF NOT EXISTS EventLog(Id INTEGER PRIMARY KEY, StartTime INTEGER NOT NULL,"
        " EndTime INTEGER NOT NULL, Code INTEGER NOT NULL, NameNo INTEGER NOT NULL, Source TEXT NOT NULL,"
        " Kind TEXT NOT NULL, SourceNo INTEGER, Input INTEGER NOT NULL, DevKind INTEGER NOT NULL,"
        " DevNum INTEGER NOT NULL, SetNo INTEGER NOT NULL, Name TEXT NOT NULL, Message TEXT NOT NULL,"
        " Actions TEXT NOT NULL);"
        "CREATE INDEX IF NOT EXISTS EventLogStart ON EventLog(StartTime);";

    // One value per device (-1 the total) and minute (ms since 1970 / 60000).
    inline constexpr const char *kBitrateSchema =
        "CREATE TABLE IF NOT EXISTS BitrateLog(Minute INTEGER NOT NULL, Device INTEGER NOT NULL,"
        " Value INTEGER NOT NULL, PRIMARY KEY(Minute, Device)) WITHOUT ROWID;";

    inline constexpr uint64_t kMinuteMs = 60000;

    // A file of a log folder ("dir" with or without its trailing separator).
    inline std::string FilePath(const QString &folder, const char *file)
    {
        std::string dir = folder.toStdString();
        if (!dir.empty() && dir.back() != '/')
            dir += '/';
        return dir + file;
    }

    // Event code -> event-name number: code 0 is name 1, codes 1 to 4 name 2, code k from 5 on
    // name k - 2. A negative code has no name and stays as it is.
    inline int EventCodeToName(int code)
    {
        if (code < 0)
            return code;
        if (code == 0)
            return 1;
        if (code <= 4)
            return 2;
        return code - 2;
    }
}
