// Costs of the base containers, a worker pass and the time helpers, each beside the
// standard library doing the same: a std::deque under a std::mutex, std::memcpy, a
// std::thread calling the pass in a loop, glibc's localtime_r/mktime in the same zone
// (TZ=Europe/London). Timed: time per operation, 5 repetitions each: CPU time for the
// single-thread operations, wall time for the hand-over and the worker passes.
#include "bench/BenchReport.h"
#include "base/CMemManage.h"
#include "base/CPtrListCS.h"
#include "base/CSFunc.h"
#include "base/CStdThread.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

static void BM_PtrListAddRemove(benchmark::State &state)
{
    // The list holds at most one pointer here, so the figure is the cost of an uncontended add and
    // remove pair. The address of x is a mere token.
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
    // A null result means the list was empty, so the producer must add non-null pointers. Yielding
    // lets the producer run when there is nothing to take.
    std::thread consumer([&] {
        while (bRun)
            if (!list.m_F_p_RemoveHead())
                std::this_thread::yield();
    });
    int x = 0;
    for (auto _ : state)
        list.m_F_n_AddTail(&x);
    // The consumer has to be joined before list and bRun go out of scope, as it uses both by
    // reference. It stops at the flag, so pointers may still be queued.
    bRun = false;
    consumer.join();
}
// Two threads share the work, so wall time is used; the CPU time of the producer alone would leave
// out its waits for the consumer.
BENCHMARK(BM_PtrListHandOver)->UseRealTime();

static void BM_MemCopy64K(benchmark::State &state)
{
    CMemManage dst(65536), src(65536);
    // Gives the source defined contents before the timed loop, as the zero-filled vectors of
    // BM_StdMemcpy64K have.
    src.m_S_ZeroMem();
    for (auto _ : state)
        benchmark::DoNotOptimize(dst.m_F_n_MemCopy(src, 0, 65536, 0));
    state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_MemCopy64K);

// The body of a pass for both the worker and the plain std::thread, so the two differ only in how
// it is called. p must point to a std::atomic<long> that outlives the thread. Relaxed order
// suffices, since the counter publishes no other data.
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
        // Declared before th and therefore destroyed after it, so the counter's address stays
        // valid for as long as the thread object exists.
        std::atomic<long> n{0};
        CStdThread th;
        th.m_F_n_CreaetThreadByCount(nPasses, &NoSleepPass, &n);
        // Waits inside the timed loop until the worker reports that it is gone, so an iteration
        // covers the thread's whole life.
        while (th.m_F_b_IsCreate())
            std::this_thread::yield();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * nPasses);
}
// The argument becomes part of the benchmark's name as /100000, which the table in main refers to.
BENCHMARK(BM_ThreadNoSleepPasses)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_LocalTimeIana(benchmark::State &state)
{
    // Only the IANA name is filled in. It is widened character by character into the UTF-16 field,
    // and the zeroed structure supplies the terminator.
    TIME_ZONE_INFORMATION zone{};
    const char *id = "Europe/London";
    for (int i = 0; id[i]; ++i)
        zone.StandardName[i] = char16_t(id[i]);
    uint64_t t = 1700000000000ULL;
    SYSTEMTIME st{};
    for (auto _ : state)
    {
        // Moves one hour on per call, so no two calls in a row convert the same instant.
        // BM_LocaltimeR starts at the same instant, in seconds, with the same step.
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
    // Kept outside the loop: clear leaves the capacity, so later iterations need not allocate
    // again.
    std::vector<UINT> hours;
    for (auto _ : state)
    {
        SYSTEMTIME day{};
        // On 27 October 2024 the clocks in London go back, so the day has 25 hours and a change of
        // offset in it.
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

// A plain locked queue of pointers, the standard library's way.
struct StdLockedList
{
    std::mutex m;
    std::deque<void *> q;
    void Add(void *p)
    {
        std::lock_guard<std::mutex> l(m);
        q.push_back(p);
    }
    // Null stands for empty, the signal the other list gives too, so both hand-over loops can have
    // the same shape.
    void *Remove()
    {
        std::lock_guard<std::mutex> l(m);
        if (q.empty())
            return nullptr;
        void *p = q.front();
        q.pop_front();
        return p;
    }
};

static void BM_StdDequeAddRemove(benchmark::State &state)
{
    StdLockedList list;
    int x = 0;
    for (auto _ : state)
    {
        list.Add(&x);
        benchmark::DoNotOptimize(list.Remove());
    }
}
BENCHMARK(BM_StdDequeAddRemove);

static void BM_StdDequeHandOver(benchmark::State &state)
{
    StdLockedList list;
    std::atomic<bool> bRun{true};
    std::thread consumer([&] {
        while (bRun)
            if (!list.Remove())
                std::this_thread::yield();
    });
    int x = 0;
    for (auto _ : state)
        list.Add(&x);
    bRun = false;
    consumer.join();
}
BENCHMARK(BM_StdDequeHandOver)->UseRealTime();

static void BM_StdMemcpy64K(benchmark::State &state)
{
    std::vector<char> dst(65536), src(65536, 0);
    for (auto _ : state)
    {
        std::memcpy(dst.data(), src.data(), 65536);
        // Makes the compiler assume that the copied bytes are read, so it cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_StdMemcpy64K);

static void BM_StdThreadPasses(benchmark::State &state)
{
    const int nPasses = int(state.range(0));
    for (auto _ : state)
    {
        std::atomic<long> n{0};
        // The thread is created and joined in each iteration, so its start counts here as it does
        // for the worker.
        std::thread th([&] {
            for (int i = 0; i < nPasses; ++i)
                benchmark::DoNotOptimize(NoSleepPass(&n));
        });
        th.join();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * nPasses);
}
BENCHMARK(BM_StdThreadPasses)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_LocaltimeR(benchmark::State &state)
{
    time_t t = 1700000000;
    struct tm out{};
    for (auto _ : state)
    {
        t += 3600;
        localtime_r(&t, &out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_LocaltimeR);

// The local hours of 27 October 2024 (25 of them) from mktime and localtime_r.
static void BM_MktimeDayHours(benchmark::State &state)
{
    std::vector<UINT> hours;
    for (auto _ : state)
    {
        hours.clear();
        // tm counts years from 1900 and months from 0, so 124 and 9 mean October 2024. With
        // tm_isdst at -1, mktime works out itself that the first midnight is in summer time and
        // the next is not.
        struct tm day{};
        day.tm_year = 124;
        day.tm_mon = 9;
        day.tm_mday = 27;
        day.tm_isdst = -1;
        const time_t a = mktime(&day);
        struct tm next{};
        next.tm_year = 124;
        next.tm_mon = 9;
        next.tm_mday = 28;
        next.tm_isdst = -1;
        const time_t b = mktime(&next);
        // b - a is 90,000 s, so the loop runs 25 times and the hour 1 appears twice: 0, 1, 1, 2
        // and on to 23.
        for (time_t t = a; t < b; t += 3600)
        {
            struct tm lt{};
            localtime_r(&t, &lt);
            hours.push_back(UINT(lt.tm_hour));
        }
        benchmark::DoNotOptimize(hours.data());
    }
}
BENCHMARK(BM_MktimeDayHours);

int main(int argc, char **argv)
{
    setenv("TZ", "Europe/London", 1);
    // localtime_r is not required to read TZ by itself, so the zone is put in force once before
    // the benchmarks run.
    tzset();
    // Each row pairs a benchmark with its baseline by name, so renaming a function or changing its
    // Arg means changing the row too. The rows without Clock::Cpu are those registered with
    // UseRealTime.
    return BenchReport::Main(
        argc, argv,
        {{"bench_basecore.ptrlist_add_remove", "BM_PtrListAddRemove", "BM_StdDequeAddRemove", "ns/op", BenchReport::Clock::Cpu},
         {"bench_basecore.ptrlist_hand_over", "BM_PtrListHandOver", "BM_StdDequeHandOver", "ns/op"},
         {"bench_basecore.memcopy_64k", "BM_MemCopy64K", "BM_StdMemcpy64K", "ns/64KB", BenchReport::Clock::Cpu},
         {"bench_basecore.thread_passes_100k", "BM_ThreadNoSleepPasses/100000", "BM_StdThreadPasses/100000", "ms/100k"},
         {"bench_basecore.local_time", "BM_LocalTimeIana", "BM_LocaltimeR", "ns/op", BenchReport::Clock::Cpu},
         {"bench_basecore.day_hours", "BM_CalDayHours", "BM_MktimeDayHours", "ns/op", BenchReport::Clock::Cpu}});
}
