#pragma once

#include "eventengine/CEventItem_Cam.h"

#include <vector>

class CActionItem;
class CDatabaseClient_Event;
class CDeviceEvent;
class CXmlObj;

// The older generation of event items, for camera channels only. It runs the schedule
// search, alarm, event record and log rows of the current items; it differs in being made
// with its device event and type and initialised with device, channel and set numbers, in
// its defaults before and at loading ("ActionSec" 5, alarm level 1, repeat interval at least
// 60 s), in its older action family, and in its base check, which lets a kind test nothing
// while the camera's main stream (when its ring exists) is not streaming.
class CEventItem : public CEventItem_Cam
{
public:
    CEventItem(CDeviceEvent *pl_pDevice, int vl_nType);
    ~CEventItem() override;

    // The base check: ends an alarm whose time is up (false while it runs) or a pending one;
    // false for a camera not streaming (every type but 6).
    virtual bool m_F_b_CheckEvent();
    // Alarm-state byte 27 + type and its alarm time (now or zero).
    virtual void m_S_SetAlarmStatus(bool vl_bState);
    virtual void m_S_ScheduleChange() {}
    // False for a device, channel or set out of range or a set node missing from the document.
    virtual bool m_F_b_Init(int vl_nDev, int vl_nCh, int vl_nSet);

    // False while running.
    bool m_F_b_Start();
    bool m_F_b_Stop();
    bool m_F_b_IsRunning() const { return vm_bRunning; }

    int m_F_n_GetOlderActionCount() const { return int(vm_listOlder.size()); }
    CActionItem *m_F_p_GetOlderAction(int vl_nIndex) const;

    // The event-log client of the older items (the one the current items write through).
    static CDatabaseClient_Event &vs_dbClient;

protected:
    bool m_F_b_CheckSchedule() { return m_F_b_ChkSch(); }
    void m_S_ReportCheckResult(bool vl_bState) { m_F_b_ReportChkResult(vl_bState); }
    void m_S_AlarmON() { m_F_b_Alarm(); }
    void m_S_AlarmOFF() { m_F_b_CancelAlarm(); }
    // The channel input byte (0..26) is 1.
    bool m_F_b_InputSet(int vl_nIndex) const { return m_F_n_GetInput(vl_nIndex) == 1; }

    bool m_F_b_ChkEvent() override { return m_F_b_CheckEvent(); }
    void m_S_SchChange() override { m_S_ScheduleChange(); }
    void m_S_AlarmSet() override { m_S_SetAlarmStatus(true); }
    void m_S_AlarmReset() override { m_S_SetAlarmStatus(false); }
    int m_F_n_DefaultActionSec() const override { return 5; }
    void m_S_MakeActions(CXmlObj *pl_pXml, int vl_nCount) override;
    QString m_F_s_RaiseActions() override;
    void m_S_LowerActions() override;
    void m_S_ReleaseActions() override;

    CDeviceEvent *vm_pDevice = nullptr;
    CXmlObj *vm_pXml = nullptr;
    bool vm_bRunning = false;
    std::vector<CActionItem *> vm_listOlder;
};

// Motion: "MotionWnd" of the entry (negative the whole picture, 0 to 9 a window, above 9
// never).
class CEventItem_Motion : public CEventItem
{
public:
    using CEventItem::CEventItem;
    bool m_F_b_CheckEvent() override;
};

// A camera digital input, by its index.
class CEventItem_DI : public CEventItem
{
public:
    CEventItem_DI(CDeviceEvent *pl_pDevice, int vl_nType, int vl_nInput);
    bool m_F_b_Init(int vl_nDev, int vl_nCh, int vl_nSet) override;
    bool m_F_b_CheckEvent() override;

private:
    int vm_nInputIndex = 0;
};

// Disconnection: the main-stream ring's status word (not 2); nothing without the ring.
class CEventItem_Disconnect : public CEventItem
{
public:
    using CEventItem::CEventItem;
    bool m_F_b_CheckEvent() override;
};

// Raises when its entry begins and again IntervalSec after each raise.
class CEventItem_Schedule : public CEventItem
{
public:
    using CEventItem::CEventItem;
    bool m_F_b_CheckEvent() override;
    void m_S_SetAlarmStatus(bool vl_bState) override;
    void m_S_ScheduleChange() override { vm_nNextRaiseSec = 0; }

private:
    uint64_t vm_nNextRaiseSec = 0;
};

// The detector kinds: one input byte each.
#define QX_OLDER_INPUT_KIND(name, input)                                      \
    class name : public CEventItem                                            \
    {                                                                         \
    public:                                                                   \
        using CEventItem::CEventItem;                                         \
        bool m_F_b_CheckEvent() override                                      \
        {                                                                     \
            if (!CEventItem::m_F_b_CheckEvent())                              \
                return false;                                                 \
            m_S_ReportCheckResult(m_F_b_InputSet(input));                     \
            return true;                                                      \
        }                                                                     \
    };
QX_OLDER_INPUT_KIND(CEventItem_Audio, nsBase::QX_EV_AUDIO)
QX_OLDER_INPUT_KIND(CEventItem_Tamper, nsBase::QX_EV_TAMPER)
QX_OLDER_INPUT_KIND(CEventItem_PIR, nsBase::QX_EV_PIR)
QX_OLDER_INPUT_KIND(CEventItem_Face, nsBase::QX_EV_FACE)
QX_OLDER_INPUT_KIND(CEventItem_Object, nsBase::QX_EV_OBJECT)
QX_OLDER_INPUT_KIND(CEventItem_CrossLine, nsBase::QX_EV_CROSS_LINE)
#undef QX_OLDER_INPUT_KIND
