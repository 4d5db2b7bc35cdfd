// The group management dialog in a temporary instance: the list, the filter, Add through the
// editor, Remove with its question, OK into system.xml and Cancel without a trace.
#include "console/liveview/group/CDlg_GroupManagement.h"
#include "console/liveview/group/CDlg_GroupSetting.h"
#include "console/liveview/tests/ToolBoxTestKit.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/list/CListCtrlEx.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace GroupManagementTests
{
    using ToolBoxTestKit::AwaitGui;
    using ToolBoxTestKit::ConfigInstance;
    using ToolBoxTestKit::ReadText;

    // Two named cameras and the given groups. AutoScan is an attribute of the Group element
    // itself, beside the group children, and starts as "0" unless a test passes something else.
    QString SystemXml(const QString &groups, const char *autoScan = "0")
    {
        return QStringLiteral("<?xml version=\"1.0\"?>\n<root><Device><D000><C000 Enable=\"1\" Name=\"Door\"/></D000>"
                              "<D001><C000 Enable=\"1\" Name=\"Hall\"/></D001></Device>"
                              "<Group AutoScan=\"%1\">%2</Group></root>\n")
            .arg(QString::fromLatin1(autoScan), groups);
    }

    // Rows picked for their edge cases: layouts 1 and 4 give "Division 4" and "Division 16",
    // layout 12 has no name, the capitals serve the filter test, and "Gabc" is a key without a
    // number.
    const char *kGroups = "<G000 Name=\"Front\" DivType=\"1\" Remark=\"gate\"/>"
                          "<G001 Name=\"MAIN LOBBY 2\" DivType=\"4\"/>"
                          "<G002 Name=\"Yard\" DivType=\"12\"/>"
                          "<Gabc Name=\"Stray\" DivType=\"0\"/>";

    // Acts once on the next modal window of type T that is not the dialog under test.
    template <class T> void OnNextModal(QWidget *self, std::function<void(T *)> act)
    {
        // Polls from a timer because a modal window runs its own event loop inside the click that
        // opens it; the timer still fires there, while the code after the click does not run until
        // the window closes.
        auto *timer = new QTimer;
        // The action is captured by value, since this function has returned long before the timer
        // fires.
        QObject::connect(timer, &QTimer::timeout, [timer, self, act] {
            QWidget *w = QApplication::activeModalWidget();
            T *t = qobject_cast<T *>(w);
            if (!t || w == self || !w->isVisible())
                return;
            // Stopped before acting: the action may run events itself, and another tick would then
            // act a second time.
            timer->stop();
            // Deleted later, because deleting the timer here would destroy this lambda while it is
            // still running.
            timer->deleteLater();
            act(t);
        });
        timer->start(10);
    }

    // Call this before the click that raises the question; that click does not return until the
    // question has been answered.
    void Answer(QWidget *self, QMessageBox::StandardButton button)
    {
        OnNextModal<QMessageBox>(self, [button](QMessageBox *box) { QTest::mouseClick(box->button(button), Qt::LeftButton); });
    }

    // The dialog opened on a temporary configuration, set up by hand in place of its caller.
    struct Dialog
    {
        explicit Dialog(const QString &systemXml) : cfg(systemXml)
        {
            dlg = std::make_unique<CDlg_GroupManagement>(&cfg.env);
            // The target is the environment's own document, while the dialog edits a second one
            // loaded from its text. That split is what lets Cancel drop the changes, and the copy
            // must be loaded before OnInitDialog so that the list has groups to show.
            dlg->vm_pTargetXML = cfg.env.m_F_p_GetSystemXML();
            dlg->vm_objXML.m_F_b_LoadXML(dlg->vm_pTargetXML->m_F_s_GetXML());
            dlg->OnInitDialog();
            dlg->show();
        }
        CListCtrlEx *list() const { return dlg->m_F_p_List(); }
        QStringList Column(int col) const
        {
            QStringList out;
            for (int r = 0; r < list()->GetItemCount(); ++r)
                out << list()->GetItemText(r, col);
            return out;
        }
        void Tick(int row)
        {
            // A failed assertion here leaves only this helper and not the calling test, so callers
            // check the tick themselves with GetCheck.
            CRect rc;
            ASSERT_TRUE(list()->GetSubItemRect(row, 0, 0, rc));
            QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                              QPoint(rc.left + (rc.right - rc.left) / 2, rc.top + (rc.bottom - rc.top) / 2));
        }
        void Click(int id) { QTest::mouseClick(dlg->m_F_p_Btn(id), Qt::LeftButton); }
        // Declared before the dialog so that it is destroyed after it: the dialog holds pointers
        // to the environment and its document.
        ConfigInstance cfg;
        std::unique_ptr<CDlg_GroupManagement> dlg;
    };

    TEST(GroupManagement, ListsEveryGroupWithItsLayoutName)
    {
        Dialog d(SystemXml(QString::fromLatin1(kGroups), "1"));
        EXPECT_EQ(d.Column(1), (QStringList{"G000", "G001", "G002", "Gabc"}));
        EXPECT_EQ(d.Column(2), (QStringList{"Front", "MAIN LOBBY 2", "Yard", "Stray"}));
        // A layout outside 0..8 is listed without a name.
        EXPECT_EQ(d.Column(3), (QStringList{"Division 4", "Division 16", "", "Division 1"}));
        EXPECT_EQ(d.Column(4).front(), QStringLiteral("gate"));
        EXPECT_TRUE(d.dlg->m_F_p_AutoSwitch()->isChecked());
        EXPECT_EQ(d.dlg->windowTitle(), QStringLiteral("Division Management"));
        // "Gabc" carries no number: Modify on it opens nothing.
        QTest::mouseClick(d.list()->viewport(), Qt::LeftButton, {}, d.list()->visualItemRect(d.list()->topLevelItem(3)).center());
        // Confirms that the click selected "Gabc", as otherwise Modify would be tried on another
        // row.
        EXPECT_EQ(d.dlg->vm_nSelRow, 3);
        d.Click(CDlg_GroupManagement::vs_nIdModify);
        // The dialog is modal itself, so it is the active one as long as nothing has opened above
        // it.
        EXPECT_EQ(QApplication::activeModalWidget(), d.dlg.get());
    }

    TEST(GroupManagement, FilterFindsNamesWithoutCase)
    {
        Dialog d(SystemXml(QString::fromLatin1(kGroups)));
        // The lower-case text has to match the middle of "MAIN LOBBY 2", which tests both the case
        // and the position.
        QTest::keyClicks(d.dlg->m_F_p_FilterEdit(), QStringLiteral("lobby"));
        QTest::mouseClick(d.dlg->m_F_p_FilterBox(), Qt::LeftButton);
        EXPECT_TRUE(d.dlg->vm_bFilterOn);
        EXPECT_EQ(d.Column(2), QStringList{QStringLiteral("MAIN LOBBY 2")});
        // Unticking the box brings back all four rows although the text is still in the edit
        // field.
        QTest::mouseClick(d.dlg->m_F_p_FilterBox(), Qt::LeftButton);
        EXPECT_EQ(d.list()->GetItemCount(), 4);
    }

    TEST(GroupManagement, RemoveTakesTickedRowsAfterYesOnlyAndOkSavesThem)
    {
        Dialog d(SystemXml(QString::fromLatin1(kGroups)));
        // Rows 0 and 2 are not neighbours, so a removal that goes by row index must allow for the
        // rows moving up after the first one is gone.
        d.Tick(0);
        d.Tick(2);
        ASSERT_TRUE(d.list()->GetCheck(0, 0));
        ASSERT_TRUE(d.list()->GetCheck(2, 0));
        Answer(d.dlg.get(), QMessageBox::No);
        d.Click(CDlg_GroupManagement::vs_nIdRemove);
        EXPECT_EQ(d.Column(1), (QStringList{"G000", "G001", "G002", "Gabc"})) << "No keeps them";
        // The rows are not ticked again, so the ticks have to survive the answer No.
        Answer(d.dlg.get(), QMessageBox::Yes);
        d.Click(CDlg_GroupManagement::vs_nIdRemove);
        EXPECT_EQ(d.Column(1), (QStringList{"G001", "Gabc"}));
        EXPECT_TRUE(ReadText(d.cfg.SystemFile()).contains(QStringLiteral("G000"))) << "nothing saved before OK";
        // Without ticks the selected row goes.
        QTest::mouseClick(d.list()->viewport(), Qt::LeftButton, {}, d.list()->visualItemRect(d.list()->topLevelItem(1)).center());
        Answer(d.dlg.get(), QMessageBox::Yes);
        d.Click(CDlg_GroupManagement::vs_nIdRemove);
        EXPECT_EQ(d.Column(1), QStringList{QStringLiteral("G001")});
        // AutoScan started as "0", so this one click must be saved as "1".
        QTest::mouseClick(d.dlg->m_F_p_AutoSwitch(), Qt::LeftButton);
        d.Click(CDlg_GroupManagement::vs_nIdOK);
        EXPECT_EQ(d.dlg->result(), QDialog::Accepted);
        // Read afresh from disk, which proves that OK wrote the file; the last check then looks at
        // the environment's document, which must hold the same groups.
        CXmlObj file;
        ASSERT_TRUE(file.m_F_b_LoadXMLFile(d.cfg.SystemFile()));
        QStringList keys;
        file.m_F_n_GetChildKey(QStringLiteral("/root/Group"), keys);
        // The remaining group keeps its key G001 and is not renumbered to G000.
        EXPECT_EQ(keys, QStringList{QStringLiteral("G001")});
        EXPECT_EQ(file.m_F_s_GetValue(QStringLiteral("/root/Group"), QStringLiteral("AutoScan")), QStringLiteral("1"));
        EXPECT_EQ(d.cfg.env.m_F_p_GetSystemXML()->m_F_s_GetValue(QStringLiteral("/root/Group/G001"), QStringLiteral("Name")),
                  QStringLiteral("MAIN LOBBY 2"));
    }

    TEST(GroupManagement, AddThroughTheEditorThenCancelLeavesNoTrace)
    {
        // Numbers 0 and 2 are taken, which leaves the gap at 1.
        Dialog d(SystemXml(QStringLiteral("<G000 Name=\"A\" DivType=\"0\"/><G002 Name=\"B\" DivType=\"0\"/>")));
        const QString fileBefore = ReadText(d.cfg.SystemFile());
        const QString docBefore = d.cfg.env.m_F_p_GetSystemXML()->m_F_s_GetXML();
        QString openedKey;
        // Capturing by reference is fine here, because the click on Add returns only after the
        // editor has closed and the locals are still alive.
        OnNextModal<CDlg_GroupSetting>(d.dlg.get(), [&](CDlg_GroupSetting *ed) {
            openedKey = ed->vm_sGroupKey;
            ed->m_F_p_NameEdit()->setText(QStringLiteral("New one"));
            QTest::mouseClick(ed->m_F_p_OK(), Qt::LeftButton);
        });
        d.Click(CDlg_GroupManagement::vs_nIdAdd);
        EXPECT_EQ(openedKey, QStringLiteral("G001")) << "the first free number";
        // The new group has the number 1 but is listed last: rows follow the order in the
        // document, not the numbers.
        EXPECT_EQ(d.Column(2), (QStringList{"A", "B", "New one"}));
        d.Click(CDlg_GroupManagement::vs_nIdCancel);
        EXPECT_EQ(d.dlg->result(), QDialog::Rejected);
        // Both the file and the document in memory are compared as whole text, so a stray
        // attribute or empty element would show up too.
        EXPECT_EQ(ReadText(d.cfg.SystemFile()), fileBefore);
        EXPECT_EQ(d.cfg.env.m_F_p_GetSystemXML()->m_F_s_GetXML(), docBefore);
    }

    TEST(GroupManagement, HundredGroupsRefuseAdd)
    {
        QString groups;
        // Padding to three digits gives the keys G000 to G099, so no number is left.
        for (int i = 0; i < 100; ++i)
            groups += QString::asprintf("<G%03d Name=\"g%d\" DivType=\"0\"/>", i, i);
        Dialog d(SystemXml(groups));
        EXPECT_FALSE(d.dlg->m_F_p_Btn(CDlg_GroupManagement::vs_nIdAdd)->isEnabled());
        // Called directly because a disabled button ignores clicks; the handler has to refuse on
        // its own as well.
        d.dlg->OnAdd();
        // OnAdd has already returned when this runs, so the error box does not block and has to be
        // waited for.
        ASSERT_TRUE(AwaitGui([&] { return d.dlg->m_F_p_ErrorBox() && d.dlg->m_F_p_ErrorBox()->isVisible(); }, 5000));
        EXPECT_EQ(d.dlg->m_F_p_ErrorBox()->text(), QStringLiteral("Division Max!"));
        EXPECT_EQ(d.dlg->findChildren<CDlg_GroupSetting *>().size(), 0);
    }

    TEST(GroupManagement, FailedSaveKeepsTheDialogOpenAndTheDocument)
    {
        Dialog d(SystemXml(QString::fromLatin1(kGroups)));
        const QString docBefore = d.cfg.env.m_F_p_GetSystemXML()->m_F_s_GetXML();
        // The file's place is taken by a folder: the save cannot replace it.
        ASSERT_TRUE(QFile::remove(d.cfg.SystemFile()));
        // The inner folder keeps the one named system.xml from being empty, so it cannot simply be
        // removed or replaced by a file.
        ASSERT_TRUE(QDir().mkpath(d.cfg.SystemFile() + QStringLiteral("/x")));
        Answer(d.dlg.get(), QMessageBox::Yes);
        d.Click(CDlg_GroupManagement::vs_nIdRemove);
        d.Click(CDlg_GroupManagement::vs_nIdOK);
        ASSERT_TRUE(AwaitGui([&] { return d.dlg->m_F_p_ErrorBox() && d.dlg->m_F_p_ErrorBox()->isVisible(); }, 5000));
        EXPECT_TRUE(d.dlg->isVisible());
        EXPECT_NE(d.dlg->result(), QDialog::Accepted);
        // The environment's document must not take over the edits unless the file was written, or
        // memory and disk would differ.
        EXPECT_EQ(d.cfg.env.m_F_p_GetSystemXML()->m_F_s_GetXML(), docBefore);
    }
}
