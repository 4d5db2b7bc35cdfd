#include "platform/QxShmSignal.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

using QxShm::Signal;

namespace
{
    using Clock = std::chrono::steady_clock;

    long long MsSince(Clock::time_point t0)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    }
}

// Takes the count, tells the parent and waits on the signal (args: name, ready fd, timeout).
// Exit 0 when the count moved on within the time, 1 on time-out, 2 when the signal is missing.
QX_CHILD(sig_wait)
{
    std::unique_ptr<Signal> s = Signal::Open(args.at(0));
    if (!s)
        return 2;
    const uint32_t seen = s->Count();
    QxTest::Pipe::Signal(args.at(1));
    return s->Wait(seen, std::atoi(args.at(2).c_str())) ? 0 : 1;
}

// The same over two signals at once (args: name A, name B, ready fd, timeout).
QX_CHILD(sig_wait_any)
{
    std::unique_ptr<Signal> a = Signal::Open(args.at(0)), b = Signal::Open(args.at(1));
    if (!a || !b)
        return 2;
    const Signal::Watch w[2] = {{a.get(), a->Count()}, {b.get(), b->Count()}};
    QxTest::Pipe::Signal(args.at(2));
    return Signal::WaitAny(w, 2, std::atoi(args.at(3).c_str())) ? 0 : 1;
}

// Bumps a signal n times (args: name, n).
QX_CHILD(sig_bump)
{
    std::unique_ptr<Signal> s = Signal::Open(args.at(0));
    if (!s)
        return 2;
    for (int i = std::atoi(args.at(1).c_str()); i > 0; --i)
        s->Bump();
    return 0;
}

TEST(QxShmSignal, WakesAWaiterOfAnotherProcess)
{
    QxTest::TempInstance inst;
    std::unique_ptr<Signal> s = Signal::Open("New_QX_Video_Encoder_0000000");
    ASSERT_TRUE(s);
    // One waiter on one signal, one on two signals of which the second moves.
    std::unique_ptr<Signal> other = Signal::Open("New_QX_Audio_Encoder_0000000");
    ASSERT_TRUE(other);
    QxTest::Pipe ready, readyAny;
    const pid_t one = QxTest::SpawnChild("sig_wait", {"New_QX_Video_Encoder_0000000", ready.WriteFdArg(), "300000"});
    const pid_t any = QxTest::SpawnChild(
        "sig_wait_any", {"New_QX_Video_Encoder_1110000", "New_QX_Audio_Encoder_0000000", readyAny.WriteFdArg(), "300000"});
    ready.CloseWrite();
    readyAny.CloseWrite();
    ASSERT_TRUE(ready.Wait(30000));
    ASSERT_TRUE(readyAny.Wait(30000));
    const uint32_t before = s->Count();
    s->Bump();
    other->Bump();
    // Woken by the bumps (status 0), not by the 300 s safety timeout (status 1).
    EXPECT_EQ(QxTest::WaitChild(one, 60000), 0);
    EXPECT_EQ(QxTest::WaitChild(any, 60000), 0);
    EXPECT_EQ(s->Count(), before + 1);

    // Counts made by another process are seen here; a bump with nobody waiting only counts.
    EXPECT_EQ(QxTest::WaitChild(QxTest::SpawnChild("sig_bump", {"New_QX_Video_Encoder_0000000", "1000"}), 15000), 0);
    EXPECT_EQ(s->Count(), before + 1001);
    EXPECT_TRUE(s->Wait(before, 10000)) << "a count already moved on ends the wait at once";
}

TEST(QxShmSignal, TimesOutWhenNothingComes)
{
    QxTest::TempInstance inst;
    std::unique_ptr<Signal> s = Signal::Open("quiet");
    ASSERT_TRUE(s);
    const uint32_t seen = s->Count();
    auto t0 = Clock::now();
    EXPECT_FALSE(s->Wait(seen, 120));
    EXPECT_GE(MsSince(t0), 110);
    EXPECT_FALSE(s->Wait(seen, 0));

    std::unique_ptr<Signal> b = Signal::Open("quiet2");
    ASSERT_TRUE(b);
    const Signal::Watch w[3] = {{s.get(), seen}, {nullptr, 0}, {b.get(), b->Count()}};
    t0 = Clock::now();
    EXPECT_FALSE(Signal::WaitAny(w, 3, 120));
    EXPECT_GE(MsSince(t0), 110);
    // No signal at all: a plain sleep.
    const Signal::Watch none[1] = {{nullptr, 0}};
    t0 = Clock::now();
    EXPECT_FALSE(Signal::WaitAny(none, 1, 60));
    EXPECT_GE(MsSince(t0), 50);

    // A waiter that timed out does not make the next bump wait for anything.
    s->Bump();
    EXPECT_TRUE(s->Wait(seen, 0));
    EXPECT_TRUE(Signal::WaitAny(w, 3, 0));
}

TEST(QxShmSignal, BadNamesAndLeftovers)
{
    QxTest::TempInstance inst;
    EXPECT_FALSE(Signal::Open(""));
    EXPECT_FALSE(Signal::Open("a/b"));
    {
        std::unique_ptr<Signal> s = Signal::Open("left");
        ASSERT_TRUE(s);
        s->Bump();
        // A second opener in this process shares the count.
        std::unique_ptr<Signal> t = Signal::Open("left");
        ASSERT_TRUE(t);
        EXPECT_EQ(t->Count(), s->Count());
    }
    // Nobody holds it any more: the next opener starts afresh.
    std::unique_ptr<Signal> s = Signal::Open("left");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Count(), 0u);
}
