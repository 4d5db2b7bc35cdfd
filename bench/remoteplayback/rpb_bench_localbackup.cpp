// The recorder's local backup of a channel's range, in a program of its own (it loads the
// recorder's libraries, which the playback library's process must not), for
// bench_remoteexport. Prints the seconds the copy took.
//   rpb_bench_localbackup <record root> <destination> <channel> <start ms> <end ms>

#include "record/backup/CRecordBackup.h"

#include <QStringList>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 6)
        return 2;
    const QStringList paths{QString::fromLocal8Bit(argv[1])};
    CRecordBackup::stDef_Info info;
    info.pRecordPath = &paths;
    info.sDestination = QString::fromLocal8Bit(argv[2]);
    info.query.nStartTime = std::strtoull(argv[4], nullptr, 10);
    info.query.nEndTime = std::strtoull(argv[5], nullptr, 10);
    for (BYTE &m : info.query.bRecMode)
        m = 1;
    info.bChannel[std::atoi(argv[3]) & 63] = 1;
    CRecordBackup b;
    const auto t0 = std::chrono::steady_clock::now();
    bool stop = false;
    if (!b.m_F_b_SetInfo(info) || !b.m_F_b_Backup(&stop))
        return 1;
    std::printf("SECONDS %.6f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    return 0;
}
