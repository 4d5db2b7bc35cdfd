/*
 * Decides for each device slot whether its channel should record now and publishes the answer as
 * four status bytes in the shared device block. The schedule document is read when an entry is
 * built and when it is bound, so a pass works from parsed days in memory. A pass takes one time
 * for all entries; an entry first picks the period that holds the current minute (Evaluate), then
 * turns motion, inputs or requests into the recording flag (Apply). Apply depends on the period
 * Evaluate left behind, so the pass calls it just after a true result.
 */
#include "global/engines/CSchEngManager.h"

#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_Base.h"
#include "base/CSFunc.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "global/shm/stDef_SystemInfo.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include <QStringList>

namespace
{
    // Minutes count from 0 at midnight, and both ends of a period are inclusive, so a full day is
    // 0 to 1439.
    constexpr int vs_nLastMinute = 1439;

    // The record-status bytes and the inputs are shared with other processes.
    BYTE LoadByte(const BYTE *pl_p)
    {
        // atomic_ref needs a non-const object, hence the cast; the byte is not written here.
        // Relaxed order makes each byte access whole but gives no order between bytes, so a reader
        // may see a new type beside an old flag.
        return std::atomic_ref<BYTE>(*const_cast<BYTE *>(pl_p)).load(std::memory_order_relaxed);
    }
    void StoreByte(BYTE *pl_p, BYTE vl_by)
    {
        std::atomic_ref<BYTE>(*pl_p).store(vl_by, std::memory_order_relaxed);
    }

    // Packs a date so that integer order is calendar order: month 3 and day 5 add 305 to the year
    // times 10000.
    int32_t DateNumber(const QDate &vl_date)
    {
        return vl_date.year() * 10000 + vl_date.month() * 100 + vl_date.day();
    }

    // The result indexes vm_stWeek, which is filled in the order of vs_SchNameWeekDay.
    int WeekDay(const QDate &vl_date)
    {
        return vl_date.dayOfWeek() % 7; // Qt: 1 Monday .. 7 Sunday; here 0 = Sunday
    }

    QDateTime SystemClock()
    {
        return QDateTime::currentDateTime();
    }
}

// ---------------------------------------------------------------- CSchEng

CSchEng::CSchEng(CEnvObj *pl_pEnv, const SchClockFn &vl_fnClock, SchLogFn vl_fnLog)
    : vm_pEnv(pl_pEnv), vm_fnLog(std::move(vl_fnLog))
{
    if (vm_pEnv)
        vm_objSchedule.m_F_b_LoadXMLFile(vm_pEnv->m_F_sz_GetConfigFolder() + QStringLiteral("schedule.xml"));
    if (!vm_objSchedule.m_F_b_IsOpen())
        return;
    // The clock is needed just here, to drop past dates; later times come in as arguments.
    const int32_t today = DateNumber((vl_fnClock ? vl_fnClock() : SystemClock()).date());
    const QString path = QStringLiteral("Schedule/SpecialDay");
    LONG count = vm_objSchedule.m_F_n_GetValueInt(path, QStringLiteral("Count"), 0);
    // Entries run from Day0, so a Count of 1200 is cut to 1000 and Day999 is the last one read. A
    // zero or negative Count skips the loop.
    if (count > vs_nMaxSpecialDays)
    {
        m_S_Log(QStringLiteral("Schedule SpecialDay Count %1 is over %2; the dates after Day%3 are ignored")
                    .arg(count)
                    .arg(vs_nMaxSpecialDays)
                    .arg(vs_nMaxSpecialDays - 1));
        count = vs_nMaxSpecialDays;
    }
    for (LONG i = 0; i < count; ++i)
    {
        const LONG day = vm_objSchedule.m_F_n_GetValueInt(path, QStringLiteral("Day%1").arg(i), 0);
        // Splits the packed number back into year, month and day. A missing entry reads as 0,
        // which is no valid date, so it is refused and logged too.
        if (!QDate(day / 10000, day / 100 % 100, day % 100).isValid())
        {
            m_S_Log(QStringLiteral("Schedule SpecialDay Day%1 refused: %2 is not a date").arg(i).arg(day));
            continue;
        }
        if (day >= today)
            vm_vSpecialDays.push_back(int32_t(day));
    }
}

CSchEng::~CSchEng() = default;

void CSchEng::m_S_Log(const QString &vl_sText) const
{
    // The text goes in as an argument, so a percent sign in it is not taken as a format. This
    // trace is written even when no log callback was given.
    CSFunc::s_S_Debug("%s", vl_sText.toUtf8().constData());
    if (vm_fnLog)
        vm_fnLog(vl_sText);
}

// Index 0 is the record type, 1 the recording flag, 2 the pre-alarm time and 3 the event-forced
// flag. Callers keep the index within 0 to 3; on an unbound entry the call does nothing.
void CSchEng::m_S_SetStatus(int vl_nIndex, BYTE vl_byValue)
{
    if (pm_stScheduleStatus)
        StoreByte(pm_stScheduleStatus + vl_nIndex, vl_byValue);
}

BYTE CSchEng::m_F_by_GetStatus(int vl_nIndex) const
{
    return pm_stScheduleStatus ? LoadByte(pm_stScheduleStatus + vl_nIndex) : 0;
}

// Bytes 2 and 3 keep their last values, so a cleared entry is recognised by type 0 and flag 0.
void CSchEng::m_S_Clear()
{
    m_S_SetStatus(0, 0);
    m_S_SetStatus(1, 0);
    vm_stPeriod = stDef_Period{};
}

void CSchEng::m_S_Bind(int vl_nDev, int vl_nCh, stDef_SystemInfo *pl_pSystem)
{
    // Must come before the pointers are reset: it still writes to the previously bound slot, which
    // would otherwise keep its recording flag.
    m_S_Clear();
    vm_nDev = vl_nDev;
    vm_nCh = vl_nCh;
    vm_pSystem = pl_pSystem;
    vm_pDevInfo = nullptr;
    pm_stScheduleStatus = nullptr;
    vm_pChRecord = nullptr;
    vm_pChInfo = nullptr;
    CShmDev_QX *dev = (vm_pEnv && vl_nDev >= 0) ? vm_pEnv->m_F_p_GetShmDevInfo(vl_nDev, false) : nullptr;
    nsBase::stDef_DeviceInfo *info = dev ? dev->m_F_p_GetData() : nullptr;
    // -1 ("no enabled channel") must not become a negative offset.
    if (!info || vl_nCh < 0 || vl_nCh >= nsBase::QX_DEV_CHANNELS)
        return;
    vm_pDevInfo = info;
    // The four status bytes are addressed as an array that starts at this field, so the fields
    // behind it in the shared block must keep their order.
    pm_stScheduleStatus = &info->byRecordType;
    vm_pChRecord = info->m_F_p_GetChRecord(vl_nCh);
    vm_pChInfo = info->m_F_p_GetChInfo(vl_nCh);
    // Comes last because the element paths are built from vm_nDev. An inert entry never gets here
    // and reads no days.
    m_S_ReadDays();
}

void CSchEng::m_S_ReadDays()
{
    vm_vSpecial.clear();
    // Preset to the whole day, so a bound camera without a schedule document records continuously.
    for (int d = 0; d < 7; ++d)
        vm_stWeek[d] = stDef_Day{true, {}};
    if (!vm_objSchedule.m_F_b_IsOpen())
        return;
    // Device 5 gives C005; the camera's day elements are named by slot, not by channel.
    const QString cam = QString::asprintf("C%03d", vm_nDev);
    for (int d = 0; d < 7; ++d)
    {
        const QString day = CPreDef_Base::vs_SchNameWeekDay[d].toString();
        vm_stWeek[d] = m_F_st_ReadDay(QStringLiteral("/root/Schedule/") + cam + u'/' + day, cam + u' ' + day);
    }
    const QString spd = CPreDef_Base::vs_SchNameSpecialDay.toString();
    // The date list is common to all cameras, but each has its own element for a date. A camera
    // without one gets the whole day for that date, not its weekday plan.
    for (int32_t date : vm_vSpecialDays)
    {
        const QString name = QStringLiteral("Day%1").arg(date);
        vm_vSpecial.emplace_back(date, m_F_st_ReadDay(QStringLiteral("Schedule/") + cam + u'/' + spd + u'/' + name,
                                                      cam + u' ' + spd + u' ' + name));
    }
}

// Turns one day element into periods. Bad blocks are dropped one by one, so the rest of the day
// stays in force.
CSchEng::stDef_Day CSchEng::m_F_st_ReadDay(const QString &vl_sPath, const QString &vl_sName) const
{
    stDef_Day out;
    LONG count = vm_objSchedule.m_F_n_GetValueInt(vl_sPath, QStringLiteral("Count"), -1);
    // -1 is the default for a missing Count and means the whole day. A Count of 0 is different: it
    // gives a day with no periods, so nothing records.
    if (count == -1)
    {
        out.bAllDay = true;
        return out;
    }
    if (count <= 0)
        return out;
    if (count > vs_nMaxBlocks)
    {
        m_S_Log(QStringLiteral("Schedule %1 Count %2 is over %3; the blocks after Sch%4 are ignored")
                    .arg(vl_sName)
                    .arg(count)
                    .arg(vs_nMaxBlocks)
                    .arg(vs_nMaxBlocks - 1));
        count = vs_nMaxBlocks;
    }
    QStringList keys;
    vm_objSchedule.m_F_n_GetChildKey(vl_sPath, keys);
    const QSet<QString> present(keys.begin(), keys.end());
    // Being negative, the marker fails the range test below like any bad minute, and it lets the
    // message say "none" instead of a number.
    constexpr LONG missing = INT32_MIN;
    int missingBlocks = 0;
    QString firstMissing;
    for (LONG i = 0; i < count; ++i)
    {
        // Index 7 gives Sch007; from 1000 on the name simply grows to four digits.
        const QString block = QString::asprintf("Sch%03ld", long(i));
        auto refuse = [&](const QString &why) {
            m_S_Log(QStringLiteral("Schedule %1 %2 refused: %3").arg(vl_sName, block, why));
        };
        if (!present.contains(block))
        {
            if (missingBlocks++ == 0)
                firstMissing = block;
            continue;
        }
        const QString sch = vl_sPath + u'/' + block;
        auto get = [&](const char *attr, LONG def) {
            return vm_objSchedule.m_F_n_GetValueInt(sch, QString::fromLatin1(attr), def);
        };
        const LONG start = get("DayMinuteStart", missing);
        const LONG end = get("DayMinuteEnd", missing);
        const LONG type = get("RecordType", 1);
        if (start < 0 || start > vs_nLastMinute || end < 0 || end > vs_nLastMinute)
        {
            refuse(QStringLiteral("minutes %1 to %2 are not within 0 to %3")
                       .arg(start == missing ? QStringLiteral("none") : QString::number(start),
                            end == missing ? QStringLiteral("none") : QString::number(end))
                       .arg(vs_nLastMinute));
            continue;
        }
        // A block cannot cross midnight: 1380 to 60 is refused and has to be written as two blocks
        // on adjacent days. Equal values are accepted and last one minute.
        if (start > end)
        {
            refuse(QStringLiteral("it starts at minute %1, after its end %2").arg(start).arg(end));
            continue;
        }
        stDef_Period p{};
        p.nRecordType = int32_t(type); // a type other than 1 to 4 becomes a period without recording
        p.nStartMinute = int32_t(start);
        p.nEndMinute = int32_t(end);
        const LONG pre = get("PreAlarm", 3);
        const LONG post = get("PostAlarm", 3);
        // Out-of-range times fall back to 3 instead of refusing the block. A pre-alarm of 0 is
        // kept, while a post-alarm of 0 becomes 3.
        p.nPreAlarm = pre < 0 || pre > 60 ? 3 : int32_t(pre);
        p.nPostAlarm = post < 1 || post > 60 ? 3 : int32_t(post);
        const LONG di = get("DIID", 0);
        const LONG mode = get("DIMode", 0);
        // An input number the channel lacks leaves the block to event-forced recording; a
        // negative one would index before the channel's input states. Only an input block reads it.
        if (type == 3 && di < 0)
        {
            refuse(QStringLiteral("digital input %1 is not an input number").arg(di));
            continue;
        }
        p.nDIID = int32_t(di);
        p.nDIMode = int32_t(mode);
        p.nEventForce = get("EventForceRecord", 0) != 0 ? 1 : 0;
        out.periods.push_back(p);
    }
    // Blocks the count names but the day does not hold: one row for all of them.
    if (missingBlocks > 0)
        m_S_Log(QStringLiteral("Schedule %1 refused %2 blocks that Count %3 names but the day does not hold, from %4")
                    .arg(vl_sName)
                    .arg(missingBlocks)
                    .arg(count)
                    .arg(firstMissing));
    return out;
}

// Leaves the result in vm_stPeriod, which is emptied when no block holds vm_nMinute, so the minute
// must be set before the call.
bool CSchEng::m_F_b_FindPeriod(const stDef_Day &vl_stDay)
{
    if (vl_stDay.bAllDay)
    {
        vm_stPeriod = stDef_Period{1, 0, vs_nLastMinute, 0, 0, 0, 0, 0};
        return true;
    }
    // The first match in document order wins. With blocks 0 to 60 and 60 to 120, a search at
    // minute 60 takes whichever is listed first.
    for (const stDef_Period &p : vl_stDay.periods)
    {
        if (!(p.nStartMinute <= vm_nMinute && p.nEndMinute >= vm_nMinute))
            continue;
        vm_stPeriod = p;
        CSFunc::s_S_Debug("%d_%d Change Schedule : time=%d~%d,mode=%d", vm_nDev, vm_nCh, p.nStartMinute,
                          p.nEndMinute, p.nRecordType);
        return true;
    }
    vm_stPeriod = stDef_Period{};
    return false;
}

// Selects the period and writes the status bytes when the selection is made anew; the trigger work
// is left to m_S_Apply.
bool CSchEng::m_F_b_Evaluate(const QDateTime &vl_now)
{
    if (!vm_pDevInfo || !pm_stScheduleStatus || !vm_pChRecord || !vm_pChInfo)
        return false;
    const int64_t second = vl_now.toSecsSinceEpoch();
    // Passes come several times a second but periods change by the minute, so repeats within a
    // second reuse the result. The caller still runs m_S_Apply on each of them.
    if (second == vm_nEvalSecond)
        return vm_bResult;
    vm_nEvalSecond = second;
    const QDate date = vl_now.date();
    const QTime time = vl_now.time();
    // 13:45 becomes 825.
    vm_nMinute = time.hour() * 60 + time.minute();
    const int weekday = WeekDay(date);

    // While the held period covers the minute, the bytes are left alone; selecting it again would
    // reset a recording flag that m_S_Apply has set. The weekday test is what ends a whole-day
    // period at midnight, since 0 to 1439 fits every minute.
    if (weekday == vm_nWeekDay && vm_stPeriod.nStartMinute <= vm_nMinute && vm_nMinute <= vm_stPeriod.nEndMinute)
        return vm_bResult = true;

    // Whether today is a special day is settled once per change of weekday. vm_nWeekDay starts at
    // -1, so the first evaluation always gets here.
    if (weekday != vm_nWeekDay)
    {
        vm_bSpecialDay = false;
        const int32_t today = DateNumber(date);
        if (vm_objSchedule.m_F_b_IsOpen() &&
            std::find(vm_vSpecialDays.begin(), vm_vSpecialDays.end(), today) != vm_vSpecialDays.end())
            vm_bSpecialDay = true;
        vm_nWeekDay = weekday;
    }

    // Without a document every day reads as the whole day.
    const stDef_Day *day = &vm_stWeek[weekday];
    // A special day replaces the weekday plan entirely; the two are not merged.
    if (vm_bSpecialDay)
    {
        const int32_t today = DateNumber(date);
        for (const auto &special : vm_vSpecial)
            if (special.first == today)
                day = &special.second;
    }
    const bool found = m_F_b_FindPeriod(*day);

    if (!found)
    {
        m_S_Clear();
        return vm_bResult = false;
    }
    switch (vm_stPeriod.nRecordType)
    {
    // Continuous recording raises the flag at once and needs no pre-alarm time.
    case 1:
        m_S_SetStatus(0, 1);
        m_S_SetStatus(1, 1);
        m_S_SetStatus(2, 0);
        break;
    case 2:
    case 3:
    case 4:
        // Triggered types start with the flag down, even if the previous period was recording;
        // m_S_Apply raises it again in the same pass if its trigger holds.
        m_S_SetStatus(0, BYTE(vm_stPeriod.nRecordType));
        m_S_SetStatus(1, 0);
        m_S_SetStatus(2, BYTE(vm_stPeriod.nPreAlarm));
        break;
    default:
        // An unknown type is stored as 0 so that m_S_Apply takes its early exit. The result is
        // still true because a period is current.
        vm_stPeriod.nRecordType = 0;
        m_S_SetStatus(0, 0);
        m_S_SetStatus(1, 0);
        m_S_SetStatus(2, 0);
        break;
    }
    return vm_bResult = true;
}

// Works out the trigger for the current record type, then raises the recording flag or lets it run
// out after the post-alarm time.
void CSchEng::m_S_Apply(const QDateTime &vl_now)
{
    if (!pm_stScheduleStatus || !vm_pDevInfo || !vm_pChRecord || !vm_pChInfo)
        return;
    if (vm_stPeriod.nRecordType == 0)
    {
        m_S_SetStatus(1, 0);
        m_S_SetStatus(2, 0);
        m_S_SetStatus(3, 0);
        return;
    }
    // Read once, so the forced flag and the type 4 trigger agree even if another process changes
    // the count meanwhile.
    const int32_t requests = vm_pDevInfo->nEventRecordCount.Load();
    const bool forced = vm_stPeriod.nEventForce != 0 && requests != 0;
    m_S_SetStatus(3, forced ? 1 : 0);

    bool trigger = false;
    switch (vm_stPeriod.nRecordType)
    {
    case 1:
        trigger = true;
        break;
    case 2:
        trigger = forced || LoadByte(&vm_pChInfo->byEvent[nsBase::QX_EV_MOTION]) != 0;
        break;
    case 3:
    {
        // With 4 inputs, DIID 2 reads the third state byte at the start of the channel part, and
        // that input alone decides. With 2 inputs the same DIID is out of range and the forced
        // flag decides. Mode 0 fires on state 1, mode 1 on state 0, and other modes never fire.
        const int32_t inputs = vm_pChRecord->nDINum.Load();
        const int32_t id = vm_stPeriod.nDIID;
        // The input number comes from the document: never read outside the channel part.
        if (id >= 0 && id < inputs && size_t(id) < sizeof(nsBase::stDef_DevChInfo))
        {
            const BYTE state = LoadByte(reinterpret_cast<const BYTE *>(vm_pChInfo) + id);
            if (vm_stPeriod.nDIMode == 0)
                trigger = state == 1;
            else if (vm_stPeriod.nDIMode == 1)
                trigger = state == 0;
        }
        else if (id >= inputs)
            trigger = forced;
        break;
    }
    case 4:
        // Any pending request is enough here, whether or not the period sets nEventForce.
        trigger = forced || requests != 0;
        break;
    default:
        trigger = forced;
        break;
    }

    const int64_t now = vl_now.toSecsSinceEpoch();
    if (trigger)
    {
        if (m_F_by_GetStatus(1) == 0)
        {
            m_S_SetStatus(1, 1);
            CSFunc::s_S_Debug("%d_%d pm_stScheduleStatus->nRecFlag = 1", vm_nDev, vm_nCh);
        }
        // Each pass with a trigger pushes the stop time on. With a post-alarm of 3 and a last
        // trigger at second 100 the stop time is 103, and the flag drops at second 104 because the
        // test is strictly greater.
        vm_nStopTime = now + vm_stPeriod.nPostAlarm;
    }
    else if (m_F_by_GetStatus(1) == 1 && now > vm_nStopTime)
    {
        m_S_SetStatus(1, 0);
        CSFunc::s_S_Debug("%d_%d pm_stScheduleStatus->nRecFlag = 0", vm_nDev, vm_nCh);
    }
}

// ---------------------------------------------------------------- CSchEngManager

CSchEngManager::CSchEngManager(CEnvObj *pl_pEnv, SchLogFn vl_fnLog)
    : CSchEngManager(pl_pEnv, SchClockFn(), true, std::move(vl_fnLog))
{
}

CSchEngManager::CSchEngManager(CEnvObj *pl_pEnv, SchClockFn vl_fnClock, bool vl_bStart, SchLogFn vl_fnLog)
    : vm_pEnv(pl_pEnv), vm_fnClock(vl_fnClock ? std::move(vl_fnClock) : SchClockFn(SystemClock)),
      vm_fnLog(std::move(vl_fnLog))
{
    // Every entry reads the same document: a refusal is reported once.
    SchLogFn once;
    // Without this filter a bad special date would be logged once for each of the 66 entries. The
    // lambda holds this, which stays valid because the manager cannot be copied and owns the
    // entries.
    if (vm_fnLog)
        once = [this](const QString &text) {
            {
                std::lock_guard lock(vm_csLogged);
                if (vm_setLogged.contains(text))
                    return;
                // The lock ends with this block, so the callback runs unlocked and may take its
                // time or log again.
                vm_setLogged.insert(text);
            }
            vm_fnLog(text);
        };
    if (vm_pEnv)
        if (CShmSystem *sys = vm_pEnv->m_F_p_GetShmSystem(false))
            vm_pSystem = sys->m_F_p_GetData();
    for (int i = 0; i < vs_nEntries; ++i)
    {
        vm_pEntry[i] = std::make_unique<CSchEng>(vm_pEnv, vm_fnClock, once);
        if (i == vs_nEntries - 1)
            continue; // never bound
        // Stays -1 when the slot has no device block, which makes m_S_Bind leave the entry inert.
        int ch = -1;
        if (vm_pEnv)
            if (CShmDev_QX *dev = vm_pEnv->m_F_p_GetShmDevInfo(i, false))
                if (nsBase::stDef_DeviceInfo *info = dev->m_F_p_GetData())
                    ch = info->nEnabledCh.Load();
        vm_pEntry[i]->m_S_Bind(i, ch, vm_pSystem);
    }
    // Started last, because the first pass may run at once and expects every entry to exist.
    if (vl_bStart)
        vm_objThread.m_F_n_CreaetThread(&CSchEngManager::s_F_n_ThreadRun, this);
}

CSchEngManager::~CSchEngManager()
{
    // A pass takes microseconds, so the wait ends long before its time-out.
    vm_objThread.m_F_n_CloseThread(1000);
    for (auto &entry : vm_pEntry)
    {
        if (!entry)
            continue;
        // Safe to touch entries now that the thread is closed. Clearing keeps other processes from
        // seeing a recording flag nobody maintains, and it writes to shared memory, so the
        // environment must outlive the manager.
        entry->m_S_Clear();
        entry.reset();
    }
}

CSchEng *CSchEngManager::m_F_p_GetEntry(int vl_nIndex) const
{
    // The manager keeps ownership. Index 65 is valid but gives the entry that is never bound.
    return (vl_nIndex < 0 || vl_nIndex >= vs_nEntries) ? nullptr : vm_pEntry[vl_nIndex].get();
}

void CSchEngManager::m_S_RunPass()
{
    // A system block made after the engine is picked up; without one nothing records.
    if (!vm_pSystem && vm_pEnv)
        if (CShmSystem *sys = vm_pEnv->m_F_p_GetShmSystem(false))
            vm_pSystem = sys->m_F_p_GetData();
    const bool monitoring = vm_pSystem && LoadByte(&vm_pSystem->byScheduleMonitor) != 0;
    // One time for the whole pass, so all cameras change period on the same tick.
    const QDateTime now = vm_fnClock();
    for (auto &entry : vm_pEntry)
    {
        if (!monitoring)
            entry->m_S_Clear();
        else if (entry->m_F_b_Evaluate(now))
            entry->m_S_Apply(now);
    }
}

unsigned long CSchEngManager::s_F_n_ThreadRun(void *pl_pEngine)
{
    if (auto *engine = static_cast<CSchEngManager *>(pl_pEngine))
        engine->m_S_RunPass();
    // The returned value is the pause before the next pass.
    return vs_nPassMs;
}
