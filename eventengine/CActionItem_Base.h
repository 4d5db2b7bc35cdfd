#pragma once

#include <QString>

class CEnvObj;
class CEventEngineEnvObj;
class CEventItem_Base;

// One action of an event rule. The event item makes its actions when it enters a schedule
// entry, alarms and cancels them with its own alarm and releases them when the entry
// changes or the item stops; all on the item's check thread.
//
// Action classes install a maker for their type code with s_F_p_SetFactory; a type without
// a maker builds no action.
class CActionItem_Base
{
public:
    using FnNew = CActionItem_Base *(*)(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv);
    static constexpr int vs_nTypeCount = 16; // type codes 0..15

    CActionItem_Base(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv);
    virtual ~CActionItem_Base();
    CActionItem_Base(const CActionItem_Base &) = delete;
    CActionItem_Base &operator=(const CActionItem_Base &) = delete;

    // Reads the action's node; true when the action can work (it is kept either way).
    virtual bool m_F_b_Init(int vl_nActionIndex) = 0;
    virtual bool m_F_b_Alarm() = 0;
    virtual bool m_F_b_CancelAlarm() = 0;
    // Nulls the holder's pointer and deletes the object; a null address does nothing.
    virtual void m_S_DeleteSelf(CActionItem_Base **pl_pSelf);

    QString m_F_s_GetActionResult() const { return vm_sActionResult; }
    int m_F_n_GetActionType() const { return vm_nType; }
    int m_F_n_GetActionIndex() const { return vm_nActionIndex; }
    // "%s/Action%03d" of the schedule path.
    QString m_F_s_GetActionKey() const;

    // The maker of a type code (null: none); returns the previous maker.
    static FnNew s_F_p_SetFactory(int vl_nType, FnNew pl_pFn);
    // A new action of the type, or null when the type has no maker.
    static CActionItem_Base *s_F_p_New(int vl_nType, CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv);

protected:
    CEventItem_Base *vm_pEventItem = nullptr;
    CEventEngineEnvObj *vm_pEngineEnv = nullptr;
    CEnvObj *vm_pEnv = nullptr;
    QString vm_sSchKey;       // "%s/Set%03d/Sch%03d" of the owning schedule entry
    QString vm_sDeviceKey;    // the event item's channel key
    QString vm_sActionResult;
    int vm_nActionIndex = -1;
    int vm_nType = -1;
    int vm_nEventType = -1;
    int vm_nSetIndex = -1;
    unsigned char vm_byActive = 0;
    int vm_nHttpNotifyEventID = -1;
};
