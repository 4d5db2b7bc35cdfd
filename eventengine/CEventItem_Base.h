#pragma once

#include "base/CStdThread.h"
#include "eventengine/stDef_EventFileData.h"
#include "outside/Kvl_Database/CDatabaseClient_Event.h"
#include "platform/WinTypes.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

class CActionItem_Base;
class CXmlObj;
class CDatabaseClient_Event;
class CEnvObj;
class CEventEngineEnvObj;
class ChannelEvent;

// One event rule of one source (one "Set%03d" node of a channel). Its check thread finds
// the schedule entry that covers the present local time, loads that entry's actions, asks
// the kind whether the source is in alarm, raises and cancels the alarm, writes the event
// record in shared memory and the event-log row, and runs the actions.
//
// Everything but start and stop runs on the check thread. Stop sets the thread's stop flag,
// wakes its wait and gives it up to 1 s; a pass still running after that is waited for,
// never cut off, so the item is never freed under its own thread.
class CEventItem_Base
{
public:
    static constexpr int vs_nMaxSchCount = 1000;    // schedule entries read per set
    static constexpr int vs_nMaxActionCount = 1000; // actions read per entry

    CEventItem_Base(ChannelEvent *pl_pChannel, CEventEngineEnvObj *pl_pEnv);
    virtual ~CEventItem_Base();
    CEventItem_Base(const CEventItem_Base &) = delete;
    CEventItem_Base &operator=(const CEventItem_Base &) = delete;

    // -- what a kind supplies --
    virtual bool m_F_b_GetAlarmStatus() = 0;
    virtual void m_S_AlarmSet() = 0;
    virtual void m_S_AlarmReset() = 0;
    virtual void m_S_DeleteSelf(CEventItem_Base **pl_pSelf);
    // Called before every schedule search.
    virtual void m_S_SchChange() {}
    virtual bool m_F_b_IsCamConnect() = 0;
    // One pass's event check; the base performs the common cancellation step.
    virtual bool m_F_b_ChkEvent();

    // False for a negative set or type, or a device number below -1.
    bool m_F_b_Init(int vl_nSet, int vl_nType);
    // The input of the digital-input kinds, kept in the record and in the log row.
    void m_S_SetInput(int vl_nInput);
    bool m_F_b_Start();
    bool m_F_b_Stop();
    int m_F_n_SetChkInterval(int vl_nMs);

    bool m_F_b_Alarm();
    bool m_F_b_CancelAlarm();
    // Raises when the state equals the alarm level (schedule kinds: when the state is true).
    bool m_F_b_ReportChkResult(bool vl_bState);

    void m_S_ReloadAction();
    void m_S_RemoveAllAction();
    bool m_F_b_ChkSch();
    unsigned long m_F_n_ThreadRun();

    // Texts the actions put in file names; empty before the first raise.
    QString m_F_s_GetEventIdenifyStr();
    QString m_F_s_GetEventSnapshotChildFolderStr();

    int m_F_n_GetEventType() const { return vm_stEventData.nEventType; }
    uint64_t m_F_n_GetAlarmTm() const { return vm_stEventData.nAlarmTime; }
    int m_F_n_GetSchID() const { return vm_nSchID; }
    bool m_F_b_GetAlarmed() const { return vm_bAlarmed; }
    int m_F_n_GetDeviceType() const { return vm_nDeviceType; }
    int m_F_n_GetDeviceID() const { return vm_nDeviceID; }
    int m_F_n_GetCnannelID() const { return vm_nChannelID; }
    int m_F_n_GetEventID() const { return vm_nEventID; }
    int m_F_n_GetInput() const { return vm_nInput; }
    int m_F_n_GetActionSec() const { return vm_nActionSec; }
    int m_F_n_GetAlarmLevel() const { return vm_nAlarmLevel; }
    int m_F_n_GetIntervalSec() const { return vm_nIntervalSec; }
    bool m_F_b_IsInit() const { return vm_bInit; }
    EVENT_FILE_DATA_S *m_F_p_GetEventInfoData() { return &vm_stEventData; }
    QString m_F_s_GetXMLDevicKey() const { return vm_sXMLDeviceKey; }
    QString m_F_s_GetXMLActionKey() const { return vm_sXMLActionKey; }
    QString m_F_s_GetEventName() const { return vm_sEventName; }
    QString m_F_s_GetEventMsg() const { return vm_sEventMsg; }
    int m_F_n_GetActionCount() const { return int(vm_listAction.size()); }
    CActionItem_Base *m_F_p_GetAction(int vl_nIndex) const;
    CEventEngineEnvObj *m_F_p_GetEngineEnv() const { return vm_pEngineEnv; }
    CEnvObj *m_F_p_GetEnvObj() const { return vm_pEnv; }

    // The event-log client all items of the process share.
    static CDatabaseClient_Event &s_F_o_DbClient();

protected:
    uint64_t m_F_n_NowMs() const;
    uint64_t m_F_n_NowSec() const { return m_F_n_NowMs() / 1000; }
    // The schedule-active byte of the item's type in its event record (channels 0..63).
    virtual void m_S_SetSchActive(bool vl_bActive) = 0;
    // The action family of the item: made at each reload from the entry's action nodes,
    // raised (giving the result texts of the log row), lowered and released. The older item
    // classes run their own family through these.
    virtual void m_S_MakeActions(CXmlObj *pl_pXml, int vl_nCount);
    virtual QString m_F_s_RaiseActions();
    virtual void m_S_LowerActions();
    virtual void m_S_ReleaseActions();
    // "ActionSec" when an entry leaves it out.
    virtual int m_F_n_DefaultActionSec() const { return 0; }
    // Ends the check thread (stop flag, wake, up to 1 s, then the running pass's end). Every
    // kind's destructor calls it first, so no pass runs while the kind is torn down.
    void m_S_EndThread();
    // The check of the schedule kinds: ends an alarm whose time is up, then raises once the
    // next-raise time (seconds) has passed.
    bool m_F_b_ChkScheduleKind(uint64_t vl_nNextRaiseSec);
    // The present local time, for the alarm times of the event record.
    void m_S_GetLocalNow(SYSTEMTIME &vl_st) const;

    ChannelEvent *vm_pChannel = nullptr;
    CEventEngineEnvObj *vm_pEngineEnv = nullptr;
    CEnvObj *vm_pEnv = nullptr;
    int vm_nChkInterval = 250;
    bool vm_bInit = false;
    int vm_nDeviceType = 0;
    int vm_nDeviceID = -1;
    int vm_nChannelID = -1;
    int vm_nEventID = -1;
    int vm_nEventType = -1;
    int vm_nInput = -1;
    QString vm_sXMLDeviceKey;
    QString vm_sXMLActionKey;
    CStdThread vm_thCheck;
    std::vector<CActionItem_Base *> vm_listAction;
    int vm_nSchID = -1;
    int vm_nSchWeekday = -1;
    int vm_nSchStart = -1;
    int vm_nSchEnd = -1;
    bool vm_bAlarmed = false;
    uint64_t vm_nAlarmEndSec = 0;
    int vm_nActionSec = -1;
    int vm_nAlarmLevel = -1;
    int vm_nIntervalSec = -1;
    QString vm_sEventName;
    QString vm_sEventMsg;
    EVENT_FILE_DATA_S vm_stEventData{};
    CDatabaseClient_Event::stDef_Log vm_stLog;

private:
    static unsigned long s_F_n_ThreadRun(void *pl_pSelf);
    // Waits the check interval or until stop.
    void m_S_WaitInterval();

    uint64_t vm_nLocalOfMinute = UINT64_MAX; // the UTC minute the two below belong to
    int vm_nLocalWeekday = -1;
    int vm_nLocalMinute = -1;
    std::mutex vm_mtxPass;    // held for the whole of each pass
    std::mutex vm_mtxWait;
    std::condition_variable vm_cvWait;
    bool vm_bStopWait = false;
};
