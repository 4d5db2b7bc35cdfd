/*
 * Lets processes sleep until a counter in shared memory moves, by means of Linux futexes. A signal
 * maps a small block and keeps a pointer into it; a writer adds to the count and calls the kernel
 * only when the waiter number beside it is not zero. A waiter compares first, enters itself in
 * that number, compares again, sleeps against an absolute monotonic deadline and takes itself out
 * at the end. A wait on several signals uses one futex_waitv call where the kernel has it, else
 * short sleeps on the first signal.
 */
#include "platform/QxShmSignal.h"

#include "platform/QxShm.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace QxShm
{
    // The whole block: the count (futex word) and the number of waiters asleep on any count.
    struct Signal::Word
    {
        std::atomic<uint32_t> nCount;
        std::atomic<uint32_t> nWaiters;
    };
    // The kernel works on a plain 32-bit word, and other processes reach it through their own
    // mappings, so the atomic may carry neither a lock nor extra bytes.
    static_assert(std::atomic<uint32_t>::is_always_lock_free);
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

    namespace
    {
        constexpr size_t kBlockSize = 64;
        // Signals one WaitAny looks at; further ones are left out.
        constexpr int kMaxWatch = 16;

        timespec Deadline(int timeoutMs)
        {
            timespec ts;
            clock_gettime(CLOCK_MONOTONIC, &ts);
            // The milliseconds may carry into the seconds: 1500 ms from a tv_nsec of 700000000
            // gives ns = 1200000000, so tv_sec grows by 1 + 1 and tv_nsec becomes 200000000.
            const long long ns = (long long)ts.tv_nsec + (long long)(timeoutMs % 1000) * 1000000LL;
            ts.tv_sec += timeoutMs / 1000 + ns / 1000000000LL;
            ts.tv_nsec = long(ns % 1000000000LL);
            return ts;
        }

        bool Passed(const timespec &deadline)
        {
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
        }

        // A shared (not process-private) futex: the word lies in memory mapped by several processes.
        void FutexWaitUntil(std::atomic<uint32_t> *word, uint32_t seen, const timespec &deadline)
        {
            // FUTEX_WAIT_BITSET takes an absolute time, unlike FUTEX_WAIT, so a repeated call does
            // not lengthen the wait. The result is dropped because the callers read the count
            // again.
            syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), FUTEX_WAIT_BITSET, seen, &deadline, nullptr,
                    FUTEX_BITSET_MATCH_ANY);
        }

        void FutexWakeAll(std::atomic<uint32_t> *word)
        {
            syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
        }

#ifdef SYS_futex_waitv
        // 1 woken or a word differed, 0 timed out or interrupted, -1 not supported.
        int FutexWaitv(const std::atomic<uint32_t> *const *words, const uint32_t *seen, int n, const timespec &deadline)
        {
            struct futex_waitv w[kMaxWatch];
            n = std::min(n, kMaxWatch);
            for (int i = 0; i < n; ++i)
            {
                w[i].val = seen[i];
                w[i].uaddr = uint64_t(reinterpret_cast<uintptr_t>(words[i]));
                // No private flag, to match the shared wake in FutexWakeAll; a private wait would
                // not be found by it.
                w[i].flags = FUTEX_32;
                w[i].__reserved = 0;
            }
            const long r = syscall(SYS_futex_waitv, w, (unsigned)n, 0u, &deadline, CLOCK_MONOTONIC);
            if (r >= 0)
                return 1;
            if (errno == ENOSYS)
                return -1;
            return errno == EAGAIN ? 1 : 0;
        }
#endif
    }

    std::string Signal::BlockName(const std::string &name)
    {
        return name + ".sig";
    }

    std::unique_ptr<Signal> Signal::Open(const std::string &name)
    {
        if (name.empty())
            return nullptr;
        std::unique_ptr<Mapping> map = Mapping::Open(BlockName(name), kBlockSize, true);
        if (!map)
            return nullptr;
        std::unique_ptr<Signal> s(new Signal);
        // No constructor runs and nothing is stored here, so joining a block in use leaves its
        // count and waiters alone.
        s->m_word = static_cast<Word *>(map->View());
        s->m_map = std::move(map);
        return s;
    }

    // Defined here because destroying m_map needs the complete Mapping type, which the header only
    // declares.
    Signal::~Signal() = default;

    uint32_t Signal::Count() const
    {
        return m_word->nCount.load(std::memory_order_seq_cst);
    }

    void Signal::Bump()
    {
        // Both sequentially consistent: either the waiter's count of itself is seen here, or
        // the waiter's futex call sees the new count and does not sleep.
        m_word->nCount.fetch_add(1, std::memory_order_seq_cst);
        if (m_word->nWaiters.load(std::memory_order_seq_cst) != 0)
            FutexWakeAll(&m_word->nCount);
    }

    bool Signal::Wait(uint32_t seen, int timeoutMs) const
    {
        // Only inequality counts, so the wrap from 4294967295 to 0 is a change too.
        if (Count() != seen)
            return true;
        if (timeoutMs <= 0)
            return false;
        const timespec deadline = Deadline(timeoutMs);
        // Must come before the loop reads the count: a Bump that still found no waiter has then
        // already moved the count, and the loop sees it.
        m_word->nWaiters.fetch_add(1, std::memory_order_seq_cst);
        // The count is compared before the clock, so a change found after the deadline still gives
        // true.
        bool changed;
        // Spurious and interrupted wake-ups go back to sleep until the deadline.
        while (!(changed = Count() != seen) && !Passed(deadline))
            FutexWaitUntil(&m_word->nCount, seen, deadline);
        m_word->nWaiters.fetch_sub(1, std::memory_order_seq_cst);
        return changed;
    }

    bool Signal::WaitAny(const Watch *watches, int count, int timeoutMs)
    {
        const std::atomic<uint32_t> *words[kMaxWatch];
        uint32_t seen[kMaxWatch];
        std::atomic<uint32_t> *waiters[kMaxWatch];
        const Signal *sigs[kMaxWatch];
        int n = 0;
        // Null entries take no slot: three nulls followed by 16 signals leave all 16 watched.
        for (int i = 0; i < count && n < kMaxWatch; ++i)
        {
            if (!watches[i].pSignal)
                continue;
            words[n] = &watches[i].pSignal->m_word->nCount;
            waiters[n] = &watches[i].pSignal->m_word->nWaiters;
            seen[n] = watches[i].nSeen;
            sigs[n] = watches[i].pSignal;
            ++n;
        }
        auto changed = [&] {
            for (int i = 0; i < n; ++i)
                if (words[i]->load(std::memory_order_seq_cst) != seen[i])
                    return true;
            return false;
        };
        if (changed())
            return true;
        if (timeoutMs <= 0)
            return false;
        const timespec deadline = Deadline(timeoutMs);
        if (n == 0)
        {
            // A signal handler can end the sleep early; the absolute deadline lets it resume
            // without adding time.
            while (!Passed(deadline))
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
            return false;
        }
        // Wait enters itself as a waiter, so this case leaves before the loop below would count it
        // twice.
        if (n == 1)
            return sigs[0]->Wait(seen[0], timeoutMs);
        // Each signal needs the entry, since a writer looks only at the waiter number of its own
        // block.
        for (int i = 0; i < n; ++i)
            waiters[i]->fetch_add(1, std::memory_order_seq_cst);
        bool any;
        while (!(any = changed()) && !Passed(deadline))
        {
#ifdef SYS_futex_waitv
            // Woken and timed out both go back to the loop test, which alone decides; only -1
            // falls through to the slices.
            if (FutexWaitv(words, seen, n, deadline) >= 0)
                continue;
#endif
            // No multi-word wait in this kernel: sleep on the first in short slices.
            timespec slice = Deadline(5);
            // A change of another signal shows when the slice ends, about 5 ms later at most. With
            // 3 ms left the slice is cut to the deadline instead of running 2 ms over.
            if (slice.tv_sec > deadline.tv_sec || (slice.tv_sec == deadline.tv_sec && slice.tv_nsec > deadline.tv_nsec))
                slice = deadline;
            FutexWaitUntil(const_cast<std::atomic<uint32_t> *>(words[0]), seen[0], slice);
        }
        // Runs on change and time-out alike; a signal listed twice was entered twice and leaves
        // twice.
        for (int i = 0; i < n; ++i)
            waiters[i]->fetch_sub(1, std::memory_order_seq_cst);
        return any;
    }
}
