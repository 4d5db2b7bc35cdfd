/*
 * Runs the older camera event items on top of CEventItem_Cam. The base class's hooks lead to the
 * older virtual methods: a check goes through m_F_b_CheckEvent, whose kinds read an input or the
 * ring status and hand the result to m_S_ReportCheckResult. Raising and lowering walk
 * vm_listOlder, which m_S_MakeActions fills and m_S_ReleaseActions empties. m_F_b_Init must
 * succeed before m_F_b_Start, and is refused while the item runs.
 */
#include "eventengine/CEventItem.h"

#include "eventengine/CActionItem.h"
#include "eventengine/CDeviceEvent.h"
#include "eventengine/ShmByte.h"
#include "global/env/CEnvObj.h"

#include <cstring>

using namespace nsBase;

CDatabaseClient_Event &CEventItem::vs_dbClient = CEventItem_Base::s_F_o_DbClient();

CEventItem::CEventItem(CDeviceEvent *pl_pDevice, int vl_nType)
    : CEventItem_Cam(nullptr, pl_pDevice ? pl_pDevice->m_F_p_GetEngineEnv() : nullptr), vm_pDevice(pl_pDevice)
{
    vm_nEventType = vl_nType;
    vm_nAlarmLevel = 1;
    vm_nActionSec = 0;
    vm_nIntervalSec = 60;
    // Stays null without an environment, which makes m_F_b_Init refuse.
    vm_pXml = vm_pEnv ? vm_pEnv->m_F_p_GetEventXML() : nullptr;
}

CEventItem::~CEventItem()
{
    // The order matters: the thread ends first, then the alarm is cancelled while the action
    // objects still exist, and only then are they deleted.
    m_S_EndThread();
    m_F_b_CancelAlarm();
    m_S_ReleaseActions();
}

bool CEventItem::m_F_b_Init(int vl_nDev, int vl_nCh, int vl_nSet)
{
    if (vm_bRunning || !vm_pXml || vl_nDev < 0 || vl_nDev >= QX_DEV_SLOTS || vl_nCh < 0 || vl_nCh >= QX_DEV_CHANNELS ||
        vl_nSet < 0 || vl_nSet >= vs_nMaxSchCount || vm_nEventType < 0 || vm_nEventType >= QX_EVENT_TYPES)
        return false;
    const QString key = QString::asprintf("/root/D%03d/C%03d", vl_nDev, vl_nCh);
    QStringList sets;
    vm_pXml->m_F_n_GetChildKey(key, sets);
    // Set 2 of device 3, channel 0 needs a child "Set002" under "/root/D003/C000".
    if (!sets.contains(QString::asprintf("Set%03d", vl_nSet)))
        return false;
    vm_nDeviceType = 0;
    vm_nDeviceID = vl_nDev;
    vm_nChannelID = vl_nCh;
    vm_sXMLDeviceKey = key;
    // The numbers above are stored first, since neither m_S_Attach nor the base m_F_b_Init is
    // passed the device or channel.
    m_S_Attach();
    return CEventItem_Base::m_F_b_Init(vl_nSet, vm_nEventType);
}

bool CEventItem::m_F_b_Start()
{
    if (vm_bRunning || !CEventItem_Base::m_F_b_Start())
        return false;
    vm_bRunning = true;
    return true;
}

bool CEventItem::m_F_b_Stop()
{
    CEventItem_Base::m_F_b_Stop();
    vm_bRunning = false;
    return true;
}

CActionItem *CEventItem::m_F_p_GetOlderAction(int vl_nIndex) const
{
    return vl_nIndex >= 0 && vl_nIndex < int(vm_listOlder.size()) ? vm_listOlder[size_t(vl_nIndex)] : nullptr;
}

bool CEventItem::m_F_b_CheckEvent()
{
    if (m_F_b_GetAlarmStatus())
    {
        // With an end at second 100 the alarm still holds at 100 and is cancelled at 101. An
        // action time of 0 never runs out here.
        if (vm_nActionSec == 0 || m_F_n_NowSec() <= vm_nAlarmEndSec)
            return false;
        m_F_b_CancelAlarm();
    }
    else if (vm_nAlarmEndSec != 0)
        m_F_b_CancelAlarm();
    // A ring status other than 2 stops the check. Type 6 is exempt, as CEventItem_Disconnect could
    // otherwise not report that very status. Without a ring the check goes on.
    if (vm_nEventType != 6 && m_F_b_HaveRing() && vm_pRingHeader->nStatus.Load() != 2)
        return false;
    return true;
}

void CEventItem::m_S_SetAlarmStatus(bool vl_bState)
{
    // The qualified call is needed: this class's m_S_AlarmSet calls back into this method and
    // would recurse without end.
    if (vl_bState)
        CEventItem_Cam::m_S_AlarmSet();
    else
        CEventItem_Cam::m_S_AlarmReset();
}

void CEventItem::m_S_MakeActions(CXmlObj *pl_pXml, int vl_nCount)
{
    for (int a = 0; a < vl_nCount; ++a)
    {
        const QString node = QString::asprintf("%s/Action%03d", vm_sXMLActionKey.toUtf8().constData(), a);
        const int type = int(pl_pXml->m_F_n_GetValueInt(node, QStringLiteral("Type"), -1));
        CActionItem *action = CActionItem::s_F_p_New(type, this);
        // An unknown type leaves a gap in the node numbers but not in the list: with Action001
        // skipped, list index 1 holds Action002.
        if (!action)
            continue;
        action->m_F_b_Init(vm_nDeviceID, vm_nChannelID, vm_nEventID, vm_nSchID, a, vm_nEventType);
        vm_listOlder.push_back(action);
    }
}

QString CEventItem::m_F_s_RaiseActions()
{
    QString results;
    for (CActionItem *action : vm_listOlder)
    {
        action->m_S_AlarmON();
        const QString text = action->m_F_s_GetActionResult();
        // Type 6 with the result "ok" adds "06:ok;"; an empty result adds nothing.
        if (!text.isEmpty())
            results += QString::asprintf("%02d:", action->m_F_n_GetActionType()) + text + QLatin1Char(';');
    }
    return results;
}

void CEventItem::m_S_LowerActions()
{
    for (CActionItem *action : vm_listOlder)
        action->m_S_AlarmOFF();
}

void CEventItem::m_S_ReleaseActions()
{
    for (CActionItem *&action : vm_listOlder)
        action->m_S_DeleteSelf(&action);
    vm_listOlder.clear();
    CEventItem_Base::m_S_ReleaseActions();
}

// -- kinds --

bool CEventItem_Motion::m_F_b_CheckEvent()
{
    if (!CEventItem::m_F_b_CheckEvent())
        return false;
    // Read at each check. A missing value gives -1, the whole picture; 3 reads the input
    // QX_EV_MOTION_WND0 + 3.
    const int wnd = vm_pXml ? int(vm_pXml->m_F_n_GetValueInt(vm_sXMLActionKey, QStringLiteral("MotionWnd"), -1)) : -1;
    // Returns without reporting any state.
    if (wnd > 9)
        return true;
    m_S_ReportCheckResult(m_F_b_InputSet(wnd < 0 ? QX_EV_MOTION : QX_EV_MOTION_WND0 + wnd));
    return true;
}

CEventItem_DI::CEventItem_DI(CDeviceEvent *pl_pDevice, int vl_nType, int vl_nInput)
    : CEventItem(pl_pDevice, vl_nType), vm_nInputIndex(vl_nInput)
{
}

bool CEventItem_DI::m_F_b_Init(int vl_nDev, int vl_nCh, int vl_nSet)
{
    // The index is tested first, so a refused input leaves the item untouched.
    if (vm_nInputIndex < 0 || vm_nInputIndex > 4 || !CEventItem::m_F_b_Init(vl_nDev, vl_nCh, vl_nSet))
        return false;
    m_S_SetInput(vm_nInputIndex);
    return true;
}

bool CEventItem_DI::m_F_b_CheckEvent()
{
    if (!CEventItem::m_F_b_CheckEvent())
        return false;
    m_S_ReportCheckResult(m_F_b_InputSet(QX_EV_DI0 + vm_nInputIndex));
    return true;
}

bool CEventItem_Disconnect::m_F_b_CheckEvent()
{
    // The ring test also guards the vm_pRingHeader access below.
    if (!CEventItem::m_F_b_CheckEvent() || !m_F_b_HaveRing())
        return false;
    m_S_ReportCheckResult(vm_pRingHeader->nStatus.Load() != 2);
    return true;
}

bool CEventItem_Schedule::m_F_b_CheckEvent()
{
    // The base check is not called, so a running alarm does not by itself block the next repeat
    // here.
    if (m_F_b_HaveRing() && vm_pRingHeader->nStatus.Load() != 2)
        return false;
    return m_F_b_ChkScheduleKind(vm_nNextRaiseSec);
}

void CEventItem_Schedule::m_S_SetAlarmStatus(bool vl_bState)
{
    CEventItem::m_S_SetAlarmStatus(vl_bState);
    if (!vl_bState)
        return;
    // A raise at second 1000 with an interval of 60 sets 1060. A negative interval counts as 0,
    // since the unsigned cast would turn it into a huge number.
    vm_nNextRaiseSec = m_F_n_NowSec() + uint64_t(vm_nIntervalSec > 0 ? vm_nIntervalSec : 0);
    // Written on a raise only; lowering the alarm returned above and keeps the flag.
    if (vm_pChInfo)
        ShmByte::Store(vm_pChInfo->bySchFlag, vm_nActionSec == -1 ? 1 : 0);
}
