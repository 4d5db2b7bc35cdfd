#include "services/https/CLoginGuard.h"

#include <gtest/gtest.h>

namespace
{
    struct Guard
    {
        uint64_t now = 1000000;
        CLoginGuard g{[this] { return now; }};
        // The wait of one attempt; the attempt is then made (and fails unless told).
        uint64_t Attempt(const std::string &uid, const std::string &addr, bool ok = false)
        {
            const uint64_t wait = g.m_F_n_Reserve(uid, addr) - now;
            if (ok)
                g.m_S_Succeeded(uid);
            else
                g.m_S_Failed(uid, addr);
            return wait;
        }
    };
}

TEST(LoginGuard, DelayGrowsToItsCapAfterFiveFailures)
{
    Guard t;
    // Each attempt comes when the previous one was answered.
    const uint64_t expected[] = {0, 0, 0, 0, 0, 500, 1000, 2000, 4000, 5000, 5000, 5000};
    for (uint64_t want : expected)
    {
        const uint64_t wait = t.Attempt("web", "10.0.0.1");
        EXPECT_EQ(wait, want);
        t.now += wait + 10;
    }
}

TEST(LoginGuard, NameOrAddressEitherCounts)
{
    Guard t;
    for (int i = 0; i < 5; ++i)
        t.Attempt("web", "10.0.0." + std::to_string(i)); // one name, many addresses
    EXPECT_EQ(t.g.m_F_n_Reserve("web", "10.0.0.99") - t.now, 500u);
    EXPECT_EQ(t.g.m_F_n_Reserve("other", "10.0.0.99") - t.now, 0u);

    Guard a;
    for (int i = 0; i < 5; ++i)
        a.Attempt("user" + std::to_string(i), "10.0.0.7"); // many names, one address
    EXPECT_EQ(a.g.m_F_n_Reserve("fresh", "10.0.0.7") - a.now, 500u);
    EXPECT_EQ(a.g.m_F_n_Reserve("fresh", "10.0.0.8") - a.now, 0u);
}

TEST(LoginGuard, DelayFollowsTheFailureCountAlone)
{
    const std::pair<size_t, uint64_t> cases[] = {{0, 0},     {4, 0},     {5, 500},   {6, 1000}, {8, 4000},
                                                 {9, 5000}, {32, 5000}, {100, 5000}, {size_t(-1), 5000}};
    for (auto [failures, delay] : cases)
        EXPECT_EQ(CLoginGuard::s_F_n_Delay(failures), delay) << failures;

    // A hundred guesses whose peers left at once reserve nothing: attempts side by side, and
    // the right password from another address, each wait one capped delay from now.
    Guard t;
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_LE(t.g.m_F_n_Reserve("web", "10.0.0.1") - t.now, CLoginGuard::vs_nMaxDelayMs);
        t.g.m_S_Failed("web", "10.0.0.1");
        t.now += 24;
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(t.g.m_F_n_Reserve("web", "10.0.0.1"), t.now + CLoginGuard::vs_nMaxDelayMs);
    EXPECT_EQ(t.Attempt("web", "10.0.0.2", true), CLoginGuard::vs_nMaxDelayMs);
    EXPECT_EQ(t.g.m_F_n_Reserve("web", "10.0.0.2"), t.now);
}

TEST(LoginGuard, FailuresLapseAndSuccessClearsTheName)
{
    Guard t;
    for (int i = 0; i < 6; ++i)
        t.g.m_S_Failed("web", "10.0.0.1");
    t.now += CLoginGuard::vs_nWindowMs;
    EXPECT_EQ(t.g.m_F_n_Reserve("web", "10.0.0.1"), t.now);

    for (int i = 0; i < 6; ++i)
        t.g.m_S_Failed("web", "10.0.0.1");
    // The right password still has to wait, then clears the name but not the address.
    EXPECT_GT(t.Attempt("web", "10.0.0.2", true), 0u);
    t.now += 6000;
    EXPECT_EQ(t.g.m_F_n_Reserve("web", "10.0.0.2"), t.now);
    EXPECT_GT(t.g.m_F_n_Reserve("", "10.0.0.1"), t.now);
}

TEST(LoginGuard, KeepsABoundedTable)
{
    Guard t;
    for (size_t i = 0; i < CLoginGuard::vs_nMaxKeys * 2; ++i, ++t.now)
        t.g.m_S_Failed(std::string(1000, 'x') + std::to_string(i), "10.1." + std::to_string(i));
    // The newest name still counts.
    const std::string last = std::string(1000, 'x') + std::to_string(CLoginGuard::vs_nMaxKeys * 2 - 1);
    for (int i = 0; i < 4; ++i)
        t.g.m_S_Failed(last, "10.9.9.9");
    EXPECT_GT(t.g.m_F_n_Reserve(last, "10.9.9.8"), t.now);
}
