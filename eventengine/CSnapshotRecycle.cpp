/*
 * Deletes old event snapshots in passes that run on a worker thread or by a direct call, one at a
 * time under a mutex. A pass turns the clock and the days to keep into a limit day, lists the day
 * folders, measures the disk, and then deletes either by age or by shortage. Days are compared as
 * YYYYMMDD integers, whose numeric order is date order. Without the shared system block the
 * measurement fails and the pass deletes nothing.
 */
#include "eventengine/CSnapshotRecycle.h"

#include "base/CSFunc.h"
#include "eventengine/ShmByte.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"

#include <QFile>
#include <QStringList>

#include <filesystem>
#include <limits>
#include <system_error>

namespace
{
    constexpr unsigned long kCheckMs = 60000;
    constexpr uint64_t kDayMs = 86400000ull;

    // The day a folder name "YYYYMMDDUTC" stands for (YYYYMMDD); -1 for any other name.
    int64_t DayOf(const QString &vl_sName)
    {
        // Eight digits plus "UTC" make 11 characters, so "20260617UTC" gives 20260617. Only digits
        // are checked, not whether the date exists.
        if (vl_sName.size() != 11 || !vl_sName.endsWith(QLatin1String("UTC")))
            return -1;
        int64_t value = 0;
        for (int i = 0; i < 8; ++i)
        {
            const QChar c = vl_sName.at(i);
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return -1;
            value = value * 10 + (c.unicode() - '0');
        }
        return value;
    }

    QString Join(const QString &vl_sFolder, const QString &vl_sName)
    {
        return vl_sFolder.endsWith(QLatin1Char('/')) ? vl_sFolder + vl_sName : vl_sFolder + QLatin1Char('/') + vl_sName;
    }
}

CSnapshotRecycle::CSnapshotRecycle(CEnvObj *pl_pEnv, const QString &vl_sFolder)
    : vm_pEnv(pl_pEnv), vm_sFolder(vl_sFolder)
{
    if (vm_pEnv)
    {
        CShmSystem *shm = vm_pEnv->m_F_p_GetShmSystem(false);
        vm_pSystem = shm ? shm->m_F_p_GetData() : nullptr;
        const LONG keep = vm_pEnv->m_F_p_GetSystemXML()->m_F_n_GetValueInt(QStringLiteral("/root/System"),
                                                                           QStringLiteral("KeepSpace"), 10);
        // In MB: the default 10 gives 10 * 1024 + 1024 = 11264. A negative setting counts as 0 and
        // leaves 1024.
        vm_nFloorMB = uint64_t(keep < 0 ? 0 : keep) * 1024 + 1024;
    }
}

// The thread uses this object, so it must end before the members go. A subclass that overrides the
// clock or the space query must stop it in its own destructor, as its part is already gone here.
CSnapshotRecycle::~CSnapshotRecycle() { m_S_StopChk(); }

void CSnapshotRecycle::m_S_SetKeepDay(int vl_nDays) { vm_nKeepDay.store(vl_nDays); }

void CSnapshotRecycle::m_S_StartChk()
{
    if (!vm_thCheck.m_F_b_IsCreate())
        vm_thCheck.m_F_n_CreaetThread(&CSnapshotRecycle::s_F_n_ThreadRun, this);
}

void CSnapshotRecycle::m_S_StopChk()
{
    // A pass that outlasts the wait is waited for: it uses this object.
    if (vm_thCheck.m_F_n_CloseThread(1000) != 0)
        std::lock_guard pass(vm_mtxPass);
}

unsigned long CSnapshotRecycle::s_F_n_ThreadRun(void *pl_pSelf)
{
    static_cast<CSnapshotRecycle *>(pl_pSelf)->m_S_CheckEventSnapshot();
    return kCheckMs;
}

uint64_t CSnapshotRecycle::m_F_n_GetCurTm() const { return CSFunc::s_F_n_GetCurTm(); }

bool CSnapshotRecycle::m_F_b_GetSpace(const QString &vl_sFolder, uint64_t &vl_nTotal, uint64_t &vl_nFree)
{
    std::error_code ec;
    // The error_code overload reports a failed query through ec instead of throwing out of the
    // worker thread.
    const std::filesystem::space_info si = std::filesystem::space(vl_sFolder.toStdString(), ec);
    if (ec)
        return false;
    vl_nTotal = si.capacity;
    vl_nFree = si.available;
    return true;
}

int CSnapshotRecycle::m_F_n_ChkDiskHaveFreeSize()
{
    if (!vm_pSystem)
        return -1;
    stDef_DiskInfo &disk = vm_pSystem->disk[0];
    // The first entry holds a disk when its root folder is not empty.
    if (std::atomic_ref<char16_t>(disk.szPath[0]).load() == 0)
        return -1;
    uint64_t total = 0, free = 0;
    if (!m_F_b_GetSpace(vm_sFolder, total, free))
    {
        CSFunc::s_S_Debug("%s GetDiskFreeSpaceEx Err", vm_sFolder.toUtf8().constData());
        // Zeros replace the last good sizes, so readers of the shared block do not go on seeing
        // stale figures.
        disk.qwTotalMB.Store(0);
        disk.qwFreeMB.Store(0);
        return -1;
    }
    const uint64_t freeMB = free / vs_nMB;
    disk.qwTotalMB.Store(total / vs_nMB);
    disk.qwFreeMB.Store(freeMB);
    // Exactly the floor counts as short: with a floor of 11264, 11264 MB free gives 0 and 11265
    // gives 1.
    return freeMB > vm_nFloorMB ? 1 : 0;
}

void CSnapshotRecycle::m_S_RemoveDay(const QString &vl_sFolder)
{
    QStringList files;
    CSFunc::s_S_EnumerateFiles(vl_sFolder, QStringLiteral("*.*"), files, false);
    // Failed deletions are not reported; a day folder that remains is listed again by the next
    // pass.
    for (const QString &file : files)
        QFile::remove(file);
    CSFunc::s_F_n_RemoveDirectorys(vl_sFolder, true, vm_sFolder);
}

void CSnapshotRecycle::m_S_CheckEventSnapshot()
{
    std::lock_guard pass(vm_mtxPass);
    ++vm_nPasses;
    // 1. The limit day: today (UTC) less the days to keep.
    const int64_t today = int64_t(m_F_n_GetCurTm() / kDayMs);
    SYSTEMTIME limitDate{};
    // With 7 days to keep, 2026-06-17 is day 20621, so the limit is day 20614, or 20260610: that
    // folder stays and 20260609 goes. The clamp to 0 keeps a large setting from wrapping in the
    // unsigned conversion.
    CSFunc::s_S_ChangeTimeType(uint64_t(std::max<int64_t>(today - vm_nKeepDay.load(), 0)) * kDayMs, limitDate, nullptr);
    const int64_t limit = int64_t(limitDate.wYear) * 10000 + limitDate.wMonth * 100 + limitDate.wDay;

    // 2. The day folders.
    const QString folder = Join(vm_sFolder, QStringLiteral("EventAction/Snapshot"));
    QStringList names;
    CSFunc::s_S_EnumerateFolder(folder, names, false);

    // 3. The space.
    const int room = m_F_n_ChkDiskHaveFreeSize();
    if (room < 0)
        return;

    // 4. By age while there is room; note the oldest day.
    int64_t oldest = std::numeric_limits<int64_t>::max();
    // Needed only when space is short. One folder goes per pass, and the next pass measures again.
    // The limit day plays no part then, so even today's folder can go if it is the only one.
    QString oldestName;
    for (const QString &name : names)
    {
        const int64_t day = DayOf(name);
        if (day < 0)
            continue;
        if (room == 1 && day < limit)
            m_S_RemoveDay(Join(folder, name));
        if (day < oldest)
        {
            oldest = day;
            oldestName = name;
        }
    }
    // 5. Short of space: the oldest day only.
    if (room == 0 && !oldestName.isEmpty())
        m_S_RemoveDay(Join(folder, oldestName));
}
