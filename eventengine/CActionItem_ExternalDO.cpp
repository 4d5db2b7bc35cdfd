/*
 * Holds one output of an external I/O module in a configured state for as long as an alarm lasts.
 * Init reads module, output and value from the event XML, the alarm stores the value into the
 * module's shared-memory block, and the cancel stores what ActionFields::ClearValue makes of it.
 * vm_byActive pairs the two writes, so a repeated alarm or cancel returns true without writing.
 */
#include "eventengine/CActionItem_ExternalDO.h"

#include "eventengine/ActionFields.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmExternalIO.h"
#include "global/shm/stDef_ExternalIOInfo.h"

namespace
{
    CActionItem_Base *NewExternalDO(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    {
        return new CActionItem_ExternalDO(pl_pItem, pl_pEnv);
    }
    // The comma expression runs the registration for its side effect and yields true, so type 13
    // gets its factory when this variable is initialised.
    const bool g_bRegistered = (CActionItem_Base::s_F_p_SetFactory(13, &NewExternalDO), true);
}

CActionItem_ExternalDO::CActionItem_ExternalDO(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    : CActionItem_Base(pl_pItem, pl_pEnv)
{
    (void)g_bRegistered;
    vm_nType = 13;
}

// An action destroyed while raised still writes its clear value; on an idle one the call does
// nothing.
CActionItem_ExternalDO::~CActionItem_ExternalDO() { m_F_b_CancelAlarm(); }

bool CActionItem_ExternalDO::m_F_b_Init(int vl_nActionIndex)
{
    vm_nActionIndex = vl_nActionIndex;
    if (!vm_pEnv)
        return false;
    CXmlObj *xml = vm_pEnv->m_F_p_GetEventXML();
    const QString key = m_F_s_GetActionKey();
    vm_nModule = int(xml->m_F_n_GetValueInt(key, QStringLiteral("Dev"), -1));
    vm_nOutput = int(xml->m_F_n_GetValueInt(key, QStringLiteral("DO"), 0));
    vm_nValue = int(xml->m_F_n_GetValueInt(key, QStringLiteral("Output"), -1));
    vm_sActionResult = QString::asprintf("ExternalDev%03d_DO%d_%d", vm_nModule, vm_nOutput, vm_nValue);
    return vm_nModule >= 0;
}

void CActionItem_ExternalDO::m_S_Write(int vl_nValue)
{
    // The output number is checked here and not at init: with vs_nOutputs at 16, output 16 passes
    // init but is never written.
    if (!vm_pEnv || vm_nModule < 0 || vm_nOutput < 0 || vm_nOutput >= vs_nOutputs)
        return;
    CShmExternalIO *block = vm_pEnv->m_F_p_GetShmExternalIOInfo(vm_nModule, false);
    if (nsBase::stDef_ExternalIOInfo *info = block ? block->m_F_p_GetData() : nullptr)
        info->nDOWant[vm_nOutput].Store(vl_nValue);
}

bool CActionItem_ExternalDO::m_F_b_Alarm()
{
    if (vm_byActive)
        return true;
    m_S_Write(vm_nValue);
    vm_byActive = 1;
    return true;
}

bool CActionItem_ExternalDO::m_F_b_CancelAlarm()
{
    if (!vm_byActive)
        return true;
    m_S_Write(ActionFields::ClearValue(vm_nValue));
    vm_byActive = 0;
    return true;
}
