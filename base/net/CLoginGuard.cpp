/*
 * Keeps failure counts in a fixed-size table, mapped from a file or held in this process's memory,
 * and turns them into waits before a password check. m_F_n_Check drives one attempt: m_F_o_Reserve
 * counts it and sets its time, the caller's pause lets that time pass, and m_S_Failed or
 * m_S_Succeeded settles the count. Each of these steps takes CLock anew, so no lock is held while
 * an attempt waits or its password is checked. Entries are reached through m_F_p_Find, whose
 * pointers may be used only under that lock.
 */
#include "base/net/CLoginGuard.h"

#include "platform/QxInstance.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    constexpr uint32_t kMagic = 0x51584c47; // "QXLG"
    // Must be raised when the fields of an entry change order or meaning but not size, since
    // Format would otherwise accept the old table.
    constexpr uint32_t kVersion = 1;

    struct stDef_Header
    {
        uint32_t nMagic;
        uint32_t nVersion;
        uint32_t nKeys;
        uint32_t nEntrySize;
    };

    // The file, its mapping and the in-process table all have this size: with a 16-byte header and
    // 2048 entries of 104 bytes, 213008 bytes.
    constexpr size_t kTableBytes = sizeof(stDef_Header) + CLoginGuard::vs_nMaxKeys * sizeof(CLoginGuard::stDef_Entry);

    // "u:" or "a:" and the text; a long text keeps its start and a hash of the whole.
    std::string Key(char kind, const std::string &text)
    {
        // 77 bytes: the two of the prefix and the closing zero are taken off. A longer text
        // becomes 60 bytes, "#" and 16 hex digits, which is 77 again. The prefix keeps a user name
        // apart from an address with the same text.
        const size_t room = CLoginGuard::vs_nMaxKey - 3;
        if (text.size() <= room)
            return std::string(1, kind) + ":" + text;
        uint64_t h = 1469598103934665603ull; // FNV-1a
        for (unsigned char c : text)
            h = (h ^ c) * 1099511628211ull;
        char hex[17];
        snprintf(hex, sizeof hex, "%016llx", (unsigned long long)h);
        return std::string(1, kind) + ":" + text.substr(0, room - 17) + "#" + hex;
    }
}

// The entries: a mapping of the shared file, or memory of this process.
struct CLoginGuard::stDef_Table
{
    int nFd = -1;
    void *pMap = nullptr;
    std::vector<unsigned char> vecOwn;

    stDef_Header *Header() { return static_cast<stDef_Header *>(pMap ? pMap : static_cast<void *>(vecOwn.data())); }
    stDef_Entry *Entries() { return reinterpret_cast<stDef_Entry *>(Header() + 1); }

    bool Open(const std::string &path)
    {
        if (path.empty())
            return false;
        nFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (nFd < 0)
            return false;
        struct stat st{};
        // Only a regular file owned by this process's effective user is accepted, since another
        // owner could change the counts.
        if (fstat(nFd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || flock(nFd, LOCK_EX) != 0)
            return Close();
        // The size is read again under the lock, as another program may have extended the file
        // during the wait. A shorter file grows by zero bytes; a longer one is left as it is.
        bool ok = fstat(nFd, &st) == 0 && (size_t(st.st_size) >= kTableBytes || ftruncate(nFd, off_t(kTableBytes)) == 0);
        if (ok)
        {
            pMap = mmap(nullptr, kTableBytes, PROT_READ | PROT_WRITE, MAP_SHARED, nFd, 0);
            ok = pMap != MAP_FAILED;
            if (!ok)
                pMap = nullptr;
        }
        // Done before the lock is released, so that of two programs starting together the second
        // finds a valid header and does not wipe the first one's counts.
        if (ok)
            Format(false);
        flock(nFd, LOCK_UN);
        return ok || Close();
    }
    // A table of another layout (or a new, zero-filled file) starts empty.
    void Format(bool always)
    {
        stDef_Header *h = Header();
        if (!always && h->nMagic == kMagic && h->nVersion == kVersion && h->nKeys == vs_nMaxKeys &&
            h->nEntrySize == sizeof(stDef_Entry))
            return;
        std::memset(Entries(), 0, vs_nMaxKeys * sizeof(stDef_Entry));
        *h = {kMagic, kVersion, uint32_t(vs_nMaxKeys), uint32_t(sizeof(stDef_Entry))};
    }
    // Returns false so that a failing Open can end with it. The fields are reset because the
    // destructor calls it again after such a failure.
    bool Close()
    {
        if (pMap)
            munmap(pMap, kTableBytes);
        pMap = nullptr;
        if (nFd >= 0)
            close(nFd);
        nFd = -1;
        return false;
    }
    void Own()
    {
        vecOwn.assign(kTableBytes, 0);
        Format(true);
    }
};

// Holds the process's lock and the file's lock for one step.
class CLoginGuard::CLock
{
public:
    // The mutex is taken first, in the initializer, and released last, after the destructor's body
    // has unlocked the file. The threads share one descriptor, so flock alone would not keep them
    // apart. Without a file (-1) the mutex does all the work.
    CLock(std::mutex &vl_mtx, int vl_nFd) : vm_lock(vl_mtx), vm_nFd(vl_nFd)
    {
        if (vm_nFd >= 0)
            while (flock(vm_nFd, LOCK_EX) != 0 && errno == EINTR)
            {
            }
    }
    ~CLock()
    {
        if (vm_nFd >= 0)
            flock(vm_nFd, LOCK_UN);
    }

private:
    std::lock_guard<std::mutex> vm_lock;
    int vm_nFd;
};

CLoginGuard::CLoginGuard(Clock vl_fnClock, const std::string &vl_sPath)
    : vm_fnClock(std::move(vl_fnClock)), vm_pTable(std::make_unique<stDef_Table>())
{
    const std::string path = vl_sPath.empty() ? QxInstance::RuntimePath(vs_szTable) : vl_sPath;
    if (!vm_pTable->Open(path))
        vm_pTable->Own();
}

// Counts in a shared file stay there for the other programs and for the next start.
CLoginGuard::~CLoginGuard() { vm_pTable->Close(); }

CLoginGuard &CLoginGuard::s_F_r_Instance()
{
    // One guard per instance table; a process that changes its instance (tests) keeps the
    // guards it handed out.
    static std::mutex mtx;
    static std::map<std::string, std::unique_ptr<CLoginGuard>> guards;
    const std::string path = QxInstance::RuntimePath(vs_szTable);
    std::lock_guard<std::mutex> lock(mtx);
    std::unique_ptr<CLoginGuard> &g = guards[path];
    if (!g)
        g = std::make_unique<CLoginGuard>(Clock(), path);
    return *g;
}

bool CLoginGuard::m_F_b_Shared() const { return vm_pTable->pMap != nullptr; }

uint64_t CLoginGuard::m_F_n_Now() const
{
    if (vm_fnClock)
        return vm_fnClock();
    // The monotonic clock has one origin for every process of the machine.
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

uint64_t CLoginGuard::s_F_n_Delay(size_t vl_nFailures)
{
    if (vl_nFailures < size_t(vs_nFreeFailures))
        return 0;
    // 5 failures give 500 ms, 6 give 1000, 7 give 2000, 8 give 4000, and from 9 on the cap of 5000
    // holds. Limiting the steps to 16 keeps the shift from overflowing.
    const size_t steps = std::min<size_t>(vl_nFailures - vs_nFreeFailures, 16);
    return std::min(vs_nMaxDelayMs, vs_nFirstDelayMs << steps);
}

CLoginGuard::stDef_Entry *CLoginGuard::m_F_p_Find(const std::string &vl_sKey, uint64_t vl_nNow, bool vl_bAdd)
{
    stDef_Entry *all = vm_pTable->Entries();
    stDef_Entry *free = nullptr, *oldest = nullptr;
    for (size_t i = 0; i < vs_nMaxKeys; ++i)
    {
        stDef_Entry &e = all[i];
        // Another program may have written a time a little after this one's now.
        if (e.szKey[0] && e.nLast <= vl_nNow && vl_nNow - e.nLast >= vs_nWindowMs && e.nNext <= vl_nNow)
            e = stDef_Entry{}; // lapsed
        // The scan goes on past a free entry, because the key may still stand further down;
        // stopping here could store it twice.
        if (!e.szKey[0])
        {
            if (!free)
                free = &e;
            continue;
        }
        if (strncmp(e.szKey, vl_sKey.c_str(), vs_nMaxKey) == 0)
            return &e;
        if (!oldest || e.nLast < oldest->nLast)
            oldest = &e;
    }
    if (!vl_bAdd)
        return nullptr;
    // Full: the entry whose last failure is oldest goes.
    stDef_Entry *e = free ? free : oldest;
    *e = stDef_Entry{};
    std::memcpy(e->szKey, vl_sKey.data(), std::min(vl_sKey.size(), vs_nMaxKey - 1));
    e->nLast = vl_nNow;
    return e;
}

// Each ticket must be settled once, by m_S_Failed or m_S_Succeeded, refused ones too; otherwise
// nReserved stays raised and a later success cannot fully clear the record.
CLoginGuard::stDef_Ticket CLoginGuard::m_F_o_Reserve(const std::string &vl_sUid, const std::string &vl_sAddr)
{
    stDef_Ticket t;
    t.sUid = vl_sUid;
    t.sAddr = vl_sAddr;
    const uint64_t now = m_F_n_Now();
    CLock lock(vm_mtx, vm_pTable->nFd);
    stDef_Entry *user = vl_sUid.empty() ? nullptr : m_F_p_Find(Key('u', vl_sUid), now, true);
    stDef_Entry *addr = m_F_p_Find(Key('a', vl_sAddr), now, true);
    if (user == addr)
        user = nullptr; // a full table gave the name's entry to the address
    // With 5 failures and no slot ahead, attempts arriving together get now+500, then +1500 (6
    // failures) and +3500 (7). The next would get 3500+4000 = 7500 and is refused, leaving nNext
    // at +3500. The user's part is at most 5000, so it never causes a refusal by itself.
    const uint64_t slot = std::max(now, addr->nNext) + s_F_n_Delay(addr->nFailures);
    t.nAt = std::max(now + (user ? s_F_n_Delay(user->nFailures) : 0), slot);
    t.bRefused = t.nAt - now > vs_nMaxDelayMs;
    if (t.bRefused)
        t.nAt = now;
    else
        addr->nNext = slot;
    // Counted only after the delay was worked out, so five attempts go free and the sixth is the
    // first to wait. Refused attempts count as well.
    for (stDef_Entry *e : {user, addr})
        if (e)
        {
            ++e->nFailures;
            ++e->nReserved;
            e->nLast = now;
        }
    return t;
}

void CLoginGuard::m_S_Failed(const stDef_Ticket &vl_stTicket)
{
    const uint64_t now = m_F_n_Now();
    CLock lock(vm_mtx, vm_pTable->nFd);
    for (const std::string &key : {vl_stTicket.sUid.empty() ? std::string() : Key('u', vl_stTicket.sUid),
                                   Key('a', vl_stTicket.sAddr)})
        if (stDef_Entry *e = key.empty() ? nullptr : m_F_p_Find(key, now, true))
        {
            // The failure was already counted by m_F_o_Reserve, so normally just the reservation
            // ends here.
            if (e->nReserved > 0)
                --e->nReserved;
            else
                ++e->nFailures; // its entry was pushed out meanwhile
            e->nLast = now;
        }
}

void CLoginGuard::m_S_Succeeded(const stDef_Ticket &vl_stTicket)
{
    const uint64_t now = m_F_n_Now();
    CLock lock(vm_mtx, vm_pTable->nFd);
    if (!vl_stTicket.sUid.empty())
        if (stDef_Entry *e = m_F_p_Find(Key('u', vl_stTicket.sUid), now, false))
        {
            // Attempts still in flight for the name stay counted.
            e->nFailures = e->nReserved > 0 ? e->nReserved - 1 : 0;
            // With 7 failures of which 3 are in flight, both counts become 2: the finished
            // failures and this attempt are gone.
            e->nReserved = e->nFailures;
        }
    if (stDef_Entry *e = m_F_p_Find(Key('a', vl_stTicket.sAddr), now, false))
    {
        if (e->nReserved <= 1)
        {
            // Nothing else in flight from the address: a person who got the password right
            // is not held on their next requests for the typing errors before it.
            e->nFailures = 0;
            e->nReserved = 0;
            e->nNext = now;
        }
        else
        {
            // Parallel attempts are still waiting: only this one's count goes.
            if (e->nFailures > 0)
                --e->nFailures;
            // With 6 failures and 3 in flight, 5 and 2 remain, and nNext keeps the spacing already
            // handed out.
            --e->nReserved;
        }
    }
}

CLoginGuard::emDef_Outcome CLoginGuard::m_F_n_Check(const std::string &vl_sUid, const std::string &vl_sAddr,
                                                    const std::function<bool()> &vl_fnCheck,
                                                    const std::function<bool(uint64_t)> &vl_fnPause)
{
    // The attempt is counted before any waiting, so others arriving during the pause already see
    // it.
    const stDef_Ticket t = m_F_o_Reserve(vl_sUid, vl_sAddr);
    const uint64_t now = m_F_n_Now();
    if (t.bRefused)
    {
        m_S_Failed(t);
        return emDef_Failed;
    }
    // An empty vl_fnPause means no wait at all: the check then runs at once.
    if (t.nAt > now && vl_fnPause && !vl_fnPause(t.nAt - now))
    {
        // It stays counted: leaving early must not make a guess free.
        m_S_Failed(t);
        return emDef_Gone;
    }
    // An empty vl_fnCheck is recorded as a failure.
    if (vl_fnCheck && vl_fnCheck())
    {
        m_S_Succeeded(t);
        return emDef_Passed;
    }
    m_S_Failed(t);
    return emDef_Failed;
}

// Blocks the calling thread for the wait, at most vs_nMaxDelayMs, plus the check itself. The pause
// always returns true, so emDef_Gone cannot occur here.
bool CLoginGuard::m_F_b_Check(const std::string &vl_sUid, const std::string &vl_sAddr,
                              const std::function<bool()> &vl_fnCheck)
{
    return m_F_n_Check(vl_sUid, vl_sAddr, vl_fnCheck, [](uint64_t ms) {
               std::this_thread::sleep_for(std::chrono::milliseconds(ms));
               return true;
           }) == emDef_Passed;
}

size_t CLoginGuard::m_F_n_UserFailures(const std::string &vl_sUid)
{
    const uint64_t now = m_F_n_Now();
    CLock lock(vm_mtx, vm_pTable->nFd);
    // Needs the lock although it only asks: m_F_p_Find clears lapsed entries on its way. An empty
    // name gives 0, as none is ever stored.
    const stDef_Entry *e = m_F_p_Find(Key('u', vl_sUid), now, false);
    return e ? e->nFailures : 0;
}

size_t CLoginGuard::m_F_n_AddrFailures(const std::string &vl_sAddr)
{
    const uint64_t now = m_F_n_Now();
    CLock lock(vm_mtx, vm_pTable->nFd);
    const stDef_Entry *e = m_F_p_Find(Key('a', vl_sAddr), now, false);
    return e ? e->nFailures : 0;
}

uint64_t CLoginGuard::m_F_n_NextWait(const std::string &vl_sUid, const std::string &vl_sAddr)
{
    const uint64_t now = m_F_n_Now();
    CLock lock(vm_mtx, vm_pTable->nFd);
    const stDef_Entry *user = vl_sUid.empty() ? nullptr : m_F_p_Find(Key('u', vl_sUid), now, false);
    const stDef_Entry *addr = m_F_p_Find(Key('a', vl_sAddr), now, false);
    // The same sums as in m_F_o_Reserve, and they must stay the same for the forecast to hold. An
    // address without an entry has no delay.
    const uint64_t slot = addr ? std::max(now, addr->nNext) + s_F_n_Delay(addr->nFailures) : now;
    const uint64_t at = std::max(now + (user ? s_F_n_Delay(user->nFailures) : 0), slot);
    return at - now > vs_nMaxDelayMs ? vs_nMaxDelayMs + 1 : at - now;
}
