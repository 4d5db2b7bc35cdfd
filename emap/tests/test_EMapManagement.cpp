// The e-map management dialog with its place and camera set-up dialogs on the offscreen
// platform: what OK writes, what Cancel keeps, the results merged into the tree, the
// context menu, and the static map picture download against a loopback HTTP stub.
#include "emap/CDlg_CamManagement.h"
#include "emap/CDlg_EMapManagement.h"
#include "emap/CDlg_GoogleMap.h"
#include "emap/CDlg_PlaceManagement.h"
#include "emap/CEMapDoc.h"
#include "emap/CWndMapContainer.h"
#include "emap/CWndPosition.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/list/CListCtrlEx.h"
#include "gui/tree/CTreeCtrlEx.h"
#include "testkit/StubHttpServer.h"
#include "testkit/QxTestKit.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <memory>

namespace EMapManagementTests
{
    // Hall holds C000 (device 0) and C002 (device 1) and the place Room, which holds Desk
    // (layer 3) with a camera; Yard is empty. Devices 0 to 5 are enabled, 6 is not.
    const char *const kDoc =
        "<root><Map Name=\"Top\" Type=\"0\" Layer=\"0\" PlaceCount=\"2\">"
        "<P000 Name=\"Hall\" Type=\"1\" Layer=\"1\" PlaceCount=\"1\" CamCount=\"2\" PositionX=\"0.3\" PositionY=\"0.3\">"
        "<C000 Type=\"2\" Cam=\"0\" PositionX=\"0.5\" PositionY=\"0.5\" RotateAngle=\"30\" GMapLat=\"25.05\" "
        "GMapLng=\"121.55\" GMapZoom=\"12\"/>"
        "<C002 Type=\"2\" Cam=\"1\" PositionX=\"0.2\" PositionY=\"0.8\"/>"
        "<P000 Name=\"Room\" Type=\"1\" Layer=\"2\" PlaceCount=\"1\" PositionX=\"0.7\" PositionY=\"0.2\">"
        "<P000 Name=\"Desk\" Type=\"1\" Layer=\"3\" PlaceCount=\"0\" PositionX=\"0.1\" PositionY=\"0.1\">"
        "<C000 Type=\"2\" Cam=\"5\" PositionX=\"0.5\" PositionY=\"0.5\"/></P000></P000>"
        "</P000>"
        "<P001 Name=\"Yard\" Type=\"1\" Layer=\"1\" PlaceCount=\"0\" PositionX=\"0.6\" PositionY=\"0.6\"/>"
        "</Map></root>";

    // Seven devices with one channel each, of which D006 is switched off. The channel names "Cam
    // 0" to "Cam 6" become the texts of the camera items, and the tests look the items up by them.
    std::unique_ptr<CXmlObj> SystemDoc()
    {
        QString s = QStringLiteral("<root><Device>");
        for (int d = 0; d < 7; ++d)
            s += QString::asprintf("<D%03d><C000 Name=\"Cam %d\" Enable=\"%d\"/></D%03d>", d, d, d < 6 ? 1 : 0, d);
        s += QStringLiteral("</Device></root>");
        auto p = std::make_unique<CXmlObj>();
        p->m_F_b_LoadXML(s);
        return p;
    }

    QByteArray ReadBytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The function returns void because the ASSERT macros need that. A failed assertion leaves
    // only this helper, not the test that called it.
    void WriteBytes(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // Searches depth first and returns the first item with this text, so a text used twice in the
    // tree finds the upper one. A null start gives null, which lets callers pass a top-level item
    // that may not exist.
    QTreeWidgetItem *FindItem(QTreeWidgetItem *pl_pFrom, const QString &text)
    {
        if (!pl_pFrom)
            return nullptr;
        if (pl_pFrom->text(0) == text)
            return pl_pFrom;
        for (int i = 0; i < pl_pFrom->childCount(); ++i)
            if (QTreeWidgetItem *p = FindItem(pl_pFrom->child(i), text))
                return p;
        return nullptr;
    }

    // The management dialog as gLib_S_EMap_Setting builds it, on an instance of its own.
    struct Fixture
    {
        // A null byte array writes no file at all, whereas an empty one would write an empty file.
        // The map file and the system document must both be ready before Open, which reads the one
        // and hands over the other.
        explicit Fixture(const QByteArray &doc = QByteArray(kDoc))
        {
            folder = env.m_F_sz_GetConfigFolder();
            QDir().mkpath(folder);
            if (!doc.isNull())
                WriteBytes(folder + QStringLiteral("emap.xml"), doc);
            sys = SystemDoc();
            Open();
        }
        void Open()
        {
            // The dialog gets both documents and both hooks before its set-up runs. The system
            // document stays with the fixture and the dialog holds on to it, so a test may still
            // change it through sys after the set-up.
            dlg = std::make_unique<CDlg_EMapManagement>(nullptr, &env);
            auto *pDoc = new CEMapDoc;
            // The result of the load is ignored on purpose: with a missing or damaged file the
            // document holds the default map, and the dialog starts from that.
            pDoc->m_F_b_Load(folder);
            dlg->m_S_SetSystemXml(sys.get());
            dlg->m_S_SetEMapDoc(pDoc);
            // Messages are collected here and no message box opens, as a modal box would wait for
            // a user and stop the test.
            dlg->vm_fnMessage = [this](const QString &t, const QString &) { messages << t; };
            dlg->vm_fnRunDialog = [this](QDialog *p) { return Run(p); };
            dlg->m_S_Setup();
            dlg->show();
        }
        // Stands in for running a child dialog modally. The dialog gets its hooks, is set up and
        // shown, and then the test's callback works it like a user and returns the result code.
        // Without a callback the dialog counts as cancelled.
        int Run(QDialog *p)
        {
            if (auto *c = qobject_cast<CDlg_CamManagement *>(p))
            {
                c->vm_fnMessage = [this](const QString &t, const QString &) { messages << t; };
                c->m_S_Setup();
                c->show();
                return onCam ? onCam(c) : QDialog::Rejected;
            }
            if (auto *pl = qobject_cast<CDlg_PlaceManagement *>(p))
            {
                // Only a question, marked by the third argument, gets the test's chosen answer;
                // plain messages are answered with Ok. Either way the text goes into the common
                // list.
                pl->vm_fnMessage = [this](const QString &t, const QString &, bool q) {
                    messages << t;
                    return q ? int(answer) : int(QMessageBox::Ok);
                };
                // An empty path means that the user chose no picture. Tests that need one replace
                // this hook.
                pl->vm_fnOpenPicture = [] { return QString(); };
                pl->m_S_Setup();
                pl->show();
                return onPlace ? onPlace(pl) : QDialog::Rejected;
            }
            // The position dialog is neither set up nor shown here; the callback reads and writes
            // its public fields directly.
            if (auto *g = qobject_cast<CDlg_GoogleMap *>(p))
                return onPosition ? onPosition(g) : QDialog::Rejected;
            return QDialog::Rejected;
        }
        QString File() const { return folder + QStringLiteral("emap.xml"); }
        QTreeWidgetItem *Item(const QString &text) const
        {
            return FindItem(dlg->m_F_p_Tree()->topLevelItem(0), text);
        }
        // A click on the item as the user makes it.
        void Click(QTreeWidgetItem *item)
        {
            ASSERT_NE(item, nullptr);
            // The item has to be scrolled into view first, since the click goes to the centre of
            // its rectangle within the viewport.
            dlg->m_F_p_Tree()->scrollToItem(item);
            const QRect rc = dlg->m_F_p_Tree()->visualItemRect(item);
            QTest::mouseClick(dlg->m_F_p_Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, rc.center());
        }
        // Order matters in these members. The instance must exist before the environment that
        // works in it, and since destruction runs backwards, the dialog goes before the system
        // document and the environment it was given.
        QxTest::TempInstance inst;
        CEnvObj env;
        QString folder;
        std::unique_ptr<CXmlObj> sys;
        std::unique_ptr<CDlg_EMapManagement> dlg;
        QStringList messages;
        QMessageBox::StandardButton answer = QMessageBox::Yes;
        // A callback left empty makes Run report the matching dialog as rejected.
        std::function<int(CDlg_CamManagement *)> onCam;
        std::function<int(CDlg_PlaceManagement *)> onPlace;
        std::function<int(CDlg_GoogleMap *)> onPosition;
    };

    // Column 1 of the local list holds the device number in three digits. A device that is not
    // listed, such as a disabled one, gives -1, so the result can be used as a row only for listed
    // devices.
    int LocalRow(CDlg_CamManagement *c, int dev)
    {
        for (int i = 0; i < c->m_F_p_LocalList()->GetItemCount(); ++i)
            if (c->m_F_p_LocalList()->GetItemText(i, 1) == QString::asprintf("%03d", dev))
                return i;
        return -1;
    }

    // Comparing a whole column checks the order and the number of rows along with their texts.
    QStringList Column(CListCtrlEx *list, int col)
    {
        QStringList s;
        for (int i = 0; i < list->GetItemCount(); ++i)
            s << list->GetItemText(i, col);
        return s;
    }

    // A disabled button ignores clicks, so without this check a test would go on as if the press
    // had worked. The object name tells which button was off.
    void Press(QPushButton *b)
    {
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled()) << b->objectName().toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
}

using namespace EMapManagementTests;

TEST(EMapManagement, StartsOnTheFirstPlaceWithEditableIconsAndTheCameraButtonFollowsTheTree)
{
    Fixture f;
    CDlg_EMapManagement *d = f.dlg.get();
    EXPECT_EQ(d->m_F_p_CurrentPlace(), f.Item(QStringLiteral("Hall")));
    // Maps count the top map as well: Top, Hall, Room, Desk and Yard.
    EXPECT_EQ(d->m_F_list_Maps().size(), 5);
    EXPECT_EQ(d->m_F_list_Cameras().size(), 3);
    for (CWndPosition *p : d->m_F_list_Cameras())
        EXPECT_TRUE(p->m_F_b_EditMode());
    // The children of Hall are shown, nothing else.
    int nShown = 0;
    // Each visible icon adds one. Hall's direct children are two cameras and Room, hence three;
    // Desk and its camera lie deeper and stay hidden.
    for (CWndPosition *p : d->m_F_list_Cameras() + d->m_F_list_Maps())
        nShown += p->isVisible();
    EXPECT_EQ(nShown, 3);
    EXPECT_TRUE(d->m_F_p_Button(CDlg_EMapManagement::vs_nBtnCamera)->isEnabled());

    // The top map: the camera button goes off, the shown place stays.
    f.Click(d->m_F_p_Tree()->topLevelItem(0));
    EXPECT_FALSE(d->m_F_p_Button(CDlg_EMapManagement::vs_nBtnCamera)->isEnabled());
    EXPECT_EQ(d->m_F_p_CurrentPlace(), f.Item(QStringLiteral("Hall")));
    // A camera of another place shows that place with the camera focused.
    f.Item(QStringLiteral("Room"))->setExpanded(true);
    f.Item(QStringLiteral("Desk"))->setExpanded(true);
    QTreeWidgetItem *desk = f.Item(QStringLiteral("Desk"));
    // Desk's only child is its camera. The click goes to the camera, yet the place that becomes
    // current is its parent.
    f.Click(desk->child(0));
    EXPECT_EQ(d->m_F_p_CurrentPlace(), desk);
    EXPECT_TRUE(CDlg_EMapManagement::s_F_p_Icon(desk->child(0))->m_F_b_GetFocus());
    EXPECT_TRUE(d->m_F_p_Button(CDlg_EMapManagement::vs_nBtnCamera)->isEnabled());

    // Only the top map: it is current, the camera button is off and no icon shows.
    Fixture only("<root><Map Name=\"Map\" Type=\"0\" Layer=\"0\" PlaceCount=\"0\"/></root>");
    // With no place below it, the top map itself has to serve as the current place, and it takes
    // no cameras.
    EXPECT_EQ(only.dlg->m_F_p_CurrentPlace(), only.dlg->m_F_p_Tree()->topLevelItem(0));
    EXPECT_FALSE(only.dlg->m_F_p_Button(CDlg_EMapManagement::vs_nBtnCamera)->isEnabled());
}

TEST(EMapManagement, OkWritesEveryPositionAsFixedText)
{
    Fixture f;
    // A camera dragged and turned, and one placed on the online map by the page.
    CWndPosition *gate = f.dlg->m_F_list_Cameras()[0];
    // The data record behind the icon is changed directly, as a drag and a turn would leave it. OK
    // takes its values from these records, not from the document that was loaded.
    gate->m_F_p_GetData()->fX = 0.25;
    gate->m_F_p_GetData()->nRotate = 95;
    // The camera is identified by the address of its tree item, passed as an integer. Index 1 is
    // C002 of Hall, which has no coordinates in the file.
    f.dlg->m_S_SetCameraData(-33.8688197, 151.2092955, 14,
                             quint64(quintptr(f.dlg->m_F_list_Cameras()[1]->m_F_p_GetData()->pItem)));
    Press(f.dlg->m_F_p_Button(CDlg_EMapManagement::vs_nBtnOK));
    EXPECT_EQ(f.dlg->result(), QDialog::Accepted);
    // The icons are deleted when the dialog is accepted, so gate must not be used from here on.
    EXPECT_TRUE(f.dlg->m_F_list_Cameras().isEmpty()) << "the icons went with the dialog";

    // Reads the file from disk with a fresh object, so the checks cover what was written and not
    // what the dialog held in memory.
    CXmlObj back;
    ASSERT_TRUE(back.m_F_b_LoadXMLFile(f.File()));
    struct Case
    {
        const char *path, *attr, *value;
    };
    // Positions are written with three decimals and coordinates with seven, so an untouched "0.3"
    // becomes "0.300". Attributes that a camera lacked in the file are filled in with their
    // defaults.
    const Case cases[] = {
        {"/root/Map/P000", "PositionX", "0.300"},
        {"/root/Map/P000/P000/P000", "PositionY", "0.100"},
        {"/root/Map/P001", "PositionX", "0.600"},
        {"/root/Map/P000/C000", "PositionX", "0.250"},
        {"/root/Map/P000/C000", "RotateAngle", "95"},
        {"/root/Map/P000/C000", "GMapLat", "25.0500000"},
        {"/root/Map/P000/C000", "GMapLng", "121.5500000"},
        {"/root/Map/P000/C002", "GMapLat", "-33.8688197"},
        {"/root/Map/P000/C002", "GMapLng", "151.2092955"},
        {"/root/Map/P000/C002", "GMapZoom", "14"},
        {"/root/Map/P000/C002", "PositionY", "0.800"},
        // Never placed: the fixed text of 2000.
        {"/root/Map/P000/P000/P000/C000", "GMapLat", "2000.0000000"},
        {"/root/Map/P000/P000/P000/C000", "RotateAngle", "0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(back.m_F_s_GetValue(QString::fromLatin1(c.path), QString::fromLatin1(c.attr)),
                  QString::fromLatin1(c.value))
            << c.path << "@" << c.attr;
    // Every place and camera, none left as it was read.
    const QRegularExpression fixed3(QStringLiteral("^-?\\d+\\.\\d{3}$"));
    // Goes through the whole saved document, so an element missing from the table above is covered
    // too.
    CEMapDoc doc;
    ASSERT_TRUE(doc.m_F_b_Load(f.folder));
    int n = 0;
    for (const CEMapDoc::stDef_Element &e : doc.m_F_list_Walk())
        if (e.nType != CEMapDoc::emDef_TopMap)
        {
            ++n;
            for (const char *attr : {"PositionX", "PositionY"})
                EXPECT_TRUE(fixed3.match(doc.m_F_s_GetText(e.sPath, QString::fromLatin1(attr))).hasMatch())
                    << e.sPath.toStdString() << "@" << attr;
        }
    // Four places and three cameras; the top map is left out of the count.
    EXPECT_EQ(n, 7);
    // The fallback "-" comes back only when the attribute is absent, which is what is wanted for
    // the top map.
    EXPECT_FALSE(doc.m_F_p_Xml()->m_F_s_GetValue(QStringLiteral("/root/Map"), QStringLiteral("PositionX"), QStringLiteral("-"))
                     != QStringLiteral("-"))
        << "the top map has no position";
}

// All edits, including set-up dialogs confirmed with OK, live in the dialog's own document and
// icons until its own OK. Any other way out must leave the file alone.
TEST(EMapManagement, CancelEscapeAndCloseKeepTheFileByteForByte)
{
    struct Case
    {
        const char *how;
        std::function<void(CDlg_EMapManagement *)> end;
    };
    const Case cases[] = {
        {"Cancel", [](CDlg_EMapManagement *d) { Press(d->m_F_p_Button(CDlg_EMapManagement::vs_nBtnCancel)); }},
        {"Escape", [](CDlg_EMapManagement *d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"close box", [](CDlg_EMapManagement *d) { d->close(); }},
    };
    for (const Case &c : cases)
    {
        // Each way of leaving gets a fresh instance, so that nothing carries over from the case
        // before.
        Fixture f;
        const QByteArray before = ReadBytes(f.File());
        // Confirmed place and camera set-up, a moved icon: all dropped.
        f.onPlace = [](CDlg_PlaceManagement *p) {
            p->m_F_p_Edit(CDlg_PlaceManagement::vs_nName)->setText(QStringLiteral("Annex"));
            p->OnBnClickedAddPlace();
            p->OnBnClickedOK();
            return p->result();
        };
        f.Click(f.Item(QStringLiteral("Yard")));
        Press(f.dlg->m_F_p_Button(CDlg_EMapManagement::vs_nBtnPlace));
        // Makes sure that the confirmed set-up really reached the tree. Otherwise there would be
        // nothing to drop and the comparison at the end would prove little.
        ASSERT_NE(f.Item(QStringLiteral("Annex")), nullptr) << c.how;
        f.onCam = [](CDlg_CamManagement *cm) {
            cm->OnBnClickedAdd();
            cm->OnBnClickedOK();
            return cm->result();
        };
        Press(f.dlg->m_F_p_Button(CDlg_EMapManagement::vs_nBtnCamera));
        f.dlg->m_F_list_Cameras()[0]->m_F_p_GetData()->fX = 0.9;
        c.end(f.dlg.get());
        EXPECT_EQ(f.dlg->result(), QDialog::Rejected) << c.how;
        EXPECT_FALSE(f.dlg->isVisible()) << c.how;
        EXPECT_EQ(ReadBytes(f.File()), before) << c.how;
        // The ".bad" copy belongs to saving over a damaged file, so a cancelled dialog must not
        // create one.
        EXPECT_FALSE(QFile::exists(f.File() + QStringLiteral(".bad"))) << c.how;
    }
}

// Enter pressed anywhere but on OK sets a flag instead of ending the dialog, and the next OK press
// uses the flag up without saving.
TEST(EMapManagement, EnterOutsideOkSwallowsTheNextOk)
{
    Fixture f;
    const QByteArray before = ReadBytes(f.File());
    // The window is activated first so that the focus set on the tree takes effect before the key
    // is sent.
    f.dlg->activateWindow();
    f.dlg->m_F_p_Tree()->setFocus();
    QTest::keyClick(f.dlg->m_F_p_Tree(), Qt::Key_Return);
    EXPECT_TRUE(f.dlg->isVisible()) << "Enter never ends the dialog";
    EXPECT_TRUE(f.dlg->m_F_b_IgnoreNextOK());
    // This press only clears the flag: the dialog stays open and the file keeps its bytes.
    Press(f.dlg->m_F_p_Button(CDlg_EMapManagement::vs_nBtnOK));
    EXPECT_TRUE(f.dlg->isVisible());
    EXPECT_EQ(ReadBytes(f.File()), before);
    // Enter on OK itself presses it.
    f.dlg->m_F_p_Button(CDlg_EMapManagement::vs_nBtnOK)->setFocus();
    QTest::keyClick(f.dlg->m_F_p_Button(CDlg_EMapManagement::vs_nBtnOK), Qt::Key_Return);
    EXPECT_EQ(f.dlg->result(), QDialog::Accepted);
    EXPECT_FALSE(f.dlg->isVisible());
    // Nothing was edited, but the file still changes because saving rewrites positions as fixed
    // text, for example "0.3" as "0.300".
    EXPECT_NE(ReadBytes(f.File()), before);
}

TEST(EMapManagement, DamagedOrUnwritableFilesLoseNothing)
{
    // Random bytes: the dialog starts from the default map, and OK keeps the old bytes as
    // emap.xml.bad before it writes the new file.
    QByteArray junk;
    // The bytes come from a formula, so they are the same on every run and a failure can be
    // repeated.
    for (int i = 0; i < 4096; ++i)
        junk.append(char((i * 7919 + 13) & 0xFF));
    {
        Fixture f(junk);
        EXPECT_EQ(f.dlg->m_F_p_Tree()->topLevelItemCount(), 1);
        EXPECT_EQ(f.dlg->m_F_p_Tree()->topLevelItem(0)->text(0), QStringLiteral("Map"));
        Press(f.dlg->m_F_p_Button(CDlg_EMapManagement::vs_nBtnOK));
        EXPECT_EQ(f.dlg->result(), QDialog::Accepted);
        // The copy must equal the unreadable bytes exactly, so a user can still get at the old
        // content after the new file is written.
        EXPECT_EQ(ReadBytes(f.File() + QStringLiteral(".bad")), junk);
        CEMapDoc doc;
        EXPECT_TRUE(doc.m_F_b_Load(f.folder));
        EXPECT_EQ(doc.m_F_list_Walk().size(), 1);
    }
    // A save that fails is reported and the dialog stays open with its changes: a folder
    // stands where the file should be written.
    {
        Fixture f;
        // The dialog has already loaded the file, so the file can be removed now to make room for
        // a folder of the same name. The inner folder keeps that one from being empty.
        ASSERT_TRUE(QFile::remove(f.File()));
        ASSERT_TRUE(QDir().mkpath(f.File() + QStringLiteral("/inner")));
        f.dlg->m_F_list_Cameras()[0]->m_F_p_GetData()->fX = 0.9;
        Press(f.dlg->m_F_p_Button(CDlg_EMapManagement::vs_nBtnOK));
        EXPECT_TRUE(f.dlg->isVisible());
        EXPECT_EQ(f.messages, QStringList({"Error in saving e-map !"}));
        // After a successful OK the icons are deleted; after a failed one all three must still be
        // there, since they hold the unsaved changes.
        EXPECT_EQ(f.dlg->m_F_list_Cameras().size(), 3);
        EXPECT_TRUE(QFileInfo(f.File() + QStringLiteral("/inner")).isDir());
        // Once the file can be written, OK saves what was kept.
        ASSERT_TRUE(QDir(f.File()).removeRecursively());
        Press(f.dlg->m_F_p_Button(CDlg_EMapManagement::vs_nBtnOK));
        EXPECT_EQ(f.dlg->result(), QDialog::Accepted);
        CXmlObj back;
        ASSERT_TRUE(back.m_F_b_LoadXMLFile(f.File()));
        // The value 0.9 was set before the failed save, so finding it in the file shows that the
        // edit outlived the failure.
        EXPECT_EQ(back.m_F_s_GetValue(QStringLiteral("/root/Map/P000/C000"), QStringLiteral("PositionX")),
                  QStringLiteral("0.900"));
    }
}

// The numbers taken at the start are C000 and C002. Adding three devices fills the gap first and
// then goes on after it: 1, 3, 4.
TEST(EMapManagement, CameraSetupAddsTickedDevicesUnderTheLowestFreeNumbers)
{
    Fixture f;
    f.onCam = [](CDlg_CamManagement *c) {
        EXPECT_EQ(c->m_F_s_Layer(), QStringLiteral("Top / Hall"));
        // In the map list, column 1 is the camera's element number, column 3 its device and column
        // 4 the coordinates. Element and device number need not agree: C002 shows device 1.
        EXPECT_EQ(Column(c->m_F_p_MapList(), 1), QStringList({"000", "002"}));
        EXPECT_EQ(Column(c->m_F_p_MapList(), 4), QStringList({"25.0500000 , 121.5500000", "N/A , N/A"}));
        // Enabled devices only; those already on the place stay in the list.
        EXPECT_EQ(Column(c->m_F_p_LocalList(), 1), QStringList({"000", "001", "002", "003", "004", "005"}));
        for (int dev : {2, 3, 4})
            c->m_F_p_LocalList()->SetCheck(LocalRow(c, dev), 0, true);
        Press(c->m_F_p_Button(CDlg_CamManagement::vs_nBtnAdd));
        // Devices 2, 3 and 4 become C001, C003 and C004. New rows go to the end, so the column is
        // not in number order.
        EXPECT_EQ(Column(c->m_F_p_MapList(), 1), QStringList({"000", "002", "001", "003", "004"}));
        EXPECT_EQ(Column(c->m_F_p_MapList(), 3), QStringList({"000", "001", "002", "003", "004"}));
        EXPECT_EQ(c->vm_listNewCam.size(), 3);
        Press(c->m_F_p_Button(CDlg_CamManagement::vs_nBtnOK));
        return c->result();
    };
    Press(f.dlg->m_F_p_Button(CDlg_EMapManagement::vs_nBtnCamera));
    QTreeWidgetItem *hall = f.Item(QStringLiteral("Hall"));
    QStringList names, paths;
    // Hall also has Room among its children; type 2 picks out the cameras.
    for (int i = 0; i < hall->childCount(); ++i)
        if (CWndPosition *p = CDlg_EMapManagement::s_F_p_Icon(hall->child(i)); p->m_F_p_GetData()->nType == 2)
        {
            names << hall->child(i)->text(0);
            paths << p->m_F_p_GetData()->sPath.right(4);
            // The count of one shows that the icon was entered in the dialog's camera list, and
            // not entered twice.
            EXPECT_EQ(f.dlg->m_F_list_Cameras().count(p), 1);
        }
    EXPECT_EQ(names, QStringList({"Cam 0", "Cam 1", "Cam 2", "Cam 3", "Cam 4"}));
    EXPECT_EQ(paths, QStringList({"C000", "C002", "C001", "C003", "C004"}));
    // The count in the document has to follow the merge: two cameras before and three new ones.
    EXPECT_EQ(f.dlg->m_F_p_Doc()->m_F_n_GetInt(QStringLiteral("/root/Map/P000"), QStringLiteral("CamCount"), -1), 5);
    EXPECT_EQ(f.dlg->m_F_p_Doc()->m_F_n_GetInt(QStringLiteral("/root/Map/P000/C003"), QStringLiteral("Cam"), -1), 3);
    // The new icons stand at the top left of the picture and are shown.
    CWndPosition *c3 = CDlg_EMapManagement::s_F_p_Icon(f.Item(QStringLiteral("Cam 3")));
    EXPECT_TRUE(c3->isVisible());
    // A new camera has no position yet, and the position 0, 0 puts its icon in the corner.
    EXPECT_EQ(c3->pos(), QPoint(0, 0));
}

// Adding stops at the first device that is already on the place, without undoing those added
// before it in the same press.
TEST(EMapManagement, CameraSetupRefusesARepeatedDeviceButKeepsEarlierAdds)
{
    Fixture f;
    f.onCam = [&f](CDlg_CamManagement *c) {
        // Device 5 alone from the selected row, then 2, 3 and 5 ticked: 5 is refused after
        // 2 and 3 went in (rows go in list order).
        c->m_F_p_LocalList()->clearSelection();
        // Nothing is ticked at this point, so Add takes the selected row.
        c->m_F_p_LocalList()->topLevelItem(LocalRow(c, 5))->setSelected(true);
        Press(c->m_F_p_Button(CDlg_CamManagement::vs_nBtnAdd));
        EXPECT_TRUE(f.messages.isEmpty());
        // The ticks are set in the order 5, 2, 3, but Add goes by row: 2, then 3, then the refusal
        // of 5.
        for (int dev : {5, 2, 3})
            c->m_F_p_LocalList()->SetCheck(LocalRow(c, dev), 0, true);
        Press(c->m_F_p_Button(CDlg_CamManagement::vs_nBtnAdd));
        EXPECT_EQ(f.messages.size(), 1) << "device 5 is on the place already";
        EXPECT_EQ(Column(c->m_F_p_MapList(), 3), QStringList({"000", "001", "005", "002", "003"}));
        // Device 5 was added first and took the free number 1; devices 2 and 3 then got 3 and 4.
        EXPECT_EQ(Column(c->m_F_p_MapList(), 1), QStringList({"000", "002", "001", "003", "004"}));
        EXPECT_EQ(c->vm_listNewCam.size(), 3);
        for (int dev : {5, 2, 3})
            c->m_F_p_LocalList()->SetCheck(LocalRow(c, dev), 0, false);
        // A camera added and removed in one run leaves nothing behind.
        c->m_F_p_MapList()->clearSelection();
        // Row 2 is C001 with device 5, the camera added at the start of this run.
        c->m_F_p_MapList()->topLevelItem(2)->setSelected(true);
        Press(c->m_F_p_Button(CDlg_CamManagement::vs_nBtnRemove));
        EXPECT_EQ(c->vm_listNewCam.size(), 2);
        // The removed list is for cameras that the main dialog knows. One added and dropped in the
        // same run never reached it, so it just leaves the new list.
        EXPECT_TRUE(c->vm_listDelCam.isEmpty());
        // An existing one goes to the removed list.
        c->m_F_p_MapList()->clearSelection();
        c->m_F_p_MapList()->topLevelItem(1)->setSelected(true);
        Press(c->m_F_p_Button(CDlg_CamManagement::vs_nBtnRemove));
        EXPECT_EQ(c->vm_listDelCam.size(), 1);
        Press(c->m_F_p_Button(CDlg_CamManagement::vs_nBtnOK));
        return c->result();
    };
    Press(f.dlg->m_F_p_Button(CDlg_EMapManagement::vs_nBtnCamera));
    QStringList keys;
    f.dlg->m_F_p_Doc()->m_F_p_Xml()->m_F_n_GetChildKey(QStringLiteral("/root/Map/P000"), keys);
    // C002 is gone, C001 left no trace, and the new cameras follow the nested place in document
    // order.
    EXPECT_EQ(keys, QStringList({"C000", "P000", "C003", "C004"}));
    EXPECT_EQ(f.Item(QStringLiteral("Cam 1")), nullptr);
    // The lookup finds the camera inside Desk, so Hall has no item left for device 5.
    EXPECT_EQ(f.Item(QStringLiteral("Cam 5"))->parent()->text(0), QStringLiteral("Desk")) << "only Desk's camera 5";
    // Three cameras at the start, one removed and two added. For Hall alone, the count checked
    // below, that is 2 - 1 + 2 = 3.
    EXPECT_EQ(f.dlg->m_F_list_Cameras().size(), 4);
    EXPECT_EQ(f.dlg->m_F_p_Doc()->m_F_n_GetInt(QStringLiteral("/root/Map/P000"), QStringLiteral("CamCount"), -1), 3);
}

// The camera set-up works on a copy: repeated mapping must start from the last result in the copy,
// and the main dialog gets the final values on OK.
TEST(EMapManagement, CameraSetupMapsThroughThePositionDialogFromTheCopy)
{
    Fixture f;
    QList<QPointF> starts;
    f.onPosition = [&starts](CDlg_GoogleMap *g) {
        EXPECT_TRUE(g->vm_bPositionOnly);
        starts << QPointF(g->vm_fLat, g->vm_fLng);
        // The start just recorded is counted in, so the first call returns 11.5 and the second
        // 12.5. That tells the two results apart in the checks below.
        g->vm_fLat = 10.5 + starts.size();
        g->vm_fLng = 20.25;
        g->vm_nZoom = 9;
        return int(QDialog::Accepted);
    };
    f.onCam = [](CDlg_CamManagement *c) {
        // Gate is on the online map; Door is not and can only be mapped.
        c->m_F_p_MapList()->clearSelection();
        c->m_F_p_MapList()->topLevelItem(1)->setSelected(true);
        c->OnMapSelection();
        // The camera on row 1 has no online position, so there is nothing to take off the map.
        EXPECT_FALSE(c->m_F_p_Button(CDlg_CamManagement::vs_nBtnUnmap)->isEnabled());
        Press(c->m_F_p_Button(CDlg_CamManagement::vs_nBtnMapping));
        Press(c->m_F_p_Button(CDlg_CamManagement::vs_nBtnMapping)); // again: starts where the first left
        EXPECT_EQ(c->m_F_p_MapList()->GetItemText(1, 4), QStringLiteral("12.5000000 , 20.2500000"));
        // Gate taken off the online map.
        c->m_F_p_MapList()->clearSelection();
        c->m_F_p_MapList()->topLevelItem(0)->setSelected(true);
        Press(c->m_F_p_Button(CDlg_CamManagement::vs_nBtnUnmap));
        EXPECT_EQ(c->m_F_p_MapList()->GetItemText(0, 4), QStringLiteral("N/A , N/A"));
        // The camera mapped twice is listed once, and the one taken off the map is the second
        // entry.
        EXPECT_EQ(c->vm_listMovedCam.size(), 2);
        Press(c->m_F_p_Button(CDlg_CamManagement::vs_nBtnOK));
        return c->result();
    };
    Press(f.dlg->m_F_p_Button(CDlg_EMapManagement::vs_nBtnCamera));
    ASSERT_EQ(starts.size(), 2);
    EXPECT_EQ(starts[0], QPointF(2000, 2000));
    // Had the second run started from the main document, it would have begun at 2000, 2000 again.
    EXPECT_EQ(starts[1], QPointF(11.5, 20.25));
    CWndPosition *door = CDlg_EMapManagement::s_F_p_Icon(f.Item(QStringLiteral("Cam 1")));
    EXPECT_DOUBLE_EQ(door->m_F_p_GetData()->fLat, 12.5);
    // The tree image tells the two states apart: the camera just mapped gets the online one and
    // the unmapped camera goes back to the plain one.
    EXPECT_EQ(f.dlg->m_F_n_TreeImage(f.Item(QStringLiteral("Cam 1"))), CDlg_EMapManagement::vs_nImgCameraOnline);
    EXPECT_EQ(f.dlg->m_F_n_TreeImage(f.Item(QStringLiteral("Cam 0"))), CDlg_EMapManagement::vs_nImgCamera);
    EXPECT_GE(CDlg_EMapManagement::s_F_p_Icon(f.Item(QStringLiteral("Cam 0")))->m_F_p_GetData()->fLat, 2000.0);
    EXPECT_EQ(f.dlg->m_F_p_Doc()->m_F_n_GetInt(QStringLiteral("/root/Map/P000/C002"), QStringLiteral("GMapZoom"), -1), 9);
}

TEST(EMapManagement, PlaceSetupRefusalsAndRemovalOfASubtree)
{
    Fixture f;
    QTreeWidgetItem *hall = f.Item(QStringLiteral("Hall"));
    f.onPlace = [&f](CDlg_PlaceManagement *p) {
        struct Case
        {
            const char *path, *name, *message;
        };
        // Desk is on layer 3, so a place under it would be on layer 4, which is refused. Yard
        // could take a child, but not one without a name.
        const Case cases[] = {
            {"/root/Map/P000/P000/P000", "Shelf", "Place Layout Max!"},
            {"/root/Map/P001", "", "Place Name Is Empty!"},
        };
        for (const Case &c : cases)
        {
            f.messages.clear();
            // Rows are looked up by element path each time, as row numbers shift when places are
            // added, removed or filtered.
            const int row = p->m_F_n_RowOf(QString::fromLatin1(c.path));
            EXPECT_GE(row, 0) << c.path;
            p->m_F_p_List()->clearSelection();
            p->m_F_p_List()->topLevelItem(row)->setSelected(true);
            p->m_S_ShowSelection();
            p->m_F_p_Edit(CDlg_PlaceManagement::vs_nName)->setText(QString::fromLatin1(c.name));
            Press(p->m_F_p_Button(CDlg_PlaceManagement::vs_nBtnAddPlace));
            EXPECT_EQ(f.messages, QStringList({QString::fromLatin1(c.message)})) << c.path;
        }
        // Both refusals must leave the list as it was: the top map and four places.
        EXPECT_EQ(p->m_F_p_List()->GetItemCount(), 5);
        // The chain texts of the rows.
        EXPECT_EQ(p->m_F_p_List()->GetItemText(p->m_F_n_RowOf(QStringLiteral("/root/Map/P000/P000/P000")), 1),
                  QStringLiteral("Top / Hall / Room / Desk"));
        // Clearing filter 2 hides Room only.
        p->m_F_p_Filter(2)->setChecked(false);
        EXPECT_EQ(p->m_F_p_List()->GetItemCount(), 4);
        // A row hidden by a filter is reported as -1, just like one that does not exist. Desk
        // stays visible, although its parent Room is hidden.
        EXPECT_EQ(p->m_F_n_RowOf(QStringLiteral("/root/Map/P000/P000")), -1);
        p->m_F_p_Filter(2)->setChecked(true);
        // Hall goes with Room, Desk and their cameras, after a No and then a Yes.
        const int row = p->m_F_n_RowOf(QStringLiteral("/root/Map/P000"));
        p->m_F_p_List()->clearSelection();
        p->m_F_p_List()->topLevelItem(row)->setSelected(true);
        p->m_S_ShowSelection();
        // The first answer, No, must leave all five rows in place. The second removes Hall
        // together with the two places nested in it.
        f.answer = QMessageBox::No;
        Press(p->m_F_p_Button(CDlg_PlaceManagement::vs_nBtnRemovePlace));
        EXPECT_EQ(p->m_F_p_List()->GetItemCount(), 5);
        f.answer = QMessageBox::Yes;
        Press(p->m_F_p_Button(CDlg_PlaceManagement::vs_nBtnRemovePlace));
        EXPECT_EQ(p->m_F_p_List()->GetItemCount(), 2);
        // The list names Hall, Room and Desk one by one, not just the top of the removed branch.
        EXPECT_EQ(p->vm_listDelPlace.size(), 3);
        Press(p->m_F_p_Button(CDlg_PlaceManagement::vs_nBtnOK));
        return p->result();
    };
    // A QPointer turns null by itself when its widget is deleted, so it can show that the icon is
    // gone; a plain pointer would be left dangling. For the same reason items are looked up by
    // name again after the removal.
    QPointer<CWndPosition> gate(CDlg_EMapManagement::s_F_p_Icon(hall->child(0)));
    f.Click(hall);
    Press(f.dlg->m_F_p_Button(CDlg_EMapManagement::vs_nBtnPlace));
    EXPECT_TRUE(gate.isNull()) << "the camera icons went";
    EXPECT_EQ(f.Item(QStringLiteral("Hall")), nullptr);
    EXPECT_EQ(f.Item(QStringLiteral("Desk")), nullptr);
    EXPECT_EQ(f.Item(QStringLiteral("Cam 0")), nullptr);
    EXPECT_EQ(f.dlg->m_F_list_Maps().size(), 2);
    // All three cameras were in Hall's branch, two on Hall and one on Desk, so none is left.
    EXPECT_TRUE(f.dlg->m_F_list_Cameras().isEmpty());
    EXPECT_EQ(f.dlg->m_F_p_CurrentPlace(), f.Item(QStringLiteral("Yard"))) << "the first remaining place";
    EXPECT_EQ(f.dlg->m_F_p_Doc()->m_F_n_GetInt(QStringLiteral("/root/Map"), QStringLiteral("PlaceCount"), -1), 1);
}

// Places made inside places that are themselves new must be merged parent first, since the tree
// item of the parent has to exist before the child can hang under it.
TEST(EMapManagement, PlaceSetupNestedNewPlacesAndRenamesReachTheTree)
{
    Fixture f;
    f.onPlace = [](CDlg_PlaceManagement *p) {
        // The name is set after the selection has been shown, so that it is the typed text that
        // Add picks up.
        const auto add = [p](const QString &under, const char *name) {
            const int row = p->m_F_n_RowOf(under);
            p->m_F_p_List()->clearSelection();
            p->m_F_p_List()->topLevelItem(row)->setSelected(true);
            p->m_S_ShowSelection();
            p->m_F_p_Edit(CDlg_PlaceManagement::vs_nName)->setText(QString::fromLatin1(name));
            Press(p->m_F_p_Button(CDlg_PlaceManagement::vs_nBtnAddPlace));
        };
        add(QStringLiteral("/root/Map/P001"), "Shed");
        // Shed was created under Yard as P000, so this path points to a place that exists only in
        // the set-up dialog's copy so far.
        add(QStringLiteral("/root/Map/P001/P000"), "Loft");
        add(QStringLiteral("/root/Map/P001"), "Gate house");
        EXPECT_EQ(p->vm_listNewPlace.size(), 3);
        // Renaming Yard changes the chain of every row below it.
        const int yard = p->m_F_n_RowOf(QStringLiteral("/root/Map/P001"));
        p->m_F_p_List()->clearSelection();
        p->m_F_p_List()->topLevelItem(yard)->setSelected(true);
        p->m_S_ShowSelection();
        p->m_F_p_Edit(CDlg_PlaceManagement::vs_nName)->setText(QStringLiteral("Garden"));
        Press(p->m_F_p_Button(CDlg_PlaceManagement::vs_nBtnUpdate));
        // The chain is built from the names of all ancestors, so one rename has to refresh the
        // rows two levels down as well.
        EXPECT_EQ(p->m_F_p_List()->GetItemText(p->m_F_n_RowOf(QStringLiteral("/root/Map/P001/P000/P000")), 1),
                  QStringLiteral("Top / Garden / Shed / Loft"));
        // Yard alone counts as changed; the rows below it show a new chain, but their own names
        // are the same.
        EXPECT_EQ(p->vm_listChangedPlace.size(), 1);
        Press(p->m_F_p_Button(CDlg_PlaceManagement::vs_nBtnOK));
        return p->result();
    };
    Press(f.dlg->m_F_p_Button(CDlg_EMapManagement::vs_nBtnPlace));
    QTreeWidgetItem *garden = f.Item(QStringLiteral("Garden"));
    ASSERT_NE(garden, nullptr);
    QTreeWidgetItem *shed = f.Item(QStringLiteral("Shed"));
    ASSERT_NE(shed, nullptr);
    EXPECT_EQ(shed->parent(), garden);
    ASSERT_NE(f.Item(QStringLiteral("Loft")), nullptr);
    EXPECT_EQ(f.Item(QStringLiteral("Loft"))->parent(), shed);
    // Loft sits on layer 3, below Shed on layer 2 and Garden on layer 1.
    EXPECT_EQ(f.dlg->m_F_n_TreeImage(f.Item(QStringLiteral("Loft"))), 3);
    // Five maps at the start plus the three new places.
    EXPECT_EQ(f.dlg->m_F_list_Maps().size(), 8);
    // Map list in tree order: each new place right after its parent.
    QStringList order;
    for (CWndPosition *p : f.dlg->m_F_list_Maps())
        order << p->m_F_p_GetData()->sPath;
    EXPECT_LT(order.indexOf(QStringLiteral("/root/Map/P001")), order.indexOf(QStringLiteral("/root/Map/P001/P000")));
    EXPECT_LT(order.indexOf(QStringLiteral("/root/Map/P001/P000")),
              order.indexOf(QStringLiteral("/root/Map/P001/P000/P000")));
}

TEST(EMapManagement, ContextMenusByItemAndMode)
{
    Fixture f;
    // Turns a menu into lines of text: a separator is "-", a sub-menu ends in a colon with its
    // entries indented below, and a disabled entry is marked. The caller owns the menu, hence the
    // unique_ptr. No menu gives an empty list.
    const auto texts = [&f](QTreeWidgetItem *item) {
        QStringList s;
        f.dlg->m_F_p_Tree()->scrollToItem(item);
        std::unique_ptr<QMenu> m(f.dlg->m_F_p_ContextMenu(f.dlg->m_F_p_Tree()->visualItemRect(item).center()));
        if (!m)
            return s;
        for (QAction *a : m->actions())
        {
            if (a->isSeparator())
                s << QStringLiteral("-");
            else if (a->menu())
            {
                s << a->text() + QStringLiteral(":");
                for (QAction *b : a->menu()->actions())
                    s << QStringLiteral("  ") + b->text();
            }
            else
                s << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
        }
        return s;
    };
    EXPECT_EQ(texts(f.dlg->m_F_p_Tree()->topLevelItem(0)), QStringList({"Place Setup"}));
    EXPECT_EQ(texts(f.Item(QStringLiteral("Yard"))),
              QStringList({"Change Map Image:", "  Browse ...", "  Snapshot From Google Map", "-", "Place Setup",
                           "Camera Setup"}));
    // Building the menu makes the place under the pointer current, so the commands act on the item
    // that was clicked.
    EXPECT_EQ(f.dlg->m_F_p_CurrentPlace(), f.Item(QStringLiteral("Yard"))) << "a right click shows the place";
    EXPECT_TRUE(texts(f.Item(QStringLiteral("Cam 0"))).isEmpty()) << "a camera in picture mode";
}

// The chosen path is stored in the document in both cases; whether the file can be read as a
// picture decides only what the map window shows.
TEST(EMapManagement, BrowsedPictureBecomesTheMapAndANonPictureShowsTheQuestionMark)
{
    Fixture f;
    QxTest::TempDir dir;
    const QString good = QString::fromStdString(dir.Path("hall.jpg"));
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    ASSERT_TRUE(img.save(good));
    const QString bad = QString::fromStdString(dir.Path("notes.bmp"));
    // The extension is one for pictures but the content is text, so the extension alone is not
    // enough to show it.
    WriteBytes(bad, "this is no picture");
    struct Case
    {
        QString file;
        bool question;
    };
    for (const Case &c : {Case{good, false}, Case{bad, true}})
    {
        // The hook replaces the file dialog, and the command is then sent directly without going
        // through the menu.
        f.dlg->vm_fnOpenPicture = [&c] { return c.file; };
        f.dlg->OnCommand(CDlg_EMapManagement::vs_nCmdBrowse);
        EXPECT_EQ(f.dlg->m_F_p_Doc()->m_F_s_GetText(QStringLiteral("/root/Map/P000"), QStringLiteral("MapPath")), c.file);
        EXPECT_EQ(f.dlg->m_F_p_MapWnd()->m_F_b_ShowsQuestionMark(), c.question) << c.file.toStdString();
    }
}

// A download goes over the chosen file only when it is complete and a picture. In all other cases
// the old file and the stored path stay as they were and one message is given.
TEST(EMapManagement, StaticMapDownloadReplacesTheFileOnlyWithAPicture)
{
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::blue);
    QByteArray jpeg;
    {
        // The picture is encoded in memory so that the served bytes can later be compared exactly
        // with the saved file.
        QBuffer buf(&jpeg);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "JPG");
    }
    const auto answer = [](const char *status, const std::string &body) {
        return std::string("HTTP/1.0 ") + status + "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    struct Case
    {
        const char *what;
        std::string reply;
        bool ok;
    };
    // The 404 reply carries a valid picture, so the status alone must cause the refusal. The
    // cut-off reply announces 100000 bytes and sends 50. The large one has a body of 50 * 1048576
    // bytes.
    const Case cases[] = {
        {"jpeg", answer("200 OK", jpeg.toStdString()), true},
        {"404", answer("404 Not Found", jpeg.toStdString()), false},
        {"50 MB", answer("200 OK", std::string(50u << 20, '\xff')), false},
        {"no picture", answer("200 OK", "<html>quota</html>"), false},
        {"cut off", "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + jpeg.left(50).toStdString(), false},
    };
    for (const Case &c : cases)
    {
        StubHttpServer stub([&c](const std::string &) { return c.reply; });
        Fixture f;
        // The address is set after the dialog was set up, so it must be read when the download
        // starts. The stub listens on a free local port, which is not known beforehand.
        f.sys->m_F_b_SetValue(QStringLiteral("/root/EMap"), QStringLiteral("StaticMapUrl"),
                              QStringLiteral("http://127.0.0.1:%1").arg(stub.Port()));
        QxTest::TempDir dir;
        const QString target = QString::fromStdString(dir.Path("map.bmp"));
        WriteBytes(target, "old map");
        f.onPosition = [&target](CDlg_GoogleMap *g) {
            // Here the position dialog also returns a target file, unlike the call from the camera
            // set-up, where only the position is wanted.
            EXPECT_FALSE(g->vm_bPositionOnly);
            EXPECT_EQ(g->vm_fLat, 2000.0);
            g->vm_fLat = 25.033;
            g->vm_fLng = 121.565;
            g->vm_nZoom = 15;
            g->vm_sFilePath = target;
            return int(QDialog::Accepted);
        };
        f.dlg->OnCommand(CDlg_EMapManagement::vs_nCmdSnapshot);
        const QString mapPath =
            f.dlg->m_F_p_Doc()->m_F_s_GetText(QStringLiteral("/root/Map/P000"), QStringLiteral("MapPath"));
        // One request for each command: a failed download is not tried again.
        ASSERT_EQ(stub.Requests().size(), 1u) << c.what;
        // The coordinates are written with six decimals. The blank at the end of the expected text
        // belongs to the request line and shows that nothing follows the last parameter.
        EXPECT_NE(stub.Requests()[0].find("GET /maps/api/staticmap?center=25.033000,121.565000&zoom=15&size=640x640"
                                          "&maptype=roadmap&format=jpg&sensor=false "),
                  std::string::npos)
            << stub.Requests()[0];
        if (c.ok)
        {
            // The bytes are stored as they came, without conversion, even though the target is
            // named ".bmp".
            EXPECT_EQ(ReadBytes(target), jpeg) << c.what;
            EXPECT_EQ(mapPath, target);
            EXPECT_FALSE(f.dlg->m_F_p_MapWnd()->m_F_b_ShowsQuestionMark());
            EXPECT_TRUE(f.messages.isEmpty());
        }
        else
        {
            EXPECT_EQ(ReadBytes(target), QByteArray("old map")) << c.what;
            EXPECT_TRUE(mapPath.isEmpty()) << c.what;
            EXPECT_EQ(f.messages, QStringList({"Error in saving map !"})) << c.what;
        }
        // The temporary ".part" file must be gone after success and failure alike.
        EXPECT_FALSE(QFile::exists(target + QStringLiteral(".part"))) << c.what;
    }
}

TEST(EMapManagement, LimitsOfSixteenPlacesAndSixtyFourCameras)
{
    // Hall holds 16 places and 63 cameras; 65 devices are enabled.
    QByteArray doc = "<root><Map Name=\"Top\" Type=\"0\" Layer=\"0\" PlaceCount=\"1\">"
                     "<P000 Name=\"Hall\" Type=\"1\" Layer=\"1\" PlaceCount=\"16\">";
    // Sixteen places fill Hall, and the 63 cameras below leave exactly one number free.
    for (int i = 0; i < 16; ++i)
        doc += QString::asprintf("<P%03d Name=\"Room %d\" Type=\"1\" Layer=\"2\"/>", i, i).toUtf8();
    for (int i = 0; i < 63; ++i)
        doc += QString::asprintf("<C%03d Type=\"2\" Cam=\"%d\"/>", i, i).toUtf8();
    doc += "</P000></Map></root>";
    Fixture f(doc);
    // Devices 0 to 63 are all enabled, one more than Hall has cameras. The text is loaded into the
    // same object, because the dialog already holds a pointer to it.
    QString sys = QStringLiteral("<root><Device>");
    for (int d = 0; d < 64; ++d)
        sys += QString::asprintf("<D%03d><C000 Name=\"Cam %d\" Enable=\"1\"/></D%03d>", d, d, d);
    f.sys->m_F_b_LoadXML(sys + QStringLiteral("</Device></root>"));

    f.onPlace = [&f](CDlg_PlaceManagement *p) {
        p->m_F_p_List()->clearSelection();
        p->m_F_p_List()->topLevelItem(p->m_F_n_RowOf(QStringLiteral("/root/Map/P000")))->setSelected(true);
        p->m_S_ShowSelection();
        p->m_F_p_Edit(CDlg_PlaceManagement::vs_nName)->setText(QStringLiteral("One more"));
        Press(p->m_F_p_Button(CDlg_PlaceManagement::vs_nBtnAddPlace));
        // Hall is on layer 1, so depth is no obstacle here; the message is the one for a
        // seventeenth place.
        EXPECT_EQ(f.messages, QStringList({"Place Max!"}));
        EXPECT_TRUE(p->vm_listNewPlace.isEmpty());
        return int(QDialog::Rejected);
    };
    Press(f.dlg->m_F_p_Button(CDlg_EMapManagement::vs_nBtnPlace));

    f.onCam = [](CDlg_CamManagement *c) {
        // Device 63 makes the 64th camera; then Add is off.
        c->m_F_p_LocalList()->clearSelection();
        c->m_F_p_LocalList()->topLevelItem(LocalRow(c, 63))->setSelected(true);
        c->OnLocalSelection();
        Press(c->m_F_p_Button(CDlg_CamManagement::vs_nBtnAdd));
        EXPECT_EQ(c->m_F_p_MapList()->GetItemCount(), 64);
        // Numbers 0 to 62 are taken, so the new camera gets 63, the last one possible.
        EXPECT_EQ(c->m_F_p_MapList()->GetItemText(63, 1), QStringLiteral("063"));
        EXPECT_FALSE(c->m_F_p_Button(CDlg_CamManagement::vs_nBtnAdd)->isEnabled());
        // Selecting a local row normally switches Add on; with 64 cameras on the place it must
        // stay off even then.
        c->OnLocalSelection();
        EXPECT_FALSE(c->m_F_p_Button(CDlg_CamManagement::vs_nBtnAdd)->isEnabled());
        // One removed: Add comes back for the selected local row.
        Press(c->m_F_p_Button(CDlg_CamManagement::vs_nBtnRemove));
        EXPECT_EQ(c->m_F_p_MapList()->GetItemCount(), 63);
        EXPECT_TRUE(c->m_F_p_Button(CDlg_CamManagement::vs_nBtnAdd)->isEnabled());
        return int(QDialog::Rejected);
    };
    f.Click(f.Item(QStringLiteral("Hall")));
    Press(f.dlg->m_F_p_Button(CDlg_EMapManagement::vs_nBtnCamera));
    // The add and the removal took place on the set-up dialog's copy, so the 63 cameras of the
    // main dialog are untouched.
    EXPECT_EQ(f.dlg->m_F_list_Cameras().size(), 63) << "a cancelled camera set-up changes nothing";
}

TEST(EMapManagement, ToolTipsNameThePlaceChainOrTheCameraAndStayShort)
{
    Fixture f;
    const QString longName(2000, QChar(u'x'));
    // The name is changed in the document and not in the tree. The item can still be found as
    // "Yard", while the tip must show the new name.
    f.dlg->m_F_p_Doc()->m_F_p_Xml()->m_F_b_SetValue(QStringLiteral("/root/Map/P001"), QStringLiteral("Name"), longName);
    struct Case
    {
        QString item, text;
    };
    // A camera's tip shows the device number, not the element number: "Cam 1" is element C002 but
    // reads C001. Tips are cut at 63 characters, so after the six of "Top / " there is room for 57
    // of the long name.
    const Case cases[] = {
        {QStringLiteral("Desk"), QStringLiteral("Top / Hall / Room / Desk")},
        {QStringLiteral("Cam 1"), QStringLiteral("[C001] Cam 1")},
        {QStringLiteral("Yard"), QStringLiteral("Top / ") + longName.left(57)},
    };
    for (const Case &c : cases)
    {
        QString s;
        f.dlg->OnToolTip(CDlg_EMapManagement::s_F_p_Icon(f.Item(c.item)), &s);
        EXPECT_EQ(s, c.text) << c.item.toStdString();
        EXPECT_LE(s.size(), 63);
    }
}

TEST(EMapManagement, EnterNeverConfirmsASetUpDialogAndEscapeDropsItsWork)
{
    Fixture f;
    f.onCam = [](CDlg_CamManagement *c) {
        c->m_F_p_LocalList()->clearSelection();
        c->m_F_p_LocalList()->topLevelItem(LocalRow(c, 4))->setSelected(true);
        c->OnLocalSelection();
        Press(c->m_F_p_Button(CDlg_CamManagement::vs_nBtnAdd));
        EXPECT_EQ(c->vm_listNewCam.size(), 1);
        // The key goes to the list, not to a button. It must neither accept the dialog nor close
        // it in any other way.
        QTest::keyClick(c->m_F_p_MapList(), Qt::Key_Return);
        EXPECT_TRUE(c->isVisible()) << "Enter does not end the camera set-up";
        QTest::keyClick(c, Qt::Key_Escape);
        EXPECT_FALSE(c->isVisible());
        // The icon made for the new camera belongs to this run alone, so cancelling has to clear
        // the list that refers to it.
        EXPECT_TRUE(c->vm_listNewCam.isEmpty()) << "the new icon went";
        return c->result();
    };
    Press(f.dlg->m_F_p_Button(CDlg_EMapManagement::vs_nBtnCamera));
    EXPECT_EQ(f.dlg->m_F_list_Cameras().size(), 3);
    EXPECT_EQ(f.Item(QStringLiteral("Cam 4")), nullptr);

    f.onPlace = [](CDlg_PlaceManagement *p) {
        p->m_F_p_Edit(CDlg_PlaceManagement::vs_nName)->setText(QStringLiteral("Annex"));
        Press(p->m_F_p_Button(CDlg_PlaceManagement::vs_nBtnAddPlace));
        // Enter in the name field is the likeliest slip, as a user has just typed a name there.
        QTest::keyClick(p->m_F_p_Edit(CDlg_PlaceManagement::vs_nName), Qt::Key_Return);
        EXPECT_TRUE(p->isVisible()) << "Enter does not end the place set-up";
        QTest::keyClick(p, Qt::Key_Escape);
        EXPECT_FALSE(p->isVisible());
        EXPECT_TRUE(p->vm_listNewPlace.isEmpty());
        return p->result();
    };
    // Comparing the whole XML text catches any change the cancelled dialog may have made,
    // including counts and attribute order.
    const QString before = f.dlg->m_F_p_Doc()->m_F_p_Xml()->m_F_s_GetXML();
    Press(f.dlg->m_F_p_Button(CDlg_EMapManagement::vs_nBtnPlace));
    EXPECT_EQ(f.dlg->m_F_p_Doc()->m_F_p_Xml()->m_F_s_GetXML(), before);
    EXPECT_EQ(f.Item(QStringLiteral("Annex")), nullptr);
    EXPECT_EQ(f.dlg->m_F_list_Maps().size(), 5);
}

// Sends raw mouse events to an icon and follows the result through to the saved file.
TEST(EMapManagement, AnIconDraggedAndTurnedByMouseIsWhatOkWrites)
{
    Fixture f;
    CWndPosition *gate = CDlg_EMapManagement::s_F_p_Icon(f.Item(QStringLiteral("Cam 0")));
    ASSERT_TRUE(gate->isVisible());
    QWidget *map = f.dlg->m_F_p_MapWnd();
    // The target is given in map coordinates, at half the width and a quarter of the height, so
    // that swapped axes would show.
    const QPoint target(map->width() / 2, map->height() / 4);
    // The event goes straight to the icon. The global position is worked out at the time of
    // sending, which matters because the icon moves between events.
    const auto send = [gate](QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent ev(type, QPointF(local), QPointF(gate->mapToGlobal(local)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(gate, &ev);
    };
    const QPoint centre = gate->rect().center();
    send(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    // Subtracting the icon's position turns the target into icon coordinates. The release works it
    // out again, since the move has shifted the icon by then.
    send(QEvent::MouseMove, target - gate->pos(), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, target - gate->pos(), Qt::LeftButton, Qt::NoButton);
    // A turn with the right button towards the point straight below.
    const int before = gate->m_F_p_GetData()->nRotate;
    send(QEvent::MouseButtonPress, gate->rect().center(), Qt::RightButton, Qt::RightButton);
    // The pointer is 60 pixels straight below the centre, a direction of 180 degrees. The camera
    // starts at 30, far beyond the five-degree step, so it must turn.
    send(QEvent::MouseMove, gate->rect().center() + QPoint(0, 60), Qt::NoButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, gate->rect().center() + QPoint(0, 60), Qt::RightButton, Qt::NoButton);
    const int turned = gate->m_F_p_GetData()->nRotate;
    EXPECT_NE(turned, before);
    // An open context menu is a top-level window of its own, so it is looked for among those and
    // not among the dialog's children.
    const auto openMenu = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QMenu *>(w) && w->isVisible())
                return static_cast<QMenu *>(w);
        return static_cast<QMenu *>(nullptr);
    };
    EXPECT_EQ(openMenu(), nullptr) << "a turn is not a right click";
    // A right click without a drag still opens the map's menu.
    send(QEvent::MouseButtonPress, gate->rect().center(), Qt::RightButton, Qt::RightButton);
    // The release without a move in between is what makes this a click. The call returns with the
    // menu still open, so the menu does not block.
    send(QEvent::MouseButtonRelease, gate->rect().center(), Qt::RightButton, Qt::NoButton);
    QMenu *menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().size(), 2);
    // The menu is closed before OK is pressed, since an open popup would take the next mouse press
    // for itself.
    menu->close();
    EXPECT_EQ(gate->m_F_p_GetData()->nRotate, turned);

    Press(f.dlg->m_F_p_Button(CDlg_EMapManagement::vs_nBtnOK));
    ASSERT_EQ(f.dlg->result(), QDialog::Accepted);
    CXmlObj back;
    ASSERT_TRUE(back.m_F_b_LoadXMLFile(f.File()));
    // What is saved is the point where the icon's centre was dropped, as a fraction of the map
    // window's size.
    EXPECT_EQ(back.m_F_s_GetValue(QStringLiteral("/root/Map/P000/C000"), QStringLiteral("PositionX")),
              QString::asprintf("%.03f", double(target.x()) / map->width()));
    EXPECT_EQ(back.m_F_s_GetValue(QStringLiteral("/root/Map/P000/C000"), QStringLiteral("PositionY")),
              QString::asprintf("%.03f", double(target.y()) / map->height()));
    EXPECT_EQ(back.m_F_s_GetValue(QStringLiteral("/root/Map/P000/C000"), QStringLiteral("RotateAngle")),
              QString::number(turned));
}

TEST(EMapManagement, PlaceSetupPictureAndPlacesMadeInTheSameRun)
{
    Fixture f;
    QxTest::TempDir dir;
    const QString plan = QString::fromStdString(dir.Path("plan.jpg"));
    QImage img(80, 60, QImage::Format_RGB32);
    img.fill(Qt::yellow);
    ASSERT_TRUE(img.save(plan));
    f.onPlace = [&plan](CDlg_PlaceManagement *p) {
        // Selects a place by its path and has the dialog refresh its fields and buttons for it, as
        // the steps below depend on the selected row.
        const auto select = [p](const QString &path) {
            p->m_F_p_List()->clearSelection();
            p->m_F_p_List()->topLevelItem(p->m_F_n_RowOf(path))->setSelected(true);
            p->m_S_ShowSelection();
        };
        // The root map takes children but no picture, name or removal.
        select(QStringLiteral("/root/Map"));
        EXPECT_TRUE(p->m_F_p_Button(CDlg_PlaceManagement::vs_nBtnAddPlace)->isEnabled());
        EXPECT_FALSE(p->m_F_p_Button(CDlg_PlaceManagement::vs_nBtnChangeImage)->isEnabled());
        EXPECT_FALSE(p->m_F_p_Button(CDlg_PlaceManagement::vs_nBtnUpdate)->isEnabled());
        EXPECT_FALSE(p->m_F_p_Button(CDlg_PlaceManagement::vs_nBtnRemovePlace)->isEnabled());
        // A new place under the root map has layer 1 and the picture chosen for it.
        p->vm_fnOpenPicture = [&plan] { return plan; };
        p->m_F_p_Edit(CDlg_PlaceManagement::vs_nName)->setText(QStringLiteral("Annex"));
        Press(p->m_F_p_Button(CDlg_PlaceManagement::vs_nBtnAddPlace));
        // P000 and P001 are in use under the top map, so the new place becomes P002.
        EXPECT_EQ(p->vm_xmlEMap.m_F_n_GetInt(QStringLiteral("/root/Map/P002"), QStringLiteral("Layer"), 0), 1);
        EXPECT_EQ(p->vm_xmlEMap.m_F_s_GetText(QStringLiteral("/root/Map/P002"), QStringLiteral("MapPath")), plan);
        EXPECT_FALSE(p->m_F_p_MapWnd()->m_F_b_ShowsQuestionMark());
        // Renamed in the same run: not a changed place.
        p->m_F_p_Edit(CDlg_PlaceManagement::vs_nName)->setText(QStringLiteral("Annex B"));
        // The new place is still the selected one, so the rename applies to it without another
        // selection.
        Press(p->m_F_p_Button(CDlg_PlaceManagement::vs_nBtnUpdate));
        // The place is in the list of new ones already and will be merged with its final name, so
        // it must not be listed as a change too.
        EXPECT_TRUE(p->vm_listChangedPlace.isEmpty());
        // Another new place, removed again in the same run: in no list, no element left.
        p->vm_fnOpenPicture = [] { return QString(); };
        select(QStringLiteral("/root/Map/P001"));
        p->m_F_p_Edit(CDlg_PlaceManagement::vs_nName)->setText(QStringLiteral("Shed"));
        Press(p->m_F_p_Button(CDlg_PlaceManagement::vs_nBtnAddPlace));
        // Annex B and Shed are both new at this point.
        EXPECT_EQ(p->vm_listNewPlace.size(), 2);
        Press(p->m_F_p_Button(CDlg_PlaceManagement::vs_nBtnRemovePlace));
        EXPECT_EQ(p->vm_listNewPlace.size(), 1);
        // The removed list is for places that the main dialog has; Shed was never there, so it
        // simply leaves the list of new ones.
        EXPECT_TRUE(p->vm_listDelPlace.isEmpty());
        EXPECT_EQ(p->m_F_n_RowOf(QStringLiteral("/root/Map/P001/P000")), -1);
        // Yard's picture changed: the copy, the list and the picture window follow.
        select(QStringLiteral("/root/Map/P001"));
        p->vm_fnOpenPicture = [&plan] { return plan; };
        Press(p->m_F_p_Button(CDlg_PlaceManagement::vs_nBtnChangeImage));
        // Column 5 of the list holds the picture path, which must change along with the path field
        // and the copy of the document.
        EXPECT_EQ(p->m_F_p_List()->GetItemText(p->m_F_n_RowOf(QStringLiteral("/root/Map/P001")), 5), plan);
        EXPECT_EQ(p->m_F_p_Edit(CDlg_PlaceManagement::vs_nImagePath)->text(), plan);
        Press(p->m_F_p_Button(CDlg_PlaceManagement::vs_nBtnOK));
        return p->result();
    };
    Press(f.dlg->m_F_p_Button(CDlg_EMapManagement::vs_nBtnPlace));
    EXPECT_NE(f.Item(QStringLiteral("Annex B")), nullptr);
    EXPECT_EQ(f.Item(QStringLiteral("Shed")), nullptr);
    QStringList keys;
    f.dlg->m_F_p_Doc()->m_F_p_Xml()->m_F_n_GetChildKey(QStringLiteral("/root/Map/P001"), keys);
    EXPECT_TRUE(keys.isEmpty());
    // Adding Shed raised Yard's count and removing it lowered the count again, so 0 must be left
    // for the merge.
    EXPECT_EQ(f.dlg->m_F_p_Doc()->m_F_n_GetInt(QStringLiteral("/root/Map/P001"), QStringLiteral("PlaceCount"), -1), 0);
    EXPECT_EQ(f.dlg->m_F_p_Doc()->m_F_s_GetText(QStringLiteral("/root/Map/P001"), QStringLiteral("MapPath")), plan);
}
