/*
 * Counts recent failed logins per user name and per address, and turns the higher count into a
 * time before which an attempt should get no answer. Attempts are looked up with m_F_n_Reserve,
 * and their outcome is reported through m_S_Failed or m_S_Succeeded. Nothing here sleeps: waiting
 * until the returned time is left to the caller. The map of records is shared between threads
 * under vm_mtx.
 */
#include "services/https/CLoginGuard.h"

#include <algorithm>
#include <chrono>

namespace
{
    // Enough failures to reach the longest delay, and some.
    constexpr size_t kKeptFailures = 32;
}

CLoginGuard::CLoginGuard(Clock vl_fnClock) : vm_fnClock(std::move(vl_fnClock)) {}

uint64_t CLoginGuard::m_F_n_Now() const
{
    if (vm_fnClock)
        return vm_fnClock();
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

std::string CLoginGuard::s_F_s_UidKey(const std::string &vl_sUid)
{
    // The prefix keeps a user name that looks like an address apart from the "a:" records. Names
    // equal in their first 128 bytes share one record.
    return "u:" + vl_sUid.substr(0, vs_nMaxUidKey);
}

size_t CLoginGuard::s_F_n_Recent(stDef_Entry &vl_stEntry, uint64_t vl_nNow)
{
    // A failure exactly vs_nWindowMs old has already lapsed.
    while (!vl_stEntry.failures.empty() && vl_nNow - vl_stEntry.failures.front() >= vs_nWindowMs)
        vl_stEntry.failures.pop_front();
    return vl_stEntry.failures.size();
}

// The caller holds vm_mtx. Leaves room for one more key, so the map stays within vs_nMaxKeys.
void CLoginGuard::m_S_Prune(uint64_t vl_nNow)
{
    if (vm_mapEntry.size() < vs_nMaxKeys)
        return;
    for (auto it = vm_mapEntry.begin(); it != vm_mapEntry.end();)
    {
        if (s_F_n_Recent(it->second, vl_nNow) == 0)
            it = vm_mapEntry.erase(it);
        else
            ++it;
    }
    // Still full: the record whose last failure is oldest goes.
    while (vm_mapEntry.size() >= vs_nMaxKeys)
    {
        auto oldest = vm_mapEntry.begin();
        for (auto it = vm_mapEntry.begin(); it != vm_mapEntry.end(); ++it)
        {
            const uint64_t a = it->second.failures.empty() ? 0 : it->second.failures.back();
            const uint64_t b = oldest->second.failures.empty() ? 0 : oldest->second.failures.back();
            if (a < b)
                oldest = it;
        }
        vm_mapEntry.erase(oldest);
    }
}

uint64_t CLoginGuard::s_F_n_Delay(size_t vl_nFailures)
{
    if (vl_nFailures < size_t(vs_nFreeFailures))
        return 0;
    // 5 failures give 500 ms, 6 give 1000, 8 give 4000, and 9 would give 8000 but are cut to 5000.
    // The limit of 16 steps keeps the shift from overflowing.
    const size_t steps = std::min<size_t>(vl_nFailures - vs_nFreeFailures, 16);
    return std::min(vs_nMaxDelayMs, vs_nFirstDelayMs << steps);
}

uint64_t CLoginGuard::m_F_n_Reserve(const std::string &vl_sUid, const std::string &vl_sAddr)
{
    const uint64_t now = m_F_n_Now();
    std::lock_guard<std::mutex> lock(vm_mtx);
    size_t failures = 0;
    for (const std::string &key : {vl_sUid.empty() ? std::string() : s_F_s_UidKey(vl_sUid), "a:" + vl_sAddr})
    {
        auto it = key.empty() ? vm_mapEntry.end() : vm_mapEntry.find(key);
        if (it != vm_mapEntry.end())
            failures = std::max(failures, s_F_n_Recent(it->second, now));
    }
    // No failure is recorded here, so asking again does not lengthen the delay.
    return now + s_F_n_Delay(failures);
}

void CLoginGuard::m_S_Failed(const std::string &vl_sUid, const std::string &vl_sAddr)
{
    const uint64_t now = m_F_n_Now();
    std::lock_guard<std::mutex> lock(vm_mtx);
    for (const std::string &key : {vl_sUid.empty() ? std::string() : s_F_s_UidKey(vl_sUid), "a:" + vl_sAddr})
    {
        if (key.empty())
            continue;
        // Only a new key makes the map grow.
        if (vm_mapEntry.find(key) == vm_mapEntry.end())
            m_S_Prune(now);
        stDef_Entry &e = vm_mapEntry[key];
        s_F_n_Recent(e, now);
        e.failures.push_back(now);
        if (e.failures.size() > kKeptFailures)
            e.failures.pop_front();
    }
}

void CLoginGuard::m_S_Succeeded(const std::string &vl_sUid)
{
    if (vl_sUid.empty())
        return;
    std::lock_guard<std::mutex> lock(vm_mtx);
    // The address keeps its failures, so one good login does not clear it for guesses at other
    // names.
    vm_mapEntry.erase(s_F_s_UidKey(vl_sUid));
}
