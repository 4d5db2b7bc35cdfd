#pragma once

#include <vector>

class CEnvObj;
class CEventEngine;
class CEventEngineEnvObj;
class ChannelEvent;

// One event source of the engine: the recorder itself, a camera or an I/O module, with one
// channel event per channel node of "event.xml".
class CDeviceEvent
{
public:
    CDeviceEvent() = default;
    virtual ~CDeviceEvent();
    CDeviceEvent(const CDeviceEvent &) = delete;
    CDeviceEvent &operator=(const CDeviceEvent &) = delete;

    // False on a refused argument (the event then has no channels).
    virtual bool m_F_b_Init(CEventEngine *pl_pEngine, CEventEngineEnvObj *pl_pEnv, int vl_nNumber) = 0;

    bool m_F_b_Start();
    bool m_F_b_Stop();
    void m_S_CancelAlarm(int, int) {}

    CEnvObj *m_F_p_GetEnvObj() const { return vm_pEnv; }
    CEventEngineEnvObj *m_F_p_GetEngineEnv() const { return vm_pEngineEnv; }
    int m_F_n_GetDeviceType() const { return vm_nDeviceType; }
    int m_F_n_GetDeviceID() const { return vm_nDeviceID; }
    int m_F_n_GetChannelCount() const { return int(vm_listChannel.size()); }
    ChannelEvent *m_F_p_GetChannel(int vl_nIndex) const;

protected:
    // Keeps engine, environment and number; then one channel event per child of the node,
    // made by the kind's maker.
    template <class TChannel>
    void m_S_AddChannels(const char *pl_szNodeKey);
    bool m_F_b_Keep(CEventEngine *pl_pEngine, CEventEngineEnvObj *pl_pEnv, int vl_nNumber);

    CEventEngine *vm_pEngine = nullptr;
    CEventEngineEnvObj *vm_pEngineEnv = nullptr;
    CEnvObj *vm_pEnv = nullptr;
    std::vector<ChannelEvent *> vm_listChannel;
    int vm_nDeviceType = 0;
    int vm_nDeviceID = -1;
};

class CDeviceEvent_Cam : public CDeviceEvent
{
public:
    bool m_F_b_Init(CEventEngine *pl_pEngine, CEventEngineEnvObj *pl_pEnv, int vl_nNumber) override;
};

class CDeviceEvent_ExternalIO : public CDeviceEvent
{
public:
    CDeviceEvent_ExternalIO() { vm_nDeviceType = 1; }
    bool m_F_b_Init(CEventEngine *pl_pEngine, CEventEngineEnvObj *pl_pEnv, int vl_nNumber) override;
};

class CDeviceEvent_Local : public CDeviceEvent
{
public:
    bool m_F_b_Init(CEventEngine *pl_pEngine, CEventEngineEnvObj *pl_pEnv, int vl_nNumber) override;
};
