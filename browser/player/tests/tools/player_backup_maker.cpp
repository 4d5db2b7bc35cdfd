// Makes a backup copy with the recorder's own backup, for the player's tests, which must not
// load the recorder's libraries themselves.
//   player_backup_maker <record root> <destination> <channel list> <start ms> <end ms>

#include "record/backup/CRecordBackup.h"

#include <QStringList>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 6)
    {
        std::fprintf(stderr, "usage: %s root destination channels start end\n", argv[0]);
        return 2;
    }
    const QStringList paths{QString::fromLocal8Bit(argv[1])};
    CRecordBackup::stDef_Info info;
    info.pRecordPath = &paths;
    info.sDestination = QString::fromLocal8Bit(argv[2]);
    for (const QString &c : QString::fromLocal8Bit(argv[3]).split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (c.toInt() >= 0 && c.toInt() < 64)
            info.bChannel[c.toInt()] = 1;
    info.query.nStartTime = std::strtoull(argv[4], nullptr, 10);
    info.query.nEndTime = std::strtoull(argv[5], nullptr, 10);
    for (auto &m : info.query.bRecMode)
        m = 1;
    int progress = 0;
    info.pProgress = &progress;
    CRecordBackup backup;
    bool stop = false;
    if (!backup.m_F_b_SetInfo(info) || !backup.m_F_b_Backup(&stop))
    {
        std::fprintf(stderr, "backup failed\n");
        return 1;
    }
    return 0;
}
