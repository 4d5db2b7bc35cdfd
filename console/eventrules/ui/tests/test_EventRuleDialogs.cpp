// The event-rule editor and its add-event, schedule, add-action and HTTP-notify dialogs, pressed
// and typed as a person would on the offscreen platform: the tree, the lists, the buttons'
// states, what the working copy and "event.xml" hold afterwards, and the rules reaching the
// running event service.
#include "console/eventrules/ui/CDlg_EventActionBase.h"
#include "console/eventrules/ui/CDlg_EventActionExternalDO.h"
#include "console/eventrules/ui/CDlg_EventAddAction.h"
#include "console/eventrules/ui/CDlg_EventAddEvent.h"
#include "console/eventrules/ui/CDlg_EventHTTPNotifyEvent.h"
#include "console/eventrules/ui/CDlg_EventSchedule.h"
#include "console/eventrules/ui/CDlg_EventSetting.h"
#include "console/eventrules/ui/tests/IOBoxDlgDriver.h"

#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "gui/list/CListCtrlEx.h"
#include "platform/QxInstance.h"
#include "testkit/IOTestKit.h"
#include "testkit/QxGuiTest.h"
#include "testkit/QxTestKit.h"
#include "testkit/SimModbus.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace EventRuleDialogTests
{
using namespace IOBoxDlgDriver;

// A test instance whose configuration folder holds the given documents ("" leaves one out),
// with its system block and the event stamp at 7.
struct Config
{
    // The documents are written before the environment object is made, so whatever it reads from
    // the folder is already there. An empty string writes no file at all, which differs from a
    // file holding an empty root.
    Config(const std::string &vl_sSystem, const std::string &vl_sIOBox, const std::string &vl_sEvent)
    {
        // The member inst is constructed before this body runs, so the folder is asked for only
        // once the temporary instance exists.
        dir = QxInstance::ConfigDir();
        std::filesystem::create_directories(dir);
        if (!vl_sSystem.empty())
            std::ofstream(dir + "/system.xml") << vl_sSystem;
        if (!vl_sIOBox.empty())
            std::ofstream(dir + "/iobox.xml") << vl_sIOBox;
        if (!vl_sEvent.empty())
            std::ofstream(dir + "/event.xml") << vl_sEvent;
        env = std::make_unique<CEnvObj>();
        CShmSystem *sys = env->m_F_p_GetShmSystem(true);
        // info stays null when no system block comes back. The tests that compare the stamp use 7
        // as the baseline: still 7 means no save stamped it, anything else means one did.
        info = sys ? sys->m_F_p_GetData() : nullptr;
        if (info)
            info->qwStampEvent = 7;
    }
    std::string File(const char *vl_szName) const { return QxTest::ReadFile(dir + "/" + vl_szName); }
    // Loads the file afresh on each call, so a test sees what reached the disk rather than a
    // document the environment may still hold. The load result is not examined; tests notice
    // absent values through the default they pass to the getters.
    std::unique_ptr<CXmlObj> Saved() const
    {
        auto x = std::make_unique<CXmlObj>();
        x->m_F_b_LoadXMLFile(QString::fromStdString(dir + "/event.xml"));
        return x;
    }

    // Must stay the first member: members are built in this order and destroyed in reverse, so env
    // is released before the instance it was made in.
    QxTest::TempInstance inst;
    std::string dir;
    std::unique_ptr<CEnvObj> env;
    // Borrowed, not owned: it is obtained through env and must not be used once env is gone.
    CShmSystem::stDef_Info *info = nullptr;
};

using Btn = CDlg_EventSetting;

// The enabled ones of the eight command buttons.
std::vector<int> Enabled(CDlg_EventSetting *pl_pDlg)
{
    // The result follows the order of the id list below, not the layout on screen, so expected
    // vectors have to name the buttons in that same order for the comparison to hold.
    std::vector<int> out;
    for (int id : {Btn::vs_nIdAddSet, Btn::vs_nIdRemoveSet, Btn::vs_nIdAddSch, Btn::vs_nIdEditSch, Btn::vs_nIdRemoveSch,
                   Btn::vs_nIdAddAct, Btn::vs_nIdEditAct, Btn::vs_nIdRemoveAct})
        if (pl_pDlg->m_F_p_Button(id)->isEnabled())
            out.push_back(id);
    return out;
}

// The tree as lines: sources flush, sets indented by two spaces.
QStringList TreeLines(QTreeWidget *pl_pTree)
{
    // Walks exactly two levels, sources and their sets. A set whose text is empty still yields a
    // line, made of the two spaces alone, which is how the tests see a type without a name.
    QStringList out;
    for (int i = 0; i < pl_pTree->topLevelItemCount(); ++i)
    {
        QTreeWidgetItem *src = pl_pTree->topLevelItem(i);
        out << src->text(0);
        for (int k = 0; k < src->childCount(); ++k)
            out << QStringLiteral("  ") + src->child(k)->text(0);
    }
    return out;
}

// Matches the whole text of the first column at any depth. When several items share a text the
// first match is returned, and null when there is none, so callers that need a particular set must
// use a text that is unique in the tree.
QTreeWidgetItem *FindItem(QTreeWidget *pl_pTree, const QString &vl_sText)
{
    const auto found = pl_pTree->findItems(vl_sText, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// The failing assertion only leaves this helper; the calling script carries on and can still close
// its dialog.
void ClickItem(QTreeWidget *pl_pTree, const QString &vl_sText)
{
    QTreeWidgetItem *item = FindItem(pl_pTree, vl_sText);
    ASSERT_NE(item, nullptr) << vl_sText.toStdString();
    // An item under a collapsed parent has no rectangle to click, so the parent is opened first.
    if (item->parent())
        item->parent()->setExpanded(true);
    // Scrolling has to come before the rectangle is taken, because visualItemRect answers in
    // viewport coordinates that change with the scroll position.
    pl_pTree->scrollToItem(item);
    ClickAt(pl_pTree, pl_pTree->visualItemRect(item));
}

// The row must exist, as topLevelItem gives null outside the range, for instance for the -1 of a
// failed indexOf. Unlike ClickItem it does not scroll, so the row has to be in view already.
void ClickRow(CListCtrlEx *pl_pList, int vl_nRow)
{
    ClickAt(pl_pList, pl_pList->visualItemRect(pl_pList->topLevelItem(vl_nRow)));
}

// One entry per row from top to bottom, empty cells included, so an index found in the result is
// also the row number to hand to ClickRow.
QStringList Column(CListCtrlEx *pl_pList, int vl_nCol)
{
    QStringList out;
    for (int r = 0; r < pl_pList->GetItemCount(); ++r)
        out << pl_pList->GetItemText(r, vl_nCol);
    return out;
}

// The number attached to each row rather than its text. In the add-action list it is the action's
// type code; in the editor's action list it is the action's slot in the document, which can differ
// from the row number when some actions have no row.
std::vector<int> Data(CListCtrlEx *pl_pList)
{
    std::vector<int> out;
    for (int r = 0; r < pl_pList->GetItemCount(); ++r)
        out.push_back(int(pl_pList->GetItemData(r)));
    return out;
}

// Lists the entries in box order, so the tests compare the order of the choices as well as their
// wording.
QStringList Entries(QComboBox *pl_pBox)
{
    QStringList out;
    for (int i = 0; i < pl_pBox->count(); ++i)
        out << pl_pBox->itemText(i);
    return out;
}

// Runs the editor with the script, which ends it; the editor's result.
int RunEditor(CEnvObj *pl_pEnv, std::function<void(CDlg_EventSetting *)> vl_fn)
{
    // The script has to be registered before the modal run starts, because that call does not
    // return until the editor has ended. A script that neither confirms nor cancels would leave it
    // waiting.
    WhenModal<CDlg_EventSetting>(std::move(vl_fn));
    return CDlg_EventSetting::s_F_n_RunModal(pl_pEnv, nullptr);
}

// Picks the add-event row by its name and confirms.
void AddEvent(CDlg_EventSetting *pl_pDlg, const QString &vl_sRow)
{
    // Registered before the click that opens the dialog, since the click returns only after the
    // nested dialog is done. The text is captured by value because the script runs later, from
    // another event loop.
    WhenModal<CDlg_EventAddEvent>([vl_sRow](CDlg_EventAddEvent *add) {
        const int row = Column(add->m_F_p_List(), 0).indexOf(vl_sRow);
        EXPECT_GE(row, 0) << vl_sRow.toStdString();
        // With a missing row the failure is recorded and OK is still pressed, so the nested dialog
        // gets its answer and the outer script can go on.
        if (row >= 0)
            ClickRow(add->m_F_p_List(), row);
        Click(add->m_F_p_OkButton());
    });
    Click(pl_pDlg->m_F_p_Button(Btn::vs_nIdAddSet));
}

// The number in a camera's label is the device number plus one, not the channel's: both channels
// of D000 show as C001, and the single channel of D003 shows as C004.
const char *kSystemCams = "<root><Device><D000 Name=\"dev\"><C000 Name=\"front\"/><C001 Name=\"back\"/></D000>"
                          "<D003><C000 Name=\"yard\"/></D003></Device></root>";
// Two modules with four inputs each, numbered 0 to 3. Only I000 has Used set, so I001 serves to
// show that an unused module is left out.
const char *kModules = "<root><IOBox><I000 Used=\"1\" Name=\"box\" DINum=\"4\"/><I001 Used=\"0\" Name=\"off\" DINum=\"4\"/>"
                       "</IOBox></root>";

// The tests live in the namespace too, so that the helpers' names meet no other file's.

TEST(EventRuleEditor, NoSourcesLeavesOnlyLocalSelectedWithAddEnabled)
{
    Config c("<root><Device/></root>", "", "<root/>");
    Guard guard;
    // The script fills these while the editor is open, and they are judged after RunEditor has
    // returned.
    QStringList lines;
    std::vector<int> enabled;
    bool selected = false, expanded = false;
    const int r = RunEditor(c.env.get(), [&](CDlg_EventSetting *dlg) {
        lines = TreeLines(dlg->m_F_p_Tree());
        QTreeWidgetItem *local = dlg->m_F_p_Tree()->topLevelItem(0);
        // A missing first item leaves both flags false, so the checks below fail instead of the
        // script dereferencing null.
        selected = local && local->isSelected();
        expanded = local && local->isExpanded();
        enabled = Enabled(dlg);
        Click(dlg->m_F_p_Button(Btn::vs_nIdCancel));
    });
    EXPECT_EQ(r, QDialog::Rejected);
    EXPECT_FALSE(guard.fired);
    EXPECT_EQ(lines, QStringList{"Local"});
    EXPECT_TRUE(selected);
    EXPECT_TRUE(expanded);
    // With a source selected and no set, adding a set is the only command that has something to
    // work on.
    EXPECT_EQ(enabled, std::vector<int>{Btn::vs_nIdAddSet});
}

// Cameras by device and channel node, modules in use, the recorder; the set texts with their
// suffixes; a module not in use is left out even with sets; a Type without a name shows empty.
TEST(EventRuleEditor, TreeOfSourcesAndSets)
{
    // Type 3 shows as "DI Alarm_2" without any DINum, whereas type 16 takes its suffix from DINum,
    // and type 19 takes it from HttpNotifyEventName and shows none when that is absent. Type 42
    // has no name, and the type 7 set sits under the module that is not in use.
    const std::string event =
        "<root><D000><C000 SetCount=\"3\"><Set000 Type=\"3\" SchCount=\"0\"/>"
        "<Set001 Type=\"19\" HttpNotifyEventID=\"0\" HttpNotifyEventName=\"door\"/>"
        "<Set002 Type=\"19\" HttpNotifyEventID=\"1\"/></C000>"
        "<C001 SetCount=\"1\"><Set000 Type=\"42\"/></C001></D000>"
        "<I000><C000 SetCount=\"1\"><Set000 Type=\"16\" DINum=\"2\"/></C000></I000>"
        "<I001><C000 SetCount=\"1\"><Set000 Type=\"7\"/></C000></I001>"
        "<Local><C000 SetCount=\"1\"><Set000 Type=\"5\"/></C000></Local></root>";
    Config c(kSystemCams, kModules, event);
    Guard guard;
    QStringList lines;
    std::vector<int> enabled;
    QString current;
    stDef_EventTreeItem rec;
    RunEditor(c.env.get(), [&](CDlg_EventSetting *dlg) {
        lines = TreeLines(dlg->m_F_p_Tree());
        current = dlg->m_F_p_Tree()->currentItem() ? dlg->m_F_p_Tree()->currentItem()->text(0) : QString();
        enabled = Enabled(dlg);
        // The record is copied by value while the tree exists, so the checks below do not lean on
        // an item that belongs to the editor. FindItem must succeed here, as its result is used at
        // once.
        rec = *dlg->m_F_p_Record(FindItem(dlg->m_F_p_Tree(), QStringLiteral("External Device Digital Input Alarm_2")));
        Click(dlg->m_F_p_Button(Btn::vs_nIdCancel));
    });
    EXPECT_FALSE(guard.fired);
    // Cameras come first, then the modules, then the recorder, each followed by its own sets. The
    // second module and its set are absent, and the nameless type 42 appears as two spaces under
    // "C001 back".
    const QStringList expected = {"C001 front", "  DI Alarm_2", "  Http Notify Event_(door)", "  Http Notify Event",
                                  "C001 back",  "  ",           "C004 yard",                "I001 box",
                                  "  External Device Digital Input Alarm_2",      "Local",                    "  HDD Error Alarm"};
    EXPECT_EQ(lines, expected);
    // The first source's first set is selected; it has no schedule.
    EXPECT_EQ(current, QStringLiteral("DI Alarm_2"));
    // A selected set allows removing it and giving it a schedule. Adding a set is off because the
    // selection is not a source, and the edit and action commands are off because there is no
    // schedule.
    EXPECT_EQ(enabled, (std::vector<int>{Btn::vs_nIdRemoveSet, Btn::vs_nIdAddSch}));
    // Source 0 with kind 1 stands for module I000; the label's I001 is again the index plus one.
    // The set index counts within the source, so it is 0 although three other sets stand earlier
    // in the tree.
    EXPECT_EQ(rec.nSource, 0);
    EXPECT_EQ(rec.nKind, 1);
    EXPECT_EQ(rec.nType, 16);
    EXPECT_EQ(rec.nDINum, 2);
    EXPECT_EQ(rec.nSet, 0);
}

// The events a channel may still get, and what OK writes.
TEST(EventRuleDialogs, AddEventRowsAndTheSetWritten)
{
    // No event file is written: the dialog works on the CEventRuleDoc it is handed, and the
    // environment only supplies the module list.
    Config c("", kModules, "");
    struct
    {
        const char *name;
        const char *doc;
        // owner is the camera or module index, with -1 for the recorder. kind tells the first two
        // apart: 1 for a module, 0 otherwise.
        int owner, kind;
        // Inputs already used by a set are not offered again: with four inputs and input 1 taken,
        // entries 0, 2 and 3 remain. The recorder already has its one event, so its list is empty.
        QStringList rows;
        const char *choose;   // row to take, null: Cancel
        // The new set takes the next free number. A module with one set gets Set001, while camera
        // 5, which has no block at all, gets its D005/C000 block created around Set000.
        const char *set;      // the new set's path
        // dinum is -1 for an event that is not tied to an input. That is a stored -1, distinct
        // from the -9 the reads below use for an absent attribute.
        int type, dinum;
    } cases[] = {
        {"module with input 1 used", "<root><I000><C000 SetCount=\"1\"><Set000 Type=\"16\" DINum=\"1\"/></C000></I000></root>", 0, 1,
         {"Schedule Trigger", "External Device Digital Input Alarm_0", "External Device Digital Input Alarm_2", "External Device Digital Input Alarm_3"},
         "External Device Digital Input Alarm_3", "/root/I000/C000/Set001", 16, 3},
        // No device block for camera 5: what every camera offers.
        {"camera without a block", "<root/>", 5, 0, {"Disconnect Alarm", "Schedule Trigger", "Http Notify Event"},
         "Http Notify Event", "/root/D005/C000/Set000", 19, -1},
        {"recorder with its set", "<root><Local><C000 SetCount=\"1\"><Set000 Type=\"5\"/></C000></Local></root>", -1, 0, {},
         nullptr, nullptr, 0, 0},
    };
    for (const auto &tc : cases)
    {
        SCOPED_TRACE(tc.name);
        CEventRuleDoc doc;
        ASSERT_TRUE(doc.m_F_r_Xml().m_F_b_LoadXML(QString::fromLatin1(tc.doc)));
        // Taken from the document after loading, not from the literal, so that both sides of the
        // later comparison come from the same serialiser and differ only if the content did.
        const QString before = doc.m_F_r_Xml().m_F_s_GetXML();
        Guard guard;
        QStringList rows, cut;
        bool okEnabled = false;
        WhenModal<CDlg_EventAddEvent>([&](CDlg_EventAddEvent *dlg) {
            rows = Column(dlg->m_F_p_List(), 0);
            okEnabled = dlg->m_F_p_OkButton()->isEnabled();
            // Every name is drawn whole (cell margins 5 + 5).
            const CListCtrlEx *list = dlg->m_F_p_List();
            // A name 120 pixels wide needs a column of at least 130. Names that do not fit are
            // gathered, so a failure prints which ones they are.
            for (const QString &row : std::as_const(rows))
                if (list->fontMetrics().horizontalAdvance(row) + 10 > list->columnWidth(0))
                    cut << row;
            if (tc.choose)
            {
                ClickRow(dlg->m_F_p_List(), int(rows.indexOf(QString::fromLatin1(tc.choose))));
                Click(dlg->m_F_p_OkButton());
            }
            else
                Click(dlg->m_F_p_CancelButton());
        });
        // The script above is already waiting when this dialog is made. The fields must be set
        // before exec, as they tell the dialog which source it serves and which document OK writes
        // to.
        CDlg_EventAddEvent dlg;
        dlg.vm_pEnv = c.env.get();
        dlg.vm_pEventDoc = &doc;
        dlg.vm_nOwner = tc.owner;
        dlg.vm_nChannel = 0;
        dlg.vm_nOwnerKind = tc.kind;
        const int r = dlg.exec();
        EXPECT_FALSE(guard.fired);
        EXPECT_EQ(rows, tc.rows);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral(", ")).toStdString();
        // With nothing to offer there is nothing to confirm, so OK has to be off exactly when the
        // list is empty.
        EXPECT_EQ(okEnabled, !tc.rows.isEmpty());
        if (!tc.choose)
        {
            EXPECT_EQ(r, QDialog::Rejected);
            EXPECT_EQ(doc.m_F_r_Xml().m_F_s_GetXML(), before);
            continue;
        }
        EXPECT_EQ(r, QDialog::Accepted);
        const QString set = QString::fromLatin1(tc.set);
        // The default of -9 is a value that none of these cases stores, so a missing attribute
        // cannot pass for a written 0 or -1.
        EXPECT_EQ(doc.m_F_r_Xml().m_F_n_GetValueInt(set, "Type", -9), tc.type);
        EXPECT_EQ(doc.m_F_r_Xml().m_F_n_GetValueInt(set, "DINum", -9), tc.dinum);
        // The count is expected as an explicit 0, so a fresh set already carries it before the
        // first schedule is added.
        EXPECT_EQ(doc.m_F_r_Xml().m_F_n_GetValueInt(set, "SchCount", -9), 0);
        if (tc.type == 19)
            EXPECT_EQ(doc.m_F_r_Xml().m_F_n_GetValueInt(set, "HttpNotifyEventID", -9), 0);
    }
}

// The lists per event code, stored values shown, and what OK writes.
TEST(EventRuleDialogs, ScheduleListsPerCode)
{
    Config c("", "", "");
    // The stored period is reversed on purpose: it starts at minute 1439 and ends at 0. The dialog
    // is expected to show 00:00 to 23:59 and to write 0 and 1439, where 1439 is 23 * 60 + 59.
    const char *doc = "<root><D000><C000 SetCount=\"3\">"
                      "<Set000 Type=\"0\" SchCount=\"1\"><Sch000 Weekday=\"0100000\" StartTm=\"1439\" EndTm=\"0\" "
                      "MotionWnd=\"1\" ActionSec=\"7\" Alarm=\"0\"/></Set000>"
                      "<Set001 Type=\"7\" SchCount=\"0\"/><Set002 Type=\"19\" SchCount=\"0\"/></C000></D000></root>";
    struct
    {
        const char *name;
        // sch is the schedule to edit, or -1 for a new one; the last check also uses its sign to
        // choose the expected weekdays.
        int set, sch;
        QStringList data, seconds;
        // The alarm data box changes meaning with the event code. For motion it picks a window and
        // a stored MotionWnd of 1 shows as "2", so the labels count from one; for the schedule
        // trigger it picks an interval in seconds; for HTTP notify it is empty and disabled.
        QString dataShown, secondsShown, start, end, condition;
        // A -9 here means the attribute must be absent: only the motion case writes MotionWnd and
        // only the schedule trigger writes IntervalSec. An Alarm of 0 belongs to the condition
        // "False" and 1 to "True".
        bool conditionEnabled, dataEnabled;
        // written on OK
        int alarm, motion, interval, actionSec;
    } cases[] = {
        // A stored 7 seconds matches no entry: none shown, -1 written.
        {"motion, stored", 0, 0, {"Default", "1", "2", "3"}, {"Manual", "5", "10", "30"}, "2", "", "00:00", "23:59",
         "False", true, true, 0, 1, -9, -1},
        {"schedule trigger, new", 1, -1, {"60", "300", "600", "900", "1800", "3600"}, {"Always Alarm", "5", "10", "30"},
         "60", "5", "00:00", "23:59", "True", false, true, 1, -9, 60, 5},
        {"http notify, new", 2, -1, {}, {"3", "5", "10", "30"}, "", "5", "00:00", "23:59", "True", true, false, 1, -9, -9, 5},
    };
    for (const auto &tc : cases)
    {
        SCOPED_TRACE(tc.name);
        CEventRuleDoc d;
        ASSERT_TRUE(d.m_F_r_Xml().m_F_b_LoadXML(QString::fromLatin1(doc)));
        Guard guard;
        QStringList data, seconds;
        QString dataShown, secondsShown, start, end, condition;
        bool conditionEnabled = false, dataEnabled = false;
        // Nothing is changed before OK, so what gets written is purely what the dialog made of the
        // stored values or of its own defaults.
        WhenModal<CDlg_EventSchedule>([&](CDlg_EventSchedule *dlg) {
            data = Entries(dlg->m_F_p_AlarmData());
            seconds = Entries(dlg->m_F_p_AlarmSeconds());
            dataShown = dlg->m_F_p_AlarmData()->currentText();
            secondsShown = dlg->m_F_p_AlarmSeconds()->currentText();
            start = dlg->m_F_p_Start()->text();
            end = dlg->m_F_p_End()->text();
            condition = dlg->m_F_p_Condition()->currentText();
            conditionEnabled = dlg->m_F_p_Condition()->isEnabled();
            dataEnabled = dlg->m_F_p_AlarmData()->isEnabled();
            Click(dlg->m_F_p_OkButton());
        });
        CDlg_EventSchedule dlg;
        dlg.vm_pEnv = c.env.get();
        dlg.vm_pEventDoc = &d;
        dlg.vm_nOwner = 0;
        dlg.vm_nChannel = 0;
        dlg.vm_nOwnerKind = 0;
        dlg.vm_nSet = tc.set;
        dlg.vm_nSch = tc.sch;
        EXPECT_EQ(dlg.exec(), QDialog::Accepted);
        EXPECT_FALSE(guard.fired);
        EXPECT_EQ(data, tc.data);
        EXPECT_EQ(seconds, tc.seconds);
        EXPECT_EQ(dataShown, tc.dataShown);
        EXPECT_EQ(secondsShown, tc.secondsShown);
        EXPECT_EQ(start, tc.start);
        EXPECT_EQ(end, tc.end);
        EXPECT_EQ(condition, tc.condition);
        EXPECT_EQ(conditionEnabled, tc.conditionEnabled);
        EXPECT_EQ(dataEnabled, tc.dataEnabled);
        // One path serves all the cases: the stored schedule is rewritten in place at Sch000, and
        // the two sets without schedules receive their first one there.
        const QString sch = QString::asprintf("/root/D000/C000/Set%03d/Sch000", tc.set);
        const CXmlObj &x = d.m_F_r_Xml();
        EXPECT_EQ(x.m_F_n_GetValueInt(sch, "Alarm", -9), tc.alarm);
        EXPECT_EQ(x.m_F_n_GetValueInt(sch, "MotionWnd", -9), tc.motion);
        EXPECT_EQ(x.m_F_n_GetValueInt(sch, "IntervalSec", -9), tc.interval);
        EXPECT_EQ(x.m_F_n_GetValueInt(sch, "ActionSec", -9), tc.actionSec);
        EXPECT_EQ(x.m_F_n_GetValueInt(sch, "StartTm", -9), 0);
        EXPECT_EQ(x.m_F_n_GetValueInt(sch, "EndTm", -9), 1439);
        // A new schedule starts with all seven days ticked, while an edited one has to keep the
        // single day it was stored with.
        EXPECT_EQ(x.m_F_s_GetValue(sch, "Weekday"), QString::fromLatin1(tc.sch < 0 ? "1111111" : "0100000"));
    }
}

// Refused periods: the message shows, the dialog stays open, nothing is written.
TEST(EventRuleDialogs, ScheduleRefusesOverlapAndEmptyPeriod)
{
    Config c("", "", "");
    // The stored schedule runs on Tuesday, the third digit counted from Sunday, from 480 to 720,
    // which is 08:00 to 12:00.
    const char *doc = "<root><D000><C000 SetCount=\"1\"><Set000 Type=\"6\" SchCount=\"1\">"
                      "<Sch000 Weekday=\"0010000\" StartTm=\"480\" EndTm=\"720\" ActionCount=\"0\"/></Set000></C000></D000></root>";
    struct
    {
        const char *name;
        // The end minute belongs to a period, so starting at 12:00 (minute 720) already collides
        // with the stored end. The new schedule has every day ticked by default and therefore
        // meets Tuesday. The 14:00 case lies clear of the stored period, so only the order check
        // can refuse it.
        QTime start, end;
        const char *message;
    } cases[] = {
        {"overlap at 12:00 on Tuesday", QTime(12, 0), QTime(13, 0), "Time Periods Setting Conflict! Please Check Setting!"},
        {"start equal to end", QTime(14, 0), QTime(14, 0), "End Time Must Be Greater Than The Start Time!"},
    };
    for (const auto &tc : cases)
    {
        SCOPED_TRACE(tc.name);
        CEventRuleDoc d;
        ASSERT_TRUE(d.m_F_r_Xml().m_F_b_LoadXML(QString::fromLatin1(doc)));
        const QString before = d.m_F_r_Xml().m_F_s_GetXML();
        Guard guard;
        // Made anew for each case, so the count of messages starts from zero each time.
        Boxes boxes;
        bool stillOpen = false;
        WhenModal<CDlg_EventSchedule>([&](CDlg_EventSchedule *dlg) {
            dlg->m_F_p_Start()->setTime(tc.start);
            dlg->m_F_p_End()->setTime(tc.end);
            Click(dlg->m_F_p_OkButton());
            // The message must have come and gone before the dialog's visibility means anything;
            // read earlier, it would prove nothing about what happens after the refusal.
            EXPECT_TRUE(boxes.Await(1));
            stillOpen = dlg->isVisible();
            Click(dlg->m_F_p_CancelButton());
        });
        CDlg_EventSchedule dlg;
        dlg.vm_pEnv = c.env.get();
        dlg.vm_pEventDoc = &d;
        dlg.vm_nOwner = 0;
        dlg.vm_nChannel = 0;
        dlg.vm_nOwnerKind = 0;
        dlg.vm_nSet = 0;
        // With -1 the dialog would append a schedule on success, so an unchanged document shows
        // that the refusal came before any part of it was written.
        dlg.vm_nSch = -1;
        EXPECT_EQ(dlg.exec(), QDialog::Rejected);
        EXPECT_FALSE(guard.fired);
        // An assertion rather than an expectation, because the next lines index the first entry.
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].text, QString::fromLatin1(tc.message));
        EXPECT_EQ(boxes.seen[0].caption, QStringLiteral("Warning"));
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(d.m_F_r_Xml().m_F_s_GetXML(), before);
    }
}

// Goes through a refused OK and an accepted one in the same dialog run, so it also shows that the
// refusal leaves the dialog usable and the typed name in place.
TEST(EventRuleDialogs, HttpNotifyNeedsNameAndMessage)
{
    Config c("", "", "");
    CEventRuleDoc d;
    ASSERT_TRUE(d.m_F_r_Xml().m_F_b_LoadXML(
        "<root><D000><C000 SetCount=\"1\"><Set000 Type=\"19\" HttpNotifyEventID=\"0\" EventChkSec=\"20\"/></C000></D000></root>"));
    const QString before = d.m_F_r_Xml().m_F_s_GetXML();
    Guard guard;
    Boxes boxes;
    QString shownSec;
    int nameMax = 0, msgMax = 0;
    WhenModal<CDlg_EventHTTPNotifyEvent>([&](CDlg_EventHTTPNotifyEvent *dlg) {
        shownSec = dlg->m_F_p_AlarmTime()->currentText();
        Type(dlg->m_F_p_NameEdit(), QStringLiteral("door"));
        Click(dlg->m_F_p_OkButton()); // no message yet
        EXPECT_TRUE(boxes.Await(1));
        // Compared inside the script, between the two presses of OK; after the dialog has ended
        // the document already holds the accepted values.
        EXPECT_EQ(d.m_F_r_Xml().m_F_s_GetXML(), before);
        // Seventy characters are typed into a field that takes 64, so six are dropped. For the
        // name only the limit itself is read, as "door" is too short to reach it.
        Type(dlg->m_F_p_MessageEdit(), QString(70, u'm'));
        nameMax = dlg->m_F_p_NameEdit()->maxLength();
        msgMax = int(dlg->m_F_p_MessageEdit()->text().size());
        Click(dlg->m_F_p_OkButton());
    });
    CDlg_EventHTTPNotifyEvent dlg;
    dlg.vm_pEnv = c.env.get();
    dlg.vm_pEventDoc = &d;
    dlg.vm_nOwner = 0;
    dlg.vm_nChannel = 0;
    dlg.vm_nOwnerKind = 0;
    dlg.vm_nSet = 0;
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_FALSE(guard.fired);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("Error"));
    EXPECT_EQ(boxes.seen[0].caption, QStringLiteral("Setting"));
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(shownSec, QStringLiteral("5")); // a stored 20 is no entry
    EXPECT_EQ(nameMax, 64);
    EXPECT_EQ(msgMax, 64);
    const QString set = QStringLiteral("/root/D000/C000/Set000");
    EXPECT_EQ(d.m_F_r_Xml().m_F_s_GetValue(set, "HttpNotifyEventName"), QStringLiteral("door"));
    EXPECT_EQ(d.m_F_r_Xml().m_F_s_GetValue(set, "HttpNotifyEventMsg"), QString(64, u'm'));
    // The replacement value is written too: the stored 20 has no entry, 5 is shown instead, and OK
    // turns the 20 into 5 although the user did not touch the box.
    EXPECT_EQ(d.m_F_r_Xml().m_F_n_GetValueInt(set, "EventChkSec", -9), 5);
}

// Checks which action types are offered for a given schedule, and that the chosen type is handed
// back through the caller's pointer.
TEST(EventRuleDialogs, AddActionOffersWhatTheScheduleMayStillGet)
{
    Config c("", "", "");
    struct
    {
        const char *name;
        // A piece of text that continues the Sch000 start tag. It is either attributes alone, or
        // attributes, children and an unfinished closing tag; the builder below completes both
        // forms.
        const char *actions;
        // Types 7, 8 and 12 are missing from both lists. Types 5 and 11 drop out once the schedule
        // has them, whereas type 1 stays on offer even when it is present twice, so only some
        // types are limited to one per schedule.
        std::vector<int> codes;
    } cases[] = {
        {"new schedule", "ActionCount=\"0\"", {14, 13, 11, 10, 9, 6, 5, 4, 3, 2, 1, 0}},
        {"record, preview, two mails and types 7, 8, 12",
         "ActionCount=\"7\"><Action000 Type=\"5\"/><Action001 Type=\"11\"/><Action002 Type=\"1\"/><Action003 Type=\"1\"/>"
         "<Action004 Type=\"7\"/><Action005 Type=\"8\"/><Action006 Type=\"12\"/></Sch000",
         {14, 13, 10, 9, 6, 4, 3, 2, 1, 0}},
    };
    for (const auto &tc : cases)
    {
        SCOPED_TRACE(tc.name);
        CEventRuleDoc d;
        // The first case becomes a self-closed tag by appending "/>". The second already contains
        // "</Sch000" and lacks only the final ">", so the search for that text decides which
        // ending is needed.
        const std::string xml = std::string("<root><Local><C000 SetCount=\"1\"><Set000 Type=\"5\" SchCount=\"1\"><Sch000 ") +
                                tc.actions + (std::string(tc.actions).find("</Sch000") == std::string::npos ? "/>" : ">") +
                                "</Set000></C000></Local></root>";
        ASSERT_TRUE(d.m_F_r_Xml().m_F_b_LoadXML(QString::fromStdString(xml))) << xml;
        Guard guard;
        std::vector<int> codes;
        QString top;
        int selected = -1;
        WhenModal<CDlg_EventAddAction>([&](CDlg_EventAddAction *dlg) {
            codes = Data(dlg->m_F_p_List());
            top = dlg->m_F_p_List()->GetItemText(0, 0);
            selected = dlg->m_F_p_List()->indexOfTopLevelItem(dlg->m_F_p_List()->currentItem());
            // The second row is type 13 in both lists, which is why a single expected value fits
            // both cases at the end.
            ClickRow(dlg->m_F_p_List(), 1);
            Click(dlg->m_F_p_OkButton());
        });
        // The dialog reports the type through this variable, so it has to outlive exec; -1 marks
        // that nothing was chosen.
        int chosen = -1;
        CDlg_EventAddAction dlg;
        dlg.vm_pEnv = c.env.get();
        dlg.vm_pEventDoc = &d;
        dlg.vm_nOwner = -1;
        dlg.vm_nChannel = 0;
        dlg.vm_nSet = 0;
        dlg.vm_nSch = 0;
        dlg.vm_nOwnerKind = 0;
        dlg.vm_pnChosenType = &chosen;
        EXPECT_EQ(dlg.exec(), QDialog::Accepted);
        EXPECT_FALSE(guard.fired);
        EXPECT_EQ(codes, tc.codes);
        EXPECT_EQ(top, QStringLiteral("Push Notify"));
        EXPECT_EQ(selected, 0);
        EXPECT_EQ(chosen, 13);
    }
}

// Schedules through the editor: add (defaults, all days), the row, remove the only one.
TEST(EventRuleEditor, ScheduleCommandsAndButtons)
{
    Config c("<root><Device/></root>", "", "<root/>");
    Guard guard;
    QStringList rowAfterAdd, rowAfterEdit;
    std::vector<int> afterAdd, afterRemove, afterSetRemove;
    QStringList treeAfterRemove;
    const int r = RunEditor(c.env.get(), [&](CDlg_EventSetting *dlg) {
        // The new set is left selected, so the schedule command that follows works on it without a
        // click in the tree.
        AddEvent(dlg, QStringLiteral("HDD Error Alarm"));
        WhenModal<CDlg_EventSchedule>([](CDlg_EventSchedule *s) {
            // Unticking the first day makes the first cell of the row empty, which shows that the
            // columns follow the day numbers.
            s->m_F_p_Day(0)->setChecked(false);
            s->m_F_p_Start()->setTime(QTime(8, 30));
            Click(s->m_F_p_OkButton());
        });
        Click(dlg->m_F_p_Button(Btn::vs_nIdAddSch));
        CListCtrlEx *list = dlg->m_F_p_ScheduleList();
        // Columns 0 to 6 are the days, 7 and 8 the start and end, 9 the condition and 10 the alarm
        // seconds. After the edit only columns 7 to 10 are read again.
        for (int col = 0; col < 11; ++col)
            rowAfterAdd << list->GetItemText(0, col);
        afterAdd = Enabled(dlg);
        WhenModal<CDlg_EventSchedule>([](CDlg_EventSchedule *s) {
            s->m_F_p_End()->setTime(QTime(17, 0));
            EXPECT_TRUE(Choose(s->m_F_p_AlarmSeconds(), QStringLiteral("Manual")));
            Click(s->m_F_p_OkButton());
        });
        // No row is clicked first: the schedule just added is still selected, and the edit command
        // acts on the selected one.
        Click(dlg->m_F_p_Button(Btn::vs_nIdEditSch));
        for (int col = 7; col < 11; ++col)
            rowAfterEdit << list->GetItemText(0, col);
        Click(dlg->m_F_p_Button(Btn::vs_nIdRemoveSch));
        afterRemove = Enabled(dlg);
        Click(dlg->m_F_p_Button(Btn::vs_nIdRemoveSet));
        afterSetRemove = Enabled(dlg);
        treeAfterRemove = TreeLines(dlg->m_F_p_Tree());
        Click(dlg->m_F_p_Button(Btn::vs_nIdOk));
    });
    EXPECT_EQ(r, QDialog::Accepted);
    EXPECT_FALSE(guard.fired);
    EXPECT_EQ(rowAfterAdd, (QStringList{"", "V", "V", "V", "V", "V", "V", "08:30", "23:59", "True", "5"}));
    EXPECT_EQ(rowAfterEdit, (QStringList{"08:30", "17:00", "True", "Manual"}));
    // With a schedule selected, the edit, remove and add-action commands come on. Editing and
    // removing an action stay off because the schedule has none yet.
    EXPECT_EQ(afterAdd, (std::vector<int>{Btn::vs_nIdRemoveSet, Btn::vs_nIdAddSch, Btn::vs_nIdEditSch,
                                          Btn::vs_nIdRemoveSch, Btn::vs_nIdAddAct}));
    EXPECT_EQ(afterRemove, (std::vector<int>{Btn::vs_nIdRemoveSet, Btn::vs_nIdAddSch}));
    // Once the set is gone the selection falls back to its source, so the buttons return to the
    // state the editor starts with when no set exists.
    EXPECT_EQ(afterSetRemove, std::vector<int>{Btn::vs_nIdAddSet});
    EXPECT_EQ(treeAfterRemove, QStringList{"Local"});
    // Removing the last set leaves the channel's block in place with a count of 0, rather than
    // dropping the attribute or the block.
    EXPECT_EQ(c.Saved()->m_F_n_GetValueInt("/root/Local/C000", "SetCount", -9), 0);
    EXPECT_NE(c.info->qwStampEvent.Load(), 7u);
}

// Removing action 000 of three renumbers the others and the rows; a cancelled WAV chooser adds
// nothing; a chosen file is added at the end.
TEST(EventRuleEditor, ActionRemoveAndAlarmSound)
{
    const std::string event =
        "<root><Local><C000 SetCount=\"1\"><Set000 Type=\"5\" SchCount=\"1\">"
        "<Sch000 Weekday=\"1111111\" StartTm=\"0\" EndTm=\"1439\" ActionCount=\"3\">"
        "<Action000 Type=\"4\" Path=\"/a.wav\"/><Action001 Type=\"9\" Dev=\"1\" ID=\"3\"/>"
        "<Action002 Type=\"14\" Topic=\"t\" Count=\"0\"/></Sch000></Set000></C000></Local></root>";
    Config c("<root><Device/></root>", "", event);
    QxTest::TempDir wavDir;
    const std::string wav = wavDir.Path("bell.wav");
    // Each temporary stream is closed at the end of its statement, so both files are complete on
    // disk before a file dialog looks for them.
    std::ofstream(wav) << "RIFF";
    std::ofstream(wav + "2") << "RIFF";
    Guard guard;
    QStringList types, descs;
    std::vector<int> data;
    int countAfterCancel = -1;
    QStringList typesAfterAdd;
    std::vector<int> dataAfterAdd;
    QString descAfterEdit;
    RunEditor(c.env.get(), [&](CDlg_EventSetting *dlg) {
        CListCtrlEx *acts = dlg->m_F_p_ActionList();
        // The first row is the sound action. Removing it must move the preset from slot 1 to 0 and
        // the push notification from 2 to 1.
        ClickRow(acts, 0);
        Click(dlg->m_F_p_Button(Btn::vs_nIdRemoveAct));
        types = Column(acts, 0);
        descs = Column(acts, 1);
        data = Data(acts);
        // Play Alarm Sound, then the chooser is cancelled.
        auto addSound = [&](bool choose) {
            // Both scripts are registered before the button is pressed, since the file chooser
            // follows the add-action dialog within the same click. Each script waits for its own
            // dialog class, so they do not get mixed up.
            WhenModal<CDlg_EventAddAction>([](CDlg_EventAddAction *add) {
                const int row = Column(add->m_F_p_List(), 0).indexOf(QStringLiteral("Play Alarm Sound"));
                EXPECT_GE(row, 0);
                ClickRow(add->m_F_p_List(), row);
                Click(add->m_F_p_OkButton());
            });
            WhenModal<QFileDialog>([choose, wav](QFileDialog *fd) {
                if (choose)
                {
                    QxTest::ChooseInFileDialog(fd, QString::fromStdString(wav));
                }
                else
                    fd->reject();
            });
            Click(dlg->m_F_p_Button(Btn::vs_nIdAddAct));
        };
        addSound(false);
        // Read from the editor's working copy, not from the file, because nothing has been saved
        // at this point. The path given to this call leaves out the leading root.
        countAfterCancel = dlg->m_F_r_Doc().m_F_n_GetCount("Local/C000/Set000/Sch000", "ActionCount");
        addSound(true);
        typesAfterAdd = Column(acts, 0);
        dataAfterAdd = Data(acts);
        // Editing the sound action chooses its file again.
        WhenModal<QFileDialog>([wav](QFileDialog *fd) {
            QxTest::ChooseInFileDialog(fd, QString::fromStdString(wav + "2"));
        });
        // Row 2 is the sound just added at the end, behind the two actions that were renumbered.
        ClickRow(acts, 2);
        Click(dlg->m_F_p_Button(Btn::vs_nIdEditAct));
        descAfterEdit = acts->GetItemText(2, 1);
        Click(dlg->m_F_p_Button(Btn::vs_nIdOk));
    });
    EXPECT_FALSE(guard.fired);
    EXPECT_EQ(types, (QStringList{"Preset", "Push Notify"}));
    // Dev 1 shows as C002, the camera index plus one, while the preset's ID is shown as stored.
    // The push notification has a count of 0, so nothing follows the bar after its topic.
    EXPECT_EQ(descs, (QStringList{"C002; ID:3", "t |"}));
    // The row numbers must match the renumbered slots. Stale values of 1 and 2 would make a later
    // edit or removal hit the wrong action.
    EXPECT_EQ(data, (std::vector<int>{0, 1}));
    EXPECT_EQ(countAfterCancel, 2);
    EXPECT_EQ(typesAfterAdd, (QStringList{"Preset", "Push Notify", "Play Alarm Sound"}));
    EXPECT_EQ(dataAfterAdd, (std::vector<int>{0, 1, 2}));
    const auto saved = c.Saved();
    const QString sch = QStringLiteral("/root/Local/C000/Set000/Sch000");
    EXPECT_EQ(saved->m_F_n_GetValueInt(sch, "ActionCount", -9), 3);
    // Slot 0 now holds the former Action001 and slot 1 the former Action002, so the renumbering
    // reached the file and not just the list.
    EXPECT_EQ(saved->m_F_n_GetValueInt(sch + "/Action000", "Type", -9), 9);
    EXPECT_EQ(saved->m_F_n_GetValueInt(sch + "/Action001", "Type", -9), 14);
    EXPECT_EQ(descAfterEdit, QString::fromStdString(wav + "2"));
    EXPECT_EQ(saved->m_F_s_GetValue(sch + "/Action002", "Path"), QString::fromStdString(wav + "2"));
}

// The add and edit commands open the dialog of the action's type from the editor's table,
// with the slot to write; a dialog that does not confirm leaves the list as it was.
TEST(EventRuleEditor, ActionDialogsFromTheTable)
{
    const std::string event = "<root><Local><C000 SetCount=\"1\"><Set000 Type=\"5\" SchCount=\"1\">"
                              "<Sch000 Weekday=\"1111111\" StartTm=\"0\" EndTm=\"1439\" ActionCount=\"1\">"
                              "<Action000 Type=\"9\" Dev=\"0\" ID=\"1\"/></Sch000></Set000></C000></Local></root>";
    Config c("<root><Device/></root>", "", event);
    std::vector<stDef_ActionDlgArgs> calls;
    // Read by the handlers through a reference, so the script can turn them from refusing to
    // confirming while the editor is open.
    bool confirm = false;
    // These handlers replace the dialogs for types 2 and 9 in a table shared by all editors. They
    // capture locals of this test by reference, so they must be taken out again before it returns.
    for (int type : {2, 9})
        CDlg_EventSetting::s_S_SetActionDialog(type, [&](const stDef_ActionDlgArgs &a) {
            calls.push_back(a);
            // A refusal returns before the document is touched, so the slot offered here must be
            // offered again on the next try.
            if (!confirm)
                return int(QDialog::Rejected);
            const QString act = CEventRuleDoc::s_F_s_ActionPath(a.nOwner, a.nKind, a.nChannel, a.nSet, a.nSch, a.nAction);
            // The slot is begun with its type before its values are set. The attribute that
            // follows depends on the type: an output number under DO for type 2, a preset number
            // under ID for type 9.
            a.pDoc->m_F_b_BeginAction(CEventRuleDoc::s_F_s_SchPath(a.nOwner, a.nKind, a.nChannel, a.nSet, a.nSch),
                                      a.nAction, a.nType);
            a.pDoc->m_F_r_Xml().m_F_b_SetValue(act, "Dev", LONG(4));
            a.pDoc->m_F_r_Xml().m_F_b_SetValue(act, a.nType == 2 ? "DO" : "ID", LONG(7));
            return int(QDialog::Accepted);
        });
    Guard guard;
    QStringList afterRefused, afterAdd, afterEdit;
    auto addDO = [](CDlg_EventSetting *dlg) {
        WhenModal<CDlg_EventAddAction>([](CDlg_EventAddAction *add) {
            ClickRow(add->m_F_p_List(), Column(add->m_F_p_List(), 0).indexOf(QStringLiteral("Digital Output")));
            Click(add->m_F_p_OkButton());
        });
        Click(dlg->m_F_p_Button(Btn::vs_nIdAddAct));
    };
    RunEditor(c.env.get(), [&](CDlg_EventSetting *dlg) {
        CListCtrlEx *acts = dlg->m_F_p_ActionList();
        addDO(dlg);
        afterRefused = Column(acts, 1);
        confirm = true;
        addDO(dlg);
        afterAdd = Column(acts, 1);
        ClickRow(acts, 0);
        Click(dlg->m_F_p_Button(Btn::vs_nIdEditAct));
        afterEdit = Column(acts, 1);
        Click(dlg->m_F_p_Button(Btn::vs_nIdCancel));
    });
    // Cleared before the first assertion that could end the test early, since the handlers must
    // not outlive the variables they refer to.
    CDlg_EventSetting::s_S_SetActionDialog(2, {});
    CDlg_EventSetting::s_S_SetActionDialog(9, {});
    EXPECT_FALSE(guard.fired);
    ASSERT_EQ(calls.size(), 3u);
    // Both adds are given slot 1, as the refused one left the count at 1. The edit is given slot
    // 0, that of the row clicked.
    const int expected[3][4] = {{2, 1, 0, 0}, {2, 1, 0, 0}, {9, 0, 0, 0}}; // type, action, set, schedule
    for (size_t i = 0; i < calls.size(); ++i)
    {
        EXPECT_EQ(calls[i].nType, expected[i][0]) << i;
        EXPECT_EQ(calls[i].nAction, expected[i][1]) << i;
        EXPECT_EQ(calls[i].nSet, expected[i][2]) << i;
        EXPECT_EQ(calls[i].nSch, expected[i][3]) << i;
        EXPECT_EQ(calls[i].nOwner, -1) << i;
    }
    EXPECT_EQ(afterRefused, QStringList{"C001; ID:1"});
    // The handler stored a Dev of 4, which shows as C005, and a number of 7, which is shown
    // unchanged.
    EXPECT_EQ(afterAdd, (QStringList{"C001; ID:1", "C005; DO_7; True"}));
    EXPECT_EQ(afterEdit, (QStringList{"C005; ID:7", "C005; DO_7; True"}));
}

// A Type-19 set whose HTTP-notify dialog is cancelled stays in the document without an item;
// saved with OK, it shows the next time. Clicking an HTTP-notify item opens its dialog.
TEST(EventRuleEditor, HttpNotifySetCancelledThenClicked)
{
    Config c("<root><Device><D000><C000 Name=\"cam\"/></D000></Device></root>", "", "<root/>");
    Guard guard;
    QStringList first, second;
    QString shownAgain;
    std::vector<int> afterBlank;
    int dialogs = 0;
    RunEditor(c.env.get(), [&](CDlg_EventSetting *dlg) {
        // The HTTP-notify dialog opens within the same click that adds the set, right after the
        // add-event dialog closes. Its script therefore has to be registered before AddEvent is
        // called.
        WhenModal<CDlg_EventHTTPNotifyEvent>([&](CDlg_EventHTTPNotifyEvent *h) {
            ++dialogs;
            Click(h->m_F_p_CancelButton());
        });
        AddEvent(dlg, QStringLiteral("Http Notify Event"));
        first = TreeLines(dlg->m_F_p_Tree());
        Click(dlg->m_F_p_Button(Btn::vs_nIdOk));
    });
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(first, (QStringList{"C001 cam", "Local"}));
    // The set is in the file although its item was missing from the tree: cancelling the second
    // dialog does not take back what the first one had already added.
    EXPECT_EQ(c.Saved()->m_F_n_GetValueInt("/root/D000/C000/Set000", "Type", -9), 19);
    RunEditor(c.env.get(), [&](CDlg_EventSetting *dlg) {
        WhenModal<CDlg_EventHTTPNotifyEvent>([&](CDlg_EventHTTPNotifyEvent *h) {
            ++dialogs;
            Type(h->m_F_p_NameEdit(), QStringLiteral("gate"));
            Type(h->m_F_p_MessageEdit(), QStringLiteral("open"));
            Click(h->m_F_p_OkButton());
        });
        // After loading, the set has an item without a suffix, because no name was stored.
        // Confirming the dialog gives it the name and the tree text changes with it.
        ClickItem(dlg->m_F_p_Tree(), QStringLiteral("Http Notify Event"));
        second = TreeLines(dlg->m_F_p_Tree());
        // A click beside every item counts for the selected one: its dialog opens again.
        WhenModal<CDlg_EventHTTPNotifyEvent>([&](CDlg_EventHTTPNotifyEvent *h) {
            ++dialogs;
            shownAgain = h->m_F_p_NameEdit()->text();
            Click(h->m_F_p_CancelButton());
        });
        QTreeWidget *tree = dlg->m_F_p_Tree();
        const QRect last = tree->visualItemRect(FindItem(tree, QStringLiteral("Local")));
        // The recorder is the last line of the tree, so a small square 30 pixels below its
        // rectangle hits empty space with no item under it.
        ClickAt(tree, QRect(last.left() + 40, last.bottom() + 30, 4, 4));
        afterBlank = Enabled(dlg);
        Click(dlg->m_F_p_Button(Btn::vs_nIdCancel));
    });
    EXPECT_FALSE(guard.fired);
    // One dialog was cancelled while adding, one was filled in from the item, and one was opened
    // by the click on empty space.
    EXPECT_EQ(dialogs, 3);
    EXPECT_EQ(shownAgain, QStringLiteral("gate"));
    // The click on empty space leaves the set selected; otherwise the buttons would be those of a
    // source or of no selection.
    EXPECT_EQ(afterBlank, (std::vector<int>{Btn::vs_nIdRemoveSet, Btn::vs_nIdAddSch}));
    EXPECT_EQ(second, (QStringList{"C001 cam", "  Http Notify Event_(gate)", "Local"}));
}

// Cancel, the close box and Escape write nothing, whatever was changed; a failed save is
// reported, the editor stays open and no stamp is written.
TEST(EventRuleEditor, CancelWritesNothingAndAFailedSaveIsReported)
{
    // The line breaks are there for the byte comparison below: a rewritten file could hold the
    // same data and still be noticed by its layout.
    const std::string event = "<root>\n<Local><C000 SetCount=\"1\"><Set000 Type=\"5\" SchCount=\"0\"/></C000></Local></root>\n";
    Config c("<root><Device/></root>", "", event);
    const std::string before = c.File("event.xml");
    // The editor copies the console's document and closes it: its next reader sees the file.
    CXmlObj *console = c.env->m_F_p_GetEventXML();
    // Proves that the environment's document holds the old content before the file beneath it is
    // replaced.
    ASSERT_EQ(console->m_F_n_GetValueInt("/root/Local/C000", "SetCount", -9), 1);
    // From here the loaded document and the file disagree, so each later read shows which of the
    // two it came from.
    std::ofstream(c.dir + "/event.xml") << "<root/>";
    {
        Guard guard;
        QStringList lines;
        RunEditor(c.env.get(), [&](CDlg_EventSetting *dlg) {
            lines = TreeLines(dlg->m_F_p_Tree());
            Click(dlg->m_F_p_Button(Btn::vs_nIdCancel));
        });
        // The set comes from the document already loaded, as the file no longer has one.
        EXPECT_EQ(lines, (QStringList{"Local", "  HDD Error Alarm"}));
        // The default of -9 comes back because the file's empty root has no such attribute, so
        // this read went to the file.
        EXPECT_EQ(c.env->m_F_p_GetEventXML()->m_F_n_GetValueInt("/root/Local/C000", "SetCount", -9), -9);
    }
    std::ofstream(c.dir + "/event.xml") << before;
    // Without closing it, the environment would go on offering the empty root read just above, and
    // the runs below would find no set to remove.
    c.env->m_F_p_GetEventXML()->m_F_b_Close();
    for (int how = 0; how < 3; ++how)
    {
        SCOPED_TRACE(how);
        Guard guard;
        const int r = RunEditor(c.env.get(), [how](CDlg_EventSetting *dlg) {
            // A real change is made first in each run, so a write on the way out would alter the
            // file and be caught.
            Click(dlg->m_F_p_Button(Btn::vs_nIdRemoveSet));
            if (how == 0)
                Click(dlg->m_F_p_Button(Btn::vs_nIdCancel));
            else if (how == 1)
                dlg->close();
            else
                QTest::keyClick(dlg, Qt::Key_Escape);
        });
        EXPECT_EQ(r, QDialog::Rejected);
        EXPECT_FALSE(guard.fired);
        EXPECT_EQ(c.File("event.xml"), before);
        EXPECT_EQ(c.info->qwStampEvent.Load(), 7u);
    }

    // The configuration folder's event.xml cannot be replaced: a folder stands in its way.
    std::filesystem::remove(c.dir + "/event.xml");
    // The entry inside makes the folder non-empty, so it can neither be replaced by a file nor be
    // removed like an empty folder.
    std::filesystem::create_directories(c.dir + "/event.xml/keep");
    Guard guard;
    Boxes boxes;
    bool openAfter = false;
    const int r = RunEditor(c.env.get(), [&](CDlg_EventSetting *dlg) {
        Click(dlg->m_F_p_Button(Btn::vs_nIdOk));
        // Waiting for the message ensures that the save has been tried and reported before the
        // editor's visibility is read.
        EXPECT_TRUE(boxes.Await(1));
        openAfter = dlg->isVisible();
        Click(dlg->m_F_p_Button(Btn::vs_nIdCancel));
    });
    // Rejected comes from the Cancel at the end; the failed OK must not have ended the editor with
    // a result of its own.
    EXPECT_EQ(r, QDialog::Rejected);
    EXPECT_FALSE(guard.fired);
    EXPECT_TRUE(openAfter);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(c.info->qwStampEvent.Load(), 7u);
}

// Sets and actions the editor has no text or row for are shown or skipped and kept on OK.
TEST(EventRuleEditor, UnknownTypesAndHugeCountsSurviveOK)
{
    // The count claims 100000 sets where only two exist. The tree has to stop at the real ones,
    // yet the count must be written back as it was. The Keep attributes are unknown to the editor
    // and show whether it preserves what it does not understand.
    const std::string event =
        "<root><Local><C000 SetCount=\"100000\"><Set000 Type=\"42\" Keep=\"x\" SchCount=\"0\"/>"
        "<Set001 Type=\"5\" SchCount=\"1\"><Sch000 Weekday=\"1111111\" StartTm=\"0\" EndTm=\"1439\" ActionCount=\"4\">"
        "<Action000 Type=\"7\" Keep=\"a\"/><Action001 Type=\"8\"/><Action002 Type=\"12\"/><Action003 Type=\"4\" Path=\"/s.wav\"/>"
        "</Sch000></Set001></C000></Local></root>";
    Config c("<root><Device/></root>", "", event);
    Guard guard;
    QStringList tree, actions;
    std::vector<int> data;
    const int r = RunEditor(c.env.get(), [&](CDlg_EventSetting *dlg) {
        tree = TreeLines(dlg->m_F_p_Tree());
        // The first set, the one without a name, is selected at the start, so the second has to be
        // clicked to get its actions listed.
        ClickItem(dlg->m_F_p_Tree(), QStringLiteral("HDD Error Alarm"));
        actions = Column(dlg->m_F_p_ActionList(), 0);
        data = Data(dlg->m_F_p_ActionList());
        Click(dlg->m_F_p_Button(Btn::vs_nIdOk));
    });
    EXPECT_EQ(r, QDialog::Accepted);
    EXPECT_FALSE(guard.fired);
    EXPECT_EQ(tree, (QStringList{"Local", "  ", "  HDD Error Alarm"}));
    EXPECT_EQ(actions, QStringList{"Play Alarm Sound"});
    // The only row stands for slot 3, not 0: three actions before it have no row. Using the row
    // number instead would edit or remove the wrong action.
    EXPECT_EQ(data, std::vector<int>{3});
    const auto saved = c.Saved();
    EXPECT_EQ(saved->m_F_s_GetValue("/root/Local/C000", "SetCount"), QStringLiteral("100000"));
    EXPECT_EQ(saved->m_F_s_GetValue("/root/Local/C000/Set000", "Keep"), QStringLiteral("x"));
    EXPECT_EQ(saved->m_F_s_GetValue("/root/Local/C000/Set001/Sch000/Action000", "Keep"), QStringLiteral("a"));
    EXPECT_EQ(saved->m_F_n_GetValueInt("/root/Local/C000/Set001/Sch000/Action002", "Type", -9), 12);
}

// From the editor to the running services: a module input's alarm set made with OK raises the
// alarm when the input switches on; the same steps with Cancel change nothing.
TEST(EventRuleEditor, ModuleAlarmSetReachesTheEventService)
{
    IOTest::Instance m;
    ASSERT_TRUE(m.Ok());
    QxTest::SimModbus sim;
    // Started before the module's settings are written, because they need the port the simulator
    // was given.
    ASSERT_GT(sim.Start(), 0) << sim.Failure();
    // Module 0 on the simulator's port, with four inputs and no outputs.
    IOTest::WriteIOBox(IOTest::Tcp(0, sim.Port(), 4, 0));
    std::ofstream(QxInstance::ConfigDir() + "/system.xml") << "<root><Device/></root>";
    std::ofstream(QxInstance::ConfigDir() + "/event.xml") << "<?xml version=\"1.0\"?>\n<root/>\n";
    m.info->byAlarmMonitor = 1;
    ASSERT_EQ(m.StartService(), 0) << m.service.Failure();
    QxTest::OutsideProgram event;
    QxTest::OutsideProgram::Options opt;
    opt.stderrFile = m.dir.Path("event.err");
    opt.env = {"QX_DEBUG=1"};
    ASSERT_EQ(event.Start(QxTest::BesideTest("Kiv_EventService"), {}, opt), 0) << event.Failure();
    // The log is read again on each call, as the event program goes on writing to it while the
    // test waits.
    auto events = [&] { return QxTest::ReadFile(m.dir.Path("event.err")); };
    ASSERT_TRUE(m.AwaitText("module 000 started", 1, 15000)) << m.Errors();
    // The engine must have been built from the empty rules first; only then does a later change in
    // the shared state show that a new set was taken up while running.
    ASSERT_TRUE(QxTest::Await([&] { return IOTest::Occurrences(events(), "engine made") >= 1; }, 15000)) << events();
    nsBase::stDef_ExternalIOInfo &io = *m.io[0];

    // The same steps run twice and differ only in the last button, so any difference in the
    // outcome is due to OK.
    auto steps = [&](bool ok) {
        return RunEditor(&m.env, [ok](CDlg_EventSetting *dlg) {
            // The trailing space belongs to the label: it is the number, a space and the name, and
            // this module's name is empty.
            ClickItem(dlg->m_F_p_Tree(), QStringLiteral("I001 "));
            AddEvent(dlg, QStringLiteral("External Device Digital Input Alarm_2"));
            // The defaults are accepted as they stand, every day from 00:00 to 23:59, so the
            // schedule is active whatever the time of the test run.
            WhenModal<CDlg_EventSchedule>([](CDlg_EventSchedule *s) { Click(s->m_F_p_OkButton()); });
            Click(dlg->m_F_p_Button(Btn::vs_nIdAddSch));
            Click(dlg->m_F_p_Button(ok ? Btn::vs_nIdOk : Btn::vs_nIdCancel));
        });
    };
    Guard guard;
    // Cancel: the file byte for byte, no stamp, no rebuilt engine, no alarm.
    const std::string before = QxTest::ReadFile(QxInstance::ConfigDir() + "/event.xml");
    const uint64_t stamp = m.info->qwStampEvent.Load();
    EXPECT_EQ(steps(false), QDialog::Rejected);
    EXPECT_EQ(QxTest::ReadFile(QxInstance::ConfigDir() + "/event.xml"), before);
    EXPECT_EQ(m.info->qwStampEvent.Load(), stamp);
    // The simulator counts its inputs from 1 and the shared block from 0, so input 3 here is
    // nDI[2] there and "Alarm_2" in the editor.
    ASSERT_TRUE(sim.SetInput(3, 1));
    // The absence of an alarm means something only after the input change has arrived in the
    // shared block, so that is awaited first.
    ASSERT_TRUE(QxTest::Await([&] { return io.nDI[2] == 1; }, 10000)) << m.Errors();
    // The alarm states are indexed by event code, and 16 is the type of the external device's
    // input alarm.
    EXPECT_EQ(io.byAlarmState[16], 0);
    // The input goes back to 0 before the set is saved, so the alarm later has to come from a
    // fresh change and not from an input left on.
    ASSERT_TRUE(sim.SetInput(3, 0));
    ASSERT_TRUE(QxTest::Await([&] { return io.nDI[2] == 0; }, 10000)) << m.Errors();

    // OK: saved, stamped, the engine rebuilt with the set; input 2 (the simulator's third) raises it.
    EXPECT_EQ(steps(true), QDialog::Accepted);
    EXPECT_FALSE(guard.fired);
    EXPECT_NE(m.info->qwStampEvent.Load(), stamp);
    // Waiting for the active schedule shows that the running event service has picked up the saved
    // set. Without it the input could switch before the rule was in force.
    ASSERT_TRUE(QxTest::Await([&] { return io.bySchActive[16] == 1; }, 15000)) << events();
    EXPECT_EQ(io.byAlarmState[16], 0);
    // Taken before the input is switched, so the measured time covers the whole way from the
    // simulator to the shared alarm state, including the polling of this wait.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(sim.SetInput(3, 1));
    EXPECT_TRUE(QxTest::Await([&] { return io.byAlarmState[16] == 1; }, 10000)) << m.Errors() << events();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    std::cout << "the module's alarm rose " << ms << " ms after the input\n";
    RecordProperty("alarm_ms", int(ms));
    EXPECT_EQ(event.Stop(30000), 0);
}

// An editor that is gone when a nested dialog returns does nothing more; nothing is written.
TEST(EventRuleEditor, EditorGoneWhileANestedDialogRuns)
{
    const std::string event = "<root><Local><C000 SetCount=\"1\"><Set000 Type=\"5\" SchCount=\"1\">"
                              "<Sch000 Weekday=\"1111111\" StartTm=\"0\" EndTm=\"1439\" ActionCount=\"0\"/>"
                              "</Set000></C000></Local></root>";
    Config c("<root><Device/></root>", "", event);
    const std::string before = c.File("event.xml");
    // The handler first changes the working copy and then destroys the editor that called it, so
    // the caller resumes with an accepted result and no editor left to apply it to.
    CDlg_EventSetting::s_S_SetActionDialog(2, [](const stDef_ActionDlgArgs &a) {
        a.pDoc->m_F_b_BeginAction(CEventRuleDoc::s_F_s_SchPath(a.nOwner, a.nKind, a.nChannel, a.nSet, a.nSch), a.nAction,
                                  a.nType);
        a.pParent->deleteLater(); // the console closes the editor meanwhile
        QTest::qWait(0);
        // A deferred deletion is not carried out by an event loop nested deeper than the one it
        // was requested in, so it is forced here, while the editor's own call is still on the
        // stack.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return int(QDialog::Accepted);
    });
    Guard guard;
    // Made on the heap because the handler deletes it through deleteLater; an object on the stack
    // would be destroyed a second time at the end of the test.
    auto *editor = new CDlg_EventSetting(c.env.get());
    // Turns null by itself when the editor is destroyed. The plain pointer must not be used after
    // exec returns.
    QPointer<CDlg_EventSetting> alive(editor);
    WhenModal<CDlg_EventSetting>([](CDlg_EventSetting *dlg) {
        WhenModal<CDlg_EventAddAction>([](CDlg_EventAddAction *add) {
            ClickRow(add->m_F_p_List(), Column(add->m_F_p_List(), 0).indexOf(QStringLiteral("Digital Output")));
            Click(add->m_F_p_OkButton());
        });
        // The click is queued so that this script returns first. Pressed directly, the button
        // would still be in use further up the script's own call stack when the editor is
        // destroyed.
        QMetaObject::invokeMethod(dlg->m_F_p_Button(Btn::vs_nIdAddAct), "click", Qt::QueuedConnection);
    });
    // A Qt dialog destroyed while it runs ends its loop and exec returns Rejected, which is the
    // result checked below.
    const int r = editor->exec();
    CDlg_EventSetting::s_S_SetActionDialog(2, {});
    EXPECT_EQ(r, QDialog::Rejected);
    EXPECT_TRUE(alive.isNull());
    EXPECT_FALSE(guard.fired);
    // The action begun by the handler lived only in the editor's working copy and went with it.
    EXPECT_EQ(c.File("event.xml"), before);
    EXPECT_EQ(c.info->qwStampEvent.Load(), 7u);
}
// From the dialogs to the module's output: a module input's alarm set with an external-output
// action on output 1, made with the editor and the action dialog; the input drives the output
// on the simulated module and lowering it clears it.
TEST(EventRuleEditor, ExternalOutputActionDrivesTheModule)
{
    // Fills the shared table of action dialogs. Other tests empty entries of that table when they
    // finish, and without an entry the external output action would have no dialog to open.
    CDlg_EventActionBase::s_S_RegisterAll();
    IOTest::Instance m;
    ASSERT_TRUE(m.Ok());
    QxTest::SimModbus sim;
    ASSERT_GT(sim.Start(), 0) << sim.Failure();
    // The module has four inputs and four outputs here, and the four outputs are what the action
    // dialog is expected to list.
    IOTest::WriteIOBox(IOTest::Tcp(0, sim.Port(), 4, 4));
    std::ofstream(QxInstance::ConfigDir() + "/system.xml") << "<root><Device/></root>";
    std::ofstream(QxInstance::ConfigDir() + "/event.xml") << "<?xml version=\"1.0\"?>\n<root/>\n";
    m.info->byAlarmMonitor = 1;
    ASSERT_EQ(m.StartService(), 0) << m.service.Failure();
    QxTest::OutsideProgram event;
    QxTest::OutsideProgram::Options opt;
    opt.stderrFile = m.dir.Path("event.err");
    opt.env = {"QX_DEBUG=1"};
    ASSERT_EQ(event.Start(QxTest::BesideTest("Kiv_EventService"), {}, opt), 0) << event.Failure();
    auto events = [&] { return QxTest::ReadFile(m.dir.Path("event.err")); };
    ASSERT_TRUE(m.AwaitText("module 000 started", 1, 15000)) << m.Errors();
    ASSERT_TRUE(QxTest::Await([&] { return IOTest::Occurrences(events(), "engine made") >= 1; }, 15000)) << events();
    nsBase::stDef_ExternalIOInfo &io = *m.io[0];

    Guard guard;
    QStringList outputs;
    const uint64_t stamp = m.info->qwStampEvent.Load();
    const int r = RunEditor(&m.env, [&](CDlg_EventSetting *dlg) {
        ClickItem(dlg->m_F_p_Tree(), QStringLiteral("I001 "));
        AddEvent(dlg, QStringLiteral("External Device Digital Input Alarm_2"));
        WhenModal<CDlg_EventSchedule>([](CDlg_EventSchedule *s) { Click(s->m_F_p_OkButton()); });
        Click(dlg->m_F_p_Button(Btn::vs_nIdAddSch));
        ClickRow(dlg->m_F_p_ScheduleList(), 0);
        // Three dialogs are nested: the editor, the add-action dialog and the action's own. Each
        // script registers the next one before pressing the button that leads to it.
        WhenModal<CDlg_EventAddAction>([&](CDlg_EventAddAction *add) {
            WhenModal<CDlg_EventActionExternalDO>([&](CDlg_EventActionExternalDO *d) {
                outputs = Entries(d->m_F_p_Outputs());
                Choose(d->m_F_p_Outputs(), QStringLiteral("DO 1"));
                Choose(d->m_F_p_States(), QStringLiteral("True"));
                Click(d->m_F_p_OkButton());
            });
            ClickRow(add->m_F_p_List(), Column(add->m_F_p_List(), 0).indexOf(QStringLiteral("External DO")));
            Click(add->m_F_p_OkButton());
        });
        Click(dlg->m_F_p_Button(Btn::vs_nIdAddAct));
        Click(dlg->m_F_p_Button(Btn::vs_nIdOk));
    });
    EXPECT_EQ(r, QDialog::Accepted);
    EXPECT_FALSE(guard.fired);
    // The outputs are listed from 0, so "DO 1" is the module's second output.
    EXPECT_EQ(outputs, (QStringList{"DO 0", "DO 1", "DO 2", "DO 3"}));
    EXPECT_NE(m.info->qwStampEvent.Load(), stamp);
    ASSERT_TRUE(QxTest::Await([&] { return io.bySchActive[16] == 1; }, 15000)) << events();
    // The outputs are checked while the rule is active but the input is still off, so the later
    // change can be put down to the input.
    EXPECT_EQ(sim.Coils(), "0000000000000000");

    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(sim.SetInput(3, 1));
    // One character per coil, starting from output 0, so a 1 in second place is output 1 and shows
    // that no other output was switched.
    EXPECT_TRUE(QxTest::Await([&] { return sim.Coils() == "0100000000000000"; }, 10000)) << sim.Coils() << events();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    std::cout << "the module's output followed the input after " << ms << " ms\n";
    RecordProperty("output_ms", int(ms));
    // The output must follow the input both ways; nothing but the input is touched between the two
    // waits.
    ASSERT_TRUE(sim.SetInput(3, 0));
    EXPECT_TRUE(QxTest::Await([&] { return sim.Coils() == "0000000000000000"; }, 10000)) << sim.Coils() << events();
    EXPECT_EQ(event.Stop(30000), 0);
}
} // namespace EventRuleDialogTests
