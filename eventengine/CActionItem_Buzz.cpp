/*
 * Plays a sound file in a loop from an alarm until its cancel. The alarm passes the action's node
 * key to a shared helper, which reads the path from the event XML, loads the file and starts the
 * loop. The active flag gates both directions, so a repeated call returns false without touching
 * the player.
 */
#include "eventengine/CActionItem_Buzz.h"

#include "base/media/CPlayWaveFile.h"
#include "global/env/CEnvObj.h"

namespace
{
    CActionItem_Base *NewBuzz(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    {
        return new CActionItem_Buzz(pl_pItem, pl_pEnv);
    }
    // The comma expression installs the maker during static initialisation and yields true as the
    // constant's value.
    const bool g_bRegistered = (CActionItem_Base::s_F_p_SetFactory(4, &NewBuzz), true);
}

CActionItem_Buzz::CActionItem_Buzz(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    : CActionItem_Base(pl_pItem, pl_pEnv), vm_pPlayer(std::make_unique<CPlayWaveFile>())
{
    (void)g_bRegistered;
    vm_nType = 4;
}

CActionItem_Buzz::~CActionItem_Buzz()
{
    if (vm_byActive)
        vm_pPlayer->m_S_Stop();
}

bool CActionItem_Buzz::m_F_b_Init(int vl_nActionIndex)
{
    vm_nActionIndex = vl_nActionIndex;
    return true;
}

bool CActionItem_Buzz::m_F_b_IsPlaying() const
{
    return vm_byActive && vm_sError.isEmpty() && vm_pPlayer->m_F_b_IsOpen() && !vm_pPlayer->m_F_b_IsStopped();
}

bool CActionItem_Buzz::m_F_b_Alarm() { return m_F_b_AlarmFrom(m_F_s_GetActionKey()); }

bool CActionItem_Buzz::m_F_b_AlarmFrom(const QString &vl_sKey)
{
    if (vm_byActive)
        return false;
    const QString path = vm_pEnv ? vm_pEnv->m_F_p_GetEventXML()->m_F_s_GetValue(vl_sKey, QStringLiteral("Path")) : QString();
    // Cleared before the load, because an empty text afterwards is the only sign that the file can
    // be played.
    vm_sError.clear();
    vm_pPlayer->m_S_LoadFile(path, vm_sError, 0);
    if (vm_sError.isEmpty())
        vm_pPlayer->m_S_Play(true);
    vm_byActive = 1;
    return true;
}

bool CActionItem_Buzz::m_F_b_CancelAlarm()
{
    if (!vm_byActive)
        return false;
    vm_pPlayer->m_S_Stop();
    vm_byActive = 0;
    return true;
}
