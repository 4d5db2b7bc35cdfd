#pragma once

#include <functional>
#include <memory>

class CEnvObj;
class CEventEngine;

// What the event service asks of its engine: initialise once, check every 100 ms, delete.
// The service gets its engines from a factory, so that tests can count what it does.
class CEventServiceEngine
{
public:
    virtual ~CEventServiceEngine() = default;
    virtual bool m_F_b_Init() = 0;
    virtual void m_S_CheckMonitor() = 0;
};

using pfnDef_CreateEngine = std::function<std::unique_ptr<CEventServiceEngine>(CEnvObj *)>;

// The event engine of Kvl_EventEngine behind that face.
class CEventServiceEngine_Kvl : public CEventServiceEngine
{
public:
    explicit CEventServiceEngine_Kvl(CEnvObj *pl_pEnv);
    ~CEventServiceEngine_Kvl() override;
    bool m_F_b_Init() override;
    void m_S_CheckMonitor() override;

    static std::unique_ptr<CEventServiceEngine> s_F_p_Create(CEnvObj *pl_pEnv);

private:
    std::unique_ptr<CEventEngine> vm_pEngine;
};
