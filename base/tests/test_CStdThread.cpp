#include "base/CStdThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    int64_t MsSince(Clock::time_point t0)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    }

    // Polls a condition that has no other signal (the loop's end is visible only as state).
    template <class F>
    bool WaitUntil(F pred, int timeoutMs = 5000)
    {
        const auto t0 = Clock::now();
        while (!pred())
        {
            if (MsSince(t0) > timeoutMs)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Records the time of every pass and returns a fixed pause.
    struct Recorder
    {
        unsigned long nResult = 0;
        std::mutex mtx;
        std::vector<Clock::time_point> calls;

        static unsigned long Proc(void *p)
        {
            auto *self = static_cast<Recorder *>(p);
            std::lock_guard<std::mutex> lock(self->mtx);
            self->calls.push_back(Clock::now());
            return self->nResult;
        }
        size_t Count()
        {
            std::lock_guard<std::mutex> lock(mtx);
            return calls.size();
        }
        int64_t GapMs(size_t i)
        {
            std::lock_guard<std::mutex> lock(mtx);
            return std::chrono::duration_cast<std::chrono::milliseconds>(calls[i + 1] - calls[i]).count();
        }
    };
}

TEST(CStdThread, PauseFollowsTheResult)
{
    struct Case
    {
        unsigned long nResult;
        int64_t nMinGapMs;
    };
    // 51 is two 50 ms steps; a result with the top bit set is a single step.
    const Case cases[] = {{51, 95}, {0x80000000UL, 45}, {20, 18}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.nResult);
        Recorder rec;
        rec.nResult = c.nResult;
        CStdThread th;
        ASSERT_EQ(1, th.m_F_n_CreaetThread(&Recorder::Proc, &rec));
        ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 3; }));
        EXPECT_EQ(0, th.m_F_n_CloseThread(3000));
        EXPECT_GE(rec.GapMs(0), c.nMinGapMs);
        EXPECT_GE(rec.GapMs(1), c.nMinGapMs);
    }
}

TEST(CStdThread, NoSleepResultSpinsAndZeroOnlyYields)
{
    for (unsigned long nResult : {CStdThread::vs_nNoSleep, 0UL})
    {
        Recorder rec;
        rec.nResult = nResult;
        CStdThread th;
        const auto t0 = Clock::now();
        ASSERT_EQ(1, th.m_F_n_CreaetThreadByCount(2000, &Recorder::Proc, &rec));
        ASSERT_TRUE(WaitUntil([&] { return !th.m_F_b_IsCreate(); }, 90000));
        EXPECT_EQ(2000u, rec.Count());
        // 2000 passes that each paused a step or more would take 100 s or more; the bound is
        // far from what a loaded machine reaches.
        EXPECT_LT(MsSince(t0), 60000);
    }
}

TEST(CStdThread, StopDuringLongPauseEndsWithinAStep)
{
    Recorder rec;
    rec.nResult = 600000;
    CStdThread th;
    ASSERT_EQ(1, th.m_F_n_CreaetThread(&Recorder::Proc, &rec));
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let it enter the pause

    const auto t0 = Clock::now();
    th.m_S_SetStopFlag();
    EXPECT_TRUE(th.m_F_b_GetStopFlag());
    ASSERT_TRUE(WaitUntil([&] { return !th.m_F_b_IsCreate(); }, 60000));
    EXPECT_LT(MsSince(t0), 60000); // the pause itself is 10 minutes
    EXPECT_EQ(1u, rec.Count());
}

TEST(CStdThread, CountedThreadCallsExactlyCountTimes)
{
    Recorder rec;
    rec.nResult = 60; // two 50 ms steps between passes
    CStdThread th;
    ASSERT_EQ(1, th.m_F_n_CreaetThreadByCount(3, &Recorder::Proc, &rec));
    EXPECT_TRUE(th.m_F_b_IsCreate());
    ASSERT_TRUE(WaitUntil([&] { return !th.m_F_b_IsCreate(); }));
    ASSERT_EQ(3u, rec.Count());
    EXPECT_GE(rec.GapMs(0), 95);
    EXPECT_GE(rec.GapMs(1), 95);
    // No pause after the last pass: a single pass that asks for a 10 minute pause ends the
    // loop at once.
    Recorder one;
    one.nResult = 600000;
    CStdThread th1;
    ASSERT_EQ(1, th1.m_F_n_CreaetThreadByCount(1, &Recorder::Proc, &one));
    EXPECT_TRUE(WaitUntil([&] { return !th1.m_F_b_IsCreate(); }, 60000));
    EXPECT_EQ(1u, one.Count());
    EXPECT_FALSE(th.m_F_b_IsCreate());
    EXPECT_TRUE(th.m_F_b_GetStopFlag());
    EXPECT_EQ(0, th.m_F_n_CloseThread(100)); // handle already released

    // Counts of 1 or less give one pass.
    for (int nCount : {1, 0, -5})
    {
        Recorder one;
        CStdThread t1;
        ASSERT_EQ(1, t1.m_F_n_CreaetThreadByCount(nCount, &Recorder::Proc, &one));
        ASSERT_TRUE(WaitUntil([&] { return !t1.m_F_b_IsCreate(); }));
        EXPECT_EQ(1u, one.Count()) << nCount;
    }
}

namespace
{
    struct Blocker
    {
        std::atomic<bool> bEntered{false};
        std::atomic<bool> bRelease{false};
        std::atomic<bool> bFinished{false};
        std::atomic<int> nPasses{0};

        static unsigned long Proc(void *p)
        {
            auto *self = static_cast<Blocker *>(p);
            self->nPasses++;
            self->bEntered = true;
            while (!self->bRelease)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            self->bFinished = true;
            return 0;
        }
    };
}

TEST(CStdThread, CloseResults)
{
    CStdThread idle;
    EXPECT_EQ(0, idle.m_F_n_CloseThread(100));
    EXPECT_TRUE(idle.m_F_b_GetStopFlag());
    EXPECT_FALSE(idle.m_F_b_IsCreate());

    Recorder rec;
    rec.nResult = 5;
    CStdThread quick;
    ASSERT_EQ(1, quick.m_F_n_CreaetThread(&Recorder::Proc, &rec));
    EXPECT_FALSE(quick.m_F_b_GetStopFlag());
    EXPECT_EQ(0, quick.m_F_n_CloseThread(1000));
    EXPECT_FALSE(quick.m_F_b_IsCreate());
    EXPECT_TRUE(quick.m_F_b_GetStopFlag());
}

TEST(CStdThread, CloseTimeOutLeavesWorkerToFinishSafely)
{
    Blocker blk; // outlives the worker: the test waits for it below
    auto *pTh = new CStdThread;
    ASSERT_EQ(1, pTh->m_F_n_CreaetThread(&Blocker::Proc, &blk));
    ASSERT_TRUE(WaitUntil([&] { return blk.bEntered.load(); }));

    const auto t0 = Clock::now();
    EXPECT_EQ(1, pTh->m_F_n_CloseThread(100));
    EXPECT_GE(MsSince(t0), 95);
    EXPECT_FALSE(pTh->m_F_b_IsCreate());

    // The record is freed while its last pass still runs; another record may take its memory.
    delete pTh;
    Recorder rec;
    rec.nResult = 1;
    CStdThread other;
    ASSERT_EQ(1, other.m_F_n_CreaetThread(&Recorder::Proc, &rec));

    blk.bRelease = true;
    ASSERT_TRUE(WaitUntil([&] { return blk.bFinished.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(1, blk.nPasses.load()); // the stopped loop made no further pass
    EXPECT_TRUE(other.m_F_b_IsCreate());
    EXPECT_EQ(0, other.m_F_n_CloseThread(1000));
}

TEST(CStdThread, RestartRunsOnlyTheNewProcedure)
{
    Recorder a, b;
    a.nResult = b.nResult = 1;
    CStdThread th;
    ASSERT_EQ(1, th.m_F_n_CreaetThread(&Recorder::Proc, &a));
    ASSERT_TRUE(WaitUntil([&] { return a.Count() >= 2; }));
    ASSERT_EQ(1, th.m_F_n_CreaetThread(&Recorder::Proc, &b));
    const size_t nA = a.Count();
    ASSERT_TRUE(WaitUntil([&] { return b.Count() >= 5; }));
    EXPECT_EQ(nA, a.Count());
    EXPECT_EQ(0, th.m_F_n_CloseThread(1000));
}

namespace
{
    // A pass that, once released, polls its record's stop flag as long procedures do.
    struct FlagPoller
    {
        CStdThread *pTh = nullptr;
        std::atomic<bool> bEntered{false};
        std::atomic<bool> bRelease{false};
        std::atomic<int> nResult{-1}; // 1 saw its stop, 0 polled in vain for 3 s

        static unsigned long Proc(void *p)
        {
            auto *self = static_cast<FlagPoller *>(p);
            if (self->nResult != -1)
                return 1;
            self->bEntered = true;
            while (!self->bRelease)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto t0 = Clock::now();
            while (!self->pTh->m_F_b_GetStopFlag() && MsSince(t0) < 3000)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            self->nResult = self->pTh->m_F_b_GetStopFlag() ? 1 : 0;
            return 1;
        }
    };
}

// A worker left behind by a close that timed out sees its own stop, not the flag of the
// record's next start, and ends while the new worker runs on.
TEST(CStdThread, LeftoverWorkerSeesItsOwnStopNotTheNextStart)
{
    CStdThread th;
    FlagPoller old;
    old.pTh = &th;
    ASSERT_EQ(1, th.m_F_n_CreaetThread(&FlagPoller::Proc, &old));
    ASSERT_TRUE(WaitUntil([&] { return old.bEntered.load(); }));
    EXPECT_EQ(1, th.m_F_n_CloseThread(20));

    Recorder next;
    next.nResult = 1;
    ASSERT_EQ(1, th.m_F_n_CreaetThread(&Recorder::Proc, &next));
    old.bRelease = true;
    ASSERT_TRUE(WaitUntil([&] { return old.nResult.load() != -1; }));
    EXPECT_EQ(1, old.nResult.load()) << "the left-over worker read the new start's flag";
    EXPECT_FALSE(th.m_F_b_GetStopFlag()) << "the new start was stopped";
    ASSERT_TRUE(WaitUntil([&] { return next.Count() >= 3; }));
    EXPECT_EQ(0, th.m_F_n_CloseThread(1000));
}

// Stop-flag calls from other threads while the owner restarts the record again and again.
TEST(CStdThread, StopFlagCallsFromAnyThreadDuringRestarts)
{
    CStdThread th;
    Recorder rec;
    rec.nResult = 0;
    std::atomic<bool> bDone{false};
    std::vector<std::thread> pokers;
    std::atomic<long> nSeen{0};
    for (int k = 0; k < 2; ++k)
        pokers.emplace_back([&, k] {
            while (!bDone)
            {
                if (k == 0)
                    th.m_S_SetStopFlag();
                nSeen += th.m_F_b_GetStopFlag();
            }
        });
    for (int i = 0; i < 300; ++i)
    {
        ASSERT_EQ(1, th.m_F_n_CreaetThread(&Recorder::Proc, &rec));
        if (i % 3 == 0)
            th.m_F_n_CloseThread(1000);
    }
    bDone = true;
    for (auto &p : pokers)
        p.join();
    EXPECT_EQ(0, th.m_F_n_CloseThread(1000));
    EXPECT_GT(nSeen.load(), 0);
}

namespace
{
    class CountingWorker : public CStdThread
    {
    public:
        ~CountingWorker() override { m_F_n_CloseThread(3000); }
        unsigned long m_F_n_ThredRun() override
        {
            ++vm_nRuns;
            return 1;
        }
        std::atomic<int> vm_nRuns{0};
    };

    unsigned long Throwing(void *)
    {
        throw 42;
    }
}

TEST(CStdThread, NullProcedureRunsTheVirtualPass)
{
    CountingWorker w;
    ASSERT_EQ(1, w.m_F_n_CreaetThread(nullptr, nullptr));
    ASSERT_TRUE(WaitUntil([&] { return w.vm_nRuns >= 3; }));
    EXPECT_EQ(0, w.m_F_n_CloseThread(1000));

    // The base pass idles with a 1000 ms pause, and a close ends it (a pause is stopped
    // within a step: StopDuringLongPauseEndsWithinAStep).
    CStdThread base;
    ASSERT_EQ(1, base.m_F_n_CreaetThread(nullptr, nullptr));
    EXPECT_TRUE(base.m_F_b_IsCreate());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(0, base.m_F_n_CloseThread(30000));
}

TEST(CStdThread, ThrowingProcedureEndsOnlyItsThread)
{
    CStdThread th;
    ASSERT_EQ(1, th.m_F_n_CreaetThread(&Throwing, nullptr));
    ASSERT_TRUE(WaitUntil([&] { return !th.m_F_b_IsCreate(); }));
}
