#pragma once

// Figures of the benchmark programs: every compared figure is measured over several repeats
// and printed as min and median beside its baseline from the same run, followed by one line
//   RESULT name=<bench_x.case> ours=<median> baseline=<median> ratio=<ours/baseline> unit=<unit>
// that scripts/bench.sh collects.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace BenchReport
{
    struct Stats
    {
        double min = 0;
        double median = 0;
        size_t n = 0;
    };

    inline Stats Of(std::vector<double> v)
    {
        Stats s;
        s.n = v.size();
        if (v.empty())
            return s;
        std::sort(v.begin(), v.end());
        s.min = v.front();
        s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        return s;
    }

    // For rates (higher is better) the best repeat is the largest; Stats::min then holds it.
    inline Stats OfRate(std::vector<double> v)
    {
        Stats s = Of(v);
        if (!v.empty())
            s.min = *std::max_element(v.begin(), v.end());
        return s;
    }

    inline double Seconds(std::chrono::steady_clock::time_point t0)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

    // The RESULT line of one figure (medians).
    inline void Result(const std::string &name, double ours, double baseline, const std::string &unit)
    {
        std::printf("RESULT name=%s ours=%.6g baseline=%.6g ratio=%.4f unit=%s\n", name.c_str(), ours, baseline,
                    baseline != 0 ? ours / baseline : 0.0, unit.c_str());
        std::fflush(stdout);
    }

    // One side of a comparison in words: "label: median M unit (best B, n repeats)".
    inline void Line(const std::string &label, const Stats &s, const std::string &unit, bool rate)
    {
        std::printf("  %-44s median %10.4g %-10s %s %10.4g (%zu repeats)\n", label.c_str(), s.median, unit.c_str(),
                    rate ? "max" : "min", s.min, s.n);
    }

    // Both sides, then the RESULT line. rate: higher values are better (MB/s, frames/s).
    inline void Compare(const std::string &name, const std::string &oursLabel, const std::vector<double> &ours,
                        const std::string &baseLabel, const std::vector<double> &base, const std::string &unit,
                        bool rate = false)
    {
        const Stats a = rate ? OfRate(ours) : Of(ours), b = rate ? OfRate(base) : Of(base);
        std::printf("%s:\n", name.c_str());
        Line(oursLabel, a, unit, rate);
        Line(baseLabel, b, unit, rate);
        Result(name, a.median, b.median, unit);
    }

    // Google Benchmark programs: a figure is the time per iteration of one benchmark beside
    // another's. Wall-clock time, or for work that stays on one thread and never waits, the
    // thread's CPU time, which a busy machine disturbs far less.
    enum class Clock
    {
        Wall,
        Cpu
    };
    struct Pair
    {
        std::string name;     // bench_x.case
        std::string ours;     // benchmark name with its arguments, e.g. "BM_Ring/profile:0"
        std::string baseline; // the same for the baseline
        std::string unit;     // ns, us, ms or s, optionally followed by "/<what>"
        Clock clock = Clock::Wall;
    };

    // Keeps the wall time per iteration of every repetition and shows only the medians.
    class Collector : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns(const std::vector<Run> &runs) override
        {
            std::vector<Run> shown;
            for (const Run &r : runs)
            {
                if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                {
                    m_wall[Key(r)].push_back(r.GetAdjustedRealTime() * Scale(r.time_unit));
                    m_cpu[Key(r)].push_back(r.GetAdjustedCPUTime() * Scale(r.time_unit));
                }
                if (r.error_occurred || (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") ||
                    (r.run_type == Run::RT_Iteration && r.repetitions <= 1))
                    shown.push_back(r);
            }
            if (!shown.empty())
                ConsoleReporter::ReportRuns(shown);
        }

        // Nanoseconds per iteration, one value per repetition.
        const std::vector<double> &Times(const std::string &key, Clock c)
        {
            return c == Clock::Cpu ? m_cpu[key] : m_wall[key];
        }

    private:
        static std::string Key(const Run &r)
        {
            return r.run_name.args.empty() ? r.run_name.function_name : r.run_name.function_name + "/" + r.run_name.args;
        }
        static double Scale(benchmark::TimeUnit u)
        {
            switch (u)
            {
            case benchmark::kNanosecond: return 1;
            case benchmark::kMicrosecond: return 1e3;
            case benchmark::kMillisecond: return 1e6;
            default: return 1e9;
            }
        }
        std::map<std::string, std::vector<double>> m_wall, m_cpu;
    };

    inline double NsPer(const std::string &unit)
    {
        const std::string u = unit.substr(0, unit.find('/'));
        return u == "us" ? 1e3 : u == "ms" ? 1e6 : u == "s" ? 1e9 : 1;
    }

    // Runs the registered benchmarks with repetitions (5 unless --benchmark_repetitions is
    // given), then prints every pair. Repetitions are not interleaved: a benchmark's set-up
    // (mapping a ring, creating a file) would then weigh on every short repetition.
    inline int Main(int argc, char **argv, const std::vector<Pair> &pairs, int repeats = 5)
    {
        std::vector<std::string> extra;
        bool haveRepeats = false;
        for (int i = 1; i < argc; ++i)
            haveRepeats = haveRepeats || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
        if (!haveRepeats)
            extra.push_back("--benchmark_repetitions=" + std::to_string(repeats));
        std::vector<char *> args(argv, argv + argc);
        for (std::string &e : extra)
            args.push_back(e.data());
        int n = int(args.size());
        args.push_back(nullptr);
        benchmark::Initialize(&n, args.data());
        if (benchmark::ReportUnrecognizedArguments(n, args.data()))
            return 1;
        Collector collect;
        benchmark::RunSpecifiedBenchmarks(&collect);
        benchmark::Shutdown();

        std::printf("\ntime per iteration, ours beside the baseline:\n");
        for (const Pair &p : pairs)
        {
            std::vector<double> a = collect.Times(p.ours, p.clock), b = collect.Times(p.baseline, p.clock);
            if (a.empty() || b.empty())
                continue; // filtered out or failed
            const double k = NsPer(p.unit);
            for (double &v : a)
                v /= k;
            for (double &v : b)
                v /= k;
            const char *clock = p.clock == Clock::Cpu ? " (CPU)" : " (wall)";
            Compare(p.name, p.ours + clock, a, p.baseline + clock, b, p.unit);
        }
        return 0;
    }
}
