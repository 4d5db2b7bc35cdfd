/*
 * Runs the modal editor for event rules: a tree of sources with their sets, the schedules of the
 * selected set and the actions of the selected schedule. Edits go into the working copy vm_doc,
 * which the sub-dialogs receive by pointer and which OK alone saves. Control runs downwards: a
 * tree click refills the schedule list, and that refills the action list, so a change at one level
 * has to refresh the levels below it. List rows carry the document index of their entry as item
 * data, and removals renumber it. While code changes a list, vm_bFilling keeps its selection
 * signals from being taken for clicks.
 */
#include "console/eventrules/ui/CDlg_EventSetting.h"

#include "console/eventrules/CEventRuleFunc.h"
#include "console/eventrules/ui/CDlg_EventActionBase.h"
#include "console/eventrules/ui/CDlg_EventAddAction.h"
#include "console/eventrules/ui/CDlg_EventAddEvent.h"
#include "console/eventrules/ui/CDlg_EventHTTPNotifyEvent.h"
#include "console/eventrules/ui/CDlg_EventSchedule.h"
#include "console/eventrules/ui/RuleDlgKit.h"
#include "global/env/CEnvObj.h"
#include "gui/core/CDlgUnit.h"
#include "gui/list/CListCtrlEx.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

namespace EventSettingImpl
{
    using RuleDlgKit::stDef_Place;
    // Names of the values that hold the number of children. Children are numbered from 0, so a
    // count of 3 means indexes 0, 1 and 2.
    const QString kSetCount = QStringLiteral("SetCount");
    const QString kSchCount = QStringLiteral("SchCount");
    const QString kActionCount = QStringLiteral("ActionCount");
    const QString kType = QStringLiteral("Type");

    // Indexes into kImages in m_F_p_AddItem; the two orders must stay the same.
    enum
    {
        kImgCamera = 0,
        kImgSet = 1,
        kImgModule = 2,
        kImgLocal = 3
    };

    // One push button. Its szKey is handed to RuleDlgKit::Button twice, so the same word serves
    // for both text arguments.
    struct stDef_ButtonDef
    {
        int nId;
        stDef_Place place;
        const char *szPicture;
        const char *szKey;
    };
    // Each id wired up in m_S_CreateControls needs an entry here. Without one, the lookup in
    // vm_mapButtons would yield a null button and the connect would fail.
    const stDef_ButtonDef kButtons[] = {
        {CDlg_EventSetting::vs_nIdAddSet, {17, 338, 91, 14}, "EventAdd_16.png", "Add"},
        {CDlg_EventSetting::vs_nIdRemoveSet, {113, 338, 91, 14}, "EventRemove_16.png", "Remove"},
        {CDlg_EventSetting::vs_nIdAddSch, {234, 158, 128, 14}, "EventScheduleAdd_16.png", "Add"},
        {CDlg_EventSetting::vs_nIdEditSch, {367, 158, 128, 14}, "EventScheduleEdit_16.png", "Edit"},
        {CDlg_EventSetting::vs_nIdRemoveSch, {500, 158, 128, 14}, "EventScheduleRemove_16.png", "Remove"},
        {CDlg_EventSetting::vs_nIdAddAct, {234, 338, 128, 14}, "EventActionAdd_16.png", "Add"},
        {CDlg_EventSetting::vs_nIdEditAct, {367, 338, 128, 14}, "EventActionEdit_16.png", "Edit"},
        {CDlg_EventSetting::vs_nIdRemoveAct, {500, 338, 128, 14}, "EventActionRemove_16.png", "Remove"},
        {CDlg_EventSetting::vs_nIdOk, {533, 367, 50, 14}, "OK_16.png", "OK"},
        {CDlg_EventSetting::vs_nIdCancel, {588, 367, 50, 14}, "Cancel_16.png", "Cancel"},
    };

    // The number in a name's last three characters; -1 when they are no number.
    int LastNumber(const QString &vl_sName)
    {
        // "D012" gives 12. "X-05" converts to -5, which is refused like text that is no number, so
        // a result of 0 or more is a usable index.
        if (vl_sName.size() < 3)
            return -1;
        bool ok = false;
        const int n = vl_sName.right(3).toInt(&ok);
        return ok && n >= 0 ? n : -1;
    }

    // Built at the first call and then shared by all editors of the process. It is returned by
    // reference, so what s_S_SetActionDialog changes stays in force for later editors too.
    std::map<int, pfnDef_ActionDialog> &ActionDialogs()
    {
        static std::map<int, pfnDef_ActionDialog> table = CDlg_EventActionBase::s_F_m_Dialogs();
        return table;
    }
}

using namespace EventSettingImpl;

// The working copy is loaded before the tree is filled, because m_S_FillTree reads the sets from
// it. The system and I/O documents are kept as pointers and are only read for names and numbers.
CDlg_EventSetting::CDlg_EventSetting(CEnvObj *pl_pEnv, QWidget *pl_pParent) : QDialog(pl_pParent), vm_pEnv(pl_pEnv)
{
    setObjectName(QStringLiteral("CDlg_EventSetting"));
    if (vm_pEnv)
    {
        vm_pSystemXml = vm_pEnv->m_F_p_GetSystemXML();
        vm_pIOBoxXml = vm_pEnv->m_F_p_GetExternalIOXML();
        if (CXmlObj *ev = vm_pEnv->m_F_p_GetEventXML())
        {
            vm_doc.m_F_b_LoadCopy(*ev);
            ev->m_F_b_Close(); // its next reader loads the file again
        }
    }
    m_S_CreateControls();

    m_S_FillTree();
    // Selecting by code is no mouse click, so m_S_OnTreeClick does not run. Buttons and lists are
    // therefore set by hand here, and a first set of type 19 does not open its dialog on start.
    if (QTreeWidgetItem *first = vm_pTree->topLevelItem(0))
    {
        vm_pTree->setCurrentItem(first);
        first->setExpanded(true);
        if (QTreeWidgetItem *set = first->child(0))
        {
            vm_pTree->setCurrentItem(set);
            m_S_SetButtons({vs_nIdAddSet}, false);
            m_S_SetButtons({vs_nIdRemoveSet}, true);
            m_S_FillSchedules();
        }
        else
            m_S_SetButtons({vs_nIdAddSet}, true);
    }
}

// The child widgets are deleted by the base class destructor, when the maps of this class are
// already gone. A selection signal sent at that point would run a handler on destroyed members,
// hence the disconnect here.
CDlg_EventSetting::~CDlg_EventSetting()
{
    // The lists empty themselves as they go, after the tree: their selection changes are no clicks.
    for (QObject *o : {static_cast<QObject *>(vm_pTree), static_cast<QObject *>(vm_pSchList),
                       static_cast<QObject *>(vm_pActList)})
        o->disconnect(this);
}

// Blocks until the editor is closed and returns its dialog code.
int CDlg_EventSetting::s_F_n_RunModal(CEnvObj *pl_pEnv, QWidget *pl_pParent)
{
    CDlg_EventSetting dlg(pl_pEnv, pl_pParent);
    return dlg.exec();
}

// Sets or replaces the dialog for an action type. An empty function removes the entry, after which
// m_F_n_RunActionDialog answers Rejected for that type.
void CDlg_EventSetting::s_S_SetActionDialog(int vl_nType, pfnDef_ActionDialog vl_fnDialog)
{
    if (vl_fnDialog)
        ActionDialogs()[vl_nType] = std::move(vl_fnDialog);
    else
        ActionDialogs().erase(vl_nType);
}

// Type 4 has no need of a table entry: the editor handles it itself with the file chooser of
// m_F_b_ChooseWav.
bool CDlg_EventSetting::s_F_b_HasActionDialog(int vl_nType)
{
    return vl_nType == 4 || ActionDialogs().count(vl_nType) > 0;
}

QString CDlg_EventSetting::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    return RuleDlgKit::Text(vm_pEnv, QString::fromLatin1(pl_szKey), QString::fromLatin1(pl_szDefault));
}

// Uses find rather than the index operator, so asking for an unknown id gives null and adds no
// empty entry.
QPushButton *CDlg_EventSetting::m_F_p_Button(int vl_nId) const
{
    const auto it = vm_mapButtons.find(vl_nId);
    return it == vm_mapButtons.end() ? nullptr : it->second;
}

// The pointer leads into vm_mapRecords and goes dead once the entry is erased or the tree
// refilled. Callers that go on to run a dialog or change the tree copy the record first.
const stDef_EventTreeItem *CDlg_EventSetting::m_F_p_Record(QTreeWidgetItem *pl_pItem) const
{
    const auto it = vm_mapRecords.find(pl_pItem);
    return it == vm_mapRecords.end() ? nullptr : &it->second;
}

// Creates the widgets, lists and buttons and connects them. It runs once, before m_S_FillTree,
// which needs the tree to exist.
void CDlg_EventSetting::m_S_CreateControls()
{
    // Sizes and places here are dialog units, turned into pixels through the dialog's font, so the
    // fixed layout grows and shrinks with that font.
    const QFont f = font();
    setFixedSize(CDlgUnit::s_F_n_ToPixelX(f, 645), CDlgUnit::s_F_n_ToPixelY(f, 388));
    setWindowTitle(m_F_s_Text("EventSetting", "Event Setting"));
    auto place = [&](QWidget *w, int id, const stDef_Place &p) {
        w->setObjectName(QString::number(id));
        w->setGeometry(RuleDlgKit::ToPixels(f, p));
    };
    vm_pGroupEvents = new QGroupBox(m_F_s_Text("EventList", "Event List"), this);
    place(vm_pGroupEvents, 1300, {7, 7, 207, 355});
    vm_pGroupSch = new QGroupBox(m_F_s_Text("EventScheduleList", "Event Schedule List"), this);
    place(vm_pGroupSch, 1327, {224, 7, 414, 175});
    vm_pGroupAct = new QGroupBox(m_F_s_Text("ActionList", "Action List"), this);
    place(vm_pGroupAct, 1306, {224, 187, 414, 175});

    vm_pTree = new QTreeWidget(this);
    place(vm_pTree, vs_nIdTree, {17, 21, 187, 312});
    vm_pTree->setHeaderHidden(true);
    vm_pTree->setRootIsDecorated(true);
    vm_pTree->setIconSize(QSize(16, 16));
    vm_pTree->setSelectionMode(QAbstractItemView::SingleSelection);

    vm_pSchList = RuleDlgKit::ReportList(this, vs_nIdSchList, {234, 21, 394, 132});
    // The column order is relied on by m_S_WriteScheduleRow: columns 0 to 6 are the week days from
    // Sunday, matching the characters of the stored Weekday string, and 7 to 10 are start, end,
    // alarm and seconds.
    static const char *const kCols[11][2] = {
        {"Week0", "Sunday"},    {"Week1", "Monday"},   {"Week2", "Tuesday"},      {"Week3", "Wednesday"},
        {"Week4", "Thursday"},  {"Week5", "Friday"},   {"Week6", "Saturday"},     {"StartTime", "Start Time"},
        {"EndTime", "End Time"}, {"AlarmType", "Alarm Type"}, {"AlarmSeconds", "Alarm Seconds"}};
    // The nine day and time columns are 70 wide, column 9 is 75 and column 10 is 85.
    for (int c = 0; c < 11; ++c)
        vm_pSchList->InsertColumn(c, m_F_s_Text(kCols[c][0], kCols[c][1]), 0, c < 9 ? 70 : (c == 9 ? 75 : 85));
    vm_pActList = RuleDlgKit::ReportList(this, vs_nIdActList, {234, 201, 394, 132});
    vm_pActList->InsertColumn(0, m_F_s_Text("ActionType", "Action Type"), 0, 130);
    vm_pActList->InsertColumn(1, m_F_s_Text("Description", "Description"), 0, 456);

    for (const stDef_ButtonDef &b : kButtons)
    {
        QPushButton *btn = RuleDlgKit::Button(this, b.nId, b.place, vm_pEnv, QString::fromLatin1(b.szPicture),
                                              QString::fromLatin1(b.szKey), QString::fromLatin1(b.szKey));
        vm_mapButtons[b.nId] = btn;
        // Nothing is selected yet, so the editing buttons start disabled; the fill and click
        // methods enable them as a selection allows.
        if (b.nId != vs_nIdOk && b.nId != vs_nIdCancel)
            btn->setEnabled(false);
    }

    // An item view gets its mouse events on the viewport, so the filter has to sit there and not
    // on the tree. Reacting to mouse releases instead of selection signals lets code move the
    // current item without starting m_S_OnTreeClick.
    vm_pTree->viewport()->installEventFilter(this);
    // Filling a list changes its selection several times. The flag drops those signals, and the
    // filling method refreshes the buttons and the next list once at its end.
    connect(vm_pSchList, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!vm_bFilling)
            m_S_OnScheduleClick();
    });
    connect(vm_pActList, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!vm_bFilling)
            m_S_OnActionClick();
    });
    // The handlers take no arguments; each finds its target from the current tree item and the
    // selected rows at the moment of the click.
    const std::pair<int, void (CDlg_EventSetting::*)()> handlers[] = {
        {vs_nIdAddSet, &CDlg_EventSetting::m_S_OnAddSet},        {vs_nIdRemoveSet, &CDlg_EventSetting::m_S_OnRemoveSet},
        {vs_nIdAddSch, &CDlg_EventSetting::m_S_OnAddSchedule},   {vs_nIdEditSch, &CDlg_EventSetting::m_S_OnEditSchedule},
        {vs_nIdRemoveSch, &CDlg_EventSetting::m_S_OnRemoveSchedule}, {vs_nIdAddAct, &CDlg_EventSetting::m_S_OnAddAction},
        {vs_nIdEditAct, &CDlg_EventSetting::m_S_OnEditAction},   {vs_nIdRemoveAct, &CDlg_EventSetting::m_S_OnRemoveAction},
        {vs_nIdOk, &CDlg_EventSetting::m_S_OnOK}};
    for (const auto &h : handlers)
        connect(vm_mapButtons[h.first], &QPushButton::clicked, this, h.second);
    // Cancel needs no undo: the changes exist only in vm_doc, which goes away with the editor.
    connect(vm_mapButtons[vs_nIdCancel], &QPushButton::clicked, this, &QDialog::reject);
}

bool CDlg_EventSetting::eventFilter(QObject *pl_pObj, QEvent *pl_pEvent)
{
    if (pl_pObj == vm_pTree->viewport() && pl_pEvent->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(pl_pEvent)->button() == Qt::LeftButton)
    {
        // The press has selected the item under the cursor; with none, the selected one counts.
        QTreeWidgetItem *item = vm_pTree->itemAt(static_cast<QMouseEvent *>(pl_pEvent)->position().toPoint());
        // The click may open the dialog of a type 19 set, whose event loop can outlive the editor.
        // The guarded pointer turns null in that case, and returning true ends the event without
        // touching the deleted object.
        QPointer<CDlg_EventSetting> self(this);
        m_S_OnTreeClick(item && m_F_p_Record(item) ? item : nullptr);
        if (!self)
            return true;
    }
    return QDialog::eventFilter(pl_pObj, pl_pEvent);
}

// Ids without a button are skipped.
void CDlg_EventSetting::m_S_SetButtons(std::initializer_list<int> vl_ids, bool vl_bEnable)
{
    for (int id : vl_ids)
        if (QPushButton *b = m_F_p_Button(id))
            b->setEnabled(vl_bEnable);
}

// -- tree --

QTreeWidgetItem *CDlg_EventSetting::m_F_p_AddItem(QTreeWidgetItem *pl_pParent, const QString &vl_sText, int vl_nImage,
                                                  const stDef_EventTreeItem &vl_stRec)
{
    // Same order as the kImg values, which are used as indexes without a check.
    static const char *const kImages[] = {"Cam_16.png", "EventSettingAlarm_16.png", "Device_16.png", "local_16.png"};
    // Either constructor also inserts the item at the end of its parent or of the tree, which then
    // owns it.
    auto *item = pl_pParent ? new QTreeWidgetItem(pl_pParent) : new QTreeWidgetItem(vm_pTree);
    item->setText(0, vl_sText);
    item->setIcon(0, RuleDlgKit::Skin(vm_pEnv, QString::fromLatin1(kImages[vl_nImage])));
    // The item pointer is the key, so an entry must be erased before its item is deleted; a later
    // item could be given the same address.
    vm_mapRecords[item] = vl_stRec;
    return item;
}

// Builds a set's label from its event type, plus a suffix where the type alone would not tell sets
// apart. It reads the suffix values at the path given by vl_stRec.nSet, so that index must be up
// to date.
QString CDlg_EventSetting::s_F_s_SetText(CEnvObj *pl_pEnv, const CXmlObj &vl_objDoc, const stDef_EventTreeItem &vl_stRec)
{
    const int type = vl_stRec.nType;
    // Types outside 0 to 19 get no key, and so the label starts empty.
    const QString key = type >= 0 && type <= 19
                            ? CEventRuleFunc::s_F_s_AlarmEventKey(CEventRuleFunc::s_F_n_GetAlarmEventIndex(type))
                            : QString();
    QString text = key.isEmpty() ? QString() : RuleDlgKit::Text(pl_pEnv, key, key);
    // The recorder shares kind 0 with the cameras but has source -1, so it gets no camera suffix.
    const bool camera = vl_stRec.nKind != 1 && vl_stRec.nSource >= 0;
    const QString set = CEventRuleDoc::s_F_s_SetPath(vl_stRec.nSource, vl_stRec.nKind, vl_stRec.nChannel, vl_stRec.nSet);
    // Types 1 to 4 are shown counted from zero: type 3 adds "_2".
    if (camera && type >= 1 && type <= 4)
        text += QString::asprintf("_%d", type - 1);
    else if (vl_stRec.nKind == 1 && type == 16)
        text += QString::asprintf("_%d", int(vl_objDoc.m_F_n_GetValueInt(set, QStringLiteral("DINum"), -1)));
    else if (camera && type == 19)
    {
        // The name is added only when there is one: "Door" gives the suffix "_(Door)".
        const QString name = vl_objDoc.m_F_s_GetValue(set, QStringLiteral("HttpNotifyEventName"), QString());
        if (!name.isEmpty())
            text += QStringLiteral("_(") + name + u')';
    }
    return text;
}

// Builds the tree in two passes: first the top-level items in the order cameras, I/O modules,
// recorder, then the sets below each of them. The records are cleared together with the tree,
// since their keys are pointers to the items just deleted.
void CDlg_EventSetting::m_S_FillTree()
{
    vm_pTree->clear();
    vm_mapRecords.clear();
    // Camera channels: device i is the first remaining name ending in its number.
    QStringList devices;
    if (vm_pSystemXml && vm_pSystemXml->m_F_b_IsOpen())
        vm_pSystemXml->m_F_n_GetChildKey(QStringLiteral("/root/Device"), devices);
    // Going through the numbers and not the names lists the devices in numeric order, whatever
    // order the document has them in. Numbers of 64 and above are not shown.
    for (int i = 0; i < 64; ++i)
    {
        int found = -1;
        for (int k = 0; k < devices.size() && found < 0; ++k)
            if (LastNumber(devices[k]) == i)
                found = k;
        if (found < 0)
            continue;
        // A match is taken off the list, which shortens later searches. If two names end in 005,
        // the first one counts for i = 5 and the other matches no further number.
        devices.removeAt(found);
        const QString dev = QString::asprintf("/root/Device/D%03d", i);
        QStringList channels;
        vm_pSystemXml->m_F_n_GetChildKey(dev, channels);
        for (const QString &chName : channels)
        {
            // The channel number comes from the name, not from its position, so gaps are kept: a
            // channel name ending in 002 gives 2 even if it is the first child.
            const int ch = LastNumber(chName);
            if (ch < 0)
                continue;
            stDef_EventTreeItem rec;
            rec.nSource = i;
            rec.nChannel = ch;
            rec.nKind = 0;
            const QString name = vm_pSystemXml->m_F_s_GetValue(dev + u'/' + chName, QStringLiteral("Name"), QString());
            // Labels count from 1 while records count from 0: device 0 shows as "C001 " and its
            // name. Channels of one device share that prefix and differ by name.
            m_F_p_AddItem(nullptr, QString::asprintf("C%03d ", i + 1) + name, kImgCamera, rec);
        }
    }
    // I/O modules in use.
    if (vm_pIOBoxXml && vm_pIOBoxXml->m_F_b_IsOpen())
        for (int j = 0; j < 100; ++j)
        {
            // Module slots are tried by number, 0 to 99, and one whose Used value is missing or
            // below 1 is left out. Slot 4 shows as "I005 ".
            const QString mod = QString::asprintf("/root/IOBox/I%03d", j);
            if (vm_pIOBoxXml->m_F_n_GetValueInt(mod, QStringLiteral("Used"), 0) < 1)
                continue;
            stDef_EventTreeItem rec;
            rec.nSource = j;
            rec.nChannel = 0;
            rec.nKind = 1;
            m_F_p_AddItem(nullptr,
                          QString::asprintf("I%03d ", j + 1) +
                              vm_pIOBoxXml->m_F_s_GetValue(mod, QStringLiteral("Name"), QString()),
                          kImgModule, rec);
        }
    // The recorder.
    stDef_EventTreeItem local;
    // Source -1 with kind 0 marks the recorder. It is added even when neither document is open, so
    // the tree has at least one top-level item.
    local.nSource = -1;
    local.nChannel = 0;
    local.nKind = 0;
    m_F_p_AddItem(nullptr, QStringLiteral("Local"), kImgLocal, local);

    // The sets of every source.
    const CXmlObj &x = vm_doc.m_F_r_Xml();
    for (int t = 0; t < vm_pTree->topLevelItemCount(); ++t)
    {
        QTreeWidgetItem *src = vm_pTree->topLevelItem(t);
        // Copied, because m_F_p_AddItem adds entries to the same map inside the loop below.
        const stDef_EventTreeItem owner = vm_mapRecords[src];
        const QString channel = CEventRuleDoc::s_F_s_ChannelPath(owner.nSource, owner.nKind, owner.nChannel);
        const int count = vm_doc.m_F_n_GetCount(channel, kSetCount);
        for (int k = 0; k < count; ++k)
        {
            const QString set = CEventRuleDoc::s_F_s_Child(channel, QStringLiteral("Set"), k);
            // A set's record starts as its owner's, so source, channel and kind carry over and
            // only the set's own values are filled in.
            stDef_EventTreeItem rec = owner;
            rec.nType = int(x.m_F_n_GetValueInt(set, kType, -1));
            rec.nDINum = int(x.m_F_n_GetValueInt(set, QStringLiteral("DINum"), -1));
            rec.nSet = k;
            rec.nHttpID = int(x.m_F_n_GetValueInt(set, QStringLiteral("HttpNotifyEventID"), -1));
            m_F_p_AddItem(src, s_F_s_SetText(vm_pEnv, x, rec), kImgSet, rec);
        }
    }
}

// Finds a set's present index by what it is rather than by the nSet in its record, which may be
// out of date after a removal. The type must match, for type 16 also DINum, and for type 19 also
// HttpNotifyEventID; the first match wins. With sets of type 2, type 16 with input 3 and type 16
// with input 5, a record of type 16 and input 5 gives 2.
int CDlg_EventSetting::m_F_n_FindSet(const stDef_EventTreeItem &vl_stRec) const
{
    // A record with neither type nor index names no set. A set stored without a Type reads as -1
    // but has an index, so it passes this test and can still be found.
    if (vl_stRec.nType < 0 && vl_stRec.nSet < 0)
        return -1;
    const CXmlObj &x = vm_doc.m_F_r_Xml();
    const QString channel = CEventRuleDoc::s_F_s_ChannelPath(vl_stRec.nSource, vl_stRec.nKind, vl_stRec.nChannel);
    const int count = vm_doc.m_F_n_GetCount(channel, kSetCount);
    for (int k = 0; k < count; ++k)
    {
        const QString set = CEventRuleDoc::s_F_s_Child(channel, QStringLiteral("Set"), k);
        if (x.m_F_n_GetValueInt(set, kType, -1) != vl_stRec.nType)
            continue;
        if (vl_stRec.nType == 16 && x.m_F_n_GetValueInt(set, QStringLiteral("DINum"), -1) != vl_stRec.nDINum)
            continue;
        if (vl_stRec.nType == 19 &&
            x.m_F_n_GetValueInt(set, QStringLiteral("HttpNotifyEventID"), -1) != vl_stRec.nHttpID)
            continue;
        return k;
    }
    return -1;
}

QString CDlg_EventSetting::m_F_s_SetPathOf(const stDef_EventTreeItem &vl_stRec, int vl_nSet) const
{
    return CEventRuleDoc::s_F_s_SetPath(vl_stRec.nSource, vl_stRec.nKind, vl_stRec.nChannel, vl_nSet);
}

// The starting point of the handlers that work on a set. It succeeds only if the current item is
// also selected, lies below a source and is still found in the document. When the last step fails,
// vl_stRec is already filled and vl_nSet is -1, so callers must go by the return value.
bool CDlg_EventSetting::m_F_b_CurrentSet(stDef_EventTreeItem &vl_stRec, int &vl_nSet) const
{
    QTreeWidgetItem *item = vm_pTree->currentItem();
    const stDef_EventTreeItem *rec = item && item->isSelected() ? m_F_p_Record(item) : nullptr;
    // A source item (no parent) has no set, whatever its record says.
    if (!rec || !item->parent())
        return false;
    vl_stRec = *rec;
    vl_nSet = m_F_n_FindSet(*rec);
    return vl_nSet >= 0;
}

int CDlg_EventSetting::m_F_n_SelectedSet() const
{
    stDef_EventTreeItem rec;
    int set = -1;
    return m_F_b_CurrentSet(rec, set) ? set : -1;
}

// Extends m_F_b_CurrentSet by the selected schedule row. On false, vl_nSch keeps the value the
// caller gave it.
bool CDlg_EventSetting::m_F_b_CurrentSchedule(stDef_EventTreeItem &vl_stRec, int &vl_nSet, int &vl_nSch) const
{
    if (!m_F_b_CurrentSet(vl_stRec, vl_nSet))
        return false;
    const int row = RuleDlgKit::SelectedRow(vm_pSchList);
    if (row < 0)
        return false;
    // The document index comes from the row's item data, which the add and remove handlers keep in
    // step with the document.
    vl_nSch = int(vm_pSchList->GetItemData(row));
    return true;
}

// Edits the notify settings of a set that is already in the working copy. The call runs an event
// loop, so callers check that the editor still exists before they use any member.
int CDlg_EventSetting::m_F_n_RunHttpNotify(const stDef_EventTreeItem &vl_stRec, int vl_nSet)
{
    CDlg_EventHTTPNotifyEvent dlg(this);
    dlg.vm_pEnv = vm_pEnv;
    dlg.vm_pEventDoc = &vm_doc;
    dlg.vm_nOwner = vl_stRec.nSource;
    dlg.vm_nChannel = vl_stRec.nChannel;
    dlg.vm_nOwnerKind = vl_stRec.nKind;
    dlg.vm_nSet = vl_nSet;
    return dlg.exec();
}

// Takes null for a click that hit no item, and then works with the current one. If there is none
// either, the set buttons go off and the lists are emptied through m_S_FillSchedules.
void CDlg_EventSetting::m_S_OnTreeClick(QTreeWidgetItem *pl_pItem)
{
    QTreeWidgetItem *item = pl_pItem ? pl_pItem : vm_pTree->currentItem();
    if (!item || !m_F_p_Record(item))
    {
        m_S_SetButtons({vs_nIdAddSet, vs_nIdRemoveSet}, false);
        m_S_FillSchedules();
        return;
    }
    vm_pTree->setCurrentItem(item);
    // A copy, since the dialog below runs an event loop during which the map could change.
    const stDef_EventTreeItem rec = *m_F_p_Record(item);
    // Clicking a set of this type opens its notify dialog each time, before the lists are
    // refreshed.
    if (rec.nType == 19)
    {
        const int set = m_F_n_FindSet(rec);
        if (set >= 0)
        {
            QPointer<CDlg_EventSetting> self(this);
            const int r = m_F_n_RunHttpNotify(rec, set);
            if (!self)
                return;
            if (r == QDialog::Accepted)
            {
                // The label is read from the document by index, so the index just found replaces
                // the one in the record.
                stDef_EventTreeItem now = rec;
                now.nSet = set;
                item->setText(0, s_F_s_SetText(vm_pEnv, vm_doc.m_F_r_Xml(), now));
            }
        }
    }
    // Sets are added to a source and removed as themselves, so one of the two buttons is on at a
    // time.
    const bool source = item->parent() == nullptr;
    m_S_SetButtons({vs_nIdAddSet}, source);
    m_S_SetButtons({vs_nIdRemoveSet}, !source);
    m_S_FillSchedules();
}

// The dialog appends the new set to vm_doc itself; afterwards this method looks it up and gives it
// a tree item. It works only from a source item, because the new set needs an owner.
void CDlg_EventSetting::m_S_OnAddSet()
{
    QTreeWidgetItem *src = vm_pTree->currentItem();
    if (!src || src->parent() || !m_F_p_Record(src))
        return;
    const stDef_EventTreeItem owner = *m_F_p_Record(src);
    // Guards against the editor being destroyed during one of the nested dialogs; it is tested
    // after each before any member is used.
    QPointer<CDlg_EventSetting> self(this);
    int result = QDialog::Rejected;
    {
        CDlg_EventAddEvent dlg(this);
        dlg.vm_pEnv = vm_pEnv;
        dlg.vm_pEventDoc = &vm_doc;
        dlg.vm_nOwner = owner.nSource;
        dlg.vm_nChannel = owner.nChannel;
        dlg.vm_nOwnerKind = owner.nKind;
        result = dlg.exec();
        if (!self)
            return;
    }
    if (result != QDialog::Accepted)
        return;
    const QString channel = CEventRuleDoc::s_F_s_ChannelPath(owner.nSource, owner.nKind, owner.nChannel);
    // The new set is the last one: if the count is now 4, its index is 3. A count of 0 gives -1
    // and ends the method.
    const int n = vm_doc.m_F_n_GetCount(channel, kSetCount) - 1;
    if (n < 0)
        return;
    const CXmlObj &x = vm_doc.m_F_r_Xml();
    const QString set = m_F_s_SetPathOf(owner, n);
    stDef_EventTreeItem rec = owner;
    rec.nType = int(x.m_F_n_GetValueInt(set, kType, -1));
    rec.nDINum = int(x.m_F_n_GetValueInt(set, QStringLiteral("DINum"), -1));
    rec.nSet = n;
    rec.nHttpID = int(x.m_F_n_GetValueInt(set, QStringLiteral("HttpNotifyEventID"), -1));
    if (rec.nType == 19)
    {
        // Without a name and a message the set stays in the document but gets no item.
        const int r = m_F_n_RunHttpNotify(rec, n);
        if (!self || r != QDialog::Accepted)
            return;
    }
    // The label is built after the notify dialog has been accepted, so it includes the event name
    // entered there.
    QTreeWidgetItem *item = m_F_p_AddItem(src, s_F_s_SetText(vm_pEnv, x, rec), kImgSet, rec);
    src->setExpanded(true);
    vm_pTree->setCurrentItem(item);
    // The new set is now the current item, so the buttons switch from adding to removing.
    m_S_SetButtons({vs_nIdAddSet}, false);
    m_S_SetButtons({vs_nIdRemoveSet}, true);
    m_S_FillSchedules();
}

// The document goes first: if it refuses the removal, the tree stays as it was. The records of the
// sets that follow keep their nSet, which is why m_F_n_FindSet does not compare it.
void CDlg_EventSetting::m_S_OnRemoveSet()
{
    stDef_EventTreeItem rec;
    int set = -1;
    if (!m_F_b_CurrentSet(rec, set))
        return;
    const QString channel = CEventRuleDoc::s_F_s_ChannelPath(rec.nSource, rec.nKind, rec.nChannel);
    if (!vm_doc.m_F_b_RemoveSet(channel, set))
        return;
    QTreeWidgetItem *item = vm_pTree->currentItem();
    QTreeWidgetItem *parent = item->parent();
    // The source becomes current before the item goes, so m_S_FillSchedules below finds no set and
    // empties both lists.
    vm_pTree->setCurrentItem(parent);
    // The entry has to go before the item, or a stale key would remain in the map.
    vm_mapRecords.erase(item);
    delete item;
    m_S_SetButtons({vs_nIdAddSet}, true);
    m_S_SetButtons({vs_nIdRemoveSet}, false);
    m_S_FillSchedules();
}

// -- schedules --

void CDlg_EventSetting::m_S_WriteScheduleRow(int vl_nRow, const QString &vl_sSch)
{
    // Writes all eleven cells of a row from the document, so the same method serves filling,
    // adding and editing. Missing values fall back to no days, 00:00, no alarm and 5 seconds.
    const CXmlObj &x = vm_doc.m_F_r_Xml();
    const QString week = x.m_F_s_GetValue(vl_sSch, QStringLiteral("Weekday"), QStringLiteral("0000000"));
    // Character d stands for column d: "0111110" marks Monday to Friday. If the string is shorter
    // than seven characters, the remaining days stay blank.
    for (int d = 0; d < 7; ++d)
        vm_pSchList->SetItemText(vl_nRow, d, d < week.size() && week[d] == u'1' ? QStringLiteral("V") : QString());
    // Times are stored as minutes of the day: 510 gives 510 / 60 = 8 and 510 % 60 = 30, shown as
    // "08:30".
    auto hhmm = [](long m) { return QString::asprintf("%02ld:%02ld", m / 60, m % 60); };
    vm_pSchList->SetItemText(vl_nRow, 7, hhmm(x.m_F_n_GetValueInt(vl_sSch, QStringLiteral("StartTm"), 0)));
    vm_pSchList->SetItemText(vl_nRow, 8, hhmm(x.m_F_n_GetValueInt(vl_sSch, QStringLiteral("EndTm"), 0)));
    vm_pSchList->SetItemText(vl_nRow, 9,
                             x.m_F_n_GetValueInt(vl_sSch, QStringLiteral("Alarm"), 0) > 0 ? QStringLiteral("True")
                                                                                          : QStringLiteral("False"));
    // Values below 1 are shown as the word for manual, not as a number.
    const long sec = x.m_F_n_GetValueInt(vl_sSch, QStringLiteral("ActionSec"), 5);
    vm_pSchList->SetItemText(vl_nRow, 10, sec < 1 ? m_F_s_Text("Manual", "Manual") : QString::number(sec));
}

// Refills the schedule list for the current set, selects the first row and passes on to
// m_S_FillActions. Without a current set, it leaves both lists empty and their buttons off.
void CDlg_EventSetting::m_S_FillSchedules()
{
    vm_bFilling = true;
    vm_pSchList->DeleteAllItems();
    stDef_EventTreeItem rec;
    int set = -1;
    if (!m_F_b_CurrentSet(rec, set))
    {
        m_S_SetButtons({vs_nIdAddSch, vs_nIdEditSch, vs_nIdRemoveSch}, false);
        // The flag is cleared before m_S_FillActions, which sets and clears the same flag itself;
        // it is a plain bool and does not nest.
        vm_bFilling = false;
        m_S_FillActions();
        return;
    }
    const QString setPath = m_F_s_SetPathOf(rec, set);
    const int count = vm_doc.m_F_n_GetCount(setPath, kSchCount);
    for (int s = 0; s < count; ++s)
    {
        const int row = vm_pSchList->InsertItem(vm_pSchList->GetItemCount(), QString());
        // Row and index are equal here, but handlers read the item data and not the row, so it
        // must be set for each new row.
        vm_pSchList->SetItemData(row, uint64_t(s));
        m_S_WriteScheduleRow(row, CEventRuleDoc::s_F_s_Child(setPath, QStringLiteral("Sch"), s));
    }
    RuleDlgKit::SelectRow(vm_pSchList, 0);
    vm_bFilling = false;
    m_S_SetButtons({vs_nIdAddSch}, true);
    m_S_SetButtons({vs_nIdEditSch, vs_nIdRemoveSch}, vm_pSchList->GetItemCount() > 0);
    // Comes last because the actions shown depend on the row selected above.
    m_S_FillActions();
}

// Only the action list is refilled; the schedule rows stay, so the selection the user has just
// made is kept.
void CDlg_EventSetting::m_S_OnScheduleClick()
{
    stDef_EventTreeItem rec;
    int set = -1;
    const bool on = m_F_b_CurrentSet(rec, set) && RuleDlgKit::SelectedRow(vm_pSchList) >= 0;
    m_S_SetButtons({vs_nIdEditSch, vs_nIdRemoveSch}, on);
    m_S_FillActions();
}

// Runs the schedule dialog for a new entry, then adds a single row for it instead of refilling the
// list. The new row becomes the selected one, so the action list changes to its actions.
void CDlg_EventSetting::m_S_OnAddSchedule()
{
    stDef_EventTreeItem rec;
    int set = -1;
    if (!m_F_b_CurrentSet(rec, set))
        return;
    QPointer<CDlg_EventSetting> self(this);
    int result = QDialog::Rejected;
    {
        CDlg_EventSchedule dlg(this);
        dlg.vm_pEnv = vm_pEnv;
        dlg.vm_pEventDoc = &vm_doc;
        dlg.vm_nOwner = rec.nSource;
        dlg.vm_nChannel = rec.nChannel;
        dlg.vm_nOwnerKind = rec.nKind;
        dlg.vm_nSet = set;
        // A negative index tells the dialog to append a schedule.
        dlg.vm_nSch = -1;
        result = dlg.exec();
        if (!self)
            return;
    }
    if (result != QDialog::Accepted)
        return;
    const QString setPath = m_F_s_SetPathOf(rec, set);
    // The dialog has appended the schedule, so the last index is the new one: a count of 3 gives
    // 2.
    const int n = vm_doc.m_F_n_GetCount(setPath, kSchCount) - 1;
    if (n < 0)
        return;
    vm_bFilling = true;
    const int row = vm_pSchList->InsertItem(vm_pSchList->GetItemCount(), QString());
    vm_pSchList->SetItemData(row, uint64_t(n));
    m_S_WriteScheduleRow(row, CEventRuleDoc::s_F_s_Child(setPath, QStringLiteral("Sch"), n));
    RuleDlgKit::SelectRow(vm_pSchList, row);
    vm_bFilling = false;
    m_S_SetButtons({vs_nIdEditSch, vs_nIdRemoveSch}, true);
    m_S_FillActions();
}

// Changes a schedule in place. Its index, row and selection stay the same, so one row is rewritten
// and the action list needs no refresh.
void CDlg_EventSetting::m_S_OnEditSchedule()
{
    stDef_EventTreeItem rec;
    int set = -1, sch = -1;
    if (!m_F_b_CurrentSchedule(rec, set, sch))
        return;
    const int row = RuleDlgKit::SelectedRow(vm_pSchList);
    QPointer<CDlg_EventSetting> self(this);
    int result = QDialog::Rejected;
    {
        CDlg_EventSchedule dlg(this);
        dlg.vm_pEnv = vm_pEnv;
        dlg.vm_pEventDoc = &vm_doc;
        dlg.vm_nOwner = rec.nSource;
        dlg.vm_nChannel = rec.nChannel;
        dlg.vm_nOwnerKind = rec.nKind;
        dlg.vm_nSet = set;
        dlg.vm_nSch = sch;
        result = dlg.exec();
        if (!self)
            return;
    }
    if (result == QDialog::Accepted)
        m_S_WriteScheduleRow(row, CEventRuleDoc::s_F_s_Child(m_F_s_SetPathOf(rec, set), QStringLiteral("Sch"), sch));
}

// Removes the schedule from the document first and touches the list only if that worked. The first
// remaining row is then selected and its actions are shown.
void CDlg_EventSetting::m_S_OnRemoveSchedule()
{
    stDef_EventTreeItem rec;
    int set = -1, sch = -1;
    if (!m_F_b_CurrentSchedule(rec, set, sch))
        return;
    if (!vm_doc.m_F_b_RemoveChild(m_F_s_SetPathOf(rec, set), kSchCount, QStringLiteral("Sch"), sch))
        return;
    vm_bFilling = true;
    const int row = RuleDlgKit::SelectedRow(vm_pSchList);
    // Later schedules move down by one in the document, so their rows must follow. With rows
    // holding 0, 1, 2, 3 and schedule 1 removed, they become 0, 1, 1, 2, and deleting the old row
    // leaves 0, 1, 2. Without this, the next edit would hit the wrong schedule.
    for (int r = 0; r < vm_pSchList->GetItemCount(); ++r)
        if (int(vm_pSchList->GetItemData(r)) > sch)
            vm_pSchList->SetItemData(r, vm_pSchList->GetItemData(r) - 1);
    vm_pSchList->DeleteItem(row);
    RuleDlgKit::SelectRow(vm_pSchList, 0);
    vm_bFilling = false;
    m_S_SetButtons({vs_nIdEditSch, vs_nIdRemoveSch}, vm_pSchList->GetItemCount() > 0);
    m_S_FillActions();
}

// -- actions --

void CDlg_EventSetting::m_S_FillActions()
{
    // Refills the action list for the selected schedule and ends the chain that starts with a tree
    // click. Without a schedule the list stays empty and its three buttons are off; with one,
    // adding is allowed even if there are no actions yet.
    vm_bFilling = true;
    vm_pActList->DeleteAllItems();
    stDef_EventTreeItem rec;
    int set = -1, sch = -1;
    if (!m_F_b_CurrentSchedule(rec, set, sch))
    {
        m_S_SetButtons({vs_nIdAddAct, vs_nIdEditAct, vs_nIdRemoveAct}, false);
        vm_bFilling = false;
        return;
    }
    CEnvObj *env = vm_pEnv;
    // The lambda captures a copy of the environment pointer, not the editor, and gives the text
    // helpers their translated words.
    const pfnDef_LangText text = [env](const QString &k, const QString &d) { return RuleDlgKit::Text(env, k, d); };
    const QString schPath = CEventRuleDoc::s_F_s_SchPath(rec.nSource, rec.nKind, rec.nChannel, set, sch);
    const CXmlObj &x = vm_doc.m_F_r_Xml();
    const int count = vm_doc.m_F_n_GetCount(schPath, kActionCount);
    for (int a = 0; a < count; ++a)
    {
        const QString act = CEventRuleDoc::s_F_s_Child(schPath, QStringLiteral("Action"), a);
        const int type = int(x.m_F_n_GetValueInt(act, kType, -1));
        // Some action types get no row, so row numbers and action indexes can differ. If the
        // middle one of three actions is skipped, rows 0 and 1 hold the indexes 0 and 2, which is
        // why the index is stored with the row.
        if (!CEventRuleFunc::s_F_b_ActionHasRow(type))
            continue;
        const int row = vm_pActList->InsertItem(vm_pActList->GetItemCount(), CEventRuleFunc::s_F_s_ActionTypeText(type, text));
        vm_pActList->SetItemText(row, 1, CEventRuleFunc::s_F_s_ActionDescription(x, act, text));
        vm_pActList->SetItemData(row, uint64_t(a));
    }
    RuleDlgKit::SelectRow(vm_pActList, 0);
    vm_bFilling = false;
    m_S_SetButtons({vs_nIdAddAct}, true);
    m_S_SetButtons({vs_nIdEditAct, vs_nIdRemoveAct}, vm_pActList->GetItemCount() > 0);
}

// Nothing hangs below an action, so only its own buttons need an update.
void CDlg_EventSetting::m_S_OnActionClick()
{
    const bool on = RuleDlgKit::SelectedRow(vm_pActList) >= 0;
    m_S_SetButtons({vs_nIdEditAct, vs_nIdRemoveAct}, on);
}

// Asks for one existing wave file. It returns false and leaves vl_sPath alone on cancel; callers
// then change nothing. The chooser runs its own event loop, so they also check that the editor
// still exists.
bool CDlg_EventSetting::m_F_b_ChooseWav(QString &vl_sPath)
{
    // No parent, as the console's own chooser; the editor waits for it all the same.
    QFileDialog dlg(nullptr);
    dlg.setObjectName(QStringLiteral("WavChooser"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilter(QStringLiteral("Wave Files (*.wav)"));
    dlg.setDefaultSuffix(QStringLiteral("wav"));
    dlg.selectFile(QStringLiteral("*.wav"));
    // With no parent, window modality alone would have no window to block; application modality
    // keeps the editor from being used meanwhile.
    dlg.setWindowModality(Qt::ApplicationModal);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    vl_sPath = dlg.selectedFiles().first();
    return !vl_sPath.isEmpty();
}

// Looks up the dialog for an action type and hands it the place of the action. An index equal to
// the action count means a new action, a lower one an existing action. A type without an entry
// counts as a cancelled dialog.
int CDlg_EventSetting::m_F_n_RunActionDialog(int vl_nType, const stDef_EventTreeItem &vl_stRec, int vl_nSet,
                                             int vl_nSch, int vl_nAction)
{
    const auto it = ActionDialogs().find(vl_nType);
    if (it == ActionDialogs().end())
        return QDialog::Rejected;
    stDef_ActionDlgArgs args;
    args.pParent = this;
    args.pEnv = vm_pEnv;
    args.pDoc = &vm_doc;
    args.nOwner = vl_stRec.nSource;
    args.nChannel = vl_stRec.nChannel;
    args.nSet = vl_nSet;
    args.nSch = vl_nSch;
    args.nAction = vl_nAction;
    args.nKind = vl_stRec.nKind;
    args.nType = vl_nType;
    return it->second(args);
}

// Works in two steps: a first dialog picks the type, then the file chooser or the type's own
// dialog creates the action in the document. Cancelling either step adds no row.
void CDlg_EventSetting::m_S_OnAddAction()
{
    stDef_EventTreeItem rec;
    int set = -1, sch = -1;
    if (!m_F_b_CurrentSchedule(rec, set, sch))
        return;
    QPointer<CDlg_EventSetting> self(this);
    // Declared outside the block because the dialog writes the chosen type through a pointer to
    // it, and it is read after the dialog is gone. It stays -1 if nothing was chosen.
    int type = -1;
    int result = QDialog::Rejected;
    {
        CDlg_EventAddAction dlg(this);
        dlg.vm_pEnv = vm_pEnv;
        dlg.vm_pEventDoc = &vm_doc;
        dlg.vm_nOwner = rec.nSource;
        dlg.vm_nChannel = rec.nChannel;
        dlg.vm_nSet = set;
        dlg.vm_nSch = sch;
        dlg.vm_nOwnerKind = rec.nKind;
        dlg.vm_pnChosenType = &type;
        result = dlg.exec();
        if (!self)
            return;
    }
    if (result != QDialog::Accepted || type < 0)
        return;
    const QString schPath = CEventRuleDoc::s_F_s_SchPath(rec.nSource, rec.nKind, rec.nChannel, set, sch);
    // Taken before anything is added, the count is the index the new action will get: with actions
    // 0 and 1 present, n is 2.
    int n = vm_doc.m_F_n_GetCount(schPath, kActionCount);
    if (type == 4)
    {
        QString path;
        const bool chosen = m_F_b_ChooseWav(path);
        if (!self || !chosen)
            return;
        // Here the index comes from the document's own call and replaces the count; a negative one
        // ends the method below without a row.
        n = vm_doc.m_F_n_AddSoundAction(schPath, path);
    }
    else
    {
        const int r = m_F_n_RunActionDialog(type, rec, set, sch, n);
        if (!self || r != QDialog::Accepted)
            return;
    }
    const QString act = CEventRuleDoc::s_F_s_Child(schPath, QStringLiteral("Action"), n);
    // The type is read back from the document, so the row shows what was really stored and not
    // what was picked in the first dialog.
    const int stored = int(vm_doc.m_F_r_Xml().m_F_n_GetValueInt(act, kType, -1));
    if (n < 0 || !CEventRuleFunc::s_F_b_ActionHasRow(stored))
        return;
    CEnvObj *env = vm_pEnv;
    const pfnDef_LangText text = [env](const QString &k, const QString &d) { return RuleDlgKit::Text(env, k, d); };
    vm_bFilling = true;
    const int row = vm_pActList->InsertItem(vm_pActList->GetItemCount(), CEventRuleFunc::s_F_s_ActionTypeText(stored, text));
    vm_pActList->SetItemText(row, 1, CEventRuleFunc::s_F_s_ActionDescription(vm_doc.m_F_r_Xml(), act, text));
    // Stores the document index, which can be higher than the row number when earlier actions have
    // no row.
    vm_pActList->SetItemData(row, uint64_t(n));
    RuleDlgKit::SelectRow(vm_pActList, row);
    vm_bFilling = false;
    m_S_SetButtons({vs_nIdEditAct, vs_nIdRemoveAct}, true);
}

// Changes the selected action in place and then rewrites its description. The type column is left
// alone, as the type is taken from the document and not chosen anew.
void CDlg_EventSetting::m_S_OnEditAction()
{
    stDef_EventTreeItem rec;
    int set = -1, sch = -1;
    const int row = RuleDlgKit::SelectedRow(vm_pActList);
    if (!m_F_b_CurrentSchedule(rec, set, sch) || row < 0)
        return;
    // The document index of the action, not its row number.
    const int t = int(vm_pActList->GetItemData(row));
    const QString act = CEventRuleDoc::s_F_s_ActionPath(rec.nSource, rec.nKind, rec.nChannel, set, sch, t);
    const int type = int(vm_doc.m_F_r_Xml().m_F_n_GetValueInt(act, kType, -1));
    QPointer<CDlg_EventSetting> self(this);
    if (type == 4)
    {
        QString path;
        const bool chosen = m_F_b_ChooseWav(path);
        if (!self || !chosen)
            return;
        // A sound action has no dialog of its own, so its values are written here directly into
        // the working copy. Nothing is written if the chooser was cancelled.
        vm_doc.m_F_r_Xml().m_F_b_SetValue(act, kType, LONG(4));
        vm_doc.m_F_r_Xml().m_F_b_SetValue(act, QStringLiteral("Path"), path);
    }
    else
    {
        const int r = m_F_n_RunActionDialog(type, rec, set, sch, t);
        if (!self || r != QDialog::Accepted)
            return;
    }
    CEnvObj *env = vm_pEnv;
    const pfnDef_LangText text = [env](const QString &k, const QString &d) { return RuleDlgKit::Text(env, k, d); };
    vm_pActList->SetItemText(row, 1, CEventRuleFunc::s_F_s_ActionDescription(vm_doc.m_F_r_Xml(), act, text));
}

// Follows the same order as m_S_OnRemoveSchedule: document first, then the row indexes, then the
// row itself.
void CDlg_EventSetting::m_S_OnRemoveAction()
{
    stDef_EventTreeItem rec;
    int set = -1, sch = -1;
    const int row = RuleDlgKit::SelectedRow(vm_pActList);
    if (!m_F_b_CurrentSchedule(rec, set, sch) || row < 0)
        return;
    const int c = int(vm_pActList->GetItemData(row));
    const QString schPath = CEventRuleDoc::s_F_s_SchPath(rec.nSource, rec.nKind, rec.nChannel, set, sch);
    if (!vm_doc.m_F_b_RemoveChild(schPath, kActionCount, QStringLiteral("Action"), c))
        return;
    vm_bFilling = true;
    // The indexes are compared, not the rows, since there may be gaps. Rows holding 0, 2, 3 with
    // action 2 removed become 0, 2, 2, and deleting the old row leaves 0, 2; the action without a
    // row keeps index 1.
    for (int r = 0; r < vm_pActList->GetItemCount(); ++r)
        if (int(vm_pActList->GetItemData(r)) > c)
            vm_pActList->SetItemData(r, vm_pActList->GetItemData(r) - 1);
    vm_pActList->DeleteItem(row);
    RuleDlgKit::SelectRow(vm_pActList, 0);
    vm_bFilling = false;
    m_S_SetButtons({vs_nIdEditAct, vs_nIdRemoveAct}, vm_pActList->GetItemCount() > 0);
}

// -- OK --

void CDlg_EventSetting::m_S_OnOK()
{
    // The one place where the working copy is written out. The editor closes with Accepted only
    // after this has succeeded, so on failure the user can try again or cancel.
    if (!vm_doc.m_F_b_SaveAndStamp(vm_pEnv))
    {
        // Nothing was stamped; the editor stays open with its changes.
        const QString folder = vm_pEnv ? vm_pEnv->m_F_sz_GetConfigFolder() : QString();
        QMessageBox box(QMessageBox::Critical, windowTitle(),
                        m_F_s_Text("SaveFail", "The settings could not be saved.") + QStringLiteral("\n") + folder,
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("EventSettingMessage"));
        box.exec();
        return;
    }
    accept();
}
