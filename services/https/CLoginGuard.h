#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

// Slows password guessing. After vs_nFreeFailures failed logins within vs_nWindowMs for one
// user name or from one address, every further attempt for that name or from that address
// is answered only after a delay that doubles with each failure from vs_nFirstDelayMs up to
// vs_nMaxDelayMs. The delay follows from the failure count alone and runs from the
// attempt: no attempt waits behind another, so guesses made elsewhere never hold the right
// password longer than vs_nMaxDelayMs. A successful login clears its user name's record; an
// address's record lapses with its failures. Memory only.
class CLoginGuard
{
public:
    static constexpr int vs_nFreeFailures = 5;
    static constexpr uint64_t vs_nWindowMs = 60000;
    static constexpr uint64_t vs_nFirstDelayMs = 500;
    static constexpr uint64_t vs_nMaxDelayMs = 5000;
    static constexpr size_t vs_nMaxKeys = 4096;
    static constexpr size_t vs_nMaxUidKey = 128;

    using Clock = std::function<uint64_t()>; // milliseconds, any origin

    explicit CLoginGuard(Clock vl_fnClock = {});

    // The delay after vl_nFailures recent failures: 0 for the free ones, then doubling up to
    // vs_nMaxDelayMs.
    static uint64_t s_F_n_Delay(size_t vl_nFailures);
    // The clock time at which an attempt for the user (may be empty) from the address may be
    // answered; now when it need not wait.
    uint64_t m_F_n_Reserve(const std::string &vl_sUid, const std::string &vl_sAddr);
    void m_S_Failed(const std::string &vl_sUid, const std::string &vl_sAddr);
    void m_S_Succeeded(const std::string &vl_sUid);
    uint64_t m_F_n_Now() const;

private:
    struct stDef_Entry
    {
        std::deque<uint64_t> failures; // times, oldest first, at most the ones that count
    };

    static std::string s_F_s_UidKey(const std::string &vl_sUid);
    // Failures within the window; lapsed ones go.
    static size_t s_F_n_Recent(stDef_Entry &vl_stEntry, uint64_t vl_nNow);
    void m_S_Prune(uint64_t vl_nNow);

    Clock vm_fnClock;
    std::mutex vm_mtx;
    std::unordered_map<std::string, stDef_Entry> vm_mapEntry;
};
