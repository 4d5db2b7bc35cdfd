// Costs of the base containers, a worker pass and the time helpers.
#include "base/CMemManage.h"
#include "base/CPtrListCS.h"
#include "base/CSFunc.h"
#include "base/CStdThread.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

static void BM_PtrListAddRemove(benchmark::State &state)
{
    CPtrListCS list;
    int x = 0;
    for (auto _ : state)
    {
        list.m_F_n_AddTail(&x);
        benchmark::DoNotOptimize(list.m_F_p_RemoveHead());
    }
}
BENCHMARK(BM_PtrListAddRemove);

// One producer, one consumer on the same list.
static void BM_PtrListHandOver(benchmark::State &state)
{
    CPtrListCS list;
    std::atomic<bool> bRun{true};
    std::thread consumer([&] {
        while (bRun)
            if (!list.m_F_p_RemoveHead())
                std::this_thread::yield();
    });
    int x = 0;
    for (auto _ : state)
        list.m_F_n_AddTail(&x);
    bRun = false;
    consumer.join();
}
BENCHMARK(BM_PtrListHandOver)->UseRealTime();

static void BM_MemCopy64K(benchmark::State &state)
{
    CMemManage dst(65536), src(65536);
    src.m_S_ZeroMem();
    for (auto _ : state)
        benchmark::DoNotOptimize(dst.m_F_n_MemCopy(src, 0, 65536, 0));
    state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_MemCopy64K);

static unsigned long NoSleepPass(void *p)
{
    static_cast<std::atomic<long> *>(p)->fetch_add(1, std::memory_order_relaxed);
    return CStdThread::vs_nNoSleep;
}

// Cost of a worker pass that returns vs_nNoSleep (thread start included, spread over the passes).
static void BM_ThreadNoSleepPasses(benchmark::State &state)
{
    const int nPasses = int(state.range(0));
    for (auto _ : state)
    {
        std::atomic<long> n{0};
        CStdThread th;
        th.m_F_n_CreaetThreadByCount(nPasses, &NoSleepPass, &n);
        while (th.m_F_b_IsCreate())
            std::this_thread::yield();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * nPasses);
}
BENCHMARK(BM_ThreadNoSleepPasses)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_LocalTimeIana(benchmark::State &state)
{
    TIME_ZONE_INFORMATION zone{};
    const char *id = "Europe/London";
    for (int i = 0; id[i]; ++i)
        zone.StandardName[i] = char16_t(id[i]);
    uint64_t t = 1700000000000ULL;
    SYSTEMTIME st{};
    for (auto _ : state)
    {
        CSFunc::s_S_ChangeTimeType(t += 3600000, st, &zone);
        benchmark::DoNotOptimize(st);
    }
}
BENCHMARK(BM_LocalTimeIana);

static void BM_CalDayHours(benchmark::State &state)
{
    TIME_ZONE_INFORMATION zone{};
    const char *id = "Europe/London";
    for (int i = 0; id[i]; ++i)
        zone.StandardName[i] = char16_t(id[i]);
    std::vector<UINT> hours;
    for (auto _ : state)
    {
        SYSTEMTIME day{};
        day.wYear = 2024;
        day.wMonth = 10;
        day.wDay = 27;
        hours.clear();
        uint64_t a, b;
        CSFunc::s_S_CalDayHours(&zone, &day, &hours, &a, &b);
        benchmark::DoNotOptimize(hours.data());
    }
}
BENCHMARK(BM_CalDayHours);

BENCHMARK_MAIN();
