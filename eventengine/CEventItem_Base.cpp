/*
 * Drives an event rule through repeated passes of a check thread. A pass first matches the local
 * weekday and minute against the schedule entries, and only inside a match runs the kind's event
 * check, which may raise or cancel the alarm. A change of match cancels the alarm and rebuilds the
 * action list, so both belong to one entry. vm_bAlarmed and vm_nAlarmEndSec hold the item's own
 * view of the alarm, the kind's status method the recorded one, and the checks bring the two
 * together. m_F_b_Init must succeed before m_F_b_Start.
 */
#include "eventengine/CEventItem_Base.h"

#include "base/CSFunc.h"
#include "eventengine/CActionItem_Base.h"
#include "eventengine/CEventEngineEnvObj.h"
#include "eventengine/ChannelEvent.h"
#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_QX.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace
{
    constexpr int kStopWaitMs = 1000;

    // asprintf reads %s as UTF-8, hence the conversions. The format needs one %s and one integer:
    // "%s/Set%03d" with base "X" and 7 gives "X/Set007".
    QString Key(const QString &vl_sFormat, const QString &vl_sBase, int a)
    {
        return QString::asprintf(vl_sFormat.toUtf8().constData(), vl_sBase.toUtf8().constData(), a);
    }

    // Whether the instant falls in daylight saving time in the zone: its local offset differs
    // from the standard one.
    bool InDaylight(const TIME_ZONE_INFORMATION *pl_pZone, uint64_t vl_nTime)
    {
        SYSTEMTIME local{};
        CSFunc::s_S_ChangeTimeType(vl_nTime, local, pl_pZone);
        uint64_t asUtc = 0;
        CSFunc::s_S_ChangeTimeType(local, asUtc);
        // Reading the local time back as if it were UTC leaves the offset. With Bias -60 the
        // standard offset is 60 minutes, so a local time 120 minutes ahead means daylight time.
        const int64_t offsetMin = (int64_t(asUtc) - int64_t(vl_nTime)) / 60000;
        return offsetMin != -int64_t(pl_pZone->Bias);
    }

    // Keeps a negative offset printable as four digits without a sign: -300 becomes 9700, while 60
    // stays 60.
    int OffsetField(int64_t vl_nMinutes) { return int(vl_nMinutes < 0 ? 10000 + vl_nMinutes : vl_nMinutes); }
}

CEventItem_Base::CEventItem_Base(ChannelEvent *pl_pChannel, CEventEngineEnvObj *pl_pEnv)
    : vm_pChannel(pl_pChannel), vm_pEngineEnv(pl_pEnv), vm_pEnv(pl_pEnv ? pl_pEnv->m_F_p_GetEnvObj() : nullptr)
{
    if (vm_pChannel)
    {
        vm_nDeviceType = vm_pChannel->m_F_n_GetDeviceType();
        vm_nDeviceID = vm_pChannel->m_F_n_GetDeviceID();
        vm_nChannelID = vm_pChannel->m_F_n_GetCnannelID();
        vm_sXMLDeviceKey = vm_pChannel->m_F_s_GetXMLDeviceKey();
    }
}

CEventItem_Base::~CEventItem_Base()
{
    // Owners stop an item before deleting it; this only makes sure no pass outlives it.
    m_S_EndThread();
    // Inside a base destructor the virtual release resolves to the base version, so only
    // vm_listAction is emptied here. A raised alarm is not cancelled either, because the reset
    // belongs to the kind; m_F_b_Stop does that.
    m_S_RemoveAllAction();
}

void CEventItem_Base::m_S_DeleteSelf(CEventItem_Base **pl_pSelf)
{
    if (!pl_pSelf)
        return;
    CEventItem_Base *self = *pl_pSelf;
    *pl_pSelf = nullptr;
    // No pass may run while the kind's part is torn down.
    self->m_S_EndThread();
    delete self;
}

CDatabaseClient_Event &CEventItem_Base::s_F_o_DbClient()
{
    // Built on first use; the language guarantees a single construction even when several check
    // threads arrive together.
    static CDatabaseClient_Event client(CPreDef_QX::vs_sPipeNameEvent.toString());
    return client;
}

uint64_t CEventItem_Base::m_F_n_NowMs() const
{
    return vm_pEngineEnv ? vm_pEngineEnv->m_F_n_GetCurTm() : CSFunc::s_F_n_GetCurTm();
}

void CEventItem_Base::m_S_GetLocalNow(SYSTEMTIME &vl_st) const
{
    // Without an engine environment the result stays all zero, which the schedule search reads as
    // weekday 0, minute 0.
    vl_st = SYSTEMTIME{};
    if (vm_pEngineEnv)
        vm_pEngineEnv->m_S_GetLocalTime(m_F_n_NowMs(), vl_st);
}

bool CEventItem_Base::m_F_b_Init(int vl_nSet, int vl_nType)
{
    if (vl_nSet < 0 || vl_nType < 0 || vm_nDeviceID < -1)
        return false;
    vm_nEventID = vl_nSet;
    vm_nEventType = vl_nType;

    char source[8] = {};
    // Type 1 with device 5 gives "I005", other types "C005"; the permitted device -1 gives "C-01"
    // or "I-01".
    std::snprintf(source, sizeof source, vm_nDeviceType == 1 ? "I%03d" : "C%03d", vm_nDeviceID);
    vm_stEventData = EVENT_FILE_DATA_S{};
    vm_stEventData.nMagic = EVENT_FILE_DATA_S::vs_nMagic;
    vm_stEventData.nVersion = 1;
    vm_stEventData.nQorvID = vm_pEnv ? vm_pEnv->m_F_n_GetQorvID() : 0;
    // One byte less than the field is copied, so its last byte keeps what the reset above gave it.
    std::memcpy(vm_stEventData.szSource, source, sizeof vm_stEventData.szSource - 1);
    vm_stEventData.nInput = -1;
    vm_stEventData.nAlarmTime = 0;
    vm_stEventData.nEventType = vl_nType;

    vm_stLog = CDatabaseClient_Event::stDef_Log{};
    vm_stLog.nEventType = vl_nType;
    std::memcpy(vm_stLog.szSource, source, sizeof vm_stLog.szSource - 1);
    vm_stLog.nInput = -1;
    vm_stLog.u8DevKind = uint8_t(vm_nDeviceType);
    vm_stLog.u16DevNum = uint16_t(vm_nDeviceID);
    vm_stLog.u8EventNum = uint8_t(vl_nSet);
    vm_stLog.sEventName = vm_sEventName;
    vm_bInit = true;
    return true;
}

// Call this after m_F_b_Init, which puts the input of the record and of the log row back to -1.
void CEventItem_Base::m_S_SetInput(int vl_nInput)
{
    vm_nInput = vl_nInput;
    vm_stEventData.nInput = vl_nInput;
    vm_stLog.nInput = vl_nInput;
}

bool CEventItem_Base::m_F_b_Start()
{
    // Stopping first also clears the matched schedule, so the first pass after a restart searches
    // again and loads fresh actions.
    m_F_b_Stop();
    if (!vm_bInit)
        return false;
    if (!vm_thCheck.m_F_b_IsCreate())
    {
        {
            // The flag is still set from an earlier stop. Left so, every wait would return at once
            // and the passes would run without a pause.
            std::lock_guard lock(vm_mtxWait);
            vm_bStopWait = false;
        }
        vm_thCheck.m_F_n_CreaetThread(&CEventItem_Base::s_F_n_ThreadRun, this);
    }
    return true;
}

void CEventItem_Base::m_S_EndThread()
{
    // Makes repeated calls harmless: deletion, a kind's destructor and the base destructor each
    // come through here. It must not be called from within a pass, which already holds the
    // non-recursive vm_mtxPass.
    if (!vm_thCheck.m_F_b_IsCreate())
        return;
    {
        // Setting the flag under the wait's mutex keeps the wake-up from slipping between the
        // waiter's test of the flag and its sleep.
        std::lock_guard lock(vm_mtxWait);
        vm_bStopWait = true;
    }
    vm_cvWait.notify_all();
    if (vm_thCheck.m_F_n_CloseThread(kStopWaitMs) != 0)
        CSFunc::s_S_Debug("Kvl_EventEngine: the check of %c%03d/%d set %d outlasted its stop; waiting for the pass",
                          vm_nDeviceType == 1 ? 'I' : 'C', vm_nDeviceID, vm_nChannelID, vm_nEventID);
    // A pass that outlived the wait ends before anything it uses is touched.
    std::lock_guard pass(vm_mtxPass);
}

bool CEventItem_Base::m_F_b_Stop()
{
    // The thread ends first, so the steps below cannot race with a pass. The alarm is cancelled
    // before the actions go, because lowering them walks the list.
    m_S_EndThread();
    m_F_b_CancelAlarm();
    m_S_RemoveAllAction();
    vm_nSchID = vm_nSchWeekday = vm_nSchStart = vm_nSchEnd = -1;
    return true;
}

int CEventItem_Base::m_F_n_SetChkInterval(int vl_nMs)
{
    // Negative values become 0, which makes the wait return without pausing.
    vm_nChkInterval = std::max(vl_nMs, 0);
    return vm_nChkInterval;
}

unsigned long CEventItem_Base::s_F_n_ThreadRun(void *pl_pSelf)
{
    auto *self = static_cast<CEventItem_Base *>(pl_pSelf);
    // Held through the wait as well as the check, so whoever obtains this mutex knows that no part
    // of a pass is running.
    std::lock_guard pass(self->vm_mtxPass);
    self->m_F_n_ThreadRun();
    self->m_S_WaitInterval();
    // The pause has already been taken in the interruptible wait, so the thread class is asked for
    // none; the interval returned by the member function is not used here.
    return CStdThread::vs_nNoSleep;
}

void CEventItem_Base::m_S_WaitInterval()
{
    std::unique_lock lock(vm_mtxWait);
    // The predicate ignores spurious wake-ups and returns immediately if stop was requested before
    // the wait began.
    vm_cvWait.wait_for(lock, std::chrono::milliseconds(vm_nChkInterval), [this] { return vm_bStopWait; });
}

unsigned long CEventItem_Base::m_F_n_ThreadRun()
{
    if (m_F_b_ChkSch())
        m_F_b_ChkEvent();
    return unsigned(vm_nChkInterval);
}

bool CEventItem_Base::m_F_b_ChkSch()
{
    // Local weekday and minute change only when the UTC minute does (zone offsets are whole
    // minutes), so the zone conversion runs once a minute.
    const uint64_t utcMinute = m_F_n_NowMs() / 60000;
    if (utcMinute != vm_nLocalOfMinute)
    {
        SYSTEMTIME now{};
        m_S_GetLocalNow(now);
        vm_nLocalOfMinute = utcMinute;
        vm_nLocalWeekday = now.wDayOfWeek;
        vm_nLocalMinute = now.wHour * 60 + now.wMinute;
    }
    const int w = vm_nLocalWeekday;
    const int m = vm_nLocalMinute;
    // Fast path without reading the document. Both ends are inclusive: 480 to 1020 covers 08:00 up
    // to the end of minute 17:00. The weekday is part of the match, so an entry spanning whole
    // days is loaded anew at midnight, which cancels a standing alarm.
    if (vm_nSchWeekday == w && vm_nSchStart <= m && m <= vm_nSchEnd)
        return true;

    // From here on the pass searches again, and it does so on each pass for as long as no entry
    // matches.
    m_S_SchChange();
    CXmlObj *xml = vm_pEnv ? vm_pEnv->m_F_p_GetEventXML() : nullptr;
    const QString setKey = Key(QStringLiteral("%s/Set%03d"), vm_sXMLDeviceKey, vm_nEventID);
    const int count = xml ? int(std::clamp<LONG>(xml->m_F_n_GetValueInt(setKey, QStringLiteral("SchCount"), 0), 0,
                                                 vs_nMaxSchCount))
                          : 0;
    for (int i = 0; i < count; ++i)
    {
        const QString schKey = Key(QStringLiteral("%s/Sch%03d"), setKey, i);
        const QString days = xml->m_F_s_GetValue(schKey, QStringLiteral("Weekday"));
        // One character per weekday, counted from Sunday as in SYSTEMTIME: "0111110" selects
        // Monday to Friday. A text too short for the day counts as not selected.
        if (w >= days.size() || days.at(w) != QLatin1Char('1'))
            continue;
        const int start = int(xml->m_F_n_GetValueInt(schKey, QStringLiteral("StartTm"), 0));
        const int end = int(xml->m_F_n_GetValueInt(schKey, QStringLiteral("EndTm"), 0));
        // An entry whose start lies after its end never matches, so a period across midnight takes
        // two entries. The first match in index order wins.
        if (start > m || m > end)
            continue;
        // These are set before the reload, which builds the action key from vm_nSchID.
        vm_nSchID = i;
        vm_nSchWeekday = w;
        vm_nSchStart = start;
        vm_nSchEnd = end;
        m_S_SetSchActive(true);
        m_S_ReloadAction();
        return true;
    }
    // With the ID at -1 the reload below only cancels the alarm and drops the actions.
    vm_nSchID = vm_nSchWeekday = vm_nSchStart = vm_nSchEnd = -1;
    m_S_SetSchActive(false);
    m_S_ReloadAction();
    return false;
}

void CEventItem_Base::m_S_RemoveAllAction() { m_S_ReleaseActions(); }

void CEventItem_Base::m_S_ReleaseActions()
{
    for (auto &action : vm_listAction)
        if (action)
            action->m_S_DeleteSelf(&action);
    vm_listAction.clear();
}

void CEventItem_Base::m_S_ReloadAction()
{
    // Cancel while the old actions still exist; once they are removed, none could be lowered.
    m_F_b_CancelAlarm();
    m_S_RemoveAllAction();
    if (vm_nSchID == -1)
        return;
    CXmlObj *xml = vm_pEnv ? vm_pEnv->m_F_p_GetEventXML() : nullptr;
    if (!xml)
        return;
    vm_sXMLActionKey = QString::asprintf("%s/Set%03d/Sch%03d", vm_sXMLDeviceKey.toUtf8().constData(), vm_nEventID,
                                         vm_nSchID);
    const int count = int(std::clamp<LONG>(xml->m_F_n_GetValueInt(vm_sXMLActionKey, QStringLiteral("ActionCount"), 0),
                                           0, vs_nMaxActionCount));
    // 0 means no time limit in m_F_b_ChkEvent: the alarm then lasts until a reload, a stop or a
    // cleared record.
    vm_nActionSec = int(xml->m_F_n_GetValueInt(vm_sXMLActionKey, QStringLiteral("ActionSec"), m_F_n_DefaultActionSec()));
    vm_nAlarmLevel = xml->m_F_n_GetValueInt(vm_sXMLActionKey, QStringLiteral("Alarm"), 0) != 0 ? 1 : 0;
    // Missing or small values are raised to one minute, so 30 becomes 60.
    vm_nIntervalSec = std::max(int(xml->m_F_n_GetValueInt(vm_sXMLActionKey, QStringLiteral("IntervalSec"), 0)), 60);
    m_S_MakeActions(xml, count);
}

void CEventItem_Base::m_S_MakeActions(CXmlObj *pl_pXml, int vl_nCount)
{
    CXmlObj *xml = pl_pXml;
    const int count = vl_nCount;
    for (int a = 0; a < count; ++a)
    {
        const int type = int(xml->m_F_n_GetValueInt(Key(QStringLiteral("%s/Action%03d"), vm_sXMLActionKey, a),
                                                    QStringLiteral("Type"), -1));
        switch (type)
        {
        case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 9: case 10: case 11: case 13: case 14:
            break;
        default:
            // Continues the outer loop: a node with a missing or unlisted type yields no action.
            continue;
        }
        // An FTP action is followed by a snapshot action on the same node.
        const int made[2] = {type, type == 3 ? 6 : -1};
        for (int kind : made)
        {
            if (kind < 0)
                continue;
            CActionItem_Base *action = CActionItem_Base::s_F_p_New(kind, this, vm_pEngineEnv);
            if (!action)
                continue;
            // Both actions of a pair get the same node number, so list position and node number
            // can differ: types 3 and 5 yield 3 on node 0, 6 on node 0, 5 on node 1.
            action->m_F_b_Init(a);
            vm_listAction.push_back(action);
        }
    }
}

CActionItem_Base *CEventItem_Base::m_F_p_GetAction(int vl_nIndex) const
{
    return vl_nIndex >= 0 && vl_nIndex < int(vm_listAction.size()) ? vm_listAction[size_t(vl_nIndex)] : nullptr;
}

bool CEventItem_Base::m_F_b_Alarm()
{
    if (vm_bAlarmed)
        return false;
    const uint64_t now = m_F_n_NowMs();
    // Stamped before the actions run, since the identification and folder texts are empty while
    // this time is 0.
    vm_stEventData.nAlarmTime = now;
    // Runs before the log row is filled because a kind may replace the event name and message
    // here.
    m_S_AlarmSet();
    // Whole seconds: raised at 1000500 ms with ActionSec 10, the alarm ends at 1010 and is
    // cancelled from second 1011.
    vm_nAlarmEndSec = now / 1000 + uint64_t(vm_nActionSec > 0 ? vm_nActionSec : 0);
    const QString results = m_F_s_RaiseActions();
    if (vm_nEventType != 19)
    {
        vm_stLog.u64StartTime = now;
        vm_stLog.u64EndTime = 0;
        vm_stLog.nInput = vm_nInput;
        vm_stLog.sEventName = vm_sEventName;
        vm_stLog.sEventMsg = vm_sEventMsg;
        vm_stLog.sActionResult = results;
        s_F_o_DbClient().m_F_n_AddRecord(vm_stLog);
    }
    vm_bAlarmed = true;
    return true;
}

bool CEventItem_Base::m_F_b_CancelAlarm()
{
    if (!vm_bAlarmed)
        return false;
    // A start time of 0 means that no row was added, so there is none to close.
    if (vm_stLog.u64StartTime != 0 && vm_nEventType != 19)
    {
        vm_stLog.u64EndTime = m_F_n_NowMs();
        s_F_o_DbClient().m_F_n_UpdateRecord(vm_stLog);
    }
    m_S_LowerActions();
    m_S_AlarmReset();
    // A leftover end time would make the checks see an alarm cleared from outside.
    vm_nAlarmEndSec = 0;
    vm_bAlarmed = false;
    return true;
}

QString CEventItem_Base::m_F_s_RaiseActions()
{
    QString results;
    for (CActionItem_Base *action : vm_listAction)
    {
        if (!action)
            continue;
        action->m_F_b_Alarm();
        const QString text = action->m_F_s_GetActionResult();
        // Type 3 with the text "ok" adds "03:ok;"; actions without a text leave no trace in the
        // row.
        if (!text.isEmpty())
            results += QString::asprintf("%02d:", action->m_F_n_GetActionType()) + text + QLatin1Char(';');
    }
    return results;
}

void CEventItem_Base::m_S_LowerActions()
{
    for (CActionItem_Base *action : vm_listAction)
        if (action)
            action->m_F_b_CancelAlarm();
}

bool CEventItem_Base::m_F_b_ReportChkResult(bool vl_bState)
{
    // At level 0 a false state raises. The opposite state cancels nothing; that is left to the
    // checks.
    const bool raise = vm_nEventType == 7 ? vl_bState : int(vl_bState) == vm_nAlarmLevel;
    if (raise)
        m_F_b_Alarm();
    return true;
}

bool CEventItem_Base::m_F_b_ChkEvent()
{
    // Asks the record, not vm_bAlarmed: if the record was cleared elsewhere while an end time is
    // still set, the branch below cancels the item's own alarm too.
    if (m_F_b_GetAlarmStatus())
    {
        // False tells the kind to skip its input test while an unlimited alarm stands.
        if (vm_nActionSec == 0)
            return false;
        if (m_F_n_NowSec() > vm_nAlarmEndSec)
            m_F_b_CancelAlarm();
    }
    else if (vm_nAlarmEndSec != 0)
        m_F_b_CancelAlarm();
    return true;
}

bool CEventItem_Base::m_F_b_ChkScheduleKind(uint64_t vl_nNextRaiseSec)
{
    // -1 skips the timed ending, so the alarm then lasts until a reload or stop.
    if (vm_nActionSec != -1)
    {
        if (m_F_b_GetAlarmStatus())
        {
            if (vm_nActionSec != 0 && m_F_n_NowSec() > vm_nAlarmEndSec)
                m_F_b_CancelAlarm();
        }
        else if (vm_nAlarmEndSec != 0)
            m_F_b_CancelAlarm();
    }
    if (m_F_n_NowSec() <= vl_nNextRaiseSec)
        return false;
    // While an alarm stands this does nothing and the due time stays put, so the raise follows
    // once the alarm has been cancelled.
    m_F_b_Alarm();
    return true;
}

QString CEventItem_Base::m_F_s_GetEventIdenifyStr()
{
    const uint64_t alarm = vm_stEventData.nAlarmTime;
    if (alarm == 0)
        return QString();
    SYSTEMTIME utc{};
    CSFunc::s_S_ChangeTimeType(m_F_n_NowMs(), utc, nullptr);
    const TIME_ZONE_INFORMATION *zone = vm_pEnv ? vm_pEnv->m_F_p_GetTimeZoneInfo() : nullptr;
    const int64_t bias = zone ? zone->Bias : 0;
    const int standard = OffsetField(-bias);
    // With Bias 300 and DaylightBias -60, standard gives 9700 and daylight 9760. The field is 0
    // outside daylight time.
    const int daylight = zone && InDaylight(zone, alarm) ? OffsetField(-(bias + zone->DaylightBias)) : 0;
    // Date and time come from the moment of the call, only the milliseconds from the alarm, so
    // calls in different seconds give different texts.
    return QString::asprintf("%03d%04d%02d%02d%02d%02d%02d%03d%04d%04d", int(vm_stEventData.nEventType), utc.wYear,
                             utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond, int(alarm % 1000), standard,
                             daylight);
}

QString CEventItem_Base::m_F_s_GetEventSnapshotChildFolderStr()
{
    if (vm_stEventData.nAlarmTime == 0)
        return QString();
    SYSTEMTIME utc{};
    CSFunc::s_S_ChangeTimeType(m_F_n_NowMs(), utc, nullptr);
    // The day is the UTC day of the call, not of the raise.
    return QString::asprintf("%04d%02d%02dUTC", utc.wYear, utc.wMonth, utc.wDay);
}
