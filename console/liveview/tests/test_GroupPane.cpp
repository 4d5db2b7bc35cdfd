// The division-group pane in the tool box of a temporary instance, with a live wall to show
// the groups on.
#include "console/liveview/CWndDivCtrl_Live.h"
#include "console/liveview/CWndDivManager_Live.h"
#include "console/liveview/CWndDivView_Live.h"
#include "console/liveview/group/CDlg_GroupSetting.h"
#include "console/liveview/tests/ToolBoxTestKit.h"
#include "console/liveview/toolbox/CTabCtrlOO_LIve.h"
#include "console/liveview/toolbox/CTabToolWnd_DivisionGroup.h"
#include "console/liveview/toolbox/CWndMiddleLeft.h"
#include "base/xml/CXmlObj.h"
#include "global/shm/CShmSystem.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/toolbox/CTabToolCaptionWnd.h"

#include <QComboBox>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace GroupPaneTests
{
    using ToolBoxTestKit::AwaitGui;
    using ToolBoxTestKit::ConfigInstance;
    using ToolBoxTestKit::ReadText;
    using ToolBoxTestKit::WriteText;

    // Twenty-two zeros and a final 1, so only the character at index 22 is set; SystemXml hands it
    // to device 2 as CamCapability.
    const QString kFishCap = QString(22, QLatin1Char('0')) + QLatin1Char('1');

    // Devices 0..3 enabled (device 2 fisheye); the group pane alone on the primary tab.
    QString SystemXml(const QString &groups)
    {
        // The three-argument arg() fills all places in one pass, so a percent sign inside the
        // groups text is not taken for another place marker.
        return QStringLiteral("<?xml version=\"1.0\"?>\n<root><Device>"
                              "<D000><C000 Enable=\"1\"/></D000><D001><C000 Enable=\"1\"/></D001>"
                              "<D002><C000 Enable=\"1\" CamCapability=\"%1\"/></D002><D003><C000 Enable=\"1\"/></D003>"
                              "</Device><ToolBox>%2</ToolBox><Group>%3</Group></root>\n")
            .arg(kFishCap, ToolBoxTestKit::ToolListXml("10", "00", "00", "00"), groups);
    }

    // Call this before the action that opens the dialog. The action blocks in the dialog's own
    // event loop, and the 10 ms timer running in that loop is what reaches the dialog and lets act
    // press its buttons. The timer polls until a visible modal T turns up, so pair each call with
    // an action that opens one.
    template <class T> void OnNextModal(std::function<void(T *)> act)
    {
        auto *timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, act] {
            // The cast gives null when no modal widget is active and also when it is of another
            // type, so a message box in front is left alone and the next tick tries again.
            T *t = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!t || !t->isVisible())
                return;
            // Stopped before act runs, since act may process events and a second tick would then
            // handle the same dialog again. The deletion is deferred because this lambda, with its
            // captured act, belongs to the timer's connection and is still running.
            timer->stop();
            timer->deleteLater();
            act(t);
        });
        timer->start(10);
    }

    // Picks the entry whose item data equals the given value, not its row. A missing entry gives
    // -1 and fails the assertion, which leaves only this helper; the calling test goes on.
    void Choose(QComboBox *combo, int data)
    {
        const int i = combo->findData(data);
        ASSERT_GE(i, 0) << data;
        combo->setCurrentIndex(i);
        // Qt emits activated only for a user's choice, not for setCurrentIndex, so the signal is
        // sent by hand to run the handlers a real choice would run.
        emit combo->activated(i);
    }

    // A main window with the tool panel on the left and a live wall on the right, both working on
    // one temporary instance. Tests drive the pane and then look at three results: the system file
    // on disk, the group stamp in shared memory and the cameras in the wall's cells. The member
    // order matters: live is a child of main but also a member, so it must be declared after main
    // to be destroyed first; otherwise main would delete it as its child. The instance m comes
    // first and so outlives them all.
    struct Console
    {
        explicit Console(const QString &systemXml) : m(systemXml)
        {
            // Written before the manager is created. Layout 1 of the operator has device 0 in cell
            // 0 and device 2 in cell 1, which a test can tell from a group that holds devices 1
            // and 3.
            WriteText(DivisionFile(), QStringLiteral("<?xml version=\"1.0\"?>\n<root><Division><Div001>"
                                                     "<Ch000 Dev=\"0\" DevCh=\"0\"/><Ch001 Dev=\"2\" DevCh=\"0\"/>"
                                                     "</Div001></Division></root>\n"));
            // Both shared memory blocks are created here with true; Stamp() and ZeroStamp() later
            // ask with false and use the result without a check. EXPECT is used because a fatal
            // gtest assertion returns from the function, which a constructor does not allow.
            EXPECT_NE(m.env.m_F_p_GetShmSystem(true), nullptr);
            EXPECT_NE(m.env.m_F_p_GetShmDevChIndex(true), nullptr);
            main.resize(1200, 700);
            main.show();
            panel = new CWndMiddleLeft(&m.env, &main, [](int) {});
            panel->m_S_Create(QRect(0, 55, 300, 600));
            live.setParent(&main);
            live.setGeometry(300, 55, 640, 480);
            live.show();
            mgr = new CWndDivManager_Live(&m.env);
            const CRect mon(0, 0, 1920, 1080);
            EXPECT_TRUE(mgr->m_F_b_Init({&live, &live, 1, 1, &mon, 0}));
            mgr->m_S_StopDrawThread();
            mgr->m_S_PlaceMain(QRect(0, 0, 640, 480));
            // Mode 0 is the starting state of the wall. Showing a group changes the mode to 1 with
            // the group's number as the id, and this is how the tests tell the two apart.
            mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
            // The pane finds the manager in the main window by itself.
        }
        // The manager was given pointers to live and to the environment in m, so it goes before
        // the members are destroyed.
        ~Console() { delete mgr; }
        QString DivisionFile() { return m.env.m_F_sz_GetConfigFolder() + QStringLiteral("division.xml"); }
        CTabToolWnd_DivisionGroup *pane()
        {
            // The cast is unchecked and holds because SystemXml puts the group pane alone on the
            // first tab, which makes it pane 0.
            return static_cast<CTabToolWnd_DivisionGroup *>(panel->m_F_p_TabCtrl()->m_F_p_Pane(0));
        }
        QTreeWidget *tree() { return pane()->m_F_p_Tree(); }
        QStringList Names()
        {
            QStringList out;
            for (int i = 0; i < pane()->m_F_p_Root()->childCount(); ++i)
                out << pane()->m_F_p_Root()->child(i)->text(0);
            return out;
        }
        void ClickItem(QTreeWidgetItem *item, Qt::MouseButton button = Qt::LeftButton)
        {
            // visualItemRect is in viewport coordinates, so the click goes to the viewport and not
            // to the tree itself. The item has to be shown in the tree, as a hidden one has no
            // usable rectangle.
            QTest::mouseClick(tree()->viewport(), button, {}, tree()->visualItemRect(item).center());
        }
        QAction *MenuAction(QMenu *menu, int cmd)
        {
            // A null menu becomes an empty list, so the caller gets nullptr for a menu that never
            // opened as well as for a command it lacks.
            for (QAction *a : menu ? menu->actions() : QList<QAction *>())
                if (a->data().toInt() == cmd)
                    return a;
            return nullptr;
        }
        uint64_t Stamp() { return m.env.m_F_p_GetShmSystem(false)->m_F_p_GetData()->qwStampDivGroup; }
        // Clearing the stamp first lets a test prove a new write with a plain check for non-zero,
        // whatever value the writer puts there.
        void ZeroStamp() { m.env.m_F_p_GetShmSystem(false)->m_F_p_GetData()->qwStampDivGroup = 0; }
        int Device(int cell)
        {
            // Asks the wall's cell itself, not a document, so the answer is the camera really
            // assigned to the cell.
            stDef_WndViewChInfo r;
            mgr->m_F_p_MainLive()->m_F_p_GetLiveView(cell)->m_S_GetChInfo(&r);
            return r.nDevice;
        }

        ConfigInstance m;
        QWidget main;
        QWidget live;
        CWndMiddleLeft *panel = nullptr;
        CWndDivManager_Live *mgr = nullptr;
    };

    TEST(GroupPane, NewUserAddsAGroupAndShowsItLive)
    {
        Console c(SystemXml(QString()));
        ASSERT_NE(c.tree(), nullptr);
        ASSERT_EQ(c.pane()->m_F_p_Root()->childCount(), 0);
        // Kept to show at the end that displaying a group leaves the operator's own layouts on
        // disk as they were.
        const QString divisionBefore = ReadText(c.DivisionFile());
        c.ZeroStamp();

        // Right click on the root: "Add"; the editor takes four cells and two cameras.
        c.ClickItem(c.pane()->m_F_p_Root(), Qt::RightButton);
        // The action is looked up while the menu is open and triggered after close(), so the menu
        // object has to outlive its closing.
        QAction *add = c.MenuAction(c.pane()->m_F_p_ContextMenu(), CTabToolWnd_DivisionGroup::vs_nCmdAdd);
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add->text(), QStringLiteral("Add"));
        c.pane()->m_F_p_ContextMenu()->close();
        // Set up ahead of trigger(), which returns only when the editor has been closed by the
        // click on OK.
        OnNextModal<CDlg_GroupSetting>([](CDlg_GroupSetting *ed) {
            EXPECT_EQ(ed->vm_sGroupKey, QStringLiteral("G000"));
            ed->m_F_p_NameEdit()->setText(QStringLiteral("Entrance"));
            Choose(ed->m_F_p_LayoutCombo(), 1);
            // The selected tile decides which cell a camera goes to, so each camera choice follows
            // a tile click: device 1 into cell 0, then device 3 into cell 1.
            QTest::mouseClick(ed->m_F_p_Tile(0), Qt::LeftButton, {}, QPoint(3, 3));
            Choose(ed->m_F_p_CameraCombo(), 1);
            QTest::mouseClick(ed->m_F_p_Tile(1), Qt::LeftButton, {}, QPoint(3, 3));
            Choose(ed->m_F_p_CameraCombo(), 3);
            QTest::mouseClick(ed->m_F_p_OK(), Qt::LeftButton);
        });
        add->trigger();

        CXmlObj file;
        // Read again from disk, so the checks prove that the new group was saved and not merely
        // held in memory.
        ASSERT_TRUE(file.m_F_b_LoadXMLFile(c.m.SystemFile()));
        EXPECT_EQ(file.m_F_s_GetValue(QStringLiteral("/root/Group/G000"), QStringLiteral("Name")), QStringLiteral("Entrance"));
        EXPECT_EQ(file.m_F_n_GetValueInt(QStringLiteral("/root/Group/G000"), QStringLiteral("DivType"), -1), 1);
        // The fallback is -9 because -1 is a real stored value for an empty cell; a missing Ch000
        // would therefore show up as -9.
        EXPECT_EQ(file.m_F_n_GetValueInt(QStringLiteral("/root/Group/G000/Ch000"), QStringLiteral("Dev"), -9), 1);
        EXPECT_EQ(file.m_F_n_GetValueInt(QStringLiteral("/root/Group/G000/Ch001"), QStringLiteral("Dev"), -9), 3);
        EXPECT_EQ(c.Names(), QStringList{QStringLiteral("Entrance")});
        EXPECT_NE(c.Stamp(), 0u);

        // Back to the operator's layouts, then a click on the group shows it on the main screen.
        c.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
        c.mgr->m_S_SetQuad(-1, 1);
        // The baseline from division.xml: cell 0 holds device 0 before the click, so finding
        // device 1 there afterwards can only come from the group.
        ASSERT_EQ(c.Device(0), 0);
        c.ClickItem(c.pane()->m_F_p_Root()->child(0));
        int mode = -1, id = -1;
        c.mgr->m_F_p_MainLive()->m_S_GetDisplayModeAndID(&mode, &id);
        EXPECT_EQ(mode, 1);
        EXPECT_EQ(id, 0);
        EXPECT_EQ(c.Device(0), 1);
        EXPECT_EQ(c.Device(1), 3);
        EXPECT_EQ(ReadText(c.DivisionFile()), divisionBefore);
        // A click on the root shows nothing new.
        c.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
        // The wall was put back to mode 0 first, so a root click that showed a group would be seen
        // as mode 1.
        c.ClickItem(c.pane()->m_F_p_Root());
        c.mgr->m_F_p_MainLive()->m_S_GetDisplayModeAndID(&mode, &id);
        EXPECT_EQ(mode, 0);
    }

    TEST(GroupPane, TreeListsGroupsOfKnownLayoutsWithTheirPictures)
    {
        // Three of the six entries are dropped: G002 has the unknown layout 12, Gabc has no number
        // and G005 has no DivType. A missing name does not drop a group; G001 is listed as "New
        // Group".
        Console c(SystemXml(QStringLiteral("<G000 Name=\"One\" DivType=\"0\"/><G001 DivType=\"4\"/>"
                                           "<G002 Name=\"Twelve\" DivType=\"12\"/><Gabc Name=\"Stray\" DivType=\"1\"/>"
                                           "<G005 Name=\"NoType\"/><G007 Name=\"Last\" DivType=\"8\"/>")));
        EXPECT_EQ(c.Names(), (QStringList{"One", "New Group", "Last"}));
        EXPECT_EQ(CTabToolWnd_DivisionGroup::s_F_n_Image(c.pane()->m_F_p_Root()), 9);
        EXPECT_EQ(c.pane()->m_F_p_Root()->text(0), QStringLiteral("Division Group"));
        // A group's picture number is its DivType, while the root uses 9, just past the highest
        // layout 8.
        const int images[] = {0, 4, 8};
        // The group number is taken from the key and not from the row: the third row is G007 and
        // so carries 7.
        const int numbers[] = {0, 1, 7};
        for (int i = 0; i < 3; ++i)
        {
            QTreeWidgetItem *item = c.pane()->m_F_p_Root()->child(i);
            EXPECT_EQ(CTabToolWnd_DivisionGroup::s_F_n_Image(item), images[i]);
            const auto d = CTabToolWnd_DivisionGroup::s_F_st_ItemData(item);
            EXPECT_EQ(d.vm_nKind, 1);
            EXPECT_EQ(d.vm_nSpare, -1);
            EXPECT_EQ(d.vm_nGroup, numbers[i]);
        }
        // A group's context menu: Delete and Modify; Delete saves at once.
        c.ClickItem(c.pane()->m_F_p_Root()->child(1), Qt::RightButton);
        QMenu *menu = c.pane()->m_F_p_ContextMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_NE(c.MenuAction(menu, CTabToolWnd_DivisionGroup::vs_nCmdModify), nullptr);
        QAction *del = c.MenuAction(menu, CTabToolWnd_DivisionGroup::vs_nCmdDelete);
        ASSERT_NE(del, nullptr);
        menu->close();
        // No handler for a dialog is set up, so Delete has to finish without asking. The tree and
        // the file are both checked straight after.
        del->trigger();
        EXPECT_EQ(c.Names(), (QStringList{"One", "Last"}));
        EXPECT_FALSE(ReadText(c.m.SystemFile()).contains(QStringLiteral("G001")));
    }

    TEST(GroupPane, EveryReloadWritesTheStampEvenWithoutAWindow)
    {
        Console c(SystemXml(QString()));
        c.ZeroStamp();
        EXPECT_TRUE(c.pane()->m_F_b_ReloadGroupTree());
        EXPECT_NE(c.Stamp(), 0u);
        // This pane gets no panel and its window is never created. Its reload reports false for
        // want of a tree, yet it must still write the stamp.
        CTabToolWnd_DivisionGroup loose(&c.m.env, c.m.env.m_F_p_GetSystemXML(), nullptr, c.m.env.m_F_p_GetShmSystem(false));
        c.ZeroStamp();
        EXPECT_FALSE(loose.m_F_b_ReloadGroupTree());
        EXPECT_NE(c.Stamp(), 0u);
        // The set-up menu does nothing without a panel.
        loose.m_S_OnSetupMenu(CTabToolWnd_DivisionGroup::vs_nCmdManagement);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }

    TEST(GroupPane, HundredGroupsRefuseAdd)
    {
        QString groups;
        // Fills each number from G000 to G099, which leaves no free number for another group.
        for (int i = 0; i < 100; ++i)
            groups += QString::asprintf("<G%03d Name=\"g%d\" DivType=\"0\"/>", i, i);
        Console c(SystemXml(groups));
        c.pane()->m_S_OnTreeMenu(CTabToolWnd_DivisionGroup::vs_nCmdAdd);
        // The error box does not block the menu call, so it is awaited for up to 5 seconds instead
        // of being handled through OnNextModal.
        ASSERT_TRUE(AwaitGui([&] { return c.pane()->m_F_p_ErrorBox() && c.pane()->m_F_p_ErrorBox()->isVisible(); }, 5000));
        EXPECT_EQ(c.pane()->m_F_p_ErrorBox()->text(), QStringLiteral("Division Max!"));
        // The limit is checked before the editor is created, so no editor may be found among the
        // pane's children.
        EXPECT_EQ(c.pane()->findChildren<CDlg_GroupSetting *>().size(), 0);
    }

    TEST(GroupPane, LiveLayoutSavedAsGroupOneAboveTheHighest)
    {
        // The gap at G002 is deliberate: the new key is the highest number plus one, 3 + 1 = G004,
        // and the free 2 is not reused.
        Console c(SystemXml(QStringLiteral("<G000 Name=\"a\" DivType=\"0\"/><G001 Name=\"b\" DivType=\"0\"/>"
                                           "<G003 Name=\"c\" DivType=\"0\"/>")));
        // The first value of each cell is its device, so cell 1 with -1 is empty while the others
        // hold devices 2, 3 and 0.
        stDef_WndViewChInfo cells[4] = {{2, 0, 1}, {-1, -1, 1}, {3, 0, 1}, {0, 0, 1}};
        stDef_FishEye fish[4] = {};
        fish[0].vm_nMode = 9;  // two views
        // Index 1 is the second view of cell 0, so this zoom must come out under Ch000/Wnd001,
        // written with six decimals as 0.500000.
        fish[0].vm_fZoom[1] = 0.5f;
        fish[1].vm_nMode = 1; // an empty cell keeps no record
        c.ZeroStamp();
        c.pane()->m_S_SaveLayoutAsGroup(1, cells, fish);
        CXmlObj file;
        ASSERT_TRUE(file.m_F_b_LoadXMLFile(c.m.SystemFile()));
        const QString g = QStringLiteral("/root/Group/G004");
        EXPECT_EQ(file.m_F_s_GetValue(g, QStringLiteral("Name")), QStringLiteral("New Gruop"));
        EXPECT_EQ(file.m_F_n_GetValueInt(g, QStringLiteral("DivType"), -1), 1);
        const int devs[4] = {2, -1, 3, 0};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(file.m_F_n_GetValueInt(g + QString::asprintf("/Ch%03d", i), QStringLiteral("Dev"), -9), devs[i]);
        EXPECT_EQ(file.m_F_s_GetValue(g + QStringLiteral("/Ch000"), QStringLiteral("Mode")), QStringLiteral("9"));
        EXPECT_EQ(file.m_F_s_GetValue(g + QStringLiteral("/Ch000/Wnd001"), QStringLiteral("Zoom")), QStringLiteral("0.500000"));
        EXPECT_TRUE(file.m_F_s_GetValue(g + QStringLiteral("/Ch001"), QStringLiteral("Mode")).isEmpty());
        // Layout 1 has four cells, Ch000 to Ch003, so nothing may be written for a fifth.
        EXPECT_TRUE(file.m_F_s_GetValue(g + QStringLiteral("/Ch004"), QStringLiteral("Dev")).isEmpty());
        EXPECT_EQ(c.Names(), (QStringList{"a", "b", "c", "New Gruop"}));
        EXPECT_NE(c.Stamp(), 0u);
    }

    TEST(GroupPane, SetupAndModifyOpenTheEditorInTheRightMode)
    {
        Console c(SystemXml(QString()));
        // No group yet: "Group Setting" adds G000.
        int mode = -9;
        QString key = QStringLiteral("?");
        auto take = [&](const QString &name) {
            // The name is captured by value because the argument is a temporary that is gone
            // before the dialog opens. mode and key are locals of the test and can be captured by
            // reference.
            OnNextModal<CDlg_GroupSetting>([&, name](CDlg_GroupSetting *ed) {
                mode = ed->vm_nOpenMode;
                key = ed->vm_sGroupKey;
                ed->m_F_p_NameEdit()->setText(name);
                QTest::mouseClick(ed->m_F_p_OK(), Qt::LeftButton);
            });
        };
        take(QStringLiteral("First"));
        c.pane()->m_S_OnSetupMenu(CTabToolWnd_DivisionGroup::vs_nCmdSetting);
        EXPECT_EQ(mode, 0);
        EXPECT_EQ(key, QStringLiteral("G000"));
        EXPECT_EQ(c.Names(), QStringList{QStringLiteral("First")});
        EXPECT_TRUE(ReadText(c.m.SystemFile()).contains(QStringLiteral("First")));
        // With a group: the editor lets the user choose (mode 2).
        take(QStringLiteral("Chosen"));
        c.pane()->m_S_OnSetupMenu(CTabToolWnd_DivisionGroup::vs_nCmdSetting);
        EXPECT_EQ(mode, 2);
        // Still one entry: in mode 2 the editor starts on the existing group, so OK renames G000
        // and adds nothing.
        EXPECT_EQ(c.Names(), QStringList{QStringLiteral("Chosen")});
        // Modify on the group item: mode 1 with its key; the item takes the new name and the stamp moves.
        c.pane()->m_F_p_Tree()->setCurrentItem(c.pane()->m_F_p_Root()->child(0));
        c.ZeroStamp();
        take(QStringLiteral("Renamed"));
        c.pane()->m_S_OnTreeMenu(CTabToolWnd_DivisionGroup::vs_nCmdModify);
        EXPECT_EQ(mode, 1);
        EXPECT_EQ(key, QStringLiteral("G000"));
        EXPECT_EQ(c.Names(), QStringList{QStringLiteral("Renamed")});
        EXPECT_NE(c.Stamp(), 0u);
        CXmlObj file;
        ASSERT_TRUE(file.m_F_b_LoadXMLFile(c.m.SystemFile()));
        EXPECT_EQ(file.m_F_s_GetValue(QStringLiteral("/root/Group/G000"), QStringLiteral("Name")), QStringLiteral("Renamed"));
        // The set-up button pops up both entries.
        c.pane()->m_F_p_Caption()->m_F_p_GetCaptionSysFuncBtn(2)->click();
        QMenu *setup = c.pane()->m_F_p_SetupMenu();
        ASSERT_NE(setup, nullptr);
        EXPECT_NE(c.MenuAction(setup, CTabToolWnd_DivisionGroup::vs_nCmdManagement), nullptr);
        EXPECT_NE(c.MenuAction(setup, CTabToolWnd_DivisionGroup::vs_nCmdSetting), nullptr);
        setup->close();
    }
}
