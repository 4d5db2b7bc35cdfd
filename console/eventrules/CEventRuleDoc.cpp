/*
 * Edits the event rule document, an XML tree of sources, channels, sets, schedules, actions and
 * sub-entries. Each list numbers its children from 000 without gaps and stores its length beside
 * them; m_F_n_AddChild and m_F_n_RemoveChildrenIf keep the two in step, and most other edits build
 * on them. The static path functions produce the node paths that the editing methods take. Edits
 * stay in memory until a save. m_F_b_Reconcile compares the rules with the configured devices, and
 * s_F_b_ReconcileFile wraps it in a load and a save.
 */
#include "console/eventrules/CEventRuleDoc.h"

#include "base/CSFunc.h"
#include "console/eventrules/CEventRuleFunc.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxSystem.h"

#include <QFileInfo>

#include <algorithm>

namespace
{
    const QString kEmpty = QStringLiteral("<root></root>");
    const QString kSetCount = QStringLiteral("SetCount");
    const QString kSchCount = QStringLiteral("SchCount");
    const QString kActionCount = QStringLiteral("ActionCount");
    const QString kType = QStringLiteral("Type");
    const QString kDev = QStringLiteral("Dev");
    const QString kDevCh = QStringLiteral("DevCh");

    // Pads to three digits, so prefix "Set" and number 7 give "Set007".
    QString Num(const QString &prefix, int n) { return prefix + QString::asprintf("%03d", n); }
}

CEventRuleDoc::CEventRuleDoc() { vm_objXml.m_F_b_LoadXML(kEmpty); }

bool CEventRuleDoc::m_F_b_LoadFile(const QString &vl_sPath)
{
    // A missing file counts as success with an empty document; only a file that exists but does
    // not load returns false.
    if (!QFileInfo::exists(vl_sPath))
        return vm_objXml.m_F_b_LoadXML(kEmpty);
    if (vm_objXml.m_F_b_LoadXMLFile(vl_sPath))
        return true;
    CSFunc::s_S_Debug("Event rules: \"%s\" cannot be read; starting from an empty document",
                      vl_sPath.toUtf8().constData());
    vm_objXml.m_F_b_LoadXML(kEmpty);
    return false;
}

bool CEventRuleDoc::m_F_b_LoadCopy(const CXmlObj &vl_objSrc)
{
    // The copy goes through the source's XML text. On failure the document is reset to the empty
    // root, so it stays usable and old content does not remain.
    if (vl_objSrc.m_F_b_IsOpen() && vm_objXml.m_F_b_LoadXML(vl_objSrc.m_F_s_GetXML()))
        return true;
    vm_objXml.m_F_b_LoadXML(kEmpty);
    return false;
}

bool CEventRuleDoc::m_F_b_Save(const QString &vl_sPath)
{
    if (vm_objXml.m_F_b_Save(vl_sPath))
        return true;
    CSFunc::s_S_Debug("Event rules: \"%s\" could not be written", vl_sPath.toUtf8().constData());
    return false;
}

bool CEventRuleDoc::m_F_b_SaveAndStamp(CEnvObj *pl_pEnv)
{
    // The file must be written before the stamp changes, because the stamp announces the new rules
    // through shared memory. Without shared memory the save still counts as done.
    if (!pl_pEnv || !m_F_b_Save(pl_pEnv->m_F_sz_GetConfigFolder() + QStringLiteral("event.xml")))
        return false;
    pl_pEnv->m_F_p_GetEventXML()->m_F_b_Close();
    if (CShmSystem *sys = pl_pEnv->m_F_p_GetShmSystem(false))
        if (CShmSystem::stDef_Info *info = sys->m_F_p_GetData())
            info->qwStampEvent = uint64_t(QxSys::GetTickCount());
    return true;
}

// -- paths --

QString CEventRuleDoc::s_F_s_ChannelPath(int vl_nOwner, int vl_nKind, int vl_nCh)
{
    // Owner 3 with channel 0 gives "/root/I003/C000" for kind 1 and "/root/D003/C000" for other
    // kinds. Owner -1 gives "Local/C000", whatever the kind.
    if (vl_nCh < 0 || vl_nOwner < -1 || vl_nOwner > 999)
        return QString();
    if (vl_nOwner == -1)
        return QString::asprintf("Local/C%03d", vl_nCh);
    return QString::asprintf("%s%03d/C%03d", vl_nKind == 1 ? "/root/I" : "/root/D", vl_nOwner, vl_nCh);
}

QString CEventRuleDoc::s_F_s_Child(const QString &vl_sParent, const QString &vl_sPrefix, int vl_nIndex)
{
    // An empty parent gives an empty path, so one bad index anywhere in a chain of these calls
    // makes the final path empty, which the editing methods can test.
    if (vl_sParent.isEmpty() || vl_nIndex < 0)
        return QString();
    return vl_sParent + u'/' + Num(vl_sPrefix, vl_nIndex);
}

QString CEventRuleDoc::s_F_s_SetPath(int vl_nOwner, int vl_nKind, int vl_nCh, int vl_nSet)
{
    return s_F_s_Child(s_F_s_ChannelPath(vl_nOwner, vl_nKind, vl_nCh), QStringLiteral("Set"), vl_nSet);
}

QString CEventRuleDoc::s_F_s_SchPath(int vl_nOwner, int vl_nKind, int vl_nCh, int vl_nSet, int vl_nSch)
{
    return s_F_s_Child(s_F_s_SetPath(vl_nOwner, vl_nKind, vl_nCh, vl_nSet), QStringLiteral("Sch"), vl_nSch);
}

QString CEventRuleDoc::s_F_s_ActionPath(int vl_nOwner, int vl_nKind, int vl_nCh, int vl_nSet, int vl_nSch, int vl_nAction)
{
    // With owner 3, kind 0, channel 0, set 1, schedule 0 and action 2 the result is
    // "/root/D003/C000/Set001/Sch000/Action002".
    return s_F_s_Child(s_F_s_SchPath(vl_nOwner, vl_nKind, vl_nCh, vl_nSet, vl_nSch), QStringLiteral("Action"), vl_nAction);
}

int CEventRuleDoc::s_F_n_ChildNumber(const QString &vl_sName, const QString &vl_sPrefix)
{
    // Exactly three digits must follow the prefix: "Set012" gives 12, while "SetCount" gives -1.
    // Results therefore lie between 0 and 999, which m_F_b_Reconcile relies on for its array
    // indexes.
    if (!vl_sName.startsWith(vl_sPrefix) || vl_sName.size() != vl_sPrefix.size() + 3)
        return -1;
    int n = 0;
    for (int i = vl_sPrefix.size(); i < vl_sName.size(); ++i)
    {
        if (!vl_sName[i].isDigit())
            return -1;
        n = n * 10 + vl_sName[i].digitValue();
    }
    return n;
}

// -- counted lists --

QStringList CEventRuleDoc::m_F_l_ChildElements(const QString &vl_sPath) const
{
    // Names that begin with '#', such as the DOM's "#text", are not elements and must not add to a
    // count.
    QStringList all, out;
    vm_objXml.m_F_n_GetChildKey(vl_sPath, all);
    for (const QString &n : all)
        if (!n.startsWith(u'#'))
            out.append(n);
    return out;
}

int CEventRuleDoc::m_F_n_GetCount(const QString &vl_sParent, const QString &vl_sKey) const
{
    if (vl_sParent.isEmpty())
        return 0;
    const int stored = vm_objXml.m_F_n_GetValueInt(vl_sParent, vl_sKey, 0);
    if (stored <= 0)
        return 0;
    // The stored count is limited by the elements really present, so a damaged document with a
    // count of 5000 and 3 elements does not cause 5000 rounds in the callers' loops.
    return std::min<int>(stored, int(m_F_l_ChildElements(vl_sParent).size()));
}

int CEventRuleDoc::m_F_n_AddChild(const QString &vl_sParent, const QString &vl_sKey, const QString &vl_sPrefix)
{
    if (vl_sParent.isEmpty())
        return -1;
    // Numbers start at 0, so the current count is also the number of the new child: with a count
    // of 2 the child becomes 002 and the count 3.
    const int n = m_F_n_GetCount(vl_sParent, vl_sKey);
    const QString name = Num(vl_sPrefix, n);
    // A stray element of that name from a damaged document does not lend its content.
    vm_objXml.m_F_b_RemoveNods(vl_sParent, name);
    // The element is created before the count is raised, so a failed creation leaves the old count
    // in place.
    if (!vm_objXml.m_F_b_AddNods(vl_sParent, name) || !vm_objXml.m_F_b_SetValue(vl_sParent, vl_sKey, LONG(n + 1)))
        return -1;
    return n;
}

// Calls vl_fnRemove once per counted child with its path and closes the gaps afterwards. With four
// children and number 1 removed, 2 becomes 1, 3 becomes 2 and the count becomes 3. The callback
// may change values inside the child, but it must leave removal to this method.
int CEventRuleDoc::m_F_n_RemoveChildrenIf(const QString &vl_sParent, const QString &vl_sKey, const QString &vl_sPrefix,
                                         const std::function<bool(const QString &)> &vl_fnRemove)
{
    const int count = m_F_n_GetCount(vl_sParent, vl_sKey);
    std::vector<int> kept;
    int removed = 0;
    // No child is renamed during this loop, so the paths given to the callback keep their original
    // numbers.
    for (int i = 0; i < count; ++i)
    {
        if (vl_fnRemove(vl_sParent + u'/' + Num(vl_sPrefix, i)))
        {
            vm_objXml.m_F_b_RemoveNods(vl_sParent, Num(vl_sPrefix, i));
            ++removed;
        }
        else
            kept.push_back(i);
    }
    if (removed == 0)
        return 0;
    // Ascending: each new name is free by then (removed, or already moved down).
    for (size_t k = 0; k < kept.size(); ++k)
        if (kept[k] != int(k))
            vm_objXml.m_F_b_RenameNods(vl_sParent, Num(vl_sPrefix, kept[k]), Num(vl_sPrefix, int(k)));
    vm_objXml.m_F_b_SetValue(vl_sParent, vl_sKey, LONG(kept.size()));
    return removed;
}

bool CEventRuleDoc::m_F_b_RemoveChild(const QString &vl_sParent, const QString &vl_sKey, const QString &vl_sPrefix,
                                      int vl_nIndex)
{
    // The range check also covers an empty parent, whose count is 0.
    if (vl_nIndex < 0 || vl_nIndex >= m_F_n_GetCount(vl_sParent, vl_sKey))
        return false;
    const QString target = vl_sParent + u'/' + Num(vl_sPrefix, vl_nIndex);
    // Removal goes through the shared method so that later siblings are renumbered; their old
    // paths and numbers are no longer valid afterwards.
    return m_F_n_RemoveChildrenIf(vl_sParent, vl_sKey, vl_sPrefix, [&](const QString &c) { return c == target; }) == 1;
}

// -- sets --

int CEventRuleDoc::m_F_n_NextHttpNotifyEventID(const QString &vl_sChannel) const
{
    // Takes the highest identifier among the type 19 sets and adds one: 0 and 4 give 5, and none
    // gives 0. Gaps below the highest are not filled.
    const int count = m_F_n_GetCount(vl_sChannel, kSetCount);
    int best = -1;
    for (int i = 0; i < count; ++i)
    {
        const QString set = vl_sChannel + u'/' + Num(QStringLiteral("Set"), i);
        if (vm_objXml.m_F_n_GetValueInt(set, kType, -1) == 19)
            best = std::max<int>(best, vm_objXml.m_F_n_GetValueInt(set, QStringLiteral("HttpNotifyEventID"), -1));
    }
    return best < 0 ? 0 : best + 1;
}

int CEventRuleDoc::m_F_n_AddSet(const QString &vl_sChannel, int vl_nType, int vl_nDINum)
{
    // The identifier is taken before the new set counts among the channel's sets.
    const int httpId = vl_nType == 19 ? m_F_n_NextHttpNotifyEventID(vl_sChannel) : -1;
    const int n = m_F_n_AddChild(vl_sChannel, kSetCount, QStringLiteral("Set"));
    if (n < 0)
        return -1;
    const QString set = vl_sChannel + u'/' + Num(QStringLiteral("Set"), n);
    // A new set starts with an explicit schedule count of 0, and its type is stored here because
    // m_F_n_SaveSchedule and the identifier search read it later.
    vm_objXml.m_F_b_SetValue(set, kSchCount, LONG(0));
    vm_objXml.m_F_b_SetValue(set, kType, LONG(vl_nType));
    vm_objXml.m_F_b_SetValue(set, QStringLiteral("DINum"), LONG(vl_nDINum));
    if (vl_nType == 19)
        vm_objXml.m_F_b_SetValue(set, QStringLiteral("HttpNotifyEventID"), LONG(httpId));
    return n;
}

bool CEventRuleDoc::m_F_b_RemoveSet(const QString &vl_sChannel, int vl_nSet)
{
    return m_F_b_RemoveChild(vl_sChannel, kSetCount, QStringLiteral("Set"), vl_nSet);
}

std::vector<CEventRuleDoc::stDef_HttpNotifySet> CEventRuleDoc::m_F_v_GetHttpNotifySets(const QString &vl_sChannel) const
{
    std::vector<stDef_HttpNotifySet> out;
    const int count = m_F_n_GetCount(vl_sChannel, kSetCount);
    for (int i = 0; i < count; ++i)
    {
        const QString set = vl_sChannel + u'/' + Num(QStringLiteral("Set"), i);
        if (vm_objXml.m_F_n_GetValueInt(set, kType, -1) != 19)
            continue;
        stDef_HttpNotifySet h;
        // This is the set's position in the channel, so it goes stale once an earlier set is
        // removed; nID is the stored identifier and does not shift.
        h.nSet = i;
        h.nID = vm_objXml.m_F_n_GetValueInt(set, QStringLiteral("HttpNotifyEventID"), -1);
        h.sName = vm_objXml.m_F_s_GetValue(set, QStringLiteral("HttpNotifyEventName"));
        h.sMsg = vm_objXml.m_F_s_GetValue(set, QStringLiteral("HttpNotifyEventMsg"));
        out.push_back(h);
    }
    return out;
}

// -- schedules and actions --

int CEventRuleDoc::m_F_n_SaveSchedule(const QString &vl_sSet, int vl_nSch, const stDef_Schedule &vl_stSch)
{
    // All refusals come before the first write, so a rejected schedule leaves the document as it
    // was. A negative vl_nSch adds a schedule, any other value overwrites that one, and the number
    // used is returned.
    if (vl_sSet.isEmpty())
        return -1;
    // Equal times are refused as well, and so is a span that runs past midnight, since its end is
    // smaller than its start.
    if (vl_stSch.nEnd <= vl_stSch.nStart)
        return vs_nEndNotAfterStart;
    if (CEventRuleFunc::s_F_n_ScheduleConflict(vm_objXml, vl_sSet, vl_nSch, vl_stSch.sWeekday, vl_stSch.nStart,
                                               vl_stSch.nEnd) >= 0)
        return vs_nOverlap;
    int sch = vl_nSch;
    if (sch < 0)
    {
        sch = m_F_n_AddChild(vl_sSet, kSchCount, QStringLiteral("Sch"));
        if (sch < 0)
            return -1;
        // Only a new schedule gets an action count of 0; doing this for an existing one would hide
        // its actions.
        vm_objXml.m_F_b_SetValue(vl_sSet + u'/' + Num(QStringLiteral("Sch"), sch), kActionCount, LONG(0));
    }
    const QString path = vl_sSet + u'/' + Num(QStringLiteral("Sch"), sch);
    // The type of the parent set decides which extra values are written: the motion window for
    // type 0, the interval for type 7.
    const int code = vm_objXml.m_F_n_GetValueInt(vl_sSet, kType, -1);
    vm_objXml.m_F_b_SetValue(path, QStringLiteral("Weekday"), vl_stSch.sWeekday);
    vm_objXml.m_F_b_SetValue(path, QStringLiteral("StartTm"), LONG(vl_stSch.nStart));
    vm_objXml.m_F_b_SetValue(path, QStringLiteral("EndTm"), LONG(vl_stSch.nEnd));
    // A schedule trigger is always raised while its schedule runs.
    vm_objXml.m_F_b_SetValue(path, QStringLiteral("Alarm"), LONG(code == 7 ? 1 : vl_stSch.nAlarm));
    if (code == 0)
        vm_objXml.m_F_b_SetValue(path, QStringLiteral("MotionWnd"), LONG(vl_stSch.nMotionWnd));
    if (code == 7)
        vm_objXml.m_F_b_SetValue(path, QStringLiteral("IntervalSec"), LONG(vl_stSch.nIntervalSec));
    vm_objXml.m_F_b_SetValue(path, QStringLiteral("ActionSec"), LONG(vl_stSch.nActionSec));
    return sch;
}

bool CEventRuleDoc::m_F_b_BeginAction(const QString &vl_sSchedule, int vl_nAction, int vl_nType)
{
    const QString action = s_F_s_Child(vl_sSchedule, QStringLiteral("Action"), vl_nAction);
    if (action.isEmpty())
        return false;
    // A missing action reads as type -1 and is counted; saving an action again under its present
    // type leaves the count alone. The comparison must come before the type is written.
    if (vm_objXml.m_F_n_GetValueInt(action, kType, -1) != vl_nType)
        vm_objXml.m_F_b_SetValue(vl_sSchedule, kActionCount, LONG(m_F_n_GetCount(vl_sSchedule, kActionCount) + 1));
    return vm_objXml.m_F_b_SetValue(action, kType, LONG(vl_nType));
}

int CEventRuleDoc::m_F_n_AddSoundAction(const QString &vl_sSchedule, const QString &vl_sPath)
{
    // The action is appended at the end of the list, and its type is written along with the path
    // because a reader tells actions apart by type.
    const int n = m_F_n_AddChild(vl_sSchedule, kActionCount, QStringLiteral("Action"));
    if (n < 0)
        return -1;
    const QString action = vl_sSchedule + u'/' + Num(QStringLiteral("Action"), n);
    vm_objXml.m_F_b_SetValue(action, kType, LONG(4));
    vm_objXml.m_F_b_SetValue(action, QStringLiteral("Path"), vl_sPath);
    return n;
}

// -- sub-entries --

bool CEventRuleDoc::s_F_b_SubEntryKind(int vl_nType, QString &vl_sCountKey, QString &vl_sPrefix)
{
    // Maps an action type to the names of its list. Types 1, 3 and 5 share the record list; for a
    // type without a list both outputs stay untouched, so callers look at the result first.
    switch (vl_nType)
    {
    case 0:
        vl_sCountKey = QStringLiteral("DisplayCount");
        vl_sPrefix = QStringLiteral("Display");
        return true;
    case 1:
    case 3:
    case 5:
        vl_sCountKey = QStringLiteral("RecordCount");
        vl_sPrefix = QStringLiteral("Record");
        return true;
    case 6:
        vl_sCountKey = QStringLiteral("SnapshotCount");
        vl_sPrefix = QStringLiteral("Snapshot");
        return true;
    case 10:
        vl_sCountKey = QStringLiteral("PanCount");
        vl_sPrefix = QStringLiteral("Pan");
        return true;
    case 14:
        vl_sCountKey = QStringLiteral("Count");
        vl_sPrefix = QStringLiteral("Notify");
        return true;
    default:
        return false;
    }
}

std::vector<stDef_CamEntry> CEventRuleDoc::m_F_v_GetSubEntries(const QString &vl_sAction) const
{
    std::vector<stDef_CamEntry> out;
    QString key, prefix;
    // An action without a sub-entry list yields an empty vector, the same as one whose list is
    // empty.
    if (!s_F_b_SubEntryKind(vm_objXml.m_F_n_GetValueInt(vl_sAction, kType, -1), key, prefix))
        return out;
    const int count = m_F_n_GetCount(vl_sAction, key);
    for (int i = 0; i < count; ++i)
    {
        const QString e = vl_sAction + u'/' + Num(prefix, i);
        out.push_back({int(vm_objXml.m_F_n_GetValueInt(e, kDev, -1)), int(vm_objXml.m_F_n_GetValueInt(e, kDevCh, -1))});
    }
    return out;
}

bool CEventRuleDoc::m_S_SetSubEntries(const QString &vl_sAction, const std::vector<stDef_CamEntry> &vl_vEntries)
{
    QString key, prefix;
    // The action's type must already be stored, because it selects the list to replace.
    if (vl_sAction.isEmpty() || !s_F_b_SubEntryKind(vm_objXml.m_F_n_GetValueInt(vl_sAction, kType, -1), key, prefix))
        return false;
    // Old entries go first, or a shorter new list would leave surplus elements behind: replacing
    // three displays by one leaves Display000 and a count of 1.
    const int old = m_F_n_GetCount(vl_sAction, key);
    for (int i = 0; i < old; ++i)
        vm_objXml.m_F_b_RemoveNods(vl_sAction, Num(prefix, i));
    int n = 0;
    for (const stDef_CamEntry &c : vl_vEntries)
    {
        const QString e = vl_sAction + u'/' + Num(prefix, n++);
        vm_objXml.m_F_b_SetValue(e, kDev, LONG(c.nDev));
        vm_objXml.m_F_b_SetValue(e, kDevCh, LONG(c.nCh));
    }
    return vm_objXml.m_F_b_SetValue(vl_sAction, key, LONG(n));
}

// -- upkeep --

void CEventRuleDoc::m_S_ForEachSchedule(const QString &vl_sChannel, const std::function<void(const QString &)> &vl_fn)
{
    // Counts are read before each loop, so the callback may change actions inside a schedule but
    // must not add or remove sets or schedules.
    const int sets = m_F_n_GetCount(vl_sChannel, kSetCount);
    for (int s = 0; s < sets; ++s)
    {
        const QString set = vl_sChannel + u'/' + Num(QStringLiteral("Set"), s);
        const int schs = m_F_n_GetCount(set, kSchCount);
        for (int k = 0; k < schs; ++k)
            vl_fn(set + u'/' + Num(QStringLiteral("Sch"), k));
    }
}

// Brings the rules in line with the system document: sources and targets whose device is gone are
// removed, and channel numbers follow each device's first channel. Returns whether it changed
// anything; saving is left to the caller.
bool CEventRuleDoc::m_F_b_Reconcile(const CXmlObj &vl_objSystem)
{
    // The configured devices and the name of each one's first channel node.
    QStringList devNames;
    vl_objSystem.m_F_n_GetChildKey(QStringLiteral("/root/Device"), devNames);
    QString firstCh[1000];
    bool configured[1000] = {};
    for (const QString &d : devNames)
    {
        const int n = s_F_n_ChildNumber(d, QStringLiteral("D"));
        // Names other than D and three digits are ignored, and the first of two equal device
        // numbers wins.
        if (n < 0 || configured[n])
            continue;
        configured[n] = true;
        QStringList chs;
        vl_objSystem.m_F_n_GetChildKey(QStringLiteral("/root/Device/") + d, chs);
        for (const QString &c : chs)
            if (!c.startsWith(u'#'))
            {
                firstCh[n] = c;
                break;
            }
    }
    // The range test comes first because target numbers are read from the document and may lie
    // outside the array.
    const auto known = [&](int dev) { return dev >= 0 && dev < 1000 && configured[dev]; };
    // Callers must have checked the device with known, since this indexes the array directly. A
    // device without a usable first channel gives -1, and its targets then keep their channel.
    const auto chOf = [&](int dev) { return s_F_n_ChildNumber(firstCh[dev], QStringLiteral("C")); };

    bool changed = false;
    // The names are collected before the loop, so removing a source does not disturb the
    // iteration.
    for (const QString &src : m_F_l_ChildElements(QStringLiteral("/root")))
    {
        // Sources with another prefix, such as I003, give -1 and are left alone.
        const int dev = s_F_n_ChildNumber(src, QStringLiteral("D"));
        if (dev < 0)
            continue;
        if (!known(dev))
        {
            vm_objXml.m_F_b_RemoveNods(QStringLiteral("/root"), src);
            changed = true;
            continue;
        }
        const QString srcPath = QStringLiteral("/root/") + src;
        for (const QString &ch : m_F_l_ChildElements(srcPath))
            m_S_ForEachSchedule(srcPath + u'/' + ch, [&](const QString &sch) {
                // Returns true when the whole action must go; otherwise it may correct the action
                // in place.
                const auto dropAction = [&](const QString &action) {
                    const int type = vm_objXml.m_F_n_GetValueInt(action, kType, -1);
                    if (type == 2)
                    {
                        const int target = vm_objXml.m_F_n_GetValueInt(action, kDev, -1);
                        if (!known(target))
                            return true;
                        // If the action names channel 0 but the device's first channel is C001,
                        // the stored channel becomes 1.
                        if (chOf(target) >= 0 && vm_objXml.m_F_n_GetValueInt(action, kDevCh, -1) != chOf(target))
                        {
                            vm_objXml.m_F_b_SetValue(action, kDevCh, LONG(chOf(target)));
                            changed = true;
                        }
                    }
                    else if (type == 0 || type == 5 || type == 14)
                    {
                        QString key, prefix;
                        s_F_b_SubEntryKind(type, key, prefix);
                        // Here single entries are dropped, not the action: it stays even when its
                        // last entry goes.
                        const int gone = m_F_n_RemoveChildrenIf(action, key, prefix, [&](const QString &e) {
                            const int target = vm_objXml.m_F_n_GetValueInt(e, kDev, -1);
                            if (!known(target))
                                return true;
                            if (chOf(target) >= 0 && vm_objXml.m_F_n_GetValueInt(e, kDevCh, -1) != chOf(target))
                            {
                                vm_objXml.m_F_b_SetValue(e, kDevCh, LONG(chOf(target)));
                                changed = true;
                            }
                            return false;
                        });
                        changed = changed || gone > 0;
                    }
                    return false;
                };
                if (m_F_n_RemoveChildrenIf(sch, kActionCount, QStringLiteral("Action"), dropAction) > 0)
                    changed = true;
            });
        // The source's first channel node carries its device's channel name.
        const QStringList chs = m_F_l_ChildElements(srcPath);
        // The rename comes after the schedules are visited, because their paths were built with
        // the old channel name. The name is checked first since it comes from the other document.
        if (!chs.isEmpty() && !firstCh[dev].isEmpty() && chs.front() != firstCh[dev] &&
            CXmlObj::s_F_b_IsValidName(firstCh[dev]))
        {
            vm_objXml.m_F_b_RenameNods(srcPath, chs.front(), firstCh[dev]);
            changed = true;
        }
    }
    return changed;
}

// Removes the type 13 actions that point at the given module and returns how many went. It covers
// every source below /root, and the document still has to be saved afterwards.
int CEventRuleDoc::m_F_n_RemoveExternalDOActions(int vl_nModule)
{
    int removed = 0;
    for (const QString &src : m_F_l_ChildElements(QStringLiteral("/root")))
    {
        const QString srcPath = QStringLiteral("/root/") + src;
        for (const QString &ch : m_F_l_ChildElements(srcPath))
            m_S_ForEachSchedule(srcPath + u'/' + ch, [&](const QString &sch) {
                removed += m_F_n_RemoveChildrenIf(sch, kActionCount, QStringLiteral("Action"), [&](const QString &a) {
                    return vm_objXml.m_F_n_GetValueInt(a, kType, -1) == 13 &&
                           vm_objXml.m_F_n_GetValueInt(a, kDev, -1) == vl_nModule;
                });
            });
    }
    return removed;
}

bool CEventRuleDoc::s_F_b_ReconcileFile(CEnvObj *pl_pEnv)
{
    if (!pl_pEnv)
        return false;
    const QString path = pl_pEnv->m_F_sz_GetConfigFolder() + QStringLiteral("event.xml");
    // Works on its own copy loaded from disk, not on the environment's event document. A missing
    // file loads as an empty document, so it is created by the save below.
    CEventRuleDoc doc;
    // A file that cannot be read is left as it is rather than replaced by an empty one.
    if (!doc.m_F_b_LoadFile(path))
        return false;
    doc.m_F_b_Reconcile(*pl_pEnv->m_F_p_GetSystemXML());
    const bool saved = doc.m_F_b_Save(path);
    // Closed after the write whether or not the save succeeded; only the return value tells the
    // two apart.
    pl_pEnv->m_F_p_GetEventXML()->m_F_b_Close();
    return saved;
}
