#pragma once

#include "eventengine/CActionItem_Base.h"

#include <QString>

#include <memory>

class CEnvObj;
class CEventEngineEnvObj;
class CEventItem;
class CXmlObj;

// A current class run inside an older one, addressed by the given event type. The older
// class derives from it and gives m_S_Read, which reads the numbered node.
template <class T>
struct COlderCurrent : T
{
    COlderCurrent(CEventEngineEnvObj *pl_pEnv, int vl_nEventType) : T(nullptr, pl_pEnv)
    {
        this->vm_nEventType = vl_nEventType;
    }
};

// The older family of action classes, run only by the older event items. Each class does
// what its current counterpart does (it runs one inside), addressed by the numbered node
// "/root/D%03d/C%03d/Set%03d/Sch%03d/Action%03d"; a raised action is lowered by its
// destructor. Copying is refused: two copies would lower one raise twice.
class CActionItem
{
public:
    using stDef_FileInfo = CActionItem_Base::stDef_FileInfo;
    static constexpr int vs_nSnapshotPreAlarmSec = CActionItem_Base::vs_nSnapshotPreAlarmSec;
    static constexpr int vs_nSnapshotPostAlarmSec = CActionItem_Base::vs_nSnapshotPostAlarmSec;
    static constexpr int vs_nMaxPreAlarmSec = CActionItem_Base::vs_nMaxPreAlarmSec;
    static constexpr int vs_nMaxPostAlarmSec = CActionItem_Base::vs_nMaxPostAlarmSec;

    explicit CActionItem(CEventItem *pl_pItem);
    virtual ~CActionItem();
    CActionItem(const CActionItem &) = delete;
    CActionItem &operator=(const CActionItem &) = delete;

    // Nulls the holder's pointer and deletes the object; a null address does nothing.
    virtual void m_S_DeleteSelf(CActionItem **pl_pSelf);
    // False when the action index is negative; else keeps the six numbers.
    virtual bool m_F_b_Init(int vl_nDev, int vl_nCh, int vl_nSet, int vl_nSch, int vl_nAction, int vl_nEventType);
    // Raise and lower the current counterpart; a second call of either does nothing.
    virtual void m_S_AlarmON();
    virtual void m_S_AlarmOFF();

    QString m_F_s_GetActionResult() const { return vm_sActionResult; }
    int m_F_n_GetActionType() const { return vm_nType; }
    // An event image file with the older item's event record; 1 when the writing loop ran.
    int m_F_n_CreateEventImgFile(stDef_FileInfo &vl_stFileInfo);

    // A new older action of the type (0, 2, 4, 5, 9, 10), or null.
    static CActionItem *s_F_p_New(int vl_nType, CEventItem *pl_pItem);

protected:
    // Drops the counterpart, then the base init.
    bool m_F_b_ResetInit(int vl_nDev, int vl_nCh, int vl_nSet, int vl_nSch, int vl_nAction, int vl_nEventType);
    // m_F_b_ResetInit, then a new counterpart C that reads the numbered node; its result
    // text becomes ours.
    template <class C>
    bool m_F_b_InitCurrent(int vl_nDev, int vl_nCh, int vl_nSet, int vl_nSch, int vl_nAction, int vl_nEventType)
    {
        if (!m_F_b_ResetInit(vl_nDev, vl_nCh, vl_nSet, vl_nSch, vl_nAction, vl_nEventType))
            return false;
        auto *current = new C(m_F_p_EngineEnv(), vm_nEventType);
        current->m_S_Read(m_F_s_ActionPath());
        vm_pCurrent.reset(current);
        vm_sActionResult = current->m_F_s_GetActionResult();
        return true;
    }

    QString m_F_s_ActionPath() const;
    CEventEngineEnvObj *m_F_p_EngineEnv() const;

    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pXml = nullptr;
    CEventItem *vm_pEventItem = nullptr;
    int vm_nDev = -1;
    int vm_nCh = -1;
    int vm_nSet = -1;
    int vm_nSch = -1;
    int vm_nAction = -1;
    int vm_nEventType = -1;
    int vm_nType = -1;
    QString vm_sActionResult;
    std::unique_ptr<CActionItem_Base> vm_pCurrent; // the current counterpart, made at init
    bool vm_bRaised = false;
};
