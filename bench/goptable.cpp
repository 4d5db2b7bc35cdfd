// GOP index table of one channel-day: 24 hours at one GOP per second in 500 MB files
// (index files and sparse image files only), built from the channel index and searched by
// time; beside a plain loop reading every index file of the folder in name order into one
// vector, and std::upper_bound on that vector. Timed: wall time per build (it reads
// files), CPU time per search; 5 repetitions each.
#include "bench/BenchReport.h"

#include "record/CPrepareData.h"
#include "record/CRecordFile.h"
#include "record/CRecordLock.h"
#include "record/CRecordProfile.h"

#include "base/CFileRW.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
    // Both sides of the comparison read the same generated folder. The first benchmark that runs
    // calls TheDay(), which creates the files before its timing loop starts, and the later ones
    // reuse them. The two build benchmarks make a fresh table in each iteration and check it
    // against kGops, while the two search benchmarks build one table up front and time only
    // lookups. main pairs them by name for the report. The folder is deleted when the static Day
    // is destroyed at program exit.
    constexpr uint64_t kDay = 86400000ULL;
    constexpr uint64_t kT0 = 19700ULL * kDay;
    constexpr uint32_t kGopBytes = 500000;   // 4 Mbit/s at one GOP per second
    // 86400 GOPs at 1000 per file give 87 files: 86 full ones and a last one with 400 GOPs.
    constexpr uint32_t kGopsPerFile = 1000;  // 500 MB files
    constexpr uint32_t kGops = 86400;
    constexpr uint32_t kCh = 3;

    struct Day
    {
        std::string root;
        QStringList paths;

        Day()
        {
            // This must be a writable array, because mkdtemp replaces the X characters in place.
            char tmpl[] = "/tmp/qx-bench-goptable-XXXXXX";
            root = mkdtemp(tmpl);
            paths << QString::fromStdString(root);
            const QString sFolder = CRecordFile::s_F_s_RecordFolder(paths[0], kT0, kCh);
            QDir().mkpath(sFolder);
            for (uint32_t g0 = 0; g0 < kGops; g0 += kGopsPerFile)
            {
                const uint32_t n = std::min(kGopsPerFile, kGops - g0);
                const uint64_t t0 = kT0 + uint64_t(g0) * 1000;
                const QString sBase = sFolder + "/" + CRecordFile::s_F_s_FileBaseName("V", kCh, t0);
                nsRecord::stDef_FileHeader h;
                CRecordFile::s_S_InitFileHeader_V(h, "Cam", kCh, 1, 1920, 1080, "H264");
                h.nFirstTime = t0;
                // The last GOP starts at (n - 1) * 1000 ms after the first, and its last time is
                // taken 960 ms later. For a full file that is t0 + 999960, still below the next
                // file's start at t0 + 1000000, so the files never overlap.
                h.nLastTime = t0 + uint64_t(n - 1) * 1000 + 960;
                // A full file is 96 + 1000 * 500000 = 500000096 bytes, which still fits the int
                // passed to m_F_b_UpdateRecord and the 32-bit offsets of the index.
                const uint64_t nLen = 96 + uint64_t(n) * kGopBytes;
                CFileRW img;
                CRecordLock::s_F_n_CreatePairFile(img, sBase + ".img");
                CRecordFile::s_F_b_WriteFileHeader(img, h);
                // Extends the file to its nominal length without writing picture data, so the day
                // takes little disk space although its sizes look real.
                if (ftruncate(img.m_F_h_GetFileHandle(), off_t(nLen)) != 0)
                    std::abort();
                img.m_S_Close();
                CFileRW dat;
                CRecordLock::s_F_n_CreatePairFile(dat, sBase + ".dat");
                // This extra entry repeats that of the first GOP, so a file with n GOPs gets n + 1
                // entries. PlainTable skips it by starting at byte 12; dropping it here would make
                // that loop lose one real GOP per file.
                CRecordFile::s_F_b_WriteGopEntry(dat, 96, t0);
                for (uint32_t k = 0; k < n; ++k)
                    CRecordFile::s_F_b_WriteGopEntry(dat, 96 + k * kGopBytes, t0 + uint64_t(k) * 1000);
                dat.m_S_Close();
                CRecordProfile_V().m_F_b_UpdateRecord(sBase + ".img", &h, int(nLen), 0);
            }
        }
        ~Day() { QDir(QString::fromStdString(root)).removeRecursively(); }

        CPrepareData::stDef_Init Init() const
        {
            CPrepareData::stDef_Init init{};
            // The window starts 1 ms after the first GOP does, yet the count check in
            // BM_BuildDayTable expects all 86400, so the GOP already running at the start time has
            // to be in the table.
            init.nStartTime = kT0 + 1;
            init.nEndTime = kT0 + kDay - 1;
            std::fill(std::begin(init.bRecMode), std::end(init.bRecMode), BYTE(1));
            init.nChannel = kCh;
            // Only the address is handed over; paths belongs to the static Day, which outlives the
            // benchmarks' tables.
            init.pRecordPath = &paths;
            return init;
        }
    };

    Day &TheDay()
    {
        static Day day;
        return day;
    }

    void BM_BuildDayTable(benchmark::State &state)
    {
        Day &day = TheDay();
        for (auto _ : state)
        {
            // Declared inside the loop, so construction and destruction count in the time and no
            // iteration finds a table left by the one before.
            CPrepareData_V p;
            p.m_F_n_Init(day.Init());
            if (p.m_F_p_GetIndexTable()->nCount != kGops)
                state.SkipWithError("wrong GOP count");
            benchmark::DoNotOptimize(p.m_F_p_GetIndexTable());
        }
        state.counters["gops"] = kGops;
    }
    BENCHMARK(BM_BuildDayTable)->Unit(benchmark::kMillisecond);

    void BM_FindGopByTime(benchmark::State &state)
    {
        Day &day = TheDay();
        CPrepareData_V p;
        p.m_F_n_Init(day.Init());
        // The same fixed seed is used in BM_PlainUpperBound, so both searches look up the
        // identical sequence of times.
        std::mt19937_64 rng(1);
        std::vector<uint64_t> times(4096);
        for (uint64_t &t : times)
            t = kT0 + rng() % kDay;
        // The mask wraps the index because 4096 is a power of two: after 4095 comes 0 again.
        // Random numbers are therefore drawn before the loop and stay out of the timing.
        size_t i = 0;
        for (auto _ : state)
            benchmark::DoNotOptimize(p.m_F_n_GetIdxByTm(times[i++ & 4095], 0));
    }
    BENCHMARK(BM_FindGopByTime);

    // 16 bytes in memory against 12 on disk, and in another field order, so entries are copied
    // field by field.
    struct Entry
    {
        uint64_t time;
        uint32_t offset;
        uint32_t file;
    };

    // Every index file of the channel's folder in name order (the names carry the start
    // time), each read whole, its 12-byte entries (offset, time) after the first appended.
    std::vector<Entry> PlainTable(const Day &day)
    {
        const std::string folder = CRecordFile::s_F_s_RecordFolder(day.paths[0], kT0, kCh).toStdString();
        std::vector<std::filesystem::path> files;
        for (const auto &e : std::filesystem::directory_iterator(folder))
            if (e.path().extension() == ".dat")
                files.push_back(e.path());
        // directory_iterator gives no particular order. Sorting puts the start times in ascending
        // order, which the later std::upper_bound depends on.
        std::sort(files.begin(), files.end());
        size_t total = 0;
        for (const auto &f : files)
            total += size_t(std::filesystem::file_size(f)) / 12;
        std::vector<Entry> all;
        all.reserve(total);
        std::vector<char> bytes;
        for (uint32_t file = 0; file < files.size(); ++file)
        {
            std::FILE *f = std::fopen(files[file].c_str(), "rb");
            if (!f)
                continue;
            bytes.resize(size_t(std::filesystem::file_size(files[file])));
            // Shrinks the buffer to what was really read, so a short read leaves no stale bytes to
            // parse.
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
            std::fclose(f);
            // A full file of 1001 entries has 12012 bytes; at runs from 12 to 12000 and yields
            // 1000 entries. An incomplete entry at the end is ignored.
            for (size_t at = 12; at + 12 <= bytes.size(); at += 12)
            {
                Entry x{};
                // memcpy is needed because the fields are not always aligned: the entry at byte 24
                // has its 8-byte time at byte 28.
                std::memcpy(&x.offset, bytes.data() + at, 4);
                std::memcpy(&x.time, bytes.data() + at + 4, 8);
                x.file = file;
                all.push_back(x);
            }
        }
        return all;
    }

    void BM_PlainReadFiles(benchmark::State &state)
    {
        Day &day = TheDay();
        for (auto _ : state)
        {
            std::vector<Entry> t = PlainTable(day);
            if (t.size() != kGops)
                state.SkipWithError("wrong GOP count");
            benchmark::DoNotOptimize(t.data());
        }
    }
    BENCHMARK(BM_PlainReadFiles)->Unit(benchmark::kMillisecond);

    void BM_PlainUpperBound(benchmark::State &state)
    {
        const std::vector<Entry> t = PlainTable(TheDay());
        std::mt19937_64 rng(1);
        std::vector<uint64_t> times(4096);
        for (uint64_t &x : times)
            x = kT0 + rng() % kDay;
        size_t i = 0;
        for (auto _ : state)
        {
            const uint64_t at = times[i++ & 4095];
            // Finds the first GOP starting after the time, then steps back one. For kT0 + 2500 it
            // stops at index 3 and gives 2; for exactly kT0 + 3000 it gives 3. The test for
            // begin() keeps a time before the first GOP from yielding -1.
            auto it = std::upper_bound(t.begin(), t.end(), at, [](uint64_t v, const Entry &e) { return v < e.time; });
            benchmark::DoNotOptimize(it == t.begin() ? 0 : (it - t.begin()) - 1);
        }
    }
    BENCHMARK(BM_PlainUpperBound);
}

int main(int argc, char **argv)
{
    // The pairing goes by these strings, so renaming a benchmark function means changing its name
    // here too.
    return BenchReport::Main(argc, argv,
                             {{"bench_goptable.build_day", "BM_BuildDayTable", "BM_PlainReadFiles", "ms/day"},
                              {"bench_goptable.find_by_time", "BM_FindGopByTime", "BM_PlainUpperBound", "ns/search", BenchReport::Clock::Cpu}});
}
