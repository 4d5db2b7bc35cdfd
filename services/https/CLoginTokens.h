#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

// The login tokens of the web interface: 128 random bits as 32 hex characters, each
// naming the UID that logged in. A token lapses after vs_nIdleMs without use or
// vs_nLifeMs after the login; the table holds at most vs_nMaxTokens, dropping the least
// recently used. Memory only: empty after every start.
class CLoginTokens
{
public:
    static constexpr uint64_t vs_nIdleMs = 30ull * 60 * 1000;
    static constexpr uint64_t vs_nLifeMs = 12ull * 60 * 60 * 1000;
    static constexpr size_t vs_nMaxTokens = 1024;

    using Clock = std::function<uint64_t()>; // milliseconds, any origin

    explicit CLoginTokens(Clock vl_fnClock = {});

    // A new token for the user; empty when no random bytes could be had.
    std::string m_F_s_Add(const std::string &vl_sUid);
    // The UID of a live token (its use is recorded); empty when unknown or lapsed.
    std::string m_F_s_Find(const std::string &vl_sToken);
    void m_S_Remove(const std::string &vl_sToken);
    size_t m_F_n_Count();

private:
    struct stDef_Entry
    {
        std::string sUid;
        uint64_t nCreated = 0;
        uint64_t nUsed = 0;
    };

    uint64_t m_F_n_Now() const;
    void m_S_DropLapsed(uint64_t vl_nNow);

    Clock vm_fnClock;
    std::mutex vm_mtx;
    std::unordered_map<std::string, stDef_Entry> vm_mapToken;
};
