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

namespace
{
    constexpr int vs_nLastMinute = 1439;

    // The record-status bytes and the inputs are shared with other processes.
    BYTE LoadByte(const BYTE *pl_p)
    {
        return std::atomic_ref<BYTE>(*const_cast<BYTE *>(pl_p)).load(std::memory_order_relaxed);
    }
    void StoreByte(BYTE *pl_p, BYTE vl_by)
    {
        std::atomic_ref<BYTE>(*pl_p).store(vl_by, std::memory_order_relaxed);
    }

    int32_t DateNumber(const QDate &vl_date)
    {
        return vl_date.year() * 10000 + vl_date.month() * 100 + vl_date.day();
    }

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

CSchEng::CSchEng(CEnvObj *pl_pEnv, const SchClockFn &vl_fnClock) : vm_pEnv(pl_pEnv)
{
    if (vm_pEnv)
        vm_objSchedule.m_F_b_LoadXMLFile(vm_pEnv->m_F_sz_GetConfigFolder() + QStringLiteral("schedule.xml"));
    if (!vm_objSchedule.m_F_b_IsOpen())
        return;
    const int32_t today = DateNumber((vl_fnClock ? vl_fnClock() : SystemClock()).date());
    const QString path = QStringLiteral("Schedule/SpecialDay");
    const LONG count = vm_objSchedule.m_F_n_GetValueInt(path, QStringLiteral("Count"), 0);
    for (LONG i = 0; i < count; ++i)
    {
        const LONG day = vm_objSchedule.m_F_n_GetValueInt(path, QStringLiteral("Day%1").arg(i), 0);
        if (day >= today)
            vm_vSpecialDays.push_back(int32_t(day));
    }
}

CSchEng::~CSchEng() = default;

void CSchEng::m_S_SetStatus(int vl_nIndex, BYTE vl_byValue)
{
    if (pm_stScheduleStatus)
        StoreByte(pm_stScheduleStatus + vl_nIndex, vl_byValue);
}

BYTE CSchEng::m_F_by_GetStatus(int vl_nIndex) const
{
    return pm_stScheduleStatus ? LoadByte(pm_stScheduleStatus + vl_nIndex) : 0;
}

void CSchEng::m_S_Clear()
{
    m_S_SetStatus(0, 0);
    m_S_SetStatus(1, 0);
    vm_stPeriod = stDef_Period{};
}

void CSchEng::m_S_Bind(int vl_nDev, int vl_nCh, stDef_SystemInfo *pl_pSystem)
{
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
    pm_stScheduleStatus = &info->byRecordType;
    vm_pChRecord = info->m_F_p_GetChRecord(vl_nCh);
    vm_pChInfo = info->m_F_p_GetChInfo(vl_nCh);
}

bool CSchEng::m_F_b_FindPeriod(const QString &vl_sPath)
{
    const LONG count = vm_objSchedule.m_F_n_GetValueInt(vl_sPath, QStringLiteral("Count"), -1);
    if (count == -1)
    {
        vm_stPeriod = stDef_Period{1, 0, vs_nLastMinute, 0, 0, 0, 0, 0};
        return true;
    }
    for (LONG i = 0; i < count; ++i)
    {
        const QString sch = vl_sPath + QString::asprintf("/Sch%03ld", long(i));
        const LONG start = vm_objSchedule.m_F_n_GetValueInt(sch, QStringLiteral("DayMinuteStart"), 0);
        const LONG end = vm_objSchedule.m_F_n_GetValueInt(sch, QStringLiteral("DayMinuteEnd"), 0);
        if (!(start <= vs_nLastMinute && start <= vm_nMinute && end < 1440 && end >= vm_nMinute))
            continue;
        stDef_Period p{};
        p.nRecordType = int32_t(vm_objSchedule.m_F_n_GetValueInt(sch, QStringLiteral("RecordType"), 1));
        p.nStartMinute = int32_t(start);
        p.nEndMinute = int32_t(end);
        p.nPreAlarm = int32_t(vm_objSchedule.m_F_n_GetValueInt(sch, QStringLiteral("PreAlarm"), 3));
        p.nPostAlarm = int32_t(vm_objSchedule.m_F_n_GetValueInt(sch, QStringLiteral("PostAlarm"), 3));
        p.nDIID = int32_t(vm_objSchedule.m_F_n_GetValueInt(sch, QStringLiteral("DIID"), 0));
        p.nDIMode = int32_t(vm_objSchedule.m_F_n_GetValueInt(sch, QStringLiteral("DIMode"), 0));
        p.nEventForce = int32_t(vm_objSchedule.m_F_n_GetValueInt(sch, QStringLiteral("EventForceRecord"), 0));
        if (p.nPreAlarm < 0 || p.nPreAlarm > 60)
            p.nPreAlarm = 3;
        if (p.nPostAlarm < 1 || p.nPostAlarm > 60)
            p.nPostAlarm = 3;
        vm_stPeriod = p;
        CSFunc::s_S_Debug("%d_%d Change Schedule : time=%d~%d,mode=%d", vm_nDev, vm_nCh, p.nStartMinute,
                          p.nEndMinute, p.nRecordType);
        return true;
    }
    vm_stPeriod = stDef_Period{};
    return false;
}

bool CSchEng::m_F_b_Evaluate(const QDateTime &vl_now)
{
    if (!vm_pDevInfo || !pm_stScheduleStatus || !vm_pChRecord || !vm_pChInfo)
        return false;
    const int64_t second = vl_now.toSecsSinceEpoch();
    if (second == vm_nEvalSecond)
        return vm_bResult;
    vm_nEvalSecond = second;
    const QDate date = vl_now.date();
    const QTime time = vl_now.time();
    vm_nMinute = time.hour() * 60 + time.minute();
    const int weekday = WeekDay(date);

    if (weekday == vm_nWeekDay && vm_stPeriod.nStartMinute <= vm_nMinute && vm_nMinute <= vm_stPeriod.nEndMinute)
        return vm_bResult = true;

    if (weekday != vm_nWeekDay)
    {
        vm_bSpecialDay = false;
        const int32_t today = DateNumber(date);
        if (vm_objSchedule.m_F_b_IsOpen() &&
            std::find(vm_vSpecialDays.begin(), vm_vSpecialDays.end(), today) != vm_vSpecialDays.end())
            vm_bSpecialDay = true;
        vm_nWeekDay = weekday;
    }

    bool found;
    if (vm_bSpecialDay)
        found = m_F_b_FindPeriod(QString::asprintf("Schedule/C%03d/", vm_nDev) + CPreDef_Base::vs_SchNameSpecialDay.toString() +
                                 QStringLiteral("/Day%1").arg(DateNumber(date)));
    else if (vm_objSchedule.m_F_b_IsOpen())
        found = m_F_b_FindPeriod(QString::asprintf("/root/Schedule/C%03d/", vm_nDev) +
                                 CPreDef_Base::vs_SchNameWeekDay[weekday].toString());
    else
    {
        vm_stPeriod = stDef_Period{1, 0, vs_nLastMinute, 0, 0, 0, 0, 0};
        found = true;
    }

    if (!found)
    {
        m_S_Clear();
        return vm_bResult = false;
    }
    switch (vm_stPeriod.nRecordType)
    {
    case 1:
        m_S_SetStatus(0, 1);
        m_S_SetStatus(1, 1);
        m_S_SetStatus(2, 0);
        break;
    case 2:
    case 3:
    case 4:
        m_S_SetStatus(0, BYTE(vm_stPeriod.nRecordType));
        m_S_SetStatus(1, 0);
        m_S_SetStatus(2, BYTE(vm_stPeriod.nPreAlarm));
        break;
    default:
        vm_stPeriod.nRecordType = 0;
        m_S_SetStatus(0, 0);
        m_S_SetStatus(1, 0);
        m_S_SetStatus(2, 0);
        break;
    }
    return vm_bResult = true;
}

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
        vm_nStopTime = now + vm_stPeriod.nPostAlarm;
    }
    else if (m_F_by_GetStatus(1) == 1 && now > vm_nStopTime)
    {
        m_S_SetStatus(1, 0);
        CSFunc::s_S_Debug("%d_%d pm_stScheduleStatus->nRecFlag = 0", vm_nDev, vm_nCh);
    }
}

// ---------------------------------------------------------------- CSchEngManager

CSchEngManager::CSchEngManager(CEnvObj *pl_pEnv) : CSchEngManager(pl_pEnv, SchClockFn(), true)
{
}

CSchEngManager::CSchEngManager(CEnvObj *pl_pEnv, SchClockFn vl_fnClock, bool vl_bStart)
    : vm_pEnv(pl_pEnv), vm_fnClock(vl_fnClock ? std::move(vl_fnClock) : SchClockFn(SystemClock))
{
    if (vm_pEnv)
        if (CShmSystem *sys = vm_pEnv->m_F_p_GetShmSystem(false))
            vm_pSystem = sys->m_F_p_GetData();
    for (int i = 0; i < vs_nEntries; ++i)
    {
        vm_pEntry[i] = std::make_unique<CSchEng>(vm_pEnv, vm_fnClock);
        if (i == vs_nEntries - 1)
            continue; // never bound
        int ch = -1;
        if (vm_pEnv)
            if (CShmDev_QX *dev = vm_pEnv->m_F_p_GetShmDevInfo(i, false))
                if (nsBase::stDef_DeviceInfo *info = dev->m_F_p_GetData())
                    ch = info->nEnabledCh.Load();
        vm_pEntry[i]->m_S_Bind(i, ch, vm_pSystem);
    }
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
        entry->m_S_Clear();
        entry.reset();
    }
}

CSchEng *CSchEngManager::m_F_p_GetEntry(int vl_nIndex) const
{
    return (vl_nIndex < 0 || vl_nIndex >= vs_nEntries) ? nullptr : vm_pEntry[vl_nIndex].get();
}

void CSchEngManager::m_S_RunPass()
{
    // A system block made after the engine is picked up; without one nothing records.
    if (!vm_pSystem && vm_pEnv)
        if (CShmSystem *sys = vm_pEnv->m_F_p_GetShmSystem(false))
            vm_pSystem = sys->m_F_p_GetData();
    const bool monitoring = vm_pSystem && LoadByte(&vm_pSystem->byScheduleMonitor) != 0;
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
    return vs_nPassMs;
}
