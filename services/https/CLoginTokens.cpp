/*
 * Keeps the table that maps random login tokens to user names, under vm_mtx. m_F_s_Add creates a
 * token after clearing out lapsed ones, m_F_s_Find resolves it and renews its idle time, and
 * m_S_Remove ends it early. No timer runs: lapsed tokens go when a token is added or when they are
 * themselves looked up.
 */
#include "services/https/CLoginTokens.h"

#include <openssl/rand.h>

#include <chrono>

CLoginTokens::CLoginTokens(Clock vl_fnClock) : vm_fnClock(std::move(vl_fnClock)) {}

uint64_t CLoginTokens::m_F_n_Now() const
{
    if (vm_fnClock)
        return vm_fnClock();
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void CLoginTokens::m_S_DropLapsed(uint64_t vl_nNow)
{
    for (auto it = vm_mapToken.begin(); it != vm_mapToken.end();)
    {
        if (vl_nNow - it->second.nUsed >= vs_nIdleMs || vl_nNow - it->second.nCreated >= vs_nLifeMs)
            it = vm_mapToken.erase(it);
        else
            ++it;
    }
}

std::string CLoginTokens::m_F_s_Add(const std::string &vl_sUid)
{
    unsigned char raw[16];
    if (RAND_bytes(raw, sizeof raw) != 1)
        return std::string();
    static const char hex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char c : raw)
    {
        // High half first, so the byte 0xa3 becomes "a3".
        token += hex[c >> 4];
        token += hex[c & 15];
    }
    const uint64_t now = m_F_n_Now();
    std::lock_guard<std::mutex> lock(vm_mtx);
    m_S_DropLapsed(now);
    // Makes room for the new token; the linear search is bounded by vs_nMaxTokens.
    while (vm_mapToken.size() >= vs_nMaxTokens)
    {
        auto oldest = vm_mapToken.begin();
        for (auto it = vm_mapToken.begin(); it != vm_mapToken.end(); ++it)
            if (it->second.nUsed < oldest->second.nUsed)
                oldest = it;
        vm_mapToken.erase(oldest);
    }
    vm_mapToken[token] = {vl_sUid, now, now};
    return token;
}

std::string CLoginTokens::m_F_s_Find(const std::string &vl_sToken)
{
    if (vl_sToken.empty())
        return std::string();
    const uint64_t now = m_F_n_Now();
    std::lock_guard<std::mutex> lock(vm_mtx);
    auto it = vm_mapToken.find(vl_sToken);
    if (it == vm_mapToken.end())
        return std::string();
    // Tested here too, since a token may have lapsed after the last m_F_s_Add.
    if (now - it->second.nUsed >= vs_nIdleMs || now - it->second.nCreated >= vs_nLifeMs)
    {
        vm_mapToken.erase(it);
        return std::string();
    }
    // Only the idle limit moves; nCreated stays, so constant use cannot stretch a login past
    // vs_nLifeMs.
    it->second.nUsed = now;
    return it->second.sUid;
}

void CLoginTokens::m_S_Remove(const std::string &vl_sToken)
{
    std::lock_guard<std::mutex> lock(vm_mtx);
    vm_mapToken.erase(vl_sToken);
}

// Lapsed tokens not yet dropped are counted too.
size_t CLoginTokens::m_F_n_Count()
{
    std::lock_guard<std::mutex> lock(vm_mtx);
    return vm_mapToken.size();
}
