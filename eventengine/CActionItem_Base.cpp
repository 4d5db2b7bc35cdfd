#include "eventengine/CActionItem_Base.h"

#include "eventengine/CEventEngineEnvObj.h"
#include "eventengine/CEventItem_Base.h"
#include "global/env/CEnvObj.h"

#include <atomic>

namespace
{
    std::atomic<CActionItem_Base::FnNew> g_pfnNew[CActionItem_Base::vs_nTypeCount];
}

CActionItem_Base::CActionItem_Base(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    : vm_pEventItem(pl_pItem), vm_pEngineEnv(pl_pEnv), vm_pEnv(pl_pEnv ? pl_pEnv->m_F_p_GetEnvObj() : nullptr)
{
    if (!vm_pEventItem)
        return;
    vm_sSchKey = vm_pEventItem->m_F_s_GetXMLActionKey();
    vm_sDeviceKey = vm_pEventItem->m_F_s_GetXMLDevicKey();
    vm_nEventType = vm_pEventItem->m_F_n_GetEventType();
    vm_nSetIndex = vm_pEventItem->m_F_n_GetEventID();
    if (vm_nEventType == 19 && vm_pEnv)
        vm_nHttpNotifyEventID = int(vm_pEnv->m_F_p_GetEventXML()->m_F_n_GetValueInt(
            QString::asprintf("%s/Set%03d", vm_sDeviceKey.toUtf8().constData(), vm_nSetIndex),
            QStringLiteral("HttpNotifyEventID"), -1));
}

CActionItem_Base::~CActionItem_Base() = default;

void CActionItem_Base::m_S_DeleteSelf(CActionItem_Base **pl_pSelf)
{
    if (!pl_pSelf)
        return;
    CActionItem_Base *self = *pl_pSelf;
    *pl_pSelf = nullptr;
    delete self;
}

QString CActionItem_Base::m_F_s_GetActionKey() const
{
    return QString::asprintf("%s/Action%03d", vm_sSchKey.toUtf8().constData(), vm_nActionIndex);
}

CActionItem_Base::FnNew CActionItem_Base::s_F_p_SetFactory(int vl_nType, FnNew pl_pFn)
{
    if (vl_nType < 0 || vl_nType >= vs_nTypeCount)
        return nullptr;
    return g_pfnNew[vl_nType].exchange(pl_pFn);
}

CActionItem_Base *CActionItem_Base::s_F_p_New(int vl_nType, CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
{
    if (vl_nType < 0 || vl_nType >= vs_nTypeCount)
        return nullptr;
    FnNew fn = g_pfnNew[vl_nType].load();
    return fn ? fn(pl_pItem, pl_pEnv) : nullptr;
}
