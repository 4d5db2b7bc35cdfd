// Cost of the static servers' key check on a 4 MB file (random bytes, script-like text),
// beside the armour search alone (one substring search over the same bytes). Timed: CPU
// time per file, 5 repetitions each.
#include "bench/BenchReport.h"
#include "base/CKeyMaterial.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <string_view>

namespace
{
    // The string is built on the first call and then kept, so both random benchmarks go over the
    // same bytes. The fixed seed 1 makes those bytes the same in every run.
    const std::string &Random()
    {
        static const std::string s = [] {
            std::mt19937 r(1);
            std::string b(size_t(4) << 20, '\0');
            for (char &c : b)
                c = char(r());
            return b;
        }();
        return s;
    }
    const std::string &Text()
    {
        static const std::string s = [] {
            std::string b;
            // Whole 87-byte lines are added until the size reaches 4 MiB, so the text runs
            // slightly over: 48211 lines give 4194357 bytes, 53 more than 4194304.
            while (b.size() < (size_t(4) << 20))
                b += "function f(a,b){return a+b;} // the quick brown fox jumps over the lazy dog 0123456789\n";
            return b;
        }();
        return s;
    }
}

static void BM_KeyCheckRandom(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(CKeyMaterial::s_F_b_Holds(Random().data(), Random().size()));
}
BENCHMARK(BM_KeyCheckRandom);

static void BM_ArmourSearchRandom(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(std::string_view(Random()).find("-----BEGIN"));
}
BENCHMARK(BM_ArmourSearchRandom);

static void BM_KeyCheckText(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(CKeyMaterial::s_F_b_Holds(Text().data(), Text().size()));
}
BENCHMARK(BM_KeyCheckText);

static void BM_ArmourSearchText(benchmark::State &state)
{
    // The text holds no dash, so no match can end the search early and it has to cover the whole
    // string. The view copies nothing, which keeps allocation out of the loop.
    for (auto _ : state)
        benchmark::DoNotOptimize(std::string_view(Text()).find("-----BEGIN"));
}
BENCHMARK(BM_ArmourSearchText);

int main(int argc, char **argv)
{
    // Each row pairs a key check with the armour search over the same bytes. The strings repeat
    // the function names registered above, so rename both together.
    return BenchReport::Main(
        argc, argv,
        {{"bench_keymaterial.random_4mb", "BM_KeyCheckRandom", "BM_ArmourSearchRandom", "ms/file", BenchReport::Clock::Cpu},
         {"bench_keymaterial.text_4mb", "BM_KeyCheckText", "BM_ArmourSearchText", "ms/file", BenchReport::Clock::Cpu}});
}
