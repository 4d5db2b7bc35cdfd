#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Slows password guessing for every program that checks the users' passwords. One failure
// count per user name and one per source address, kept in a table that all programs of
// the instance share (the file "login-guard" in the runtime folder, locked for each step),
// so that a guess at any door slows guesses at every door.
//
// An attempt counts as a failure from the moment it is reserved, before its password is
// looked at, so parallel guesses count as they arrive; a success takes its count back and
// clears its user name's record, and its address's record too when no other attempt from
// that address is in flight (parallel guesses cannot clear it with one known password). After vs_nFreeFailures failures within vs_nWindowMs the
// delay doubles with each failure from vs_nFirstDelayMs up to vs_nMaxDelayMs:
// - for the user name it runs from the attempt, so the right password sent from another
//   address is never held longer than vs_nMaxDelayMs, whatever is guessed meanwhile;
// - for the address the attempts are spaced, each one that delay after the one before; an
//   attempt that would wait longer than vs_nMaxDelayMs is refused at once, without its
//   password being checked.
// An entry lapses vs_nWindowMs after its last failure.
class CLoginGuard
{
public:
    static constexpr int vs_nFreeFailures = 5;
    static constexpr uint64_t vs_nWindowMs = 60000;
    static constexpr uint64_t vs_nFirstDelayMs = 500;
    static constexpr uint64_t vs_nMaxDelayMs = 5000;
    static constexpr size_t vs_nMaxKeys = 2048;
    static constexpr size_t vs_nMaxKey = 80; // bytes of a key, its end included
    static constexpr const char *vs_szTable = "login-guard";

    using Clock = std::function<uint64_t()>; // milliseconds, the same origin in every program

    // One attempt between its reservation and its outcome.
    struct stDef_Ticket
    {
        uint64_t nAt = 0;      // clock time at which its password may be checked
        bool bRefused = false; // answer it as a failure without a check
        std::string sUid, sAddr;
    };
    enum emDef_Outcome
    {
        emDef_Passed,
        emDef_Failed,
        emDef_Gone, // the peer left while the attempt waited
    };

    // The table at vl_sPath; the instance's table when vl_sPath is empty; a table of this
    // process alone when the file cannot be used.
    explicit CLoginGuard(Clock vl_fnClock = {}, const std::string &vl_sPath = {});
    ~CLoginGuard();
    CLoginGuard(const CLoginGuard &) = delete;
    CLoginGuard &operator=(const CLoginGuard &) = delete;

    // The process's guard over the instance's table.
    static CLoginGuard &s_F_r_Instance();

    // The delay after vl_nFailures recent failures: 0 for the free ones, then doubling up to
    // vs_nMaxDelayMs.
    static uint64_t s_F_n_Delay(size_t vl_nFailures);

    // Counts an attempt for the user name (may be empty) from the address.
    stDef_Ticket m_F_o_Reserve(const std::string &vl_sUid, const std::string &vl_sAddr);
    void m_S_Failed(const stDef_Ticket &vl_stTicket);
    void m_S_Succeeded(const stDef_Ticket &vl_stTicket);

    // One guarded check: reserves, waits through vl_fnPause (ms; false when the peer left),
    // runs vl_fnCheck unless refused, and records its outcome.
    emDef_Outcome m_F_n_Check(const std::string &vl_sUid, const std::string &vl_sAddr,
                              const std::function<bool()> &vl_fnCheck,
                              const std::function<bool(uint64_t)> &vl_fnPause);
    // The same with a plain sleep for the wait.
    bool m_F_b_Check(const std::string &vl_sUid, const std::string &vl_sAddr, const std::function<bool()> &vl_fnCheck);

    // Recent failures (attempts in flight included) of a user name and of an address.
    size_t m_F_n_UserFailures(const std::string &vl_sUid);
    size_t m_F_n_AddrFailures(const std::string &vl_sAddr);
    // The wait an attempt for the user from the address would get now (without counting it);
    // vs_nMaxDelayMs + 1 when it would be refused.
    uint64_t m_F_n_NextWait(const std::string &vl_sUid, const std::string &vl_sAddr);
    // True when the table is the instance's shared one.
    bool m_F_b_Shared() const;
    uint64_t m_F_n_Now() const;

    struct stDef_Entry
    {
        char szKey[vs_nMaxKey];
        uint32_t nFailures;
        uint32_t nReserved;
        uint64_t nLast; // clock time of the last failure
        uint64_t nNext; // the address's next attempt may come no earlier
    };

private:
    struct stDef_Table;
    class CLock;

    stDef_Entry *m_F_p_Find(const std::string &vl_sKey, uint64_t vl_nNow, bool vl_bAdd);

    Clock vm_fnClock;
    std::mutex vm_mtx; // the file lock is the process's, so its threads take turns here first
    std::unique_ptr<stDef_Table> vm_pTable;
};
