/*
 * Keeps a record for each configured disk and fills it from a disk source, through two background
 * threads or direct calls. Initialisation reads drives and limits from the XML, runs the disk
 * search and only then marks the watch as initialised, which starting the threads requires. One
 * thread renews presence, the other attributes, health and sizes, and readers get copies. The
 * shared state has three mutexes: a S.M.A.R.T. pass takes the kit lock before the record lock, and
 * the run lock guards starting and stopping.
 */
#include "services/hwstatus/CSMART.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

struct CSMART::stDef_State
{
    std::unique_ptr<CSmartSource> pSource;

    mutable std::mutex csRecord; // the record list
    std::vector<stDef_Disk> arrRecord;
    bool bInit = false;
    uint64_t nPasses = 0;

    std::mutex csKit; // the searched disks; one pass at a time
    std::vector<stDef_SmartDisk> arrKit;

    std::mutex csRun; // stop and running flags
    std::condition_variable cvRun;
    bool bStop = true;
    int nRunning = 0;
    std::thread thExist;
    std::thread thSmart;

    // Waits up to ms or until a stop; true when stopping.
    bool m_F_b_Wait(unsigned ms)
    {
        std::unique_lock<std::mutex> lock(csRun);
        // The condition is tested before sleeping and after each wake-up, so a stop set between
        // two waits is not missed and a stray wake-up does not start a pass early.
        cvRun.wait_for(lock, std::chrono::milliseconds(ms), [this] { return bStop; });
        return bStop;
    }
    // A stop ends the threads' pass; a pass called while no thread runs goes whole.
    bool m_F_b_StopPass()
    {
        std::lock_guard<std::mutex> lock(csRun);
        // bStop is also true before the first start, so the flag alone would end a direct call on
        // a watch whose threads were never started.
        return bStop && nRunning > 0;
    }
    // Must be the last thing a thread does with the state. The destructor waits for the count to
    // reach 0; a thread that left without this call would cost it the whole stop wait.
    void m_S_Ended()
    {
        std::lock_guard<std::mutex> lock(csRun);
        --nRunning;
        cvRun.notify_all();
    }

    void m_S_CheckSMART();
    void m_S_CheckPresent();
};

namespace
{
    // A configuration number: the leading decimal number of the text, -1 when there is
    // none, the attribute is missing or the number does not fit in 64 bits.
    int64_t ReadNumber(CXmlObj &xml, const QString &path, const QString &attr)
    {
        const QString s = xml.m_F_s_GetValue(path, attr, QStringLiteral("-1")).trimmed();
        bool ok = false;
        const qlonglong v = s.toLongLong(&ok);
        return ok ? int64_t(v) : -1;
    }

    // Three digits is the least width: 7 gives "DiskInfo/Disk007" and 1000 gives
    // "DiskInfo/Disk1000".
    QString DiskPath(int64_t i) { return QString::asprintf("DiskInfo/Disk%03lld", static_cast<long long>(i)); }
}

CSMART::CSMART(std::unique_ptr<CSmartSource> pl_pSource) : vm_pState(std::make_shared<stDef_State>())
{
    vm_pState->pSource = std::move(pl_pSource);
}

CSMART::~CSMART()
{
    stDef_State &s = *vm_pState;
    // The flag changes under csRun, so a thread cannot test it, miss the notification and then
    // sleep its full time.
    std::unique_lock<std::mutex> lock(s.csRun);
    s.bStop = true;
    s.cvRun.notify_all();
    if (s.nRunning > 0 && s.pSource)
        s.pSource->m_S_Cancel(); // a disk query under way ends now
    // The wait releases csRun while it sleeps, which lets the threads see the stop and count
    // themselves out.
    const bool ended =
        s.cvRun.wait_for(lock, std::chrono::milliseconds(vs_nStopWaitMs), [&s] { return s.nRunning == 0; });
    lock.unlock();
    // A std::thread destroyed while still joinable ends the program, so each one is either joined
    // or detached here.
    for (std::thread *t : {&s.thExist, &s.thSmart})
    {
        if (!t->joinable())
            continue;
        if (ended)
            t->join();
        else
            t->detach(); // it holds the state and ends at its next wake-up
    }
    if (!ended)
        CSFunc::s_S_Debug("CSMART: a thread did not end within %u ms; left to end by itself", vs_nStopWaitMs);
}

bool CSMART::m_F_b_Init(CXmlObj *pl_pSystemXml)
{
    stDef_State &s = *vm_pState;
    {
        std::lock_guard<std::mutex> lock(s.csRecord);
        // A second call keeps the first configuration; changed limits need a new CSMART.
        if (s.bInit)
            return true;
    }
    if (!pl_pSystemXml || !s.pSource)
    {
        CSFunc::s_S_Debug("CSMART Init XML Error");
        return false;
    }
    CXmlObj &xml = *pl_pSystemXml;
    const int64_t count = ReadNumber(xml, QStringLiteral("DiskInfo"), QStringLiteral("Count"));
    if (count < 1)
        return false;

    std::vector<stDef_Disk> records;
    for (int64_t i = 0; i < count; ++i)
    {
        const QString disk = DiskPath(i);
        const int64_t drive = ReadNumber(xml, disk, QStringLiteral("PhysicalDrive"));
        const int64_t limits = ReadNumber(xml, disk, QStringLiteral("Count"));
        // The first unusable entry ends the list, it is not skipped: with Count 3 and no
        // PhysicalDrive in Disk001, only Disk000 is watched.
        if (drive < 0 || limits < 1)
            break;
        stDef_Disk rec;
        // A number too large for the field becomes the largest one. That is above vs_nMaxDrive, so
        // such a disk is never present.
        rec.nDrive = drive > UINT32_MAX ? UINT32_MAX : uint32_t(drive);
        const int64_t n = std::min<int64_t>(limits, vs_nMaxLimits);
        for (int64_t j = 0; j < n; ++j)
        {
            const QString path = disk + QString::asprintf("/Id%03lld", static_cast<long long>(j));
            const int64_t id = ReadNumber(xml, path, QStringLiteral("Id"));
            const int64_t less = ReadNumber(xml, path, QStringLiteral("Less"));
            const int64_t more = ReadNumber(xml, path, QStringLiteral("More"));
            const int64_t cmp = ReadNumber(xml, path, QStringLiteral("CompareVal"));
            // -1 anywhere, or anything but exactly one of Less and More set, is no limit;
            // nor is a negative limit value or an id no attribute can carry.
            if (id < 0 || id > UINT32_MAX || less < 0 || more < 0 || cmp < 0 || less == more ||
                (less != 1 && more != 1))
                continue;
            rec.arrLimit.push_back({uint32_t(id), uint32_t(less), uint32_t(more), uint64_t(cmp)});
        }
        records.push_back(std::move(rec));
    }
    if (records.empty())
        return false;

    // The search may take long, so no lock is held. Nothing is stored until it succeeds, and a
    // failed call can be repeated.
    std::vector<stDef_SmartDisk> kit;
    if (!s.pSource->m_F_b_Search(kit))
    {
        CSFunc::s_S_Debug("CSMART: disk search failed");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(s.csKit);
        s.arrKit = std::move(kit);
    }
    std::lock_guard<std::mutex> lock(s.csRecord);
    s.arrRecord = std::move(records);
    // Set after the searched disks and the records are in place, because the passes do nothing
    // until they see it.
    s.bInit = true;
    return true;
}

bool CSMART::m_F_b_IsInit() const
{
    std::lock_guard<std::mutex> lock(vm_pState->csRecord);
    return vm_pState->bInit;
}

bool CSMART::m_F_b_Start()
{
    if (!m_F_b_IsInit())
        return false;
    stDef_State &s = *vm_pState;
    std::lock_guard<std::mutex> lock(s.csRun);
    // The threads stay joinable after they end, until the destructor joins them, so one object can
    // be started only once.
    if (s.nRunning > 0 || s.thExist.joinable())
        return false;
    s.bStop = false;
    // Counted before the threads exist and under csRun, which a new thread needs for its first
    // wait; neither can count itself out too early.
    s.nRunning = 2;
    s.thExist = std::thread(s_S_ListenChkDiskProc, vm_pState);
    s.thSmart = std::thread(s_S_ListenSMARTProc, vm_pState);
    return true;
}

bool CSMART::m_F_b_IsRunning() const
{
    std::lock_guard<std::mutex> lock(vm_pState->csRun);
    return vm_pState->nRunning > 0;
}

void CSMART::s_S_ListenChkDiskProc(std::shared_ptr<stDef_State> pl_pState)
{
    stDef_State &s = *pl_pState;
    // The wait comes before the first check, so a new watch reports its disks as not present for
    // about the first 100 ms.
    while (!s.m_F_b_Wait(vs_nPresentMs))
        s.m_S_CheckPresent();
    s.m_S_Ended();
}

void CSMART::s_S_ListenSMARTProc(std::shared_ptr<stDef_State> pl_pState)
{
    stDef_State &s = *pl_pState;
    unsigned wait = vs_nFirstSmartMs;
    while (!s.m_F_b_Wait(wait))
    {
        s.m_S_CheckSMART();
        wait = vs_nSmartMs; // the next pass 30 s after this one ended
    }
    s.m_S_Ended();
}

void CSMART::m_S_CheckSMART() { vm_pState->m_S_CheckSMART(); }
void CSMART::m_S_CheckPresent() { vm_pState->m_S_CheckPresent(); }

// Copies the drive numbers, asks the source without a lock, then stores the answers by index. It
// does not take csKit, so a slow S.M.A.R.T. pass does not hold up the presence check.
void CSMART::stDef_State::m_S_CheckPresent()
{
    std::vector<uint32_t> drives;
    {
        std::lock_guard<std::mutex> lock(csRecord);
        if (!bInit)
            return;
        for (const stDef_Disk &r : arrRecord)
            drives.push_back(r.nDrive);
    }
    std::vector<uint8_t> present;
    pSource->m_S_CheckPresent(drives, present);
    std::lock_guard<std::mutex> lock(csRecord);
    for (size_t i = 0; i < arrRecord.size() && i < drives.size(); ++i)
        arrRecord[i].nPresent = (drives[i] < vs_nMaxDrive && i < present.size() && present[i]) ? 1 : 0;
}

void CSMART::stDef_State::m_S_CheckSMART()
{
    // Held for the whole pass, because the refresh changes the entries of arrKit in place and a
    // direct call may meet the thread's pass.
    std::lock_guard<std::mutex> kitLock(csKit);
    std::vector<stDef_Disk> records;
    {
        std::lock_guard<std::mutex> lock(csRecord);
        if (!bInit)
            return;
        records = arrRecord;
    }
    for (size_t i = 0; i < records.size(); ++i)
    {
        if (m_F_b_StopPass())
            return;
        stDef_Disk &rec = records[i];
        auto kit = std::find_if(arrKit.begin(), arrKit.end(),
                                [&rec](const stDef_SmartDisk &d) { return d.nDrive == rec.nDrive; });
        if (kit == arrKit.end())
            continue; // not a disk of the search: the record stays as it is
        // The result is not needed: a failed refresh leaves the disk unchanged, so the earlier
        // attributes are judged again.
        pSource->m_F_b_Refresh(*kit);

        uint64_t total = 0;
        uint64_t free = 0;
        for (const std::string &vol : kit->arrVolume)
        {
            uint64_t t = 0;
            uint64_t f = 0;
            // A volume that cannot be queried is left out of both sums, so total and free cover
            // the same volumes.
            if (!pSource->m_F_b_VolumeSize(vol, t, f))
                continue;
            total += t;
            free += f;
        }
        const uint32_t healthy = CSMART::s_F_n_Healthy(kit->arrAttr, rec.arrLimit);

        std::lock_guard<std::mutex> lock(csRecord);
        // Only the measured fields are written, since the presence thread may have changed
        // nPresent after the copy was taken.
        if (i < arrRecord.size() && arrRecord[i].nDrive == rec.nDrive)
        {
            arrRecord[i].nTotalMB = total;
            arrRecord[i].nFreeMB = free;
            arrRecord[i].nTemperature = kit->nTemperature;
            arrRecord[i].nHealthy = healthy;
        }
    }
    std::lock_guard<std::mutex> lock(csRecord);
    // Reached only by a pass that went through all records; one ended by a stop is not counted.
    ++nPasses;
}

// When two records name the same drive, the first one is returned. On false the caller's record is
// left untouched.
bool CSMART::m_F_b_GetDisk(uint32_t vl_nDrive, stDef_Disk &vl_stDisk) const
{
    std::lock_guard<std::mutex> lock(vm_pState->csRecord);
    if (!vm_pState->bInit)
        return false;
    for (const stDef_Disk &r : vm_pState->arrRecord)
        if (r.nDrive == vl_nDrive)
        {
            vl_stDisk = r;
            return true;
        }
    return false;
}

std::vector<CSMART::stDef_Disk> CSMART::m_F_arr_GetDisks() const
{
    std::lock_guard<std::mutex> lock(vm_pState->csRecord);
    return vm_pState->arrRecord;
}

uint64_t CSMART::m_F_n_SmartPasses() const
{
    std::lock_guard<std::mutex> lock(vm_pState->csRecord);
    return vm_pState->nPasses;
}

// Seven bytes fill at most 56 bits, so the shifts lose nothing. Raw bytes 0x10, 0x27 and four
// zeros with following byte 0 give 0x2710, which is 10000.
int32_t CSMART::s_F_n_AttrValue(const stDef_SmartAttr &vl_stAttr)
{
    uint64_t v = vl_stAttr.byFollowing;
    for (int b = 5; b >= 0; --b)
        v = (v << 8) | vl_stAttr.byRaw[b];
    return v > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(v);
}

// A limit whose id the drive does not report has no effect, so an empty attribute or limit list
// gives 1.
uint32_t CSMART::s_F_n_Healthy(const std::vector<stDef_SmartAttr> &vl_arrAttr, const std::vector<stDef_Limit> &vl_arrLimit)
{
    for (const stDef_SmartAttr &a : vl_arrAttr)
        for (const stDef_Limit &l : vl_arrLimit)
        {
            if (l.nId != a.nId)
                continue;
            const uint64_t value = uint64_t(s_F_n_AttrValue(a)); // never negative
            // Both comparisons are strict: with nLess set and a limit of 10, the value 10 still
            // passes and 9 breaks it. Because values are clamped, an nMore limit of 2147483647 or
            // higher can never be broken.
            if ((l.nLess == 1 && l.nCompareVal > value) || (l.nMore == 1 && l.nCompareVal < value))
                return 0;
        }
    return 1;
}
