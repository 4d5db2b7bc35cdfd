#include "base/net/CLoginGuard.h"

#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace
{
    struct Guard
    {
        uint64_t now = 1000000;
        CLoginGuard g;
        explicit Guard(const std::string &path = "/nonexistent/dir/table") : g([this] { return now; }, path) {}
        // The wait of one attempt; the attempt is then made (and fails unless told).
        uint64_t Attempt(const std::string &uid, const std::string &addr, bool ok = false)
        {
            const CLoginGuard::stDef_Ticket t = g.m_F_o_Reserve(uid, addr);
            if (ok)
                g.m_S_Succeeded(t);
            else
                g.m_S_Failed(t);
            return t.bRefused ? ~uint64_t(0) : t.nAt - now;
        }
    };
}

TEST(LoginGuard, DelayGrowsToItsCapAfterFiveFailures)
{
    const std::pair<size_t, uint64_t> cases[] = {{0, 0},     {4, 0},     {5, 500},   {6, 1000}, {8, 4000},
                                                 {9, 5000}, {32, 5000}, {100, 5000}, {size_t(-1), 5000}};
    for (auto [failures, delay] : cases)
        EXPECT_EQ(CLoginGuard::s_F_n_Delay(failures), delay) << failures;

    Guard t;
    EXPECT_FALSE(t.g.m_F_b_Shared());
    // Each attempt comes when the previous one was answered.
    const uint64_t expected[] = {0, 0, 0, 0, 0, 500, 1000, 2000, 4000, 5000, 5000, 5000};
    for (uint64_t want : expected)
    {
        EXPECT_EQ(t.g.m_F_n_NextWait("web", "10.0.0.1"), want);
        const uint64_t wait = t.Attempt("web", "10.0.0.1");
        EXPECT_EQ(wait, want);
        t.now += wait + 10;
    }
    EXPECT_EQ(t.g.m_F_n_UserFailures("web"), std::size(expected));
    EXPECT_EQ(t.g.m_F_n_AddrFailures("10.0.0.1"), std::size(expected));
}

TEST(LoginGuard, NameOrAddressEitherCounts)
{
    Guard t;
    for (int i = 0; i < 5; ++i)
        t.Attempt("web", "10.0.0." + std::to_string(i)); // one name, many addresses
    EXPECT_EQ(t.g.m_F_n_NextWait("web", "10.0.0.99"), 500u);
    EXPECT_EQ(t.g.m_F_n_NextWait("other", "10.0.0.99"), 0u);

    Guard a;
    for (int i = 0; i < 5; ++i)
        a.Attempt("user" + std::to_string(i), "10.0.0.7"); // many names, one address
    EXPECT_EQ(a.g.m_F_n_NextWait("fresh", "10.0.0.7"), 500u);
    EXPECT_EQ(a.g.m_F_n_NextWait("fresh", "10.0.0.8"), 0u);
}

// Attempts side by side count as they arrive: from one address they are spaced and the rest
// refused unchecked; the right password from another address waits one capped delay.
TEST(LoginGuard, ParallelAttemptsCountAsTheyArrive)
{
    Guard t;
    std::vector<CLoginGuard::stDef_Ticket> open;
    for (int i = 0; i < 300; ++i)
        open.push_back(t.g.m_F_o_Reserve("web", "10.0.0.1"));
    size_t checked = 0;
    uint64_t last = 0;
    for (const auto &ticket : open)
        if (!ticket.bRefused)
        {
            ++checked;
            EXPECT_GE(ticket.nAt, last);
            EXPECT_LE(ticket.nAt - t.now, CLoginGuard::vs_nMaxDelayMs);
            last = ticket.nAt;
        }
    // Five free ones, then 0.5, 1 and 2 s apart (at 0.5, 1.5 and 3.5 s); the next, 4 s later,
    // would wait past the cap.
    EXPECT_EQ(checked, 8u);
    EXPECT_EQ(last - t.now, 3500u);
    EXPECT_EQ(t.g.m_F_n_UserFailures("web"), 300u);
    EXPECT_EQ(t.g.m_F_n_NextWait("", "10.0.0.1"), CLoginGuard::vs_nMaxDelayMs + 1);
    EXPECT_EQ(t.Attempt("web", "10.0.0.2", true), CLoginGuard::vs_nMaxDelayMs);
    // The success cleared the name but for the attempts still in flight.
    EXPECT_EQ(t.g.m_F_n_UserFailures("web"), 300u);
    for (const auto &ticket : open)
        t.g.m_S_Failed(ticket);
    EXPECT_EQ(t.g.m_F_n_UserFailures("web"), 300u);
    EXPECT_EQ(t.g.m_F_n_NextWait("web", "10.0.0.3"), CLoginGuard::vs_nMaxDelayMs);
}

TEST(LoginGuard, FailuresLapseAndSuccessClearsTheName)
{
    Guard t;
    for (int i = 0; i < 6; ++i)
        t.Attempt("web", "10.0.0.1");
    t.now += CLoginGuard::vs_nWindowMs + CLoginGuard::vs_nMaxDelayMs;
    EXPECT_EQ(t.g.m_F_n_NextWait("web", "10.0.0.1"), 0u);
    EXPECT_EQ(t.g.m_F_n_UserFailures("web"), 0u);

    for (int i = 0; i < 6; ++i)
    {
        t.Attempt("web", "10.0.0.1");
        t.now += CLoginGuard::vs_nMaxDelayMs;
    }
    // The right password still has to wait, then clears the name but not the address.
    EXPECT_GT(t.Attempt("web", "10.0.0.2", true), 0u);
    EXPECT_EQ(t.g.m_F_n_UserFailures("web"), 0u);
    EXPECT_EQ(t.g.m_F_n_AddrFailures("10.0.0.2"), 0u);
    EXPECT_EQ(t.g.m_F_n_AddrFailures("10.0.0.1"), 6u);
    EXPECT_EQ(t.g.m_F_n_NextWait("web", "10.0.0.2"), 0u);
    EXPECT_GT(t.g.m_F_n_NextWait("", "10.0.0.1"), 0u);

    // The right password from the guessing address, with nothing else in flight, clears the
    // address too: the person's next requests are not held for the typing errors before it.
    t.now += CLoginGuard::vs_nMaxDelayMs;
    t.Attempt("web", "10.0.0.1", true);
    EXPECT_EQ(t.g.m_F_n_AddrFailures("10.0.0.1"), 0u);
    EXPECT_EQ(t.g.m_F_n_NextWait("web", "10.0.0.1"), 0u);

    // With guesses in flight from the address, a success takes back only its own count.
    std::vector<CLoginGuard::stDef_Ticket> inFlight;
    for (int i = 0; i < 6; ++i)
        inFlight.push_back(t.g.m_F_o_Reserve("admin", "10.0.0.1"));
    const CLoginGuard::stDef_Ticket right = t.g.m_F_o_Reserve("web", "10.0.0.1");
    t.g.m_S_Succeeded(right);
    EXPECT_EQ(t.g.m_F_n_AddrFailures("10.0.0.1"), inFlight.size());
    for (const auto &f : inFlight)
        t.g.m_S_Failed(f);
    EXPECT_EQ(t.g.m_F_n_AddrFailures("10.0.0.1"), inFlight.size());
}

// A peer that leaves while it waits keeps its attempt counted; a refused one is not checked.
TEST(LoginGuard, GuardedCheckOutcomes)
{
    Guard t;
    int checks = 0;
    auto check = [&] { return ++checks, false; };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(t.g.m_F_n_Check("web", "10.0.0.1", check, nullptr), CLoginGuard::emDef_Failed);
    EXPECT_EQ(t.g.m_F_n_Check("web", "10.0.0.1", check, [](uint64_t ms) { return ms == 500 && false; }),
              CLoginGuard::emDef_Gone);
    EXPECT_EQ(checks, 5);
    EXPECT_EQ(t.g.m_F_n_UserFailures("web"), 6u);
    uint64_t waited = 0;
    EXPECT_EQ(t.g.m_F_n_Check("web", "10.0.0.2", [] { return true; }, [&](uint64_t ms) { return waited = ms, true; }),
              CLoginGuard::emDef_Passed);
    EXPECT_EQ(waited, CLoginGuard::s_F_n_Delay(6));
    for (int i = 0; i < 10; ++i)
        t.g.m_F_o_Reserve("", "10.0.0.1");
    EXPECT_EQ(t.g.m_F_n_Check("any", "10.0.0.1", check, nullptr), CLoginGuard::emDef_Failed);
    EXPECT_EQ(checks, 5);
}

TEST(LoginGuard, KeepsABoundedTable)
{
    Guard t;
    for (size_t i = 0; i < CLoginGuard::vs_nMaxKeys * 2; ++i, ++t.now)
        t.Attempt(std::string(1000, 'x') + std::to_string(i), "10.1." + std::to_string(i));
    // The newest name still counts, and long names are told apart.
    const std::string last = std::string(1000, 'x') + std::to_string(CLoginGuard::vs_nMaxKeys * 2 - 1);
    for (int i = 0; i < 4; ++i)
        t.Attempt(last, "10.9.9.9");
    EXPECT_EQ(t.g.m_F_n_UserFailures(last), 5u);
    EXPECT_EQ(t.g.m_F_n_UserFailures(std::string(1000, 'x') + "0"), 0u);
    EXPECT_EQ(t.g.m_F_n_NextWait(last, "10.9.9.8"), 500u);
}

// Two guards over one file count together, as the programs of an instance do.
TEST(LoginGuard, OneTableForEveryGuardOfTheFile)
{
    QxTest::TempDir dir;
    const std::string path = dir.Path() + "/table";
    Guard a(path), b(path);
    ASSERT_TRUE(a.g.m_F_b_Shared());
    ASSERT_TRUE(b.g.m_F_b_Shared());
    b.now = a.now;
    for (int i = 0; i < 3; ++i)
        a.Attempt("web", "10.0.0.1");
    for (int i = 0; i < 2; ++i)
        b.Attempt("web", "10.0.0.2");
    EXPECT_EQ(b.g.m_F_n_UserFailures("web"), 5u);
    EXPECT_EQ(a.g.m_F_n_NextWait("web", "10.0.0.3"), 500u);
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    Guard later(path);
    EXPECT_EQ(later.g.m_F_n_UserFailures("web"), 5u);
    // A file of another layout is started afresh.
    std::filesystem::resize_file(path, 16);
    {
        std::FILE *f = std::fopen(path.c_str(), "r+");
        ASSERT_TRUE(f);
        std::fputs("not a table", f);
        std::fclose(f);
    }
    Guard fresh(path);
    EXPECT_TRUE(fresh.g.m_F_b_Shared());
    EXPECT_EQ(fresh.g.m_F_n_UserFailures("web"), 0u);
}
