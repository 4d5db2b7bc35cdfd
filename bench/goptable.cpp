// GOP index table of one channel-day: 24 hours at one GOP per second in 500 MB files
// (index files and sparse image files only), built from the channel index and searched by
// time.

#include "record/CPrepareData.h"
#include "record/CRecordFile.h"
#include "record/CRecordLock.h"
#include "record/CRecordProfile.h"

#include "base/CFileRW.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
    constexpr uint64_t kDay = 86400000ULL;
    constexpr uint64_t kT0 = 19700ULL * kDay;
    constexpr uint32_t kGopBytes = 500000;   // 4 Mbit/s at one GOP per second
    constexpr uint32_t kGopsPerFile = 1000;  // 500 MB files
    constexpr uint32_t kGops = 86400;
    constexpr uint32_t kCh = 3;

    struct Day
    {
        std::string root;
        QStringList paths;

        Day()
        {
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
                h.nLastTime = t0 + uint64_t(n - 1) * 1000 + 960;
                const uint64_t nLen = 96 + uint64_t(n) * kGopBytes;
                CFileRW img;
                CRecordLock::s_F_n_CreatePairFile(img, sBase + ".img");
                CRecordFile::s_F_b_WriteFileHeader(img, h);
                if (ftruncate(img.m_F_h_GetFileHandle(), off_t(nLen)) != 0)
                    std::abort();
                img.m_S_Close();
                CFileRW dat;
                CRecordLock::s_F_n_CreatePairFile(dat, sBase + ".dat");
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
            init.nStartTime = kT0 + 1;
            init.nEndTime = kT0 + kDay - 1;
            std::fill(std::begin(init.bRecMode), std::end(init.bRecMode), BYTE(1));
            init.nChannel = kCh;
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
        std::mt19937_64 rng(1);
        std::vector<uint64_t> times(4096);
        for (uint64_t &t : times)
            t = kT0 + rng() % kDay;
        size_t i = 0;
        for (auto _ : state)
            benchmark::DoNotOptimize(p.m_F_n_GetIdxByTm(times[i++ & 4095], 0));
    }
    BENCHMARK(BM_FindGopByTime);
}

BENCHMARK_MAIN();
