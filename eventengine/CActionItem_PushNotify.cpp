/*
 * Sends one push message when an alarm is raised. Init reads the client settings and the rule and
 * builds the complete topic and JSON data, so the alarm only has to pass two ready strings to the
 * client. Empty strings mark an incomplete rule, and vm_byActive holds back further messages until
 * the cancel.
 */
#include "eventengine/CActionItem_PushNotify.h"

#include "base/CSFunc.h"
#include "eventengine/CPushNotification.h"
#include "global/env/CEnvObj.h"

#include <QStringList>

namespace
{
    CActionItem_Base *NewPushNotify(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    {
        return new CActionItem_PushNotify(pl_pItem, pl_pEnv);
    }
    const bool g_bRegistered = (CActionItem_Base::s_F_p_SetFactory(14, &NewPushNotify), true);
}

CActionItem_PushNotify::CActionItem_PushNotify(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    : CActionItem_Base(pl_pItem, pl_pEnv), vm_pClient(std::make_unique<CPushNotification>())
{
    (void)g_bRegistered;
    vm_nType = 14;
}

// Defined here because the header only forward-declares CPushNotification, and unique_ptr needs
// the complete type to delete it.
CActionItem_PushNotify::~CActionItem_PushNotify() = default;

// Colons go and the address is put in upper case, while the topic keeps its case: "alarm" with
// "00:1a:2b:3c:4d:5e" gives "alarm_001A2B3C4D5E".
std::string CActionItem_PushNotify::s_F_s_MakeTopic(const QString &vl_sTopic, const QString &vl_sMac)
{
    QString hex = vl_sMac;
    hex.remove(QLatin1Char(':'));
    return (vl_sTopic + QLatin1Char('_') + hex.toUpper()).toStdString();
}

// The JSON is put together by hand, so each value must pass through s_F_s_Quote; no quotes are
// added around the values here. The address keeps its colons, unlike in the topic, and the cameras
// form one string, not an array.
std::string CActionItem_PushNotify::s_F_s_MakeData(const QString &vl_sEvent, const QString &vl_sMsg,
                                                   const QString &vl_sMac, const QString &vl_sCameras)
{
    const auto q = [](const QString &s) { return CPushNotification::s_F_s_Quote(s.toStdString()); };
    return "{\"event\": " + q(vl_sEvent) + ",\"message\": " + q(vl_sMsg) + ",\"mac\":" + q(vl_sMac) +
           ",\"camera\":" + q(vl_sCameras) + "}";
}

bool CActionItem_PushNotify::m_F_b_Init(int vl_nActionIndex)
{
    vm_nActionIndex = vl_nActionIndex;
    // Cleared before the early returns below, so an init that stops halfway cannot leave the
    // previous rule's message to be sent.
    vm_sTopic.clear();
    vm_sData.clear();
    if (!vm_pEnv)
        return true;
    vm_pClient->m_S_SetSettings(CPushNotification::s_F_st_ReadSettings(vm_pEnv));
    CXmlObj *xml = vm_pEnv->m_F_p_GetEventXML();
    const QString key = m_F_s_GetActionKey();
    const QString topic = xml->m_F_s_GetValue(key, QStringLiteral("Topic"));
    const QString event = xml->m_F_s_GetValue(key, QStringLiteral("Event"));
    const QString msg = xml->m_F_s_GetValue(key, QStringLiteral("MSG"));
    const QString mac = CSFunc::s_F_s_GetMacAddress();
    QStringList children;
    xml->m_F_n_GetChildKey(key, children);
    QStringList cameras;
    // Child nodes without a "Dev" value are skipped: the values 1, empty and 3 give the list
    // "1,3".
    for (const QString &child : children)
    {
        const QString dev = xml->m_F_s_GetValue(key + QLatin1Char('/') + child, QStringLiteral("Dev"));
        if (!dev.isEmpty())
            cameras << dev;
    }
    const QString cameraList = cameras.join(QLatin1Char(','));
    if (topic.isEmpty() || event.isEmpty() || msg.isEmpty() || mac.isEmpty() || cameraList.isEmpty())
        return true;
    vm_sTopic = s_F_s_MakeTopic(topic, mac);
    vm_sData = s_F_s_MakeData(event, msg, mac, cameraList);
    return true;
}

bool CActionItem_PushNotify::m_F_b_Alarm()
{
    if (vm_byActive)
        return false;
    // Set before the send, so a failed send is not repeated by the next alarm unless a cancel
    // comes first.
    vm_byActive = 1;
    // With nothing to send, vm_bLastSent keeps the result of the earlier send.
    if (!vm_sTopic.empty() && !vm_sData.empty())
        vm_bLastSent = vm_pClient->m_F_b_SendTopic(vm_sTopic, vm_sData);
    return true;
}

bool CActionItem_PushNotify::m_F_b_CancelAlarm()
{
    if (!vm_byActive)
        return false;
    vm_byActive = 0;
    return true;
}
