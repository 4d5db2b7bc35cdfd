/*
 * Forwards the service's small engine interface to a CEventEngine that the wrapper owns. The
 * destructor is defaulted here because deleting the engine needs its full type, which the header
 * only declares.
 */
#include "services/event/CEventServiceEngine.h"

#include "eventengine/CEventEngine.h"

// A null environment selects the engine's default constructor.
CEventServiceEngine_Kvl::CEventServiceEngine_Kvl(CEnvObj *pl_pEnv)
    : vm_pEngine(pl_pEnv ? std::make_unique<CEventEngine>(pl_pEnv) : std::make_unique<CEventEngine>())
{
}

CEventServiceEngine_Kvl::~CEventServiceEngine_Kvl() = default;

bool CEventServiceEngine_Kvl::m_F_b_Init() { return vm_pEngine->m_F_b_Init(); }

void CEventServiceEngine_Kvl::m_S_CheckMonitor() { vm_pEngine->m_S_CheckMonitor(); }

std::unique_ptr<CEventServiceEngine> CEventServiceEngine_Kvl::s_F_p_Create(CEnvObj *pl_pEnv)
{
    return std::make_unique<CEventServiceEngine_Kvl>(pl_pEnv);
}
