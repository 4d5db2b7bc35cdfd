#pragma once

#include "base/xml/CXmlObj.h"

#include <QString>

#include <functional>
#include <vector>

class CEnvObj;

// A camera named by an action's sub-entry ("Display%03d", "Record%03d" ...): "Dev", "DevCh".
struct stDef_CamEntry
{
    int nDev = -1;
    int nCh = -1;
    bool operator==(const stDef_CamEntry &o) const { return nDev == o.nDev && nCh == o.nCh; }
};

// The console's working copy of the event rule document "event.xml". Every list of the
// document is dense and counted: a parent holds a count key n and the children 000 to n-1;
// a new child takes number n, a removed child's followers move down by one.
//
// Counts read from the document are bounded by the children present, so a damaged count
// never makes a loop run past them. Paths follow CXmlObj: "/root/Local/C000" and
// "Local/C000" name the same node.
class CEventRuleDoc
{
public:
    CEventRuleDoc();
    CEventRuleDoc(const CEventRuleDoc &) = delete;
    CEventRuleDoc &operator=(const CEventRuleDoc &) = delete;

    // Loads a file into the working copy. A missing file gives an empty "root" (true); a
    // malformed one too, and false.
    bool m_F_b_LoadFile(const QString &vl_sPath);
    // Copies a loaded document (the environment's) into the working copy.
    bool m_F_b_LoadCopy(const CXmlObj &vl_objSrc);
    // Writes the working copy over the file; false when it could not be written.
    bool m_F_b_Save(const QString &vl_sPath);
    // Saves over "event.xml" of the environment's configuration folder; on success closes the
    // environment's copy and writes the event stamp. A failed save stamps nothing.
    bool m_F_b_SaveAndStamp(CEnvObj *pl_pEnv);

    CXmlObj &m_F_r_Xml() { return vm_objXml; }
    const CXmlObj &m_F_r_Xml() const { return vm_objXml; }

    // -- paths. Owner -1 is the recorder ("Local"); kind 1 an I/O module ("I%03d"), else a
    // camera ("D%03d"). Empty for a negative index or an owner out of range.
    static QString s_F_s_ChannelPath(int vl_nOwner, int vl_nKind, int vl_nCh);
    static QString s_F_s_SetPath(int vl_nOwner, int vl_nKind, int vl_nCh, int vl_nSet);
    static QString s_F_s_SchPath(int vl_nOwner, int vl_nKind, int vl_nCh, int vl_nSet, int vl_nSch);
    static QString s_F_s_ActionPath(int vl_nOwner, int vl_nKind, int vl_nCh, int vl_nSet, int vl_nSch, int vl_nAction);
    static QString s_F_s_Child(const QString &vl_sParent, const QString &vl_sPrefix, int vl_nIndex);

    // -- counted lists --
    // The count key of a parent, from 0 to the number of child elements present.
    int m_F_n_GetCount(const QString &vl_sParent, const QString &vl_sKey) const;
    // Appends a child: its number is the count, the count grows by one. -1 on failure.
    int m_F_n_AddChild(const QString &vl_sParent, const QString &vl_sKey, const QString &vl_sPrefix);
    // Removes child k with its subtree, moves the followers down and lowers the count.
    bool m_F_b_RemoveChild(const QString &vl_sParent, const QString &vl_sKey, const QString &vl_sPrefix, int vl_nIndex);
    // Removes the children whose predicate holds (index order), renumbers the rest from 000
    // and sets the count to what is left; the number removed.
    int m_F_n_RemoveChildrenIf(const QString &vl_sParent, const QString &vl_sKey, const QString &vl_sPrefix,
                               const std::function<bool(const QString &vl_sChild)> &vl_fnRemove);

    // -- sets --
    // A new set of the channel: "SchCount" 0, "Type", "DINum", and for Type 19 the next
    // "HttpNotifyEventID". Its number, -1 on failure.
    int m_F_n_AddSet(const QString &vl_sChannel, int vl_nType, int vl_nDINum);
    bool m_F_b_RemoveSet(const QString &vl_sChannel, int vl_nSet);
    // The largest "HttpNotifyEventID" of the channel's Type-19 sets plus one; 0 with none.
    int m_F_n_NextHttpNotifyEventID(const QString &vl_sChannel) const;

    // -- HTTP-notify sets of a camera channel (Type 19), in set order --
    struct stDef_HttpNotifySet
    {
        int nSet = -1;
        int nID = -1;     // "HttpNotifyEventID"
        QString sName;    // "HttpNotifyEventName"
        QString sMsg;     // "HttpNotifyEventMsg"
    };
    std::vector<stDef_HttpNotifySet> m_F_v_GetHttpNotifySets(const QString &vl_sChannel) const;

    // -- schedules --
    struct stDef_Schedule
    {
        QString sWeekday = QStringLiteral("1111111"); // Sunday first, "1" active
        int nStart = 0;                               // minutes after midnight
        int nEnd = 1439;
        int nAlarm = 1;
        int nMotionWnd = -1;                          // written for Type 0
        int nIntervalSec = 60;                        // written for Type 7
        int nActionSec = 5;
    };
    static constexpr int vs_nEndNotAfterStart = -2;
    static constexpr int vs_nOverlap = -3;
    // Writes a schedule of the set (vl_nSch < 0: a new one, "ActionCount" 0) after the
    // checks: vs_nEndNotAfterStart when the end is not after the start, vs_nOverlap when it
    // conflicts with another schedule of the set. The schedule's number, -1 on failure.
    int m_F_n_SaveSchedule(const QString &vl_sSet, int vl_nSch, const stDef_Schedule &vl_stSch);

    // -- actions --
    // Makes action vl_nAction of the schedule an action of the type: the count grows only
    // when the node's "Type" differs (a new action), then "Type" is written.
    bool m_F_b_BeginAction(const QString &vl_sSchedule, int vl_nAction, int vl_nType);
    // An alarm-sound action (Type 4) appended to the schedule; its number, -1 on failure.
    int m_F_n_AddSoundAction(const QString &vl_sSchedule, const QString &vl_sPath);

    // -- sub-entries of an action by its type: Type 0 "Display", 1/3/5 "Record", 6
    // "Snapshot", 10 "Pan", 14 "Notify"; false for the other types.
    static bool s_F_b_SubEntryKind(int vl_nType, QString &vl_sCountKey, QString &vl_sPrefix);
    std::vector<stDef_CamEntry> m_F_v_GetSubEntries(const QString &vl_sAction) const;
    // Replaces the action's sub-entries (old ones removed first), count = the number written.
    bool m_S_SetSubEntries(const QString &vl_sAction, const std::vector<stDef_CamEntry> &vl_vEntries);

    // -- upkeep --
    // The reconciliation with the device list of the system document: camera sources of
    // devices no longer configured go; DO actions and camera sub-entries naming such devices
    // go (the rest renumbered), the others take the device's first channel; a source's first
    // channel node takes the name of its device's. True when something changed.
    bool m_F_b_Reconcile(const CXmlObj &vl_objSystem);
    // Removes every external-output action (Type 13) that names the module, in every source,
    // renumbering as the reconciliation does; the number removed.
    int m_F_n_RemoveExternalDOActions(int vl_nModule);
    // The reconciliation of the environment's "event.xml", saved there, the environment's copy
    // closed. False when the file could not be written.
    static bool s_F_b_ReconcileFile(CEnvObj *pl_pEnv);

    // The number at the end of a child's name after the prefix ("Set012" -> 12); -1 when the
    // name is not the prefix followed by three digits.
    static int s_F_n_ChildNumber(const QString &vl_sName, const QString &vl_sPrefix);

private:
    // Calls fn for every action of every set and schedule under a channel node.
    void m_S_ForEachSchedule(const QString &vl_sChannel, const std::function<void(const QString &)> &vl_fn);
    QStringList m_F_l_ChildElements(const QString &vl_sPath) const;

    CXmlObj vm_objXml;
};
