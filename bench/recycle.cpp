// Recycling throughput of the disk worker: one round that moves a tree of 30 expired days
// x 64 channels x 20 files into "del" and purges it, beside `rm -r` of an identical tree on
// the same disk, in files per second. Runs in an instance of its own under the folder.
//
// bench_recycle [folder] [repeats]

#include "bench/BenchInstance.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "record/CRecordFile.h"
#include "services/recycle/CDiskSpace.h"
#include "services/recycle/CRecordRecycle.h"

#include <QDir>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
    // 30 days x 64 channels x 20 files makes 38400 files, the count MakeTree returns and the
    // figure both rates are computed from.
    constexpr int kDays = 30;
    constexpr int kChannels = 64;
    constexpr int kFiles = 20;
    constexpr uint64_t kDayMs = 86400000ull;

    using Clock = std::chrono::steady_clock;

    // Every disk has room: only the expiry moves.
    class RoomySpace : public CDiskSpace
    {
    public:
        bool m_F_b_GetSpace(const QString &, uint64_t &total, uint64_t &free, int &err) override
        {
            // Shifting by 20 turns MiB into bytes. Whatever path is asked for, 90 % of the disk is
            // reported free, so the fill level of the real disk has no say in what gets recycled.
            total = 1000000ull << 20;
            free = 900000ull << 20;
            err = 0;
            return true;
        }
    };

    // Days 40 to 11 days back, each with every channel and its files.
    size_t MakeTree(const std::string &root, uint64_t now)
    {
        const std::string payload(512, 'r');
        size_t n = 0;
        for (int d = 0; d < kDays; ++d)
        {
            // d = 0 names the folder 40 days back and d = 29 the one 11 days back, so today and
            // the ten days before it get no folder.
            const std::string day = CRecordFile::s_F_s_DayFolderName(now - uint64_t(40 - d) * kDayMs).toStdString();
            for (int c = 0; c < kChannels; ++c)
            {
                const std::string ch = CRecordFile::s_F_s_ChannelFolderName(uint32_t(c)).toStdString();
                const std::string dir = root + "/" + day + "/" + ch;
                std::filesystem::create_directories(dir);
                // The stream is a temporary, so each file is flushed and closed before the next
                // one opens. Starting at 1000000 keeps every number seven digits long.
                for (int f = 0; f < kFiles; ++f, ++n)
                    std::ofstream(dir + "/V" + ch + std::to_string(1000000 + f) + ".img", std::ios::binary) << payload;
            }
        }
        return n;
    }

    // Takes its own copy, so sorting leaves the caller's run order alone. With 3 values it returns
    // v[1], with 4 the mean of v[1] and v[2]. v must not be empty, which main ensures by running
    // at least one repeat.
    double Median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        const size_t m = v.size() / 2;
        return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
    }
}

int main(int argc, char **argv)
{
    const std::string base = argc > 1 ? argv[1] : QDir::tempPath().toStdString();
    // atoi gives 0 for text that is no number, and the clamp turns that into one repeat.
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    // The process id in the folder and in the prefix keeps two benchmarks running at once out of
    // each other's trees and blocks.
    const std::string root = base + "/bench_recycle_" + std::to_string(::getpid());
    const std::string prefix = "qxbench" + std::to_string(::getpid()) + "_";
    BenchInstance::Enter(root, prefix, "");

    // A failure inside the loop sets rc and the run goes on, so the figures are still printed and
    // the exit code tells of the failure.
    int rc = 0;
    {
        CShmSystem sys;
        if (sys.m_F_n_Init(true) != 1)
        {
            std::fprintf(stderr, "bench_recycle: no system block\n");
            return 1;
        }
        const std::string rec = root + "/rec";
        const std::string copy = root + "/copy";
        // The temporary stream closes at the end of this statement, so the settings are complete
        // on disk before the first worker is made.
        std::ofstream(QxInstance::ConfigDir() + "/system.xml")
            << "<root><RecordPath Count=\"1\" Path0=\"" << rec << "\"/><System KeepTime=\"1\"/>"
            << "<BackupSetting><ProfileG Enable=\"0\"/></BackupSetting></root>";

        std::vector<double> ours, rm;
        size_t files = 0;
        for (int r = 0; r < repeats; ++r)
        {
            CEnvObj env;
            stDef_RecycleHooks hooks;
            hooks.pSpace = std::make_shared<RoomySpace>();
            // The round is called directly on this thread further down, so the timing covers
            // exactly that call.
            hooks.bStartThreads = false;
            CRecordRecycle worker(&env, hooks);
            // Folder names need calendar time, hence the system clock here. The durations use the
            // steady clock, which a clock adjustment cannot disturb.
            const uint64_t now = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
            // Both trees get the same now, so their day names match even if midnight passes while
            // they are built. Building and syncing end before any timing starts.
            files = MakeTree(rec, now);
            MakeTree(copy, now);
            ::sync();

            // Alternate which runs first so that neither always meets the other's leftovers.
            for (int k = 0; k < 2; ++k)
            {
                // In repeat 0 the worker goes first and rm second, in repeat 1 the other way
                // round. Each side gets one sample per repeat either way.
                const bool ourTurn = (r + k) % 2 == 0;
                const auto t0 = Clock::now();
                if (ourTurn)
                    worker.m_S_RecycleRound();
                else if (QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-r"), QString::fromStdString(copy)}) != 0)
                    rc = 1;
                const double s = std::chrono::duration<double>(Clock::now() - t0).count();
                (ourTurn ? ours : rm).push_back(double(files) / s);
            }
            size_t left = 0;
            std::error_code ec;
            // The error_code forms end the walk on an error instead of throwing. Only regular
            // files count, so folders that remain empty do not fail the round.
            for (auto it = std::filesystem::recursive_directory_iterator(rec, ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
                left += it->is_regular_file() ? 1 : 0;
            if (left != 0)
            {
                std::fprintf(stderr, "bench_recycle: %zu files left after the round\n", left);
                rc = 1;
            }
        }

        const double oursMed = Median(ours), rmMed = Median(rm);
        std::printf("tree: %d days x %d channels x %d files = %zu files, %d repeats\n", kDays, kChannels, kFiles,
                    files, repeats);
        std::printf("recycle (move to del, purge): median %10.0f files/s, min %10.0f\n", oursMed,
                    *std::min_element(ours.begin(), ours.end()));
        std::printf("rm -r                       : median %10.0f files/s, min %10.0f\n", rmMed,
                    *std::min_element(rm.begin(), rm.end()));
        // This is the ratio of the two medians, above 1 when the worker is faster. The aim is only
        // printed and does not change the exit code.
        std::printf("ratio                       : %.3f (aim >= 0.5)\n", oursMed / rmMed);
        std::printf("RESULT name=bench_recycle.move_purge ours=%.0f baseline=%.0f ratio=%.3f unit=files/s\n", oursMed,
                    rmMed, oursMed / rmMed);
    }

    // The inner scope has ended, so sys is already destroyed when the blocks under its prefix are
    // removed.
    BenchInstance::RemoveBlocks(prefix);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return rc;
}
