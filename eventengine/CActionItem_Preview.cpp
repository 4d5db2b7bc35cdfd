/*
 * Has the console show a camera layout when an event fires. Init stores the layout text in the
 * shared-memory block of the event's device, and the alarm posts a message that carries only ids,
 * so the text must be in place before the first alarm. Event type 19 uses a text field per notify
 * event and its own message number; other types use the channel's single field.
 */
#include "eventengine/CActionItem_Preview.h"

#include "eventengine/ActionFields.h"
#include "eventengine/CEventItem_Base.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "platform/QxMessage.h"

namespace
{
    CActionItem_Base *NewPreview(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    {
        return new CActionItem_Preview(pl_pItem, pl_pEnv);
    }
    const bool g_bRegistered = (CActionItem_Base::s_F_p_SetFactory(11, &NewPreview), true);
}

CActionItem_Preview::CActionItem_Preview(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    : CActionItem_Base(pl_pItem, pl_pEnv)
{
    (void)g_bRegistered;
    vm_nType = 11;
    // Without an item both ids stay -1; init then writes no text and the alarm returns false.
    if (pl_pItem)
    {
        vm_nDev = pl_pItem->m_F_n_GetDeviceID();
        vm_nCh = pl_pItem->m_F_n_GetCnannelID();
    }
}

bool CActionItem_Preview::m_F_b_Init(int vl_nActionIndex)
{
    vm_nActionIndex = vl_nActionIndex;
    if (!vm_pEnv)
        return true;
    CXmlObj *xml = vm_pEnv->m_F_p_GetEventXML();
    const QString key = m_F_s_GetActionKey();
    // "Div" 4 with "DivCam" 1,2,3,4 gives "4;1,2,3,4"; when both are empty the text is still ";".
    const QString text = xml->m_F_s_GetValue(key, QStringLiteral("Div")) + QLatin1Char(';') +
                         xml->m_F_s_GetValue(key, QStringLiteral("DivCam"));
    CShmDev_QX *block = vm_nDev >= 0 ? vm_pEnv->m_F_p_GetShmDevInfo(vm_nDev, false) : nullptr;
    nsBase::stDef_DeviceInfo *info = block ? block->m_F_p_GetData() : nullptr;
    nsBase::stDef_DevChInfo *chInfo = info ? info->m_F_p_GetChInfo(vm_nCh) : nullptr;
    if (!chInfo)
        return true;
    if (vm_nEventType == 19)
    {
        // The event id indexes a fixed array, so an id outside 0 to QX_HTTP_NOTIFY_SLOTS - 1
        // stores nothing, and init still returns true.
        if (vm_nHttpNotifyEventID >= 0 && vm_nHttpNotifyEventID < nsBase::QX_HTTP_NOTIFY_SLOTS)
            ActionFields::PutText(chInfo->szNotifyPreview[vm_nHttpNotifyEventID], sizeof chInfo->szNotifyPreview[0], text);
    }
    else
        ActionFields::PutText(chInfo->szPreviewText, sizeof chInfo->szPreviewText, text);
    return true;
}

bool CActionItem_Preview::m_F_b_Alarm()
{
    if (vm_byActive || vm_nDev < 0 || vm_nCh < 0)
        return false;
    // Set before the checks below: an alarm that finds no system block or console window still
    // counts as raised, and a cancel is needed before another can post.
    vm_byActive = 1;
    const bool notify = vm_nEventType == 19;
    if (notify && vm_nHttpNotifyEventID < 0)
        return true;
    CShmSystem *sys = vm_pEnv ? vm_pEnv->m_F_p_GetShmSystem(false) : nullptr;
    if (CShmSystem::stDef_Info *info = sys ? sys->m_F_p_GetData() : nullptr)
    {
        const HWND console = info->hb[0].hWnd.Load();
        if (console)
            QxMsg::PostMessage(console, notify ? vs_nMsgNotifyPreview : vs_nMsgPreview, WPARAM(vm_nDev),
                               LPARAM(notify ? vm_nHttpNotifyEventID : vm_nCh));
    }
    return true;
}

// Only makes the action ready for the next alarm; nothing is posted, and the layout text stays in
// its field.
bool CActionItem_Preview::m_F_b_CancelAlarm()
{
    if (!vm_byActive)
        return false;
    vm_byActive = 0;
    return true;
}
