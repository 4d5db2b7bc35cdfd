// The event engine with 1024 motion items (16 devices x 64 channels) against a plain loop of
// 1024 threads that each read one byte every 250 ms and copy it to an alarm byte: process
// CPU while idle-watching, and the latency from setting an input byte to seeing the alarm
// byte, over one run of each side (default 60 s; the first argument changes it).
#include "bench/BenchInstance.h"
#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "eventengine/CEventEngine.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    constexpr int kDevs = 16;
    constexpr int kChs = 64;
    constexpr int kItems = kDevs * kChs;
    // Length of one CPU sample in seconds, and also the shortest run main accepts.
    constexpr int kWindowSec = 10;

    struct Side
    {
        std::vector<double> cpuMsPerSec; // per window, watcher excluded
        std::vector<double> latencyMs;
    };

    // Runs the watcher over one side for the duration: every 100 ms one input byte is set
    // (the next item in turn) and the time until its alarm byte shows 1 is taken; the input is
    // cleared once seen.
    Side Measure(int seconds, const std::function<uint8_t &(int)> &input, const std::function<const uint8_t &(int)> &alarm)
    {
        Side side;
        struct Pending
        {
            int item;
            std::chrono::steady_clock::time_point t0;
        };
        // Several inputs can be waiting at once: one is set every 100 ms, while a thread that
        // reads every 250 ms may need longer than that to answer.
        std::vector<Pending> pending;
        const auto start = std::chrono::steady_clock::now();
        auto nextTrigger = start;
        auto windowStart = start;
        // Process time and this thread's own time are read side by side, so that the cost of the
        // watching loop can be taken out of each window.
        double cpu0 = BenchProc::OwnCpuSeconds(RUSAGE_SELF), self0 = BenchProc::OwnCpuSeconds(RUSAGE_THREAD);
        int next = 0;
        while (BenchReport::Seconds(start) < seconds)
        {
            const auto now = std::chrono::steady_clock::now();
            if (now >= nextTrigger)
            {
                // Ten items a second means a 60 s run touches about 600 different items; the first
                // one comes round again after 1024 triggers, about 102 s.
                const int item = next++ % kItems;
                // Other threads read this byte at the same time, so the plain byte is accessed
                // through atomic_ref.
                std::atomic_ref<uint8_t>(input(item)).store(1);
                // The clock is read after the store, so the latency starts once the input is
                // already visible.
                pending.push_back({item, std::chrono::steady_clock::now()});
                // Steps from the planned time, not from now, so a late pass is caught up and the
                // rate stays at ten a second. The alarm count checked at the end of main depends
                // on that rate.
                nextTrigger += std::chrono::milliseconds(100);
            }
            // No increment after an erase, because the next entry has moved into slot i.
            for (size_t i = 0; i < pending.size();)
            {
                // The cast is there because atomic_ref wants a non-const byte; it is only loaded
                // here, never written.
                if (std::atomic_ref<uint8_t>(const_cast<uint8_t &>(alarm(pending[i].item))).load() == 1)
                {
                    side.latencyMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                                     pending[i].t0)
                                                 .count());
                    std::atomic_ref<uint8_t>(input(pending[i].item)).store(0);
                    pending.erase(pending.begin() + long(i));
                }
                else
                    ++i;
            }
            // Divides by the measured span, since the loop notices the end of a window a little
            // late. With 0.5 s of process CPU and 0.1 s of watcher CPU over 10 s, the entry is 40
            // ms per second. A window still open when the run ends gives no entry.
            if (BenchReport::Seconds(windowStart) >= kWindowSec)
            {
                const double cpu = BenchProc::OwnCpuSeconds(RUSAGE_SELF), self = BenchProc::OwnCpuSeconds(RUSAGE_THREAD);
                const double span = BenchReport::Seconds(windowStart);
                side.cpuMsPerSec.push_back(((cpu - cpu0) - (self - self0)) * 1000.0 / span);
                cpu0 = cpu;
                self0 = self;
                windowStart = std::chrono::steady_clock::now();
            }
            // Sets the resolution of the latencies: an alarm can be noticed about 2 ms after it
            // was raised, on both sides alike.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return side;
    }

    // Nearest rank on a sorted copy, so the caller's order is kept. For 600 values and p = 0.99
    // the index is 593.01 + 0.5, cut to 593. An empty list gives 0.
    double Percentile(std::vector<double> v, double p)
    {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
    }
}

int main(int argc, char **argv)
{
    // Values below 10 are raised to 10, and so is text that is not a number, which atoi turns into
    // 0.
    const int seconds = argc >= 2 ? std::max(kWindowSec, atoi(argv[1])) : 60;

    const BenchInstance::Instance inst("bench-ev", "qxbev", false);
    if (inst.dir.empty())
        return 1;

    int rc = 0;
    {
        // The shared memory objects are declared outside the two measured blocks, so they outlive
        // the engine and the threads that work on their bytes.
        CShmSystem sys;
        std::vector<std::unique_ptr<CShmDev_QX>> devs;
        if (!sys.m_F_n_Init(true))
            return 1;
        for (int d = 0; d < kDevs; ++d)
        {
            devs.push_back(std::make_unique<CShmDev_QX>());
            if (!devs.back()->m_F_n_Init(d, true))
                return 1;
        }
        {
            // The stream lives in its own block, so the file is flushed and closed before the
            // engine is initialised.
            std::ofstream xml(QxInstance::ConfigDir() + "/event.xml");
            xml << "<root>";
            for (int d = 0; d < kDevs; ++d)
            {
                char dev[16];
                std::snprintf(dev, sizeof dev, "D%03d", d);
                xml << "<" << dev << ">";
                // The prefix pads channel tags to three digits, C007 or C063. It holds for channel
                // numbers below 100.
                for (int c = 0; c < kChs; ++c)
                    xml << "<C" << (c < 10 ? "00" : "0") << c << " SetCount=\"1\"><Set000 Type=\"0\" SchCount=\"1\">"
                        << "<Sch000 Weekday=\"1111111\" StartTm=\"0\" EndTm=\"1439\" ActionSec=\"1\" Alarm=\"1\"/>"
                        << "</Set000></C" << (c < 10 ? "00" : "0") << c << ">";
                xml << "</" << dev << ">";
            }
            xml << "</root>";
        }
        // Maps a flat item number to its device and channel: item 130 is channel 2 of device 2.
        auto chOf = [&](int item) -> nsBase::stDef_DevChInfo & {
            return devs[size_t(item / kChs)]->m_F_p_GetData()->chInfo[item % kChs];
        };

        std::printf("event engine: %d motion items for %d s, beside %d plain threads (250 ms reads)\n", kItems, seconds,
                    kItems);
        Side ours, base;
        {
            CEnvObj env;
            CEventEngine engine(&env);
            engine.m_F_b_Init();
            // The flag is changed first and m_S_CheckMonitor called after it, here and when
            // switching off, so that the call meets the new value.
            sys.m_F_p_GetData()->byAlarmMonitor = 1;
            engine.m_S_CheckMonitor();
            std::this_thread::sleep_for(std::chrono::seconds(1)); // every item inside its schedule
            // Both sides are watched through the same input and alarm bytes, so Measure needs no
            // knowledge of which one is running.
            ours = Measure(seconds, [&](int i) -> uint8_t & { return chOf(i).byEvent[10]; },
                           [&](int i) -> const uint8_t & { return chOf(i).byAlarmState[0]; });
            // The engine is switched off and destroyed before the plain threads start, since those
            // write the same alarm bytes.
            sys.m_F_p_GetData()->byAlarmMonitor = 0;
            engine.m_S_CheckMonitor();
        }
        {
            std::atomic<bool> stop{false};
            std::vector<std::thread> threads;
            // i is captured by value because it changes while the threads start; the rest is
            // shared by reference.
            for (int i = 0; i < kItems; ++i)
                threads.emplace_back([&, i] {
                    nsBase::stDef_DevChInfo &ch = chOf(i);
                    while (!stop.load())
                    {
                        // An input set at a random moment waits between 0 and 250 ms for the next
                        // read, about 125 ms on average. Once the watcher has cleared the input,
                        // the following read puts the alarm byte back to 0.
                        const uint8_t in = std::atomic_ref<uint8_t>(ch.byEvent[10]).load();
                        std::atomic_ref<uint8_t>(ch.byAlarmState[0]).store(in == 1 ? 1 : 0);
                        std::this_thread::sleep_for(std::chrono::milliseconds(250));
                    }
                });
            // Four read periods, so the threads are up and reading before the watch begins.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            base = Measure(seconds, [&](int i) -> uint8_t & { return chOf(i).byEvent[10]; },
                           [&](int i) -> const uint8_t & { return chOf(i).byAlarmState[0]; });
            // Each thread sees the flag after its current sleep, at most about 250 ms later. All
            // must be joined before the vector goes, as destroying a joinable thread ends the
            // program.
            stop = true;
            for (auto &t : threads)
                t.join();
        }

        BenchReport::Compare("bench_eventengine.cpu", "engine, 1024 items", ours.cpuMsPerSec,
                             "plain loop, 1024 threads", base.cpuMsPerSec, "ms_cpu/s");
        BenchReport::Compare("bench_eventengine.latency_median", "engine: input byte to alarm byte", ours.latencyMs,
                             "plain loop: input byte to alarm byte", base.latencyMs, "ms");
        const double p99Ours = Percentile(ours.latencyMs, 0.99), p99Base = Percentile(base.latencyMs, 0.99);
        std::printf("latency p99: engine %.1f ms, plain loop %.1f ms (%zu and %zu alarms)\n", p99Ours, p99Base,
                    ours.latencyMs.size(), base.latencyMs.size());
        BenchReport::Result("bench_eventengine.latency_p99", p99Ours, p99Base, "ms");
        // About ten inputs are set a second, and nine a second must be seen: 540 of some 600 in a
        // 60 s run. A shortfall changes only the exit code; the results are already printed.
        if (ours.latencyMs.size() < size_t(seconds * 9))
        {
            std::fprintf(stderr, "only %zu of about %d alarms were seen\n", ours.latencyMs.size(), seconds * 10);
            rc = 1;
        }
    }
    return rc;
}
