/*
 * Keeps disk space free for recording and watches that recordings really grow. One worker measures
 * the disks into the shared system block, moves channel folders that are past their keep time, or
 * the oldest ones once no spare space is left, into the "del" folder beside the day folders, and
 * then deletes the files in "del". The other worker adds up channel folder sizes and reports a
 * numbered error when a channel that should record does not grow. They meet in the shared block
 * and in vm_bFloorUnmet: the check pauses while the recycling flag is 1. The configuration must be
 * read before the workers start, because they use its lists without a lock.
 */
#include "services/recycle/CRecordRecycle.h"

#include "base/CSFunc.h"
#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_QX.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Database/CDatabaseClient_System.h"
#include "record/CRecordFile.h"
#include "record/CRecordLock.h"
#include "services/recycle/CDiskSpace.h"
#include "services/recycle/RecycleShmFields.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace
{
    constexpr uint64_t kDayMs = 86400000ull;
    constexpr int kSysLogError = 17; // SYS_LOG_SYSTEM_ERROR
    constexpr int kSysLogNote = 35;  // SYS_LOG_SYSTEM_LOG
    // Upper bound for the slot count read from the schedule file, so that an absurd value there
    // cannot keep the recycler looping.
    constexpr int kMaxScheduleSlots = 1000;
    // Bounds the memory used by m_S_NoteOnce; when the set is full, new texts are dropped
    // silently.
    constexpr size_t kMaxNoted = 4096;

    fs::path Fs(const QString &s) { return fs::path(s.toStdString()); }
    QString Qs(const fs::path &p) { return QString::fromStdString(p.string()); }
    QByteArray U8(const QString &s) { return s.toUtf8(); }

    // "\" taken for "/", no trailing separator (the root folder excepted).
    QString NormFolder(QString s)
    {
        // Separators are replaced first so that a trailing "\" is cut as well: "D:\rec\" becomes
        // "D:/rec", while "/" stays because its size is 1.
        s.replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (s.size() > 1 && s.endsWith(QLatin1Char('/')))
            s.chop(1);
        return s;
    }

    QString Join(const QString &a, const QString &b) { return a + QLatin1Char('/') + b; }

    // symlink_status does not follow links, so a link to a folder gives false, and so does a path
    // that does not exist.
    bool IsRealDir(const fs::path &p)
    {
        std::error_code ec;
        return fs::is_directory(fs::symlink_status(p, ec));
    }

    // Names of the real folders directly in a folder, sorted; links are not folders here.
    // false when the folder cannot be read.
    bool ListDirs(const QString &vl_sFolder, std::vector<QString> &vl_lstName)
    {
        std::error_code ec;
        fs::directory_iterator it(Fs(vl_sFolder), ec), end;
        if (ec)
            return false;
        for (; it != end; it.increment(ec))
        {
            if (ec)
                return false;
            std::error_code ec2;
            if (fs::is_directory(it->symlink_status(ec2)))
                vl_lstName.push_back(QString::fromStdString(it->path().filename().string()));
        }
        // Day names have a fixed width with the year first, so name order is date order:
        // "20240131UTC" comes before "20240201UTC".
        std::sort(vl_lstName.begin(), vl_lstName.end());
        return true;
    }

    // Every entry below a folder that is not a folder (links included, never followed).
    // false, with the error, when some folder below could not be read.
    bool ListFilesBelow(const fs::path &dir, std::vector<fs::path> &out, int &err)
    {
        std::error_code ec;
        fs::directory_iterator it(dir, ec), end;
        if (ec)
        {
            err = ec.value();
            return false;
        }
        bool ok = true;
        for (; it != end; it.increment(ec))
        {
            if (ec)
            {
                err = ec.value();
                return false;
            }
            std::error_code ec2;
            const fs::file_status st = it->symlink_status(ec2);
            // An entry that cannot be queried makes the result false, but the walk goes on so that
            // the caller still gets the other files.
            if (ec2)
            {
                err = ec2.value();
                ok = false;
                continue;
            }
            // The recursive call stands before "&& ok" on purpose: the other way round, one
            // earlier error would skip every later sub-folder.
            if (fs::is_directory(st))
                ok = ListFilesBelow(it->path(), out, err) && ok;
            else
                out.push_back(it->path());
        }
        return ok;
    }

    // Removes the empty real folders below dir, bottom-up.
    void RemoveEmptyBelow(const fs::path &dir)
    {
        std::error_code ec;
        // The sub-folders are collected first, so that nothing is removed from a folder while an
        // iterator is still open on it.
        std::vector<fs::path> subs;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        {
            std::error_code ec2;
            if (fs::is_directory(it->symlink_status(ec2)))
                subs.push_back(it->path());
        }
        for (const fs::path &s : subs)
        {
            RemoveEmptyBelow(s);
            fs::remove(s, ec); // rmdir: only an empty folder goes
        }
    }

    // Owner write permission, so that the file may be replaced or removed like any other;
    // links have no permissions of their own.
    bool SetNormal(const fs::path &p, int &err)
    {
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(p, ec);
        // A status that cannot be read counts as success here; the rename or remove that follows
        // meets the real error and reports it.
        if (ec || fs::is_symlink(st))
            return true;
        fs::permissions(p, fs::perms::owner_write, fs::perm_options::add, ec);
        err = ec.value();
        return !ec;
    }

    // Splits a yyyymmdd number: 20240315 gives 20240315 / 10000 = 2024, 202403 % 100 = 3 and
    // 20240315 % 100 = 15. An impossible date is built as it is, so the caller has to ask ok()
    // before using it.
    std::chrono::year_month_day Ymd(uint32_t day)
    {
        using namespace std::chrono;
        return year_month_day{year(int(day / 10000)), month(day / 100 % 100), std::chrono::day(day % 100)};
    }
}

CRecordRecycle::CRecordRecycle(CEnvObj *pl_pEnv, stDef_RecycleHooks vl_stHooks)
    : vm_pEnv(pl_pEnv), vm_stHooks(std::move(vl_stHooks))
{
    if (!vm_stHooks.pSpace)
        vm_stHooks.pSpace = std::make_shared<CDiskSpace>();
    // No day of the month equals this value, so the first round runs the keep-time move for each
    // list instead of waiting for the next date.
    for (uint32_t &d : vm_arrLastDay)
        d = std::numeric_limits<uint32_t>::max();
    CShmSystem *shm = vm_pEnv ? vm_pEnv->m_F_p_GetShmSystem(false) : nullptr;
    vm_pSystem = shm ? shm->m_F_p_GetData() : nullptr;
    // Without the block the object stays idle: no worker is started, vm_pLog stays null, and both
    // the round and the check return at once.
    if (!vm_pSystem)
    {
        CSFunc::s_S_Debug("Recycle: no system block; nothing is recycled");
        return;
    }
    // The block is shared and may still hold flags from before; a recycling flag left at 1 would
    // keep the recording check paused.
    RecycleShm::Store(RecycleShm::RecyclingFlag(*vm_pSystem), 0);
    RecycleShm::Store(RecycleShm::RecordErrorFlag(*vm_pSystem), 0);
    RecycleShm::Store(RecycleShm::RecycleErrorFlag(*vm_pSystem), 0);
    m_S_ReadConfig();

    vm_pLog = std::make_unique<CDatabaseClient_System>(CPreDef_QX::vs_sPipeNameSystem.toString());
    // Nothing is reported during the first 30 s of the check.
    vm_nLastReport = m_F_n_Now();
    if (vm_stHooks.bStartThreads)
    {
        vm_thRecycle.m_F_n_CreaetThread(&CRecordRecycle::s_F_n_RecycleThreadRun, this);
        vm_thCheck.m_F_n_CreaetThread(&CRecordRecycle::s_F_n_CheckThreadRun, this);
    }
}

CRecordRecycle::~CRecordRecycle()
{
    // The workers write through vm_pLog, so stopping them has to come before the client is
    // released.
    m_S_Stop();
    vm_pLog.reset();
}

void CRecordRecycle::m_S_Stop()
{
    // Set before the threads are closed, because the long loops poll it between files, folders and
    // devices and can then leave early.
    vm_bStop.store(true);
    vm_thRecycle.m_F_n_CloseThread(vs_nCloseWaitMs);
    vm_thCheck.m_F_n_CloseThread(vs_nCloseWaitMs);
}

void CRecordRecycle::m_S_ReadConfig()
{
    CXmlObj *xml = vm_pEnv->m_F_p_GetSystemXML();
    const QString kRecordPath = QStringLiteral("RecordPath");
    int count = int(xml->m_F_n_GetValueInt(kRecordPath, QStringLiteral("Count"), 0));
    // The count comes from a file and is used below as an index into the disk table, so it is held
    // to the table's size.
    count = std::clamp(count, 0, vs_nDiskCount);
    std::vector<QString> paths;
    for (int i = 0; i < count; ++i)
        paths.push_back(NormFolder(xml->m_F_s_GetValue(kRecordPath, QStringLiteral("Path%1").arg(i))));

    for (int i = 0; i < vs_nDiskCount; ++i)
    {
        stDef_DiskInfo &d = vm_pSystem->disk[i];
        if (i < count)
        {
            const QString &p = paths[size_t(i)];
            // At most 259 characters are copied, which leaves room for the closing zero in the
            // 260-character field.
            const int n = int(std::min<qsizetype>(p.size(), 259));
            std::copy_n(reinterpret_cast<const char16_t *>(p.utf16()), n, d.szPath);
            d.szPath[n] = 0;
            // Starting as "not lost" means that a disk missing from the beginning is logged once
            // by the first scan.
            RecycleShm::Store(RecycleShm::LostFlag(d), 0);
        }
        else
        {
            // An empty path marks an unused slot, which m_S_ScanDisks skips.
            d.szPath[0] = 0;
        }
    }
    // An empty path keeps its slot in the disk table but is left out of this list, so an index
    // into one does not fit the other.
    for (const QString &p : paths)
        if (!p.isEmpty())
            vm_lstRecordPath.push_back(p);

    vm_nBackupEnable = int(xml->m_F_n_GetValueInt(QStringLiteral("/root/BackupSetting"), QStringLiteral("Enable"), 0));
    // Profile G backup is on unless switched off, as the backup service has it.
    vm_nProfileGEnable =
        int(xml->m_F_n_GetValueInt(QStringLiteral("/root/BackupSetting/ProfileG"), QStringLiteral("Enable"), 1));
    // Backup folders are expected under the first record path only, as "BackupData000",
    // "BackupData001" and so on. They need not exist; the moves skip missing ones.
    if (vm_nBackupEnable == 1 && !vm_lstRecordPath.empty())
        for (int i = 0; i < vs_nDiskCount; ++i)
            vm_lstBackup.push_back(Join(vm_lstRecordPath.front(), QString::asprintf("%s%03d", "BackupData", i)));
    if (vm_nProfileGEnable == 1)
        for (const QString &p : vm_lstRecordPath)
            vm_lstProfileG.push_back(Join(p, QStringLiteral("BackupOnvifData")));

    const LONG keep = xml->m_F_n_GetValueInt(QStringLiteral("/root/System"), QStringLiteral("KeepSpace"), 20);
    // KeepSpace times 1024 gives MB: the default of 20 becomes 20480. A negative setting counts as
    // 0, and the result is then raised to at least vs_nMinFloorMB.
    vm_nKeepFloorMB = std::max<uint64_t>(uint64_t(std::max<LONG>(keep, 0)) * 1024, vs_nMinFloorMB);
    // Test instances on small disks (a tmpfs /tmp) set a floor of their own; nothing else
    // sets this variable.
    if (const char *test = std::getenv("QX_TEST_KEEP_FLOOR_MB"))
    {
        char *end = nullptr;
        const unsigned long long mb = std::strtoull(test, &end, 10);
        // Taken only if the whole text is a number: "500" sets a floor of 500 MB, below the usual
        // minimum if need be, while "500MB" or an empty text changes nothing.
        if (end != test && *end == 0)
            vm_nKeepFloorMB = mb;
    }
    vm_nWriteDiskMode = int(xml->m_F_n_GetValueInt(QStringLiteral("/root/System"), QStringLiteral("WriteDiskMode"), 1));
}

// A clock given in the hooks replaces the system one, so day cutoffs, retry waits and report gaps
// all follow the same time.
uint64_t CRecordRecycle::m_F_n_Now() const { return vm_stHooks.fnNow ? vm_stHooks.fnNow() : CSFunc::s_F_n_GetCurTm(); }

bool CRecordRecycle::m_F_b_Stopping() const { return vm_bStop.load(); }

int CRecordRecycle::m_F_n_ReadSystemInt(const char *pl_szAttr, int vl_nDefault)
{
    return int(vm_pEnv->m_F_p_GetSystemXML()->m_F_n_GetValueInt(QStringLiteral("/root/System"),
                                                                 QString::fromLatin1(pl_szAttr), vl_nDefault));
}

// Takes vm_csErrors, which is not recursive: calling this with the lock already held would block
// for ever. The same goes for m_F_n_DeleteErrorCount.
size_t CRecordRecycle::m_F_n_MoveErrorCount() const
{
    std::lock_guard<std::mutex> lk(vm_csErrors);
    return vm_mapMoveError.size();
}

uint64_t CRecordRecycle::m_F_n_DeleteErrorCount() const
{
    std::lock_guard<std::mutex> lk(vm_csErrors);
    return vm_nDelErrorCount;
}

void CRecordRecycle::m_S_NoteOnce(const QString &vl_sText)
{
    {
        std::lock_guard<std::mutex> lk(vm_csErrors);
        // The whole text is the key, so the same problem in another folder still gets its own
        // line. The size is tested before the insert, which keeps the set at its limit.
        if (vm_setNoted.size() >= kMaxNoted || !vm_setNoted.insert(vl_sText).second)
            return;
    }
    CSFunc::s_S_Debug("Recycle: %s", U8(vl_sText).constData());
}

void CRecordRecycle::m_S_AddSystemLog(const QString &vl_sText)
{
    // The log client exists only when the system block was found, so rows are dropped without it.
    if (vl_sText.isEmpty() || !vm_pLog)
        return;
    vm_pLog->m_F_n_AddRecord({m_F_n_Now(), kSysLogError, -1, 1}, QStringLiteral("Recycle Error ") + vl_sText);
}

void CRecordRecycle::m_S_AddSystemNote(const QString &vl_sText)
{
    if (vl_sText.isEmpty() || !vm_pLog)
        return;
    vm_pLog->m_F_n_AddRecord({m_F_n_Now(), kSysLogNote, -1, 1}, QStringLiteral("Recycle ") + vl_sText);
}

// ---- names and dates ----

uint32_t CRecordRecycle::s_F_n_UtcDay(uint64_t vl_nTimeMs)
{
    using namespace std::chrono;
    const year_month_day ymd{sys_days{days{int64_t(vl_nTimeMs / kDayMs)}}};
    return uint32_t(int(ymd.year())) * 10000 + unsigned(ymd.month()) * 100 + unsigned(ymd.day());
}

// The first day that is still inside a keep time of vl_nDays: on 20240315 with 30 days it is
// 20240214. Callers treat smaller days as expired and the cutoff day itself as kept. A keep time
// longer than the time since 1970 stops at 19700101 instead of going negative.
uint32_t CRecordRecycle::m_F_n_CutoffDay(int vl_nDays) const
{
    const int64_t today = int64_t(m_F_n_Now() / kDayMs);
    const int64_t day = std::max<int64_t>(today - vl_nDays, 0);
    return s_F_n_UtcDay(uint64_t(day) * kDayMs);
}

// Accepts exactly eight digits and "UTC": "20240315UTC" gives 20240315. Only the form is tested,
// so "20241399UTC" passes too, and code that needs a real date must check it. The output is left
// untouched when the result is false.
bool CRecordRecycle::s_F_b_DayOfName(const QString &vl_sName, uint32_t &vl_nDay)
{
    if (vl_sName.size() != 11 || !vl_sName.endsWith(QLatin1String("UTC")))
        return false;
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i)
    {
        const char16_t c = vl_sName[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + uint32_t(c - u'0');
    }
    vl_nDay = v;
    return true;
}

// Accepts exactly "CH" and three digits, so "CH007" gives 7 and "CH7" is refused. Callers apply
// their own channel limits.
bool CRecordRecycle::s_F_b_ChannelOfName(const QString &vl_sName, int &vl_nCh)
{
    if (vl_sName.size() != 5 || !vl_sName.startsWith(QLatin1String("CH")))
        return false;
    int v = 0;
    for (int i = 2; i < 5; ++i)
    {
        const char16_t c = vl_sName[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + int(c - u'0');
    }
    vl_nCh = v;
    return true;
}

// ---- threads ----

unsigned long CRecordRecycle::s_F_n_RecycleThreadRun(void *pl_pSelf)
{
    static_cast<CRecordRecycle *>(pl_pSelf)->m_S_RecycleRound();
    return vs_nRecycleMs;
}

unsigned long CRecordRecycle::s_F_n_CheckThreadRun(void *pl_pSelf)
{
    static_cast<CRecordRecycle *>(pl_pSelf)->m_F_b_ChkRecordState();
    return vs_nCheckMs;
}

// The order matters: the scan sets the totals that decide whether the oldest folders must go, and
// the purge comes last so that files moved in this round are deleted in it too. The totals are not
// measured again in between, so freed space shows in the next round.
void CRecordRecycle::m_S_RecycleRound()
{
    if (!vm_pSystem)
        return;
    if (vm_nWriteDiskMode == 1)
        m_S_ChkDiskSpaceMin();
    else
        m_S_ChkDiskSpace();

    // The index is shared with vm_arrLastDay and vm_arrStartTime, so each list has its own day
    // mark and its own start time.
    const std::vector<QString> *lists[3] = {&vm_lstRecordPath, &vm_lstBackup, &vm_lstProfileG};
    vm_bMovedInRound = false;
    for (int i = 0; i < 3 && !m_F_b_Stopping(); ++i)
    {
        if (lists[i]->empty())
            continue;
        m_S_MoveOverDay(*lists[i], vm_arrLastDay[i]);
        m_S_MoveOldest(*lists[i], vm_arrStartTime[i]);
    }
    if (!m_F_b_Stopping())
    {
        // A total of 0 means that no disk answered, which is not the same as full disks.
        const bool full = vm_pSystem->qwTotalMB.Load() != 0 && RecycleShm::TotalSpareMB(*vm_pSystem).Load() == 0;
        if (!full)
            m_S_NoteFloor(false);
        else if (!vm_bMovedInRound)
            m_S_NoteFloor(true);
    }
    // The purge runs even when nothing was moved, so files left in "del" by a stop or a failed
    // delete are tried again.
    for (int i = 0; i < 3 && !m_F_b_Stopping(); ++i)
        if (!lists[i]->empty())
            m_S_DeleteDelFile(*lists[i], vm_arrStartTime[i]);
}

// ---- disk scan ----

void CRecordRecycle::m_S_ChkDiskSpace() { m_S_ScanDisks(false); }

void CRecordRecycle::m_S_ChkDiskSpaceMin() { m_S_ScanDisks(true); }

// Asks one disk for its space and publishes the result in MB. The lost flag in the shared table
// remembers the last state, so a row is written when a disk goes or returns and not on every scan.
CRecordRecycle::stDef_Space CRecordRecycle::m_F_st_QueryDisk(stDef_DiskInfo &vl_stDisk, const QString &vl_sPath,
                                                            bool vl_bMin)
{
    stDef_Space s;
    uint64_t total = 0, free = 0;
    int err = 0;
    s.bOk = vm_stHooks.pSpace->m_F_b_GetSpace(vl_sPath, total, free, err);
    BYTE &lost = RecycleShm::LostFlag(vl_stDisk);
    if (s.bOk)
    {
        s.nTotal = total >> 20;
        s.nFree = free >> 20;
        // The values are unsigned, hence the test before subtracting: with a floor of 20480, 20500
        // MB free leaves 20 spare, and 20000 free leaves 0 instead of wrapping to a huge number.
        s.nSpare = s.nFree > vm_nKeepFloorMB ? s.nFree - vm_nKeepFloorMB : 0;
        if (RecycleShm::Load(lost) == 1)
        {
            RecycleShm::Store(lost, 0);
            const char *fmt = vl_bMin ? "%s Disk link" : "%s Disk turn up";
            CSFunc::s_S_Debug(fmt, U8(vl_sPath).constData());
            m_S_AddSystemLog(QString::asprintf(fmt, U8(vl_sPath).constData()));
        }
    }
    else
    {
        if (RecycleShm::Load(lost) == 0)
        {
            RecycleShm::Store(lost, 1);
            if (!vl_bMin)
                CSFunc::s_S_Debug("%s GetDiskFreeSpaceEx Err", U8(vl_sPath).constData());
            CSFunc::s_S_Debug("%s Disk lose (error %d)", U8(vl_sPath).constData(), err);
            m_S_AddSystemLog(QString::asprintf("%s Disk lose", U8(vl_sPath).constData()));
        }
    }
    vl_stDisk.qwTotalMB = s.nTotal;
    vl_stDisk.qwFreeMB = s.nFree;
    RecycleShm::SpareMB(vl_stDisk) = s.nSpare;
    return s;
}

void CRecordRecycle::m_S_ScanDisks(bool vl_bMin)
{
    uint64_t total = 0, freeSum = 0, spareSum = 0;
    // Starts at the largest value so that the first disk that answers sets the minimum.
    uint64_t freeMin = std::numeric_limits<uint64_t>::max(), spareMin = freeMin;
    uint64_t answered = 0;
    for (int i = 0; i < vs_nDiskCount; ++i)
    {
        stDef_DiskInfo &d = vm_pSystem->disk[i];
        char16_t buf[260];
        std::copy_n(d.szPath, 260, buf);
        buf[259] = 0; // the table is shared: bound what is read from it
        const QString path = QString::fromUtf16(buf);
        if (path.isEmpty())
            continue;
        // The disk's own entry is updated even on failure, but a disk that does not answer adds
        // nothing to the totals or the minimum.
        const stDef_Space s = m_F_st_QueryDisk(d, path, vl_bMin);
        if (!s.bOk)
            continue;
        ++answered;
        total += s.nTotal;
        freeSum += s.nFree;
        spareSum += s.nSpare;
        freeMin = std::min(freeMin, s.nFree);
        spareMin = std::min(spareMin, s.nSpare);
    }
    vm_pSystem->qwTotalMB = total;
    if (!vl_bMin)
    {
        vm_pSystem->qwFreeMB = freeSum;
        RecycleShm::TotalSpareMB(*vm_pSystem) = spareSum;
    }
    else
    {
        // Here the fullest disk sets the result: spare space of 100, 50 and 200 MB counts as 3 *
        // 50 = 150, not 350. One disk at its floor therefore makes the total 0 and starts
        // recycling, though others have room. Without an answer the minimum is still the start
        // value, so 0 is stored instead.
        vm_pSystem->qwFreeMB = answered ? answered * freeMin : 0;
        RecycleShm::TotalSpareMB(*vm_pSystem) = answered ? answered * spareMin : 0;
    }
}

// ---- event-recording protection ----

CXmlObj *CRecordRecycle::m_F_p_Schedule()
{
    const QString path = vm_pEnv->m_F_sz_GetConfigFolder() + QStringLiteral("schedule.xml");
    CSFunc::WIN32_FIND_DATAW info{};
    // A missing file keeps -1 for both, so deleting the file also counts as a change and drops the
    // old schedule.
    int64_t stamp = -1, size = -1;
    if (CSFunc::s_F_b_GetFileInfo(path, &info))
    {
        stamp = int64_t((uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime);
        size = int64_t((uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    }
    // Loaded again only when the file changed: the moves ask for every channel of every day.
    if (stamp != vm_nScheduleStamp || size != vm_nScheduleSize)
    {
        // Remembered before loading, so a file that does not load is tried and reported once per
        // change and not for every channel asked about.
        vm_nScheduleStamp = stamp;
        vm_nScheduleSize = size;
        vm_objSchedule.m_F_b_Close();
        vm_bScheduleOk = stamp >= 0 && vm_objSchedule.m_F_b_LoadXMLFile(path);
        if (stamp >= 0 && !vm_bScheduleOk)
            CSFunc::s_S_Debug("Recycle: \"%s\" does not load; no day is protected by event recording",
                              U8(path).constData());
    }
    return vm_bScheduleOk ? &vm_objSchedule : nullptr;
}

// Tells whether the schedule gives this channel a slot with RecordType 4 on the weekday of that
// date. It is the schedule as it stands now, so editing it also changes which past days are
// protected.
bool CRecordRecycle::m_F_b_IsEventRecordDay(int vl_nCh, uint32_t vl_nDay)
{
    if (vl_nCh < 0 || vl_nCh >= CEnvObj::vs_nDevSlots)
        return false;
    CShmDev_QX *dev = vm_pEnv->m_F_p_GetShmDevInfo(vl_nCh, false);
    nsBase::stDef_DeviceInfo *info = dev ? dev->m_F_p_GetData() : nullptr;
    if (!info)
        return false;
    // A recorder replayed by the backup service counts only while it is being recorded.
    if (uint32_t(info->nBackupBusy.Load()) == 1 && info->nBackupJob.Load() != 4)
        return false;
    CXmlObj *xml = m_F_p_Schedule();
    if (!xml)
        return false;
    const std::chrono::year_month_day ymd = Ymd(vl_nDay);
    // A folder name can carry an impossible date such as 20241399, which has no weekday to look
    // up.
    if (!ymd.ok())
        return false;
    // Counted from Sunday as 0: 20240315 is a Friday and gives 5, which picks the day name for the
    // schedule path.
    const unsigned wd = std::chrono::weekday(std::chrono::sys_days(ymd)).c_encoding();
    const QString day = QString::asprintf("Schedule/C%03d/", vl_nCh) + CPreDef_Base::vs_SchNameWeekDay[wd].toString();
    // A channel or day that is not in the file gives -1, so the loop does not run and the day is
    // unprotected.
    const int count = std::min(int(xml->m_F_n_GetValueInt(day, QStringLiteral("Count"), -1)), kMaxScheduleSlots);
    for (int i = 0; i < count; ++i)
        if (xml->m_F_n_GetValueInt(day + QString::asprintf("/Sch%03d", i), QStringLiteral("RecordType"), 0) == 4)
            return true;
    return false;
}

// The cheap tests come first, so the device block and the schedule are only consulted for days
// inside the keep window. The cutoff day itself is still protected, and a keep time of 0 protects
// nothing.
bool CRecordRecycle::m_F_b_IsProtected(int vl_nCh, uint32_t vl_nDay, int vl_nKeepDays, uint32_t vl_nCutoff)
{
    return vl_nKeepDays > 0 && vl_nDay >= vl_nCutoff && m_F_b_IsEventRecordDay(vl_nCh, vl_nDay);
}

// True while a folder is waiting after a failed move. The entry stays after the wait and goes only
// when a move succeeds. If the clock was set back behind the stored time, the unsigned difference
// is huge and the folder may be tried at once.
bool CRecordRecycle::m_F_b_InMoveError(const QString &vl_sFolder)
{
    std::lock_guard<std::mutex> lk(vm_csErrors);
    auto it = vm_mapMoveError.find(vl_sFolder);
    return it != vm_mapMoveError.end() && m_F_n_Now() - it->second < vs_nRetryMs;
}

// One channel folder that may go is enough to make the day movable, so a caller still has to test
// the channel it picks.
bool CRecordRecycle::m_F_b_ChkDayCanMove(const QString &vl_sFolder, const QString &vl_sDay)
{
    uint32_t day = 0;
    if (!s_F_b_DayOfName(vl_sDay, day))
        return false;
    // The day being recorded stays, whatever else the disks hold.
    if (day >= s_F_n_UtcDay(m_F_n_Now()))
        return false;
    const QString dayPath = Join(vl_sFolder, vl_sDay);
    std::vector<QString> subs;
    if (!ListDirs(dayPath, subs))
    {
        m_S_NoteOnce(QStringLiteral("folder \"%1\" cannot be read; skipped").arg(dayPath));
        return false;
    }
    // One cutoff for every channel of the day.
    const int keep = std::max(m_F_n_ReadSystemInt("EventLogKeepDay", 30), 0);
    const uint32_t cutoff = m_F_n_CutoffDay(keep);
    for (const QString &name : subs)
    {
        int ch = -1;
        // A folder of channel 65 does not make a day movable by itself.
        if (!s_F_b_ChannelOfName(name, ch) || ch == 65)
            continue;
        if (m_F_b_InMoveError(Join(dayPath, name)))
            continue;
        if (m_F_b_IsProtected(ch, day, keep, cutoff))
            continue;
        // Asked last because it walks the files of the folder, while the tests above are much
        // cheaper.
        if (m_F_b_ChannelInUse(Join(dayPath, name)))
            continue;
        return true;
    }
    return false;
}

bool CRecordRecycle::m_F_b_ChannelInUse(const QString &vl_sChannelFolder)
{
    const uint64_t now = m_F_n_Now();
    std::error_code ec;
    for (fs::directory_iterator it(Fs(vl_sChannelFolder), ec), end; !ec && it != end; it.increment(ec))
    {
        std::error_code ec2;
        const fs::file_status st = it->symlink_status(ec2);
        if (ec2 || !fs::is_regular_file(st))
            continue;
        // Every registration rewrites the channel index file and every frame grows the
        // image file, so a recent change means a pair in use. Times far ahead of the clock
        // (a clock set back) do not hold a folder for ever.
        const fs::file_time_type mt = it->last_write_time(ec2);
        if (!ec2)
        {
            const int64_t mtMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::file_clock::to_sys(mt).time_since_epoch())
                                     .count();
            // Signed, because a file can be newer than the clock: one stamped 10 seconds ahead has
            // an age of -10000 ms.
            const int64_t age = int64_t(now) - mtMs;
            if (age < int64_t(vs_nInUseMs) && age > -int64_t(vs_nInUseMs))
                return true;
        }
        // An old time does not prove that a pair is closed, so a ".dat" file is also looked up in
        // the record lock. The extension is tested first to spare that lookup for other files.
        const fs::path p = it->path();
        if (p.extension() == ".dat" && CRecordLock::s_F_b_IsPairRecording(Qs(p)))
            return true;
    }
    return false;
}

// Acts only when the state changes, so a disk that stays full gives one row and not one per round.
// The check thread reads vm_bFloorUnmet to decide on code 3, which is why it is atomic.
void CRecordRecycle::m_S_NoteFloor(bool vl_bUnmet)
{
    if (vl_bUnmet == vm_bFloorUnmet.load())
        return;
    vm_bFloorUnmet = vl_bUnmet;
    const QString text =
        vl_bUnmet ? QString::asprintf("The record disks are below the floor of %llu MB and hold nothing that may be "
                                      "recycled: only the day being recorded and pairs in use; they are kept",
                                      (unsigned long long)vm_nKeepFloorMB)
                  : QString::asprintf("The record disks are above the floor of %llu MB again",
                                      (unsigned long long)vm_nKeepFloorMB);
    CSFunc::s_S_Debug("Recycle: %s", U8(text).constData());
    // Recording goes on at the floor: a plain row either way.
    m_S_AddSystemNote(text);
}

// ---- moves ----

bool CRecordRecycle::m_F_b_DelUsable(const QString &vl_sDel)
{
    // A "del" that is a link or a file would carry the files somewhere else.
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(Fs(vl_sDel), ec);
    // A missing "del" is fine, since m_F_n_MoveToDel creates it.
    if (!fs::exists(st) || fs::is_directory(st))
        return true;
    m_S_NoteOnce(QStringLiteral("\"%1\" is not a folder; nothing is moved there or deleted in it").arg(vl_sDel));
    return false;
}

// Moves channel folders older than KeepTime, however much space is free. It runs once per UTC
// date, keyed on the day of the month in vl_nLastDay.
void CRecordRecycle::m_S_MoveOverDay(std::vector<QString> vl_lstFolder, uint32_t &vl_nLastDay)
{
    const uint64_t now = m_F_n_Now();
    const uint32_t mday = s_F_n_UtcDay(now) % 100;
    if (mday == vl_nLastDay)
        return;
    // Marked before KeepTime is read, so a changed setting takes effect on the next date or after
    // a restart.
    vl_nLastDay = mday;

    const int keepTime = m_F_n_ReadSystemInt("KeepTime", 365);
    // Zero or less switches the keep-time move off; the oldest folders still go when space runs
    // out.
    if (keepTime <= 0)
        return;
    const uint32_t cutoff = m_F_n_CutoffDay(keepTime);
    for (const QString &f : vl_lstFolder)
    {
        if (!IsRealDir(Fs(f)))
            continue;
        std::vector<QString> days;
        if (!ListDirs(f, days))
        {
            m_S_NoteOnce(QStringLiteral("folder \"%1\" cannot be read; skipped").arg(f));
            continue;
        }
        for (const QString &dayName : days)
        {
            if (m_F_b_Stopping())
                return;
            uint32_t day = 0;
            // Tested before the name check, otherwise the class's own "del" folder would be noted
            // as a stranger.
            if (dayName.compare(QLatin1String("del"), Qt::CaseInsensitive) == 0)
                continue;
            if (!s_F_b_DayOfName(dayName, day))
            {
                m_S_NoteOnce(QStringLiteral("\"%1\" is no day folder; left alone").arg(Join(f, dayName)));
                continue;
            }
            if (day >= cutoff || !m_F_b_ChkDayCanMove(f, dayName))
                continue;
            std::vector<QString> chans;
            ListDirs(Join(f, dayName), chans);
            for (const QString &chName : chans)
            {
                int ch = -1;
                // The keep-time move stops at channel 63; m_S_MoveOldest has no such limit.
                if (!s_F_b_ChannelOfName(chName, ch) || ch > 63)
                    continue;
                const QString src = Join(Join(f, dayName), chName);
                // Repeated for each channel, because the day passed on the strength of a single
                // channel and others in it may still be in use.
                if (m_F_b_InMoveError(src) || m_F_b_ChannelInUse(src))
                    continue;
                if (m_F_b_Stopping())
                    return;
                if (!m_F_b_DelUsable(Join(f, QStringLiteral("del"))))
                    break;
                m_S_AddSystemNote(QString::asprintf("MoveOverDay Src:%s Tm:%llu", U8(src).constData(),
                                                   (unsigned long long)m_F_n_Now()));
                m_F_n_MoveToDel(src, Join(f, QStringLiteral("del")));
            }
        }
    }
}

// Frees space once the spare total is 0, one channel of one day per call. It first finds the
// oldest day over all folders of the list, then the lowest channel in it, and moves that channel
// out of each folder that holds it.
void CRecordRecycle::m_S_MoveOldest(std::vector<QString> vl_lstFolder, uint64_t &vl_nStartTime)
{
    if (vm_pSystem->qwTotalMB.Load() == 0 || RecycleShm::TotalSpareMB(*vm_pSystem).Load() != 0)
        return;
    // Pauses the recording check, which would take shrinking folders for a stalled recording. It
    // is set even if nothing turns out to be movable; m_S_DeleteDelFile sets it back.
    RecycleShm::Store(RecycleShm::RecyclingFlag(*vm_pSystem), 1);

    // The oldest day that holds something movable, over every folder of the list.
    uint32_t oldest = std::numeric_limits<uint32_t>::max();
    QString oldestName;
    for (const QString &f : vl_lstFolder)
    {
        std::vector<QString> days;
        if (!IsRealDir(Fs(f)) || !ListDirs(f, days))
            continue;
        for (const QString &dayName : days)
        {
            uint32_t day = 0;
            // Days that are not older than the best so far are dropped before the costly check.
            // With 20240301 in one folder and 20240228 in another, the search ends at 20240228.
            if (!s_F_b_DayOfName(dayName, day) || day >= oldest)
                continue;
            if (m_F_b_ChkDayCanMove(f, dayName))
            {
                oldest = day;
                oldestName = dayName;
            }
        }
    }
    if (oldestName.isEmpty())
        return;

    // Its lowest channel that is neither protected nor waiting after a failed move.
    const int keep = std::max(m_F_n_ReadSystemInt("EventLogKeepDay", 30), 0);
    const uint32_t cutoff = m_F_n_CutoffDay(keep);
    // The minimum runs over all folders: CH003 and CH005 in one and CH002 in another give 2.
    int best = std::numeric_limits<int>::max();
    for (const QString &f : vl_lstFolder)
    {
        std::vector<QString> chans;
        if (!ListDirs(Join(f, oldestName), chans))
            continue;
        for (const QString &chName : chans)
        {
            int ch = -1;
            if (!s_F_b_ChannelOfName(chName, ch) || ch >= best)
                continue;
            if (m_F_b_IsProtected(ch, oldest, keep, cutoff))
                continue;
            const QString folder = Join(Join(f, oldestName), QString::asprintf("CH%03d", ch));
            if (m_F_b_InMoveError(folder) || m_F_b_ChannelInUse(folder))
                continue;
            best = ch;
        }
    }
    if (best == std::numeric_limits<int>::max())
        return;

    // Timed and said only when something is moved: a disk that stays full with nothing to
    // move is reported once by the round.
    vl_nStartTime = m_F_n_Now();
    CSFunc::s_S_Debug("Recycle MoveOldest Start");
    for (const QString &f : vl_lstFolder)
    {
        if (m_F_b_Stopping())
            return;
        const QString src = Join(Join(f, oldestName), QString::asprintf("CH%03d", best));
        // Tested again for each folder: the channel was chosen because one folder could give it
        // up, while another may lack it or have a pair in use.
        if (!IsRealDir(Fs(src)) || !m_F_b_DelUsable(Join(f, QStringLiteral("del"))) || m_F_b_ChannelInUse(src))
            continue;
        // Set before the move, so an attempt that fails also counts and the round does not report
        // that nothing could be recycled.
        vm_bMovedInRound = true;
        m_S_AddSystemNote(QString::asprintf("MoveOverDay Src:%s Tm:%llu", U8(src).constData(),
                                           (unsigned long long)m_F_n_Now()));
        m_F_n_MoveToDel(src, Join(f, QStringLiteral("del")));
    }
}

// Renames the files below a channel folder into "del" without keeping the sub-folders, then
// removes the emptied folders. "del" lies under the same root, so normally no data is copied.
// Returns 1 only when the source folder is gone, and 0 after a stop, a refusal or a folder that
// could not be removed.
int CRecordRecycle::m_F_n_MoveToDel(const QString &vl_sSrc, const QString &vl_sDel)
{
    const fs::path src = Fs(vl_sSrc);
    const fs::path del = Fs(vl_sDel);
    const fs::path root = del.parent_path();
    if (!m_F_b_DelUsable(vl_sDel) || !IsRealDir(src))
        return 0;
    std::error_code ec;
    fs::create_directories(del, ec);

    std::vector<fs::path> files;
    int listErr = 0;
    // The list is complete before the first rename, so the walk does not run over a folder that is
    // changing. If part of it could not be read, the files found are still moved, but the folder
    // counts as failed.
    bool failed = !ListFilesBelow(src, files, listErr);
    if (failed)
        m_S_AddSystemLog(QString::asprintf("MoveFileEx Err Src:%s Dst:%s ErrCode:%lu MoveErrSize:%d Tm:%llu",
                                           U8(vl_sSrc).constData(), U8(vl_sDel).constData(), (unsigned long)listErr,
                                           int(m_F_n_MoveErrorCount()), (unsigned long long)m_F_n_Now()));
    for (const fs::path &file : files)
    {
        // A stop leaves the rest in place for the next worker; the folder is no failure.
        if (m_F_b_Stopping())
            return 0;
        const QString sFile = Qs(file);
        int err = 0;
        if (!SetNormal(file, err))
            m_S_AddSystemLog(QString::asprintf("SetFileAttributes Err Src:%s ErrCode:%lu Tm:%llu",
                                               U8(sFile).constData(), (unsigned long)err,
                                               (unsigned long long)m_F_n_Now()));
        // The files of all channels meet in one flat folder, so the time is added to keep equal
        // names apart: "a.dat" at 1710504000000 becomes "a.dat1710504000000". A rename onto an
        // existing name would replace that file.
        const fs::path target = del / (file.filename().string() + std::to_string(m_F_n_Now()));
        std::error_code mec;
        fs::rename(file, target, mec);
        if (mec)
        {
            failed = true;
            m_S_AddSystemLog(QString::asprintf("MoveFileEx Err Src:%s Dst:%s ErrCode:%lu MoveErrSize:%d Tm:%llu",
                                               U8(sFile).constData(), U8(Qs(target)).constData(),
                                               (unsigned long)mec.value(), int(m_F_n_MoveErrorCount()),
                                               (unsigned long long)m_F_n_Now()));
        }
        std::this_thread::yield();
    }

    {
        std::lock_guard<std::mutex> lk(vm_csErrors);
        if (failed)
            vm_mapMoveError[vl_sSrc] = m_F_n_Now();
        else
            vm_mapMoveError.erase(vl_sSrc);
        // Counts folders whose last move failed, not attempts. This class clears the flag only in
        // its constructor, so it stays up after later successes.
        if (vm_mapMoveError.size() >= vs_nMoveErrFlag)
            RecycleShm::Store(RecycleShm::RecycleErrorFlag(*vm_pSystem), 1);
    }

    // The folder with its empty sub-folders, then each parent left empty, never the record
    // path itself.
    RemoveEmptyBelow(src);
    std::error_code rec;
    // Only an empty folder can be removed, so after a failed rename this fails as well and adds
    // its own row.
    const bool removed = fs::remove(src, rec) && !rec;
    if (!removed)
    {
        m_S_AddSystemLog(QString::asprintf("RemoveDirectorys Err Src:%s ErrCode:%lu Tm:%llu", U8(vl_sSrc).constData(),
                                           (unsigned long)rec.value(), (unsigned long long)m_F_n_Now()));
        return 0;
    }
    // The closing "/" makes the prefix test stop at a folder border: "/rec2" does not count as
    // lying below "/rec".
    const std::string rootText = root.string() + "/";
    for (fs::path p = src.parent_path(); p.string().starts_with(rootText) && p != root; p = p.parent_path())
    {
        std::error_code pec;
        // The day folder goes with its last channel; while another channel is left in it, the
        // remove fails and the climb ends.
        if (!IsRealDir(p) || !fs::remove(p, pec) || pec)
            break;
    }
    return 1;
}

// ---- purge ----

void CRecordRecycle::m_S_DeleteDelFile(std::vector<QString> vl_lstFolder, uint64_t &vl_nStartTime)
{
    std::vector<fs::path> files;
    for (const QString &f : vl_lstFolder)
    {
        const fs::path del = Fs(Join(f, QStringLiteral("del")));
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(del, ec);
        if (!fs::exists(st) || !m_F_b_DelUsable(Qs(del)))
            continue;
        for (fs::directory_iterator it(del, ec), end; !ec && it != end; it.increment(ec))
        {
            std::error_code ec2;
            if (!fs::is_directory(it->symlink_status(ec2)))
                files.push_back(it->path());
        }
    }

    for (const fs::path &file : files)
    {
        if (m_F_b_Stopping())
            break;
        const QString sFile = Qs(file);
        int err = 0;
        const bool normal = SetNormal(file, err);
        // Prepared with the error of this attempt, but written only once it is known whether the
        // file went or whether a row is due.
        const QString attrLine = QString::asprintf("SetFileAttributes Err Src:%s ErrCode:%lu Tm:%llu",
                                                   U8(sFile).constData(), (unsigned long)err,
                                                   (unsigned long long)m_F_n_Now());
        std::error_code ec;
        // A file that is already gone gives false without an error and counts as done.
        if (fs::remove(file, ec) || !ec)
        {
            if (!normal)
                m_S_AddSystemLog(attrLine);
            continue;
        }
        const uint64_t now = m_F_n_Now();
        bool log = false;
        {
            std::lock_guard<std::mutex> lk(vm_csErrors);
            stDef_DelError &e = vm_mapDelError[sFile];
            ++e.nCount;
            // Counts attempts, not files, so a single file that cannot be deleted raises the error
            // flag after enough rounds.
            ++vm_nDelErrorCount;
            // A file that stays is reported once an hour, not on every round.
            if (e.nCount == 1 || now - e.nLastLog >= vs_nRetryMs)
            {
                e.nLastLog = now;
                log = true;
            }
        }
        // The rows are written after the lock is released, because m_F_n_MoveErrorCount below
        // takes the same mutex.
        if (log && !normal)
            m_S_AddSystemLog(attrLine);
        if (log)
            m_S_AddSystemLog(QString::asprintf("DelFile Err Src:%s ErrCode:%lu MoveErrSize:%d Tm:%llu",
                                               U8(sFile).constData(), (unsigned long)ec.value(),
                                               int(m_F_n_MoveErrorCount()), (unsigned long long)now));
    }
    if (m_F_n_DeleteErrorCount() >= vs_nDelErrFlag)
        RecycleShm::Store(RecycleShm::RecycleErrorFlag(*vm_pSystem), 1);

    // Set only by m_S_MoveOldest, so the duration is logged only when that call moved something.
    if (vl_nStartTime != 0)
    {
        CSFunc::s_S_Debug("Recycle End, Use %lld", (long long)(m_F_n_Now() - vl_nStartTime));
        vl_nStartTime = 0;
    }
    // Cleared whether or not anything was moved, so the recording check can go on.
    RecycleShm::Store(RecycleShm::RecyclingFlag(*vm_pSystem), 0);
}

// ---- recording check ----

uint64_t CRecordRecycle::s_F_n_GetFolderSize(const QString &vl_sFolder)
{
    uint64_t sum = 0;
    std::error_code ec;
    for (fs::directory_iterator it(Fs(vl_sFolder), ec), end; !ec && it != end; it.increment(ec))
    {
        std::error_code ec2;
        if (!fs::is_regular_file(it->symlink_status(ec2)))
            continue;
        const uintmax_t n = it->file_size(ec2);
        if (!ec2)
            sum += n;
    }
    return sum;
}

void CRecordRecycle::m_S_ReportOK(bool vl_bWalked)
{
    // The recovery row is written only after an error was reported, so a healthy system adds
    // nothing to the log.
    if (vm_nLastCode != 0)
    {
        m_S_AddSystemNote(g_sRecErrText[0].toString());
        vm_nLastCode = 0;
    }
    // A pass that did not look at the devices proves nothing about a stalled channel, so it leaves
    // the retry count alone.
    if (vl_bWalked)
        vm_nRetry = 0;
    RecycleShm::Store(RecycleShm::RecordErrorFlag(*vm_pSystem), 0);
}

void CRecordRecycle::m_S_ReportCode(uint32_t vl_nCode)
{
    const uint64_t now = m_F_n_Now();
    // Errors inside the gap are dropped, not queued: they set no flag and write no row. One that
    // lasts is found again by a later pass.
    if (now - vm_nLastReport < vs_nReportGapMs)
        return;
    vm_nLastReport = now;
    if (vl_nCode != vm_nLastCode)
    {
        vm_nLastCode = vl_nCode;
        // Code 3 (no spare space while recording goes on) is the floor's normal state: a plain row. A
        // camera that stops recording there shows as its own code.
        if (vl_nCode == 3)
            m_S_AddSystemNote(g_sRecErrText[vl_nCode].toString());
        else
            m_S_AddSystemLog(g_sRecErrText[vl_nCode].toString());
    }
    // A stalled channel gets an extra row at each report even if the code is unchanged, up to
    // vs_nMaxRetryLines until a full pass without error resets the count.
    if (vl_nCode == 5)
    {
        if (vm_nRetry >= vs_nMaxRetryLines)
            return;
        ++vm_nRetry;
        m_S_AddSystemLog(g_sRecErrText[QX_RECERR_CODE_COUNT].toString());
    }
    RecycleShm::Store(RecycleShm::RecordErrorFlag(*vm_pSystem), 1);
}

// Returns false when a problem was found, even if the report gap swallowed it, and true when all
// is well or there is nothing to check. The first device with a problem ends the pass, so later
// ones are not measured in it.
bool CRecordRecycle::m_F_b_ChkRecordState()
{
    if (!vm_pSystem)
        return true;
    if (vm_lstRecordPath.empty() || RecycleShm::Load(vm_pSystem->byScheduleMonitor) == 0 ||
        RecycleShm::Load(RecycleShm::RecyclingFlag(*vm_pSystem)) == 1)
    {
        // Recycling takes files out of the folders, so sizes measured earlier would make a healthy
        // channel look stalled; they are dropped.
        if (RecycleShm::Load(RecycleShm::RecyclingFlag(*vm_pSystem)) == 1)
            for (stDef_DevCheck &d : vm_arrDev)
                d = {};
        m_S_ReportOK(false);
        return true;
    }
    if (vm_pSystem->qwTotalMB.Load() == 0)
    {
        m_S_ReportCode(2);
        return false;
    }
    // At the floor the recycler frees the oldest recordings and the writer goes on: only a
    // floor it cannot keep (nothing left that may be recycled) is reported.
    if (RecycleShm::TotalSpareMB(*vm_pSystem).Load() == 0 && vm_pSystem->qwFreeMB.Load() > 0 && vm_bFloorUnmet.load())
    {
        m_S_ReportCode(3);
        return false;
    }

    // Folder names come from the UTC date, as the recording service names its day folders.
    const uint64_t now = m_F_n_Now();
    const uint32_t today = s_F_n_UtcDay(now);
    const QString dayNow = CRecordFile::s_F_s_DayFolderName(now);
    // The subtraction is capped at now itself, so a clock within the first day of 1970 gives 0
    // instead of wrapping.
    const QString dayBefore = CRecordFile::s_F_s_DayFolderName(now - std::min(now, kDayMs));
    for (int dev = 0; dev < vs_nDevCount; ++dev)
    {
        if (m_F_b_Stopping())
            return true;
        stDef_DevCheck &e = vm_arrDev[dev];
        // A new date changes which two day folders are summed, so the old size no longer compares.
        // This pass only starts again from 0: if the next sum is 500 it has grown and passes, and
        // if the one after is still 500 it has stalled.
        if (e.nDay < today)
        {
            e = {today, 0, 0};
            continue;
        }
        bool streaming = false;
        for (int stream = 0; stream < 2 && !streaming; ++stream)
        {
            // Either of the two streams with status 2 is enough. The status is read before the
            // ring is released, and the release is needed on each turn because each turn opens a
            // new one.
            CShmEncVideo_QX *ring = vm_pEnv->m_F_p_NewShmEncVideo(dev, 0, stream, false);
            if (!ring)
                continue;
            const auto *head = ring->m_F_p_GetData();
            streaming = head && head->nStatus.Load() == 2;
            ring->m_S_DeleteSelf(&ring);
        }
        if (!streaming)
            continue;
        CShmDev_QX *block = vm_pEnv->m_F_p_GetShmDevInfo(dev, false);
        nsBase::stDef_DeviceInfo *info = block ? block->m_F_p_GetData() : nullptr;
        if (!info || RecycleShm::Load(info->byRecordType) != 1)
            continue;
        if (RecycleShm::Load(info->byRecordNow) == 0)
        {
            m_S_ReportCode(4);
            return false;
        }
        uint64_t sum = 0;
        const QString ch = CRecordFile::s_F_s_ChannelFolderName(uint32_t(dev));
        for (const QString &p : vm_lstRecordPath)
        {
            // Both days are summed because just after midnight today's folder may still be missing
            // or small.
            sum += s_F_n_GetFolderSize(Join(Join(p, dayNow), ch));
            sum += s_F_n_GetFolderSize(Join(Join(p, dayBefore), ch));
        }
        // An equal size already counts as stalled, and so does a sum of 0 on the first measurement
        // of the day.
        const bool stalled = e.nSize >= sum;
        // Stored before the verdict, so the next pass compares with this measurement even when an
        // error is reported now.
        e.nTime = now;
        e.nSize = sum;
        if (stalled)
        {
            m_S_ReportCode(5);
            return false;
        }
    }
    m_S_ReportOK(true);
    return true;
}
