// The management dialog with the real web engine: the online map page and its bridge, the
// position dialog's page, the static map picture from a loopback HTTP stub, and the open
// viewer reloading after the set-up export.
#include "emap/CDlg_EMap.h"
#include "emap/CDlg_EMapManagement.h"
#include "emap/CDlg_GoogleMap.h"
#include "emap/CDlg_PlaceManagement.h"
#include "emap/CExplorer_googlemap.h"
#include "emap/CIDispatchEx.h"
#include "emap/CKvl_EMapApp.h"
#include "emap/CEMapDoc.h"
#include "emap/CWndMapContainer.h"
#include "emap/CWndPosition.h"
#include "emap/EMapManage.h"
#include "global/env/CAppEnv.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/tree/CTreeCtrlEx.h"
#include "testkit/StubHttpServer.h"
#include "testkit/QxTestKit.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidgetItem>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <memory>

namespace EMapManagementOnlineTests
{
    // Upper limit, not a delay: the waits end as soon as their condition holds, so a failing wait
    // takes a minute and a passing one does not.
    constexpr int kWaitMs = 60000;

    // Hall holds Gate (on the online map, zoom 12) and Door (not placed); Yard is empty.
    const char *const kDoc =
        "<root><Map Name=\"Top\" Type=\"0\" Layer=\"0\" PlaceCount=\"2\">"
        "<P000 Name=\"Hall\" Type=\"1\" Layer=\"1\" PlaceCount=\"0\" PositionX=\"0.3\" PositionY=\"0.3\">"
        "<C000 Type=\"2\" Cam=\"0\" PositionX=\"0.5\" PositionY=\"0.5\" GMapLat=\"25.05\" GMapLng=\"121.55\" "
        "GMapZoom=\"12\"/>"
        "<C001 Type=\"2\" Cam=\"1\" PositionX=\"0.2\" PositionY=\"0.8\"/></P000>"
        "<P001 Name=\"Yard\" Type=\"1\" Layer=\"1\" PlaceCount=\"0\" PositionX=\"0.6\" PositionY=\"0.6\"/>"
        "</Map></root>";

    QString DocFile() { return CAppEnv::vs_objEnv.m_F_sz_GetConfigFolder() + QStringLiteral("emap.xml"); }

    // The tests of this program share one temporary instance and some save the document, so each
    // set-up writes it afresh. Truncate drops what was there, and the file is closed on return,
    // before a dialog loads it. ASSERT leaves just this helper, not the test calling it.
    void WriteDoc()
    {
        QFile f(DocFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(kDoc);
    }

    // The cameras in kDoc have no names. Cam 0 and Cam 1 get theirs from this document, the first
    // camera of D000 and of D001, which is how the tests can look up Gate and Door.
    std::unique_ptr<CXmlObj> SystemDoc()
    {
        auto p = std::make_unique<CXmlObj>();
        p->m_F_b_LoadXML(QStringLiteral("<root><Device><D000><C000 Name=\"Gate\" Enable=\"1\"/></D000>"
                                        "<D001><C000 Name=\"Door\" Enable=\"1\"/></D001></Device></root>"));
        return p;
    }

    // runJavaScript answers later through a callback, so the helper runs the event loop until it
    // comes and then returns the value of the script's last expression. Scripts run for their
    // effect end in 1 to give a plain answer. A script that does not answer in time fails the test
    // and yields an invalid QVariant.
    QVariant Js(QWebEnginePage *pl_pPage, const QString &vl_sScript)
    {
        QVariant result;
        bool done = false;
        pl_pPage->runJavaScript(vl_sScript, [&](const QVariant &v) {
            result = v;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, kWaitMs)) << vl_sScript.toStdString();
        return result;
    }

    // Searches depth first, the item itself before its children, and returns the first match when
    // texts repeat. A null start or no match gives null.
    QTreeWidgetItem *Find(QTreeWidgetItem *pl_pFrom, const QString &text)
    {
        if (!pl_pFrom)
            return nullptr;
        if (pl_pFrom->text(0) == text)
            return pl_pFrom;
        for (int i = 0; i < pl_pFrom->childCount(); ++i)
            if (QTreeWidgetItem *p = Find(pl_pFrom->child(i), text))
                return p;
        return nullptr;
    }

    struct Management
    {
        // The order counts: the file must exist before the document loads it, and the system XML,
        // the document and the message hook are in place before m_S_Setup runs. The hook collects
        // the texts for the tests to compare.
        Management()
        {
            WriteDoc();
            sys = SystemDoc();
            dlg = std::make_unique<CDlg_EMapManagement>();
            auto *doc = new CEMapDoc;
            doc->m_F_b_Load(CAppEnv::vs_objEnv.m_F_sz_GetConfigFolder());
            dlg->m_S_SetSystemXml(sys.get());
            dlg->m_S_SetEMapDoc(doc);
            dlg->vm_fnMessage = [this](const QString &t, const QString &) { messages << t; };
            dlg->m_S_Setup();
            dlg->show();
        }
        QTreeWidgetItem *Item(const QString &text) const { return Find(dlg->m_F_p_Tree()->topLevelItem(0), text); }
        CWndPosition *Icon(const QString &text) const { return CDlg_EMapManagement::s_F_p_Icon(Item(text)); }
        // Toggles the mode, so it must be called in offline mode. The spy exists before the
        // switch, and its count is checked first, because a signal sent during the call would be
        // missed by wait, which looks for a new one.
        bool GoOnline()
        {
            QSignalSpy ready(dlg.get(), &CDlg_EMapManagement::m_sig_OnlineReady);
            dlg->OnBnClickedSwitch();
            return ready.count() > 0 || ready.wait(kWaitMs);
        }
        // The dialog is given a bare pointer to sys, so sys is declared first and destroyed after
        // the dialog.
        std::unique_ptr<CXmlObj> sys;
        std::unique_ptr<CDlg_EMapManagement> dlg;
        QStringList messages;
    };
}

using namespace EMapManagementOnlineTests;

TEST(EMapManagementOnline, AddCameraThenAMarkerDragStoresThePagePositionAndZoom)
{
    Management m;
    ASSERT_TRUE(m.GoOnline());
    // Gate has a latitude and longitude in kDoc, so going online gives it a marker; Door has none
    // and keeps 0, which means no marker.
    EXPECT_NE(m.Icon(QStringLiteral("Gate"))->m_F_p_GetData()->nMarker, 0);
    EXPECT_EQ(m.dlg->m_F_n_TreeImage(m.Item(QStringLiteral("Gate"))), CDlg_EMapManagement::vs_nImgCameraOnline);
    CWndPosition *door = m.Icon(QStringLiteral("Door"));
    EXPECT_EQ(door->m_F_p_GetData()->nMarker, 0);

    // The online items of a camera without a marker, enabled with a page.
    m.dlg->m_F_p_Tree()->scrollToItem(m.Item(QStringLiteral("Door")));
    {
        std::unique_ptr<QMenu> menu(
            m.dlg->m_F_p_ContextMenu(m.dlg->m_F_p_Tree()->visualItemRect(m.Item(QStringLiteral("Door"))).center()));
        ASSERT_TRUE(menu);
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Add Camera To Google Map"));
        EXPECT_TRUE(menu->actions()[0]->isEnabled());
    }

    m.dlg->OnCommand(CDlg_EMapManagement::vs_nCmdAddOnline);
    // The marker comes back, then its position from the page.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return door->m_F_p_GetData()->nMarker != 0 && door->m_F_p_GetData()->fLat < 2000.0; }, kWaitMs));
    const int marker = door->m_F_p_GetData()->nMarker;
    ASSERT_NE(marker, 0);
    EXPECT_LT(door->m_F_p_GetData()->fLat, 2000.0);
    EXPECT_EQ(m.dlg->m_F_n_TreeImage(m.Item(QStringLiteral("Door"))), CDlg_EMapManagement::vs_nImgCameraOnline);

    // The user drags the marker: the page moves it and reports.
    QWebEnginePage *page = m.dlg->m_F_p_Browser()->page();
    QSignalSpy data(m.dlg.get(), &CDlg_EMapManagement::m_sig_CameraData);
    // report hands the moved marker to the dialog. The zoom is changed as well, so that a stored
    // zoom from before the drag would not match.
    Js(page, QStringLiteral("QxMap.zoomBy(3); QxMap.move(%1, 24.5, 120.25); report(QxMap.get(%1)); 1").arg(marker));
    ASSERT_TRUE(QTest::qWaitFor([&] { return door->m_F_p_GetData()->fLat == 24.5; }, kWaitMs));
    const int zoom = Js(page, QStringLiteral("QxMap.view.zoom")).toInt();
    EXPECT_GE(data.count(), 1);
    EXPECT_DOUBLE_EQ(door->m_F_p_GetData()->fLat, 24.5);
    EXPECT_DOUBLE_EQ(door->m_F_p_GetData()->fLng, 120.25);
    // The zoom is in the document before OK is pressed, under Door's element. The default -1 keeps
    // a missing attribute from matching.
    EXPECT_EQ(m.dlg->m_F_p_Doc()->m_F_n_GetInt(QStringLiteral("/root/Map/P000/C001"), QStringLiteral("GMapZoom"), -1),
              zoom);

    // The page's error report: the online items go off and no call reaches the page.
    Js(page, QStringLiteral("qxExternal.CDlgEMapManagement_m_S_Error(); 1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m.dlg->m_F_b_PageHeld(); }, kWaitMs));
    EXPECT_EQ(m.messages, QStringList({"Google Map Failed To Load!"}));
    {
        std::unique_ptr<QMenu> menu(
            m.dlg->m_F_p_ContextMenu(m.dlg->m_F_p_Tree()->visualItemRect(m.Item(QStringLiteral("Door"))).center()));
        ASSERT_TRUE(menu);
        for (QAction *a : menu->actions())
            EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    }

    QTest::mouseClick(m.dlg->m_F_p_Button(CDlg_EMapManagement::vs_nBtnOK), Qt::LeftButton);
    EXPECT_EQ(m.dlg->result(), QDialog::Accepted);
    CXmlObj back;
    ASSERT_TRUE(back.m_F_b_LoadXMLFile(DocFile()));
    EXPECT_EQ(back.m_F_s_GetValue(QStringLiteral("/root/Map/P000/C001"), QStringLiteral("GMapLat")),
              QStringLiteral("24.5000000"));
    EXPECT_EQ(back.m_F_s_GetValue(QStringLiteral("/root/Map/P000/C001"), QStringLiteral("GMapLng")),
              QStringLiteral("120.2500000"));
}

TEST(EMapManagementOnline, SnapshotThroughThePositionPageDownloadsTheStubPicture)
{
    QImage img(64, 64, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    // The bytes are encoded once and kept, so the downloaded file can be compared byte for byte.
    // The stub's lambda refers to them, hence they are declared before it.
    QByteArray jpeg;
    {
        QBuffer buf(&jpeg);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "JPG");
    }
    StubHttpServer stub([&jpeg](const std::string &) {
        return "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
               "\r\n\r\n" + jpeg.toStdString();
    });
    Management m;
    // Set-up has already run, but the dialog was given this same XML object, so the address is
    // found when the snapshot is taken. The port is the one the stub listens on.
    m.sys->m_F_b_SetValue(QStringLiteral("/root/EMap"), QStringLiteral("StaticMapUrl"),
                          QStringLiteral("http://127.0.0.1:%1").arg(stub.Port()));
    QxTest::TempDir dir;
    const QString target = QString::fromStdString(dir.Path("snap.jpg"));
    QString answer;
    // Stands in for running a dialog modally: it is called during OnCommand, drives the dialog and
    // returns the result code. A dialog of another class is rejected.
    m.dlg->vm_fnRunDialog = [&](QDialog *p) {
        auto *g = qobject_cast<CDlg_GoogleMap *>(p);
        if (!g)
            return int(QDialog::Rejected);
        g->vm_fnSaveFile = [&target] { return target; };
        g->m_S_Setup();
        EXPECT_FALSE(g->m_F_p_OK()->isEnabled()) << "OK waits for the page";
        g->show();
        // OK comes on once the page asked for its start values.
        EXPECT_TRUE(QTest::qWaitFor([g] { return g->m_F_p_OK()->isEnabled(); }, kWaitMs));
        answer = CKvl_EMapApp::s_F_p_App()->m_F_p_Dispatch()->vm_sPositionInit;
        QTest::mouseClick(g->m_F_p_OK(), Qt::LeftButton);
        return g->result();
    };
    m.dlg->OnCommand(CDlg_EMapManagement::vs_nCmdSnapshot);
    // Hall has no online position, so the page gets 0 and twice 2000, the value for unset
    // coordinates.
    EXPECT_EQ(answer, QStringLiteral("0,2000.000000,2000.000000,0"));
    ASSERT_EQ(stub.Requests().size(), 1u);
    EXPECT_NE(stub.Requests()[0].find("GET /maps/api/staticmap?center="), std::string::npos) << stub.Requests()[0];
    EXPECT_NE(stub.Requests()[0].find("&size=640x640&maptype=roadmap&format=jpg&sensor=false"), std::string::npos);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Equal bytes show that the answer was stored as received, not decoded and encoded again.
    EXPECT_EQ(f.readAll(), jpeg);
    EXPECT_EQ(m.dlg->m_F_p_Doc()->m_F_s_GetText(QStringLiteral("/root/Map/P000"), QStringLiteral("MapPath")), target);
    EXPECT_FALSE(m.dlg->m_F_p_MapWnd()->m_F_b_ShowsQuestionMark());
    EXPECT_TRUE(m.messages.isEmpty());
}

TEST(EMapManagementOnline, SettingOkReloadsAnOpenViewerAndCancelLeavesIt)
{
    struct Case
    {
        const char *how;
        bool ok;
    };
    for (const Case &c : {Case{"OK", true}, Case{"Cancel", false}})
    {
        // Without a fresh document the Cancel round would find the Annex saved by the OK round.
        WriteDoc();
        auto sys = SystemDoc();
        gLib_Dlg_S_ShowEMap(nullptr, sys.get());
        CDlg_EMap *viewer = CKvl_EMapApp::s_F_p_App()->m_F_p_Viewer();
        ASSERT_NE(viewer, nullptr);
        // The hook plays the user in the set-up dialog: it opens the place dialog, adds Annex,
        // closes that dialog with OK and then presses OK or Cancel according to the case. The
        // inner hook must be set before the Place button is clicked, since the click runs it.
        CKvl_EMapApp::s_F_p_App()->vm_fnRunSetting = [&c](CDlg_EMapManagement *d) {
            d->vm_fnRunDialog = [](QDialog *p) {
                auto *pl = qobject_cast<CDlg_PlaceManagement *>(p);
                if (!pl)
                    return int(QDialog::Rejected);
                pl->vm_fnOpenPicture = [] { return QString(); };
                pl->m_S_Setup();
                pl->m_F_p_Edit(CDlg_PlaceManagement::vs_nName)->setText(QStringLiteral("Annex"));
                pl->OnBnClickedAddPlace();
                pl->OnBnClickedOK();
                return pl->result();
            };
            d->show();
            QTest::mouseClick(d->m_F_p_Button(CDlg_EMapManagement::vs_nBtnPlace), Qt::LeftButton);
            QTest::mouseClick(d->m_F_p_Button(c.ok ? CDlg_EMapManagement::vs_nBtnOK : CDlg_EMapManagement::vs_nBtnCancel),
                              Qt::LeftButton);
            return d->result();
        };
        gLib_S_EMap_Setting(nullptr, sys.get());
        // The hook refers to the loop variable c, so it is removed before the round ends.
        CKvl_EMapApp::s_F_p_App()->vm_fnRunSetting = nullptr;
        EXPECT_EQ(CKvl_EMapApp::s_F_p_App()->m_F_p_Viewer(), viewer) << c.how;
        EXPECT_EQ(Find(viewer->m_F_p_Tree()->topLevelItem(0), QStringLiteral("Annex")) != nullptr, c.ok) << c.how;
        // QPointer turns null when the viewer is deleted. Waiting for that keeps sys alive as long
        // as the viewer and lets the next round start without one.
        QPointer<CDlg_EMap> gone(viewer);
        gLib_S_EMap_Close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, kWaitMs));
    }
}

TEST(EMapManagementOnline, MoveAllCamerasAndFittingAPlaceCallThePage)
{
    Management m;
    ASSERT_TRUE(m.GoOnline());
    QWebEnginePage *page = m.dlg->m_F_p_Browser()->page();
    CWndPosition *gate = m.Icon(QStringLiteral("Gate")), *door = m.Icon(QStringLiteral("Door"));
    m.dlg->m_F_p_Tree()->setCurrentItem(m.Item(QStringLiteral("Door")));
    m.dlg->OnCommand(CDlg_EMapManagement::vs_nCmdAddOnline);
    ASSERT_TRUE(QTest::qWaitFor([&] { return door->m_F_p_GetData()->nMarker != 0; }, kWaitMs));
    // The new marker starts where the map stands, on Gate; the user drags it away.
    Js(page, QStringLiteral("QxMap.move(%1, 24.5, 120.25); report(QxMap.get(%1)); 1").arg(door->m_F_p_GetData()->nMarker));
    ASSERT_TRUE(QTest::qWaitFor([&] { return door->m_F_p_GetData()->fLat == 24.5; }, kWaitMs));
    // Wraps the three page functions: each call is noted with its name and arguments and then
    // passed on through apply, so the page still acts as before.
    Js(page, QStringLiteral("window.qxLog=[];['MoveCamera','ShowCamera','ShowAreaCamera'].forEach(function(n){"
                            "var f=window[n];window[n]=function(){window.qxLog.push([n].concat("
                            "Array.prototype.slice.call(arguments)));return f.apply(this,arguments);};}); 1"));
    const auto log = [&] { return Js(page, QStringLiteral("JSON.stringify(window.qxLog)")).toString(); };

    // Yard has no marker: the map stays. Hall's only zoomed marker: ShowCamera at its zoom...
    QTreeWidgetItem *hall = m.Item(QStringLiteral("Hall")), *yard = m.Item(QStringLiteral("Yard"));
    const auto click = [&](QTreeWidgetItem *item) {
        QTest::mouseClick(m.dlg->m_F_p_Tree()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          m.dlg->m_F_p_Tree()->visualItemRect(item).center());
    };
    // Yard goes first, so a wrong call for it would stand in the log before Hall's and fail the
    // checks below.
    click(yard);
    click(hall);
    // ...but with two markers apart it is the area of both.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().contains(QStringLiteral("Show")); }, kWaitMs));
    const QString shown = log();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("[[\"ShowAreaCamera\","))) << shown.toStdString();
    EXPECT_EQ(shown.count(QStringLiteral("Show")), 1) << "clicking Yard fitted nothing";

    // Move all: rows of eight from the upper left of the middle of the visible area.
    Js(page, QStringLiteral("window.qxLog=[]; 1"));
    const QString bounds = Js(page, QStringLiteral("GetMapBounds()")).toString();
    m.dlg->m_F_p_Tree()->setCurrentItem(hall);
    m.dlg->OnCommand(CDlg_EMapManagement::vs_nCmdMoveAll);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().count(QStringLiteral("MoveCamera")) == 2; }, kWaitMs));
    double s, w, n, e;
    EMapManage::s_S_ParseBounds(bounds, s, w, n, e);
    const QList<QPointF> grid = EMapManage::s_F_list_MoveAllGrid(s, w, n, e, 2);
    // In the grid x holds the latitude and y the longitude. Gate, the first camera of Hall, takes
    // place 0 and Door place 1.
    EXPECT_NEAR(gate->m_F_p_GetData()->fLat, grid[0].x(), 1e-9);
    EXPECT_NEAR(gate->m_F_p_GetData()->fLng, grid[0].y(), 1e-9);
    EXPECT_NEAR(door->m_F_p_GetData()->fLat, grid[1].x(), 1e-9);
    EXPECT_NEAR(door->m_F_p_GetData()->fLng, grid[1].y(), 1e-9);
    EXPECT_NEAR(Js(page, QStringLiteral("QxMap.get(%1).lng").arg(door->m_F_p_GetData()->nMarker)).toDouble(),
                grid[1].y(), 1e-9);
}

TEST(EMapManagementOnline, ThePageLoadsOnceAndAgainAfterItsErrorReport)
{
    Management m;
    ASSERT_TRUE(m.GoOnline());
    QWebEnginePage *page = m.dlg->m_F_p_Browser()->page();
    // A variable on window is lost when the page loads again, so finding 7 later proves that the
    // page stayed loaded while it was hidden.
    Js(page, QStringLiteral("window.qxMark = 7; 1"));
    m.dlg->OnBnClickedSwitch();
    EXPECT_FALSE(m.dlg->m_F_b_Online());
    EXPECT_TRUE(m.dlg->m_F_p_MapWnd()->isVisible());
    EXPECT_FALSE(m.dlg->m_F_p_Browser()->isVisible());
    EXPECT_EQ(m.dlg->m_F_p_Button(CDlg_EMapManagement::vs_nBtnSwitch)->text(), QStringLiteral("Switch To Google Map"));
    m.dlg->OnBnClickedSwitch();
    EXPECT_EQ(m.dlg->m_F_p_Button(CDlg_EMapManagement::vs_nBtnSwitch)->text(), QStringLiteral("Switch To Normal Map"));
    EXPECT_EQ(Js(page, QStringLiteral("window.qxMark")).toInt(), 7) << "the page was not loaded again";

    // After the page's error report the next switch to online mode loads it again.
    Js(page, QStringLiteral("qxExternal.CDlgEMapManagement_m_S_Error(); 1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m.dlg->m_F_b_PageHeld(); }, kWaitMs));
    EXPECT_TRUE(m.dlg->m_F_b_Online()) << "the error leaves the dialog in online mode";
    // The dialog is still online, so this click goes offline first; GoOnline then makes the switch
    // that reloads.
    m.dlg->OnBnClickedSwitch();
    ASSERT_TRUE(m.GoOnline());
    EXPECT_FALSE(Js(page, QStringLiteral("window.qxMark === 7")).toBool());
    // The new page starts without the old markers, so Gate must be given one again.
    EXPECT_NE(m.Icon(QStringLiteral("Gate"))->m_F_p_GetData()->nMarker, 0);
}

// A marker near the map's right edge keeps its whole label on the map.
TEST(EMapManagementOnline, MarkerLabelAtTheRightEdgeStaysOnTheMap)
{
    Management m;
    ASSERT_TRUE(m.GoOnline());
    const int marker = m.Icon(QStringLiteral("Gate"))->m_F_p_GetData()->nMarker;
    ASSERT_NE(marker, 0);
    QWebEnginePage *page = m.dlg->m_F_p_Browser()->page();
    // The marker 6 px from the right edge: the view's centre moved left of it.
    const QString js = QStringLiteral(
                           "var id = %1; QxMap.show(id, 10); var mk = QxMap.get(id);"
                           "var perPx = 360 / (256 * Math.pow(2, QxMap.view.zoom));"
                           "QxMap.view.lng = mk.lng - (window.innerWidth / 2 - 6) * perPx;"
                           "window.dispatchEvent(new Event('resize'));"
                           "var img = mk.el.querySelector('img').getBoundingClientRect();"
                           "var r = mk.el.querySelector('.label').getBoundingClientRect();"
                           "(img.right > window.innerWidth - 16 && r.width > 0 && r.left >= 0 && "
                           "r.right <= window.innerWidth) ? 1 : 0")
                           .arg(marker);
    EXPECT_EQ(Js(page, js).toInt(), 1);
}
