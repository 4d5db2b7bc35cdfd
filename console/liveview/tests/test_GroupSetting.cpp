// The group editor driven as a user would: tiles, camera list, layouts and the OK rules.
#include "console/liveview/group/CDlg_GroupSetting.h"
#include "console/liveview/group/CDivGroupDoc.h"
#include "console/liveview/tests/ToolBoxTestKit.h"
#include "gui/buttons/CPngBtn.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace GroupSettingTests
{
    using ToolBoxTestKit::AwaitGui;

    const QString kFishCap = QString(22, QLatin1Char('0')) + QLatin1Char('1');

    // Devices 0..4 with channel 0 enabled except device 3; device 2 is a fisheye camera.
    // G001: 16 cells, a fisheye cell 0 with mode 2; G002: four cells, AutoScan; G004: DivType 12.
    QString SystemXml()
    {
        QString s = QStringLiteral("<root><Device>");
        // Device 3 is the disabled one and device 2 the only one with a CamCapability. The
        // qPrintable buffer is a temporary that lives to the end of the whole statement, long
        // enough for asprintf to read it.
        for (int d = 0; d < 5; ++d)
            s += QString::asprintf("<D%03d><C000 Enable=\"%d\" Name=\"Cam%d\"%s/></D%03d>", d, d == 3 ? 0 : 1, d,
                                   d == 2 ? qPrintable(QStringLiteral(" CamCapability=\"%1\"").arg(kFishCap)) : "", d);
        s += QStringLiteral("</Device><Group>"
                            "<G001 Name=\"Sixteen\" Remark=\"r1\" DivType=\"4\">"
                            "<Ch000 Dev=\"2\" Mode=\"2\"><Wnd000 PanTile=\"0.100000,0.200000,0.000000\" Zoom=\"0.800000\"/></Ch000>");
        // Cell c holds device c % 5, for example cell 7 holds device 2. A test can thus work out
        // the stored value of each cell it expects to be untouched.
        for (int c = 1; c < 16; ++c)
            s += QString::asprintf("<Ch%03d Dev=\"%d\"/>", c, c % 5);
        s += QStringLiteral("</G001><G002 Name=\"MAIN LOBBY 2\" Remark=\"two\" DivType=\"1\" AutoScan=\"1\">"
                            "<Ch000 Dev=\"3\"/><Ch001 Dev=\"4\"/></G002>"
                            "<G004 Name=\"Odd\" DivType=\"12\"><Ch000 Dev=\"1\"/></G004>"
                            "</Group></root>");
        return s;
    }

    // Opens the editor on a document in memory, without a pane or a wall. The dialog works on its
    // own copy in vm_objXML and writes to target on OK, so target shows exactly what was stored.
    // target is declared before dlg and therefore outlives the dialog that points to it.
    struct Editor
    {
        Editor(int mode, const QString &key)
        {
            target.m_F_b_LoadXML(SystemXml());
            dlg = std::make_unique<CDlg_GroupSetting>(nullptr);
            // The modes used here are 0 to add the group under the given key, 1 to modify that
            // group and 2 to let the user choose one.
            dlg->vm_nOpenMode = mode;
            dlg->vm_pTargetXML = &target;
            dlg->vm_sGroupKey = key;
            dlg->vm_objXML.m_F_b_LoadXML(target.m_F_s_GetXML());
            // Called by hand after the fields are set, because it fills the controls from them.
            // The dialog is then only shown and not run modally, so the test keeps control and
            // reads result() after each click.
            dlg->OnInitDialog();
            dlg->show();
        }
        void ClickTile(int cell) { QTest::mouseClick(dlg->m_F_p_Tile(cell), Qt::LeftButton, {}, QPoint(3, 3)); }
        // The value is the item data: a layout number, a device number with -1 for "None", or a
        // group number in the chooser.
        void Choose(QComboBox *combo, int data)
        {
            const int i = combo->findData(data);
            ASSERT_GE(i, 0) << data;
            combo->setCurrentIndex(i);
            emit combo->activated(i);
        }
        void Ok() { QTest::mouseClick(dlg->m_F_p_OK(), Qt::LeftButton); }
        QString Val(const QString &path, const char *attr) const
        {
            // The fallback text cannot be mistaken for a stored value, so comparing with it proves
            // that an attribute or node is absent.
            return target.m_F_s_GetValue(path, QString::fromLatin1(attr), QStringLiteral("<none>"));
        }
        CXmlObj target;
        std::unique_ptr<CDlg_GroupSetting> dlg;
    };

    TEST(GroupSetting, AddAndConfirmAtOnceStoresTheDefaults)
    {
        // G003 is free in the document, between G002 and G004.
        Editor e(0, QStringLiteral("G003"));
        EXPECT_TRUE(e.dlg->m_F_p_IDEdit()->isVisibleTo(e.dlg.get()));
        EXPECT_FALSE(e.dlg->m_F_p_GroupCombo()->isVisibleTo(e.dlg.get()));
        EXPECT_EQ(e.dlg->m_F_p_IDEdit()->text(), QStringLiteral("G003"));
        EXPECT_EQ(e.dlg->windowTitle(), QStringLiteral("Group Management   <Add New Group>"));
        e.Ok();
        EXPECT_EQ(e.dlg->result(), QDialog::Accepted);
        const QString g = QStringLiteral("/root/Group/G003");
        EXPECT_EQ(e.Val(g, "Name"), QStringLiteral("G003"));
        // The search covers the whole document, but the remarks of G001 and G002 have text and
        // G004 has no Remark, so only the new group can supply the empty one.
        EXPECT_TRUE(e.target.m_F_s_GetXML().contains(QStringLiteral("Remark=\"\""))) << "the remark is stored empty";
        EXPECT_EQ(e.Val(g, "DivType"), QStringLiteral("0"));
        EXPECT_EQ(e.Val(g, "AutoScan"), QStringLiteral("0"));
        // The default layout 0 has one cell, so Ch000 is written as empty with -1 and Ch001 is not
        // written at all.
        EXPECT_EQ(e.Val(g + QStringLiteral("/Ch000"), "Dev"), QStringLiteral("-1"));
        EXPECT_EQ(e.Val(g + QStringLiteral("/Ch001"), "Dev"), QStringLiteral("<none>"));
    }

    TEST(GroupSetting, SixteenToFourRewritesOnlyChangedCellsOfTheLayout)
    {
        Editor e(1, QStringLiteral("G001"));
        EXPECT_EQ(e.dlg->m_F_p_NameEdit()->text(), QStringLiteral("Sixteen"));
        // A tile shows the device number plus one in two digits, so device 2 reads "03".
        EXPECT_EQ(e.dlg->m_F_p_Tile(0)->m_F_s_Text(), QStringLiteral("03"));
        e.Choose(e.dlg->m_F_p_LayoutCombo(), 1);
        EXPECT_TRUE(e.dlg->m_F_p_Tile(3)->isVisible());
        EXPECT_FALSE(e.dlg->m_F_p_Tile(4)->isVisible());
        // Cell 1: the fisheye camera (was 1); cell 2: "None" (was 2); cells 0 and 3 as they were.
        e.ClickTile(1);
        EXPECT_TRUE(e.dlg->m_F_p_Tile(1)->vm_bSelected);
        EXPECT_FALSE(e.dlg->m_F_p_Tile(0)->vm_bSelected);
        // Device 2 is the fisheye camera, and the choice goes to cell 1 because that tile was
        // clicked last.
        e.Choose(e.dlg->m_F_p_CameraCombo(), 2);
        e.ClickTile(2);
        e.Choose(e.dlg->m_F_p_CameraCombo(), -1);
        EXPECT_EQ(e.dlg->m_F_p_Tile(2)->m_F_s_Text(), QStringLiteral("None"));
        const QString before = e.target.m_F_s_GetXML();
        e.Ok();
        ASSERT_EQ(e.dlg->result(), QDialog::Accepted);
        ASSERT_NE(e.target.m_F_s_GetXML(), before);
        const QString g = QStringLiteral("/root/Group/G001");
        EXPECT_EQ(e.Val(g, "DivType"), QStringLiteral("1"));
        // Unchanged cell 0 keeps its mode and views.
        EXPECT_EQ(e.Val(g + QStringLiteral("/Ch000"), "Mode"), QStringLiteral("2"));
        EXPECT_EQ(e.Val(g + QStringLiteral("/Ch000/Wnd000"), "Zoom"), QStringLiteral("0.800000"));
        // The newly placed fisheye camera gets mode 1 with its default view.
        EXPECT_EQ(e.Val(g + QStringLiteral("/Ch001"), "Dev"), QStringLiteral("2"));
        EXPECT_EQ(e.Val(g + QStringLiteral("/Ch001"), "Mode"), QStringLiteral("1"));
        EXPECT_NE(e.Val(g + QStringLiteral("/Ch001/Wnd000"), "PanTile"), QStringLiteral("<none>"));
        // Mode 1 has a single view, so only Wnd000 is created for the new fisheye cell.
        EXPECT_EQ(e.Val(g + QStringLiteral("/Ch001/Wnd001"), "PanTile"), QStringLiteral("<none>"));
        EXPECT_EQ(e.Val(g + QStringLiteral("/Ch002"), "Dev"), QStringLiteral("-1"));
        // Device 3 is disabled and not offered in the camera list, yet a cell that already holds
        // it keeps it.
        EXPECT_EQ(e.Val(g + QStringLiteral("/Ch003"), "Dev"), QStringLiteral("3"));
        // Cells 4..15 are above the count: left as they were.
        for (int c = 4; c < 16; ++c)
            EXPECT_EQ(e.Val(g + QString::asprintf("/Ch%03d", c), "Dev"), QString::number(c % 5)) << c;
    }

    TEST(GroupSetting, AnotherCameraReplacesAFisheyeCellsViews)
    {
        Editor e(1, QStringLiteral("G001"));
        e.ClickTile(0);
        // Device 4 is no fisheye camera, so the old Mode and the Wnd000 view of device 2 must both
        // disappear with it.
        e.Choose(e.dlg->m_F_p_CameraCombo(), 4);
        e.Ok();
        const QString c0 = QStringLiteral("/root/Group/G001/Ch000");
        EXPECT_EQ(e.Val(c0, "Dev"), QStringLiteral("4"));
        EXPECT_EQ(e.Val(c0, "Mode"), QStringLiteral("<none>"));
        EXPECT_EQ(e.Val(c0 + QStringLiteral("/Wnd000"), "PanTile"), QStringLiteral("<none>"));
    }

    TEST(GroupSetting, EmptyNameIsRefusedAndWritesNothing)
    {
        Editor e(1, QStringLiteral("G002"));
        const QString before = e.target.m_F_s_GetXML();
        e.dlg->m_F_p_NameEdit()->clear();
        // A valid camera change is made along with the bad name, to show that a refused OK does
        // not store even the part that is correct.
        e.ClickTile(1);
        e.Choose(e.dlg->m_F_p_CameraCombo(), 0);
        e.Ok();
        // The box opens without blocking the click on OK, so the test waits for it to appear.
        ASSERT_TRUE(AwaitGui([&] { return e.dlg->m_F_p_ErrorBox() && e.dlg->m_F_p_ErrorBox()->isVisible(); }, 5000));
        EXPECT_EQ(e.dlg->m_F_p_ErrorBox()->text(), QStringLiteral("Data Error!"));
        EXPECT_EQ(e.dlg->m_F_p_ErrorBox()->windowTitle(), QStringLiteral("NVR Error!"));
        EXPECT_TRUE(e.dlg->isVisible());
        EXPECT_EQ(e.target.m_F_s_GetXML(), before);
        e.dlg->m_F_p_ErrorBox()->close();
        // Corrected, it goes through.
        QTest::keyClicks(e.dlg->m_F_p_NameEdit(), QStringLiteral("Back door"));
        e.Ok();
        EXPECT_EQ(e.dlg->result(), QDialog::Accepted);
        EXPECT_EQ(e.Val(QStringLiteral("/root/Group/G002"), "Name"), QStringLiteral("Back door"));
        // The camera chosen before the refusal was kept in the dialog and is stored by the second
        // OK without being chosen again.
        EXPECT_EQ(e.Val(QStringLiteral("/root/Group/G002/Ch001"), "Dev"), QStringLiteral("0"));
    }

    TEST(GroupSetting, CameraListOffersEnabledDevicesOnly)
    {
        Editor e(1, QStringLiteral("G002"));
        QComboBox *cam = e.dlg->m_F_p_CameraCombo();
        QStringList items;
        for (int i = 0; i < cam->count(); ++i)
            items << cam->itemText(i);
        // The label counts from one, so device 4 is C005, and the disabled device 3 leaves a gap
        // where C004 would be.
        EXPECT_EQ(items, (QStringList{QStringLiteral("None"), QStringLiteral("C001 Cam0"), QStringLiteral("C002 Cam1"),
                                      QStringLiteral("C003 Cam2"), QStringLiteral("C005 Cam4")}));
        // Cell 0 holds the disabled device 3: its tile still shows the number.
        EXPECT_EQ(e.dlg->m_F_p_Tile(0)->m_F_s_Text(), QStringLiteral("04"));
        EXPECT_TRUE(e.dlg->m_F_p_AutoSwitch()->isChecked());
        e.dlg->reject();
    }

    TEST(GroupSetting, TilesFollowTheLayoutTablesAndSelectionFallsBackToCellZero)
    {
        Editor e(1, QStringLiteral("G001"));
        // The tiles are laid out inside this child widget, found by its object name, so its width
        // is the measure for the expected tile widths.
        const QRect area = e.dlg->findChild<QWidget *>(QStringLiteral("1438"))->geometry();
        // Six cells: cell 0 on the upper-left 2 x 2 block; 32 cells: cell 0 on a 3 x 3 block.
        const struct
        {
            int layout;
            int cells;
            int span;
            // Tile 0 should be span / grid of the area wide. With six cells it covers 2 of 3
            // columns, so an area of 300 pixels would give 200.
            int grid;
        } cases[] = {{0, 1, 1, 1}, {1, 4, 1, 2}, {2, 6, 2, 3}, {6, 32, 3, 8}, {8, 64, 1, 8}};
        for (const auto &c : cases)
        {
            e.Choose(e.dlg->m_F_p_LayoutCombo(), c.layout);
            int shown = 0;
            // All tiles exist from the start and a layout only shows or hides them, so counting
            // the visible ones gives the number of cells.
            for (int t = 0; t < CDlg_GroupSetting::vs_nTiles; ++t)
                shown += e.dlg->m_F_p_Tile(t)->isVisible() ? 1 : 0;
            EXPECT_EQ(shown, c.cells) << c.layout;
            // Two pixels of tolerance cover the rounding when the area does not divide evenly by
            // the grid.
            EXPECT_NEAR(e.dlg->m_F_p_Tile(0)->width(), area.width() * c.span / c.grid, 2) << c.layout;
        }
        e.Choose(e.dlg->m_F_p_LayoutCombo(), 7);
        e.ClickTile(40);
        EXPECT_EQ(e.dlg->vm_nSelCell, 40);
        // The change of layout moves the selection from cell 40 to cell 0, and the mark on the
        // tile has to follow vm_nSelCell.
        e.Choose(e.dlg->m_F_p_LayoutCombo(), 5);
        EXPECT_EQ(e.dlg->vm_nSelCell, 0);
        EXPECT_TRUE(e.dlg->m_F_p_Tile(0)->vm_bSelected);
        e.dlg->reject();
    }

    TEST(GroupSetting, ChooserShowsTheChosenGroupAndOkWritesIt)
    {
        Editor e(2, QString());
        QComboBox *chooser = e.dlg->m_F_p_GroupCombo();
        EXPECT_TRUE(chooser->isVisibleTo(e.dlg.get()));
        // G004 is offered as well, although its DivType 12 is no known layout.
        ASSERT_EQ(chooser->count(), 3);
        // The empty key names no group, so the editor starts on the first one in the document,
        // G001.
        EXPECT_EQ(e.dlg->m_F_p_NameEdit()->text(), QStringLiteral("Sixteen"));
        EXPECT_FALSE(e.dlg->m_F_p_AutoSwitch()->isChecked());
        // The value is the group number from the key, so 2 picks G002; all the controls are then
        // filled again from that group.
        e.Choose(chooser, 2);
        EXPECT_EQ(e.dlg->m_F_p_NameEdit()->text(), QStringLiteral("MAIN LOBBY 2"));
        EXPECT_EQ(e.dlg->m_F_p_RemarkEdit()->text(), QStringLiteral("two"));
        EXPECT_EQ(e.dlg->m_F_p_LayoutCombo()->currentData().toInt(), 1);
        EXPECT_TRUE(e.dlg->m_F_p_AutoSwitch()->isChecked());
        EXPECT_EQ(e.dlg->m_F_p_Tile(1)->m_F_s_Text(), QStringLiteral("05"));
        e.dlg->m_F_p_RemarkEdit()->setText(QStringLiteral("changed"));
        e.Ok();
        EXPECT_EQ(e.Val(QStringLiteral("/root/Group/G002"), "Remark"), QStringLiteral("changed"));
        // Browsing from G001 to G002 must write nothing to the group that was left; OK stores only
        // the one shown.
        EXPECT_EQ(e.Val(QStringLiteral("/root/Group/G001"), "Remark"), QStringLiteral("r1"));
    }

    TEST(GroupSetting, BadStoredValuesOpenWithoutWritingPastTheCells)
    {
        // DivType 12 opens as the single cell; OK writes cell 0 only.
        Editor e(1, QStringLiteral("G004"));
        // An unknown layout falls back to 0, which keeps the number of cells within the tiles; OK
        // then replaces the stored 12 with 0.
        EXPECT_EQ(e.dlg->m_F_p_LayoutCombo()->currentData().toInt(), 0);
        e.Ok();
        EXPECT_EQ(e.Val(QStringLiteral("/root/Group/G004"), "DivType"), QStringLiteral("0"));
        EXPECT_EQ(e.Val(QStringLiteral("/root/Group/G004/Ch000"), "Dev"), QStringLiteral("1"));
        // Mode 2 with no groups: nothing to write, OK is refused.
        CXmlObj empty;
        empty.m_F_b_LoadXML(QStringLiteral("<root><Group/></root>"));
        CDlg_GroupSetting dlg(nullptr);
        dlg.vm_nOpenMode = 2;
        dlg.vm_pTargetXML = &empty;
        const QString before = empty.m_F_s_GetXML();
        dlg.vm_objXML.m_F_b_LoadXML(before);
        dlg.OnInitDialog();
        dlg.show();
        QTest::mouseClick(dlg.m_F_p_OK(), Qt::LeftButton);
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        // The text is compared as a whole, so even an added empty group node or attribute would be
        // noticed.
        EXPECT_EQ(empty.m_F_s_GetXML(), before);
    }
}
