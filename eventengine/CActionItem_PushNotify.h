#pragma once

#include "eventengine/CActionItem_Base.h"

#include <memory>
#include <string>

class CPushNotification;

// Type 14: one push message per alarm to the topic "<Topic>_<adapter address in hex>",
// carrying the event text, the message text, the recorder's adapter address and the
// rule's cameras. Topic and data are fixed at init; an action missing any of them sends
// nothing. The send runs on the item's thread, bounded by the client's time-outs.
class CActionItem_PushNotify : public CActionItem_Base
{
public:
    CActionItem_PushNotify(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv);
    ~CActionItem_PushNotify() override;

    bool m_F_b_Init(int vl_nActionIndex) override;
    // False when already active; the send's own result is not reported.
    bool m_F_b_Alarm() override;
    // False when not active.
    bool m_F_b_CancelAlarm() override;

    static std::string s_F_s_MakeTopic(const QString &vl_sTopic, const QString &vl_sMac);
    static std::string s_F_s_MakeData(const QString &vl_sEvent, const QString &vl_sMsg, const QString &vl_sMac,
                                      const QString &vl_sCameras);

    const std::string &m_F_s_GetTopic() const { return vm_sTopic; }
    const std::string &m_F_s_GetData() const { return vm_sData; }
    CPushNotification *m_F_p_GetClient() const { return vm_pClient.get(); }
    // The result of the last send (false before any).
    bool m_F_b_LastSent() const { return vm_bLastSent; }

private:
    std::unique_ptr<CPushNotification> vm_pClient;
    std::string vm_sTopic;
    std::string vm_sData;
    bool vm_bLastSent = false;
};
