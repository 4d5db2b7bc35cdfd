#pragma once

#include <QString>

#include <vector>

class CDeviceEvent;
class CEnvObj;
class CEventEngineEnvObj;
class CEventItem_Base;

// One channel of an event source: the event items that its "Set%03d" nodes name.
class ChannelEvent
{
public:
    static constexpr int vs_nMaxSetCount = 1000; // sets read per channel

    ChannelEvent() = default;
    virtual ~ChannelEvent();
    ChannelEvent(const ChannelEvent &) = delete;
    ChannelEvent &operator=(const ChannelEvent &) = delete;

    // The factory of the channel's items; false on a refused argument (no items then).
    virtual bool m_F_b_Init(CDeviceEvent *pl_pParent, CEventEngineEnvObj *pl_pEnv, int vl_nChannel) = 0;
    virtual void m_S_DeleteSelf(ChannelEvent **pl_pSelf);

    bool m_F_b_Start();
    bool m_F_b_Stop();
    // Cancels the alarm of every item of the event type (a negative type does nothing).
    void m_S_CancelAlarm(int vl_nType);

    int m_F_n_GetDeviceType() const { return vm_nDeviceType; }
    int m_F_n_GetDeviceID() const { return vm_nDeviceID; }
    int m_F_n_GetCnannelID() const { return vm_nChannelID; }
    QString m_F_s_GetXMLDeviceKey() const { return vm_sXMLDeviceKey; }
    int m_F_n_GetItemCount() const { return int(vm_listItem.size()); }
    CEventItem_Base *m_F_p_GetItem(int vl_nIndex) const;

protected:
    // Keeps parent, environment, numbers and key; false for a null parent or environment.
    bool m_F_b_Keep(CDeviceEvent *pl_pParent, CEventEngineEnvObj *pl_pEnv, int vl_nChannel, const QString &vl_sKey);
    // "SetCount" of the key (capped) and "Type" of one set.
    int m_F_n_GetSetCount() const;
    int m_F_n_GetSetType(int vl_nSet) const;

    CDeviceEvent *vm_pParent = nullptr;
    CEventEngineEnvObj *vm_pEngineEnv = nullptr;
    CEnvObj *vm_pEnv = nullptr;
    std::vector<CEventItem_Base *> vm_listItem;
    int vm_nDeviceType = 0;
    int vm_nDeviceID = -1;
    int vm_nChannelID = -1;
    QString vm_sXMLDeviceKey;
};

class ChannelEvent_Cam : public ChannelEvent
{
public:
    bool m_F_b_Init(CDeviceEvent *pl_pParent, CEventEngineEnvObj *pl_pEnv, int vl_nChannel) override;
};

class ChannelEvent_ExternalIO : public ChannelEvent
{
public:
    bool m_F_b_Init(CDeviceEvent *pl_pParent, CEventEngineEnvObj *pl_pEnv, int vl_nChannel) override;
};

class ChannelEvent_Local : public ChannelEvent
{
public:
    bool m_F_b_Init(CDeviceEvent *pl_pParent, CEventEngineEnvObj *pl_pEnv, int vl_nChannel) override;
};
