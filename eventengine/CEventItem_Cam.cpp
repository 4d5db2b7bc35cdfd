/*
 * Connects event rules to a camera channel's shared memory, reading its input bytes and writing
 * alarm state, alarm time and schedule activity back. Most kinds run the base check first, which
 * ends expired alarms, and then compare an input with the alarm level. The channel part is looked
 * up on attaching, whereas the stream ring is sought again whenever it is needed and not yet held.
 * Either may be absent, so accessors test for it and report no input, no alarm or no connection.
 */
#include "eventengine/CEventItem_Cam.h"

#include "base/CSFunc.h"
#include "eventengine/CEventEngineEnvObj.h"
#include "eventengine/ShmByte.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncVideo_QX.h"

#include <cstring>

using namespace nsBase;

CEventItem_Cam::CEventItem_Cam(ChannelEvent *pl_pChannel, CEventEngineEnvObj *pl_pEnv)
    : CEventItem_Base(pl_pChannel, pl_pEnv)
{
    // Needs the device and channel numbers, which the base constructor has already taken from the
    // channel.
    m_S_Attach();
}

void CEventItem_Cam::m_S_Attach()
{
    if (vm_pRing)
        vm_pRing->m_S_DeleteSelf(&vm_pRing);
    vm_pChInfo = nullptr;
    vm_pRingHeader = nullptr;
    // The numbers select shared-memory slots, so they are checked against the slot limits before
    // any lookup.
    if (!vm_pEnv || vm_nDeviceID < 0 || vm_nDeviceID >= QX_DEV_SLOTS || vm_nChannelID < 0 ||
        vm_nChannelID >= QX_DEV_CHANNELS)
        return;
    if (CShmDev_QX *dev = vm_pEnv->m_F_p_GetShmDevInfo(vm_nDeviceID, false))
        if (stDef_DeviceInfo *info = dev->m_F_p_GetData())
            vm_pChInfo = info->m_F_p_GetChInfo(vm_nChannelID);
    m_F_b_HaveRing();
}

bool CEventItem_Cam::m_F_b_HaveRing()
{
    if (vm_pRingHeader)
        return true;
    // A ring object may have been obtained without a header; it is given back before another is
    // requested, or it would leak.
    if (vm_pRing)
        vm_pRing->m_S_DeleteSelf(&vm_pRing);
    if (!vm_pEnv || vm_nDeviceID < 0 || vm_nDeviceID >= QX_DEV_SLOTS || vm_nChannelID < 0 ||
        vm_nChannelID >= QX_DEV_CHANNELS)
        return false;
    vm_pRing = vm_pEnv->m_F_p_NewShmEncVideo(vm_nDeviceID, vm_nChannelID, 0, false);
    if (vm_pRing)
        vm_pRingHeader = vm_pRing->m_F_p_GetData();
    return vm_pRingHeader != nullptr;
}

CEventItem_Cam::~CEventItem_Cam()
{
    // Must come before the ring is released, since a running pass may be reading its header.
    // vm_pChInfo is not released: it points into the device block.
    m_S_EndThread();
    if (vm_pRing)
        vm_pRing->m_S_DeleteSelf(&vm_pRing);
}

// Only status 2 counts as connected; a ring that cannot be obtained counts as disconnected.
bool CEventItem_Cam::m_F_b_IsCamConnect() { return m_F_b_HaveRing() && vm_pRingHeader->nStatus.Load() == 2; }

bool CEventItem_Cam::m_F_b_GetAlarmStatus()
{
    return vm_pChInfo && m_F_b_TypeInRecord() && ShmByte::Load(vm_pChInfo->byAlarmState[vm_nEventType]) != 0;
}

void CEventItem_Cam::m_S_AlarmSet()
{
    if (!vm_pChInfo || !m_F_b_TypeInRecord())
        return;
    SYSTEMTIME now{};
    m_S_GetLocalNow(now);
    // The time is written before the state byte turns 1, and the reset clears the byte before the
    // time, so the code does not wipe the time while its byte is still set.
    std::memcpy(&vm_pChInfo->stAlarmTime[vm_nEventType], &now, sizeof now);
    ShmByte::Store(vm_pChInfo->byAlarmState[vm_nEventType], 1);
}

void CEventItem_Cam::m_S_AlarmReset()
{
    if (!vm_pChInfo || !m_F_b_TypeInRecord())
        return;
    ShmByte::Store(vm_pChInfo->byAlarmState[vm_nEventType], 0);
    std::memset(&vm_pChInfo->stAlarmTime[vm_nEventType], 0, sizeof(SYSTEMTIME));
}

void CEventItem_Cam::m_S_SetSchActive(bool vl_bActive)
{
    if (vm_pChInfo && m_F_b_TypeInRecord())
        ShmByte::Store(vm_pChInfo->bySchActive[vm_nEventType], vl_bActive ? 1 : 0);
}

int CEventItem_Cam::m_F_n_GetInput(int vl_nIndex) const
{
    // -1 equals neither alarm level an entry can load, 0 or 1, so an equality test cannot raise on
    // a missing channel part.
    if (!vm_pChInfo || vl_nIndex < 0 || vl_nIndex >= QX_EV_COUNT)
        return -1;
    return ShmByte::Load(vm_pChInfo->byEvent[vl_nIndex]);
}

bool CEventItem_Cam::m_F_b_ChkInputIsLevel(int vl_nIndex)
{
    // False here means an alarm without time limit is standing, so the input need not be read.
    if (!CEventItem_Base::m_F_b_ChkEvent())
        return false;
    if (m_F_n_GetInput(vl_nIndex) == vm_nAlarmLevel)
        m_F_b_Alarm();
    return true;
}

// -- kinds --

bool CEventItem_CamMotion::m_F_b_ChkEvent()
{
    if (!CEventItem_Base::m_F_b_ChkEvent())
        return false;
    if (!vm_pRing)
        return false;
    // The document only changes through a rebuild of the engine, so the entry's value is
    // read once per loaded entry.
    if (vm_sMotionKey != vm_sXMLActionKey)
    {
        vm_sMotionKey = vm_sXMLActionKey;
        vm_nMotionWnd = int(vm_pEnv->m_F_p_GetEventXML()->m_F_n_GetValueInt(vm_sMotionKey, QStringLiteral("MotionWnd"), -1));
    }
    // Windows 0 to 9 have their own inputs; a higher number turns the rule off.
    if (vm_nMotionWnd > 9)
        return false;
    // A missing or negative window selects the motion input of the whole channel, and 3 selects
    // the fourth window input.
    const int input = vm_nMotionWnd < 0 ? QX_EV_MOTION : QX_EV_MOTION_WND0 + vm_nMotionWnd;
    if (m_F_n_GetInput(input) == vm_nAlarmLevel)
        m_F_b_Alarm();
    return true;
}

bool CEventItem_CamDI::m_F_b_ChkEvent()
{
    if (!CEventItem_Base::m_F_b_ChkEvent())
        return false;
    // Event types 1 to 4 stand for inputs 0 to 3.
    const int input = vm_nEventType - 1;
    // Both sides are reduced to "is 1", so at level 0 every value other than 1 raises, not just 0.
    if (input >= 0 && input <= 3 && (m_F_n_GetInput(input) == 1) == (vm_nAlarmLevel == 1))
        m_F_b_Alarm();
    return true;
}

bool CEventItem_CamDisconnect::m_F_b_ChkEvent()
{
    // A disconnection ends when the stream returns, not when its alarm time is up: with
    // ActionSec 0 that never is, and the byte would stay 1 while the camera streams.
    if (vm_nAlarmLevel == 1 && m_F_b_GetAlarmed() && m_F_b_IsCamConnect())
    {
        // Reached only for level 1; alarms of level 0 end through the base step. Returning here
        // leaves the next connection test to the following pass.
        m_F_b_CancelAlarm();
        return true;
    }
    if (!CEventItem_Base::m_F_b_ChkEvent())
        return false;
    // The state passed is true while disconnected, so level 1 raises on a lost stream and level 0
    // on a present one, unless the event type makes the base ignore the level.
    return m_F_b_ReportChkResult(!m_F_b_IsCamConnect());
}

bool CEventItem_CamSchedule::m_F_b_ChkEvent() { return m_F_b_ChkScheduleKind(vm_nNextRaiseSec); }

void CEventItem_CamSchedule::m_S_AlarmSet()
{
    CEventItem_Cam::m_S_AlarmSet();
    // Runs only on an actual raise, so the interval counts from there: raised at second 1000 with
    // 60, it is due again from 1061. m_S_SchChange sets the time to 0, which makes a newly entered
    // schedule due at once.
    vm_nNextRaiseSec = m_F_n_NowSec() + uint64_t(vm_nIntervalSec > 0 ? vm_nIntervalSec : 0);
}

// -- HTTP notify --

bool CEventItem_CamHttpNotifyEvent::m_F_b_Init(int vl_nSet)
{
    // The texts are read before the base initialisation, which copies the event name into the log
    // row. This overload is not virtual, so it must be called through this class.
    if (vm_pEnv && vl_nSet >= 0)
    {
        CXmlObj *xml = vm_pEnv->m_F_p_GetEventXML();
        const QString key = QString::asprintf("%s/Set%03d", vm_sXMLDeviceKey.toUtf8().constData(), vl_nSet);
        vm_nSlot = int(xml->m_F_n_GetValueInt(key, QStringLiteral("HttpNotifyEventID"), -1));
        vm_sEventName = xml->m_F_s_GetValue(key, QStringLiteral("HttpNotifyEventName"));
        vm_sEventMsg = xml->m_F_s_GetValue(key, QStringLiteral("HttpNotifyEventMsg"));
    }
    // A slot that already carries a non-zero stamp therefore counts as new on the first check.
    vm_nLastStamp = 0;
    return CEventItem_Base::m_F_b_Init(vl_nSet, 19);
}

bool CEventItem_CamHttpNotifyEvent::m_F_b_HaveSlot() const
{
    // The slot number comes from the document and indexes fixed arrays, so its range is tested
    // along with both pointers.
    return vm_pRing && vm_pChInfo && vm_nSlot >= 0 && vm_nSlot < QX_HTTP_NOTIFY_SLOTS;
}

bool CEventItem_CamHttpNotifyEvent::m_F_b_GetAlarmStatus()
{
    // Answers from the slot's own flag, because the state byte for type 19 is shared by the notify
    // items of a channel.
    return m_F_b_HaveSlot() && ShmByte::Load(vm_pChInfo->byNotifyFlag[vm_nSlot]) != 0;
}

namespace
{
    // A text field that another program writes: copied, ended within the field.
    template <size_t N>
    QString FieldText(const char (&vl_field)[N])
    {
        char copy[N];
        // Works on a snapshot, so the length and the conversion see the same bytes even if the
        // writer changes the field meanwhile. At most N - 1 bytes are used.
        std::memcpy(copy, vl_field, N);
        copy[N - 1] = 0;
        return CSFunc::s_F_s_Utf8ToUnicode(QByteArray(copy, qsizetype(strnlen(copy, N))));
    }
}

void CEventItem_CamHttpNotifyEvent::m_S_AlarmSet()
{
    if (!m_F_b_HaveSlot())
        return;
    const QString name = FieldText(vm_pChInfo->szNotifyName[vm_nSlot]);
    const QString msg = FieldText(vm_pChInfo->szNotifyMessage[vm_nSlot]);
    // An empty slot text keeps the previous one, at first the text read from the document.
    if (!name.isEmpty())
        vm_sEventName = name;
    if (!msg.isEmpty())
        vm_sEventMsg = msg;
    SYSTEMTIME now{};
    m_S_GetLocalNow(now);
    std::memcpy(&vm_pChInfo->stAlarmTime[19], &now, sizeof now);
    ShmByte::Store(vm_pChInfo->byAlarmState[19], 1);
    ShmByte::Store(vm_pChInfo->byNotifyFlag[vm_nSlot], 1);
}

void CEventItem_CamHttpNotifyEvent::m_S_AlarmReset()
{
    if (!m_F_b_HaveSlot())
        return;
    ShmByte::Store(vm_pChInfo->byAlarmState[19], 0);
    std::memset(&vm_pChInfo->stAlarmTime[19], 0, sizeof(SYSTEMTIME));
    ShmByte::Store(vm_pChInfo->byNotifyFlag[vm_nSlot], 0);
}

bool CEventItem_CamHttpNotifyEvent::m_F_b_ChkEvent()
{
    // A flag set from outside also reads as alarm status. With a non-zero ActionSec the base step
    // then finds no raised alarm to cancel and leaves the flag for the test below.
    if (!CEventItem_Base::m_F_b_ChkEvent())
        return false;
    if (!m_F_b_HaveSlot())
        return false;
    const uint64_t stamp = vm_pChInfo->qwNotifyTime[vm_nSlot].Load();
    const uint64_t now = m_F_n_NowMs();
    const bool pending = ShmByte::Load(vm_pChInfo->byNotifyFlag[vm_nSlot]) == 1;
    if (stamp != vm_nLastStamp)
    {
        // Remembered even when the raise is refused, so a post arriving during a standing alarm is
        // not raised later on its stamp alone.
        vm_nLastStamp = stamp;
        // Level 1 raises on any new stamp, level 0 only with the flag set. With an unchanged
        // stamp, level 0 raises once the flag is still set after the hold time: stamp 10000
        // qualifies from 15000 on. Testing now >= stamp first prevents an unsigned wrap when the
        // stamp lies ahead.
        if (vm_nAlarmLevel == 1 || pending)
            m_F_b_Alarm();
    }
    else if (vm_nAlarmLevel == 0 && now >= stamp && now - stamp >= vs_nHoldMs && pending)
        m_F_b_Alarm();
    return true;
}
