// The e-map viewer with the real web engine: its exports, the map page and its bridge, the
// tree and the alarm monitor over device blocks made as the services make them.
#include "emap/CDlg_EMap.h"
#include "emap/CExplorer_googlemap.h"
#include "emap/CIDispatchEx.h"
#include "emap/CKvl_EMapApp.h"
#include "emap/CWndAlarm.h"
#include "emap/CWndMapContainer.h"
#include "emap/CWndPosition.h"
#include "global/env/CAppEnv.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "gui/tree/CTreeCtrlEx.h"
#include "testkit/QxTestKit.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidgetItem>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace EMapViewerTests
{
    // Upper limit in milliseconds for each wait on the web engine. The waits return as soon as
    // their condition holds, so a passing run does not spend this time, except that a failing wait
    // takes all of it.
    constexpr int kWaitMs = 60000;

    // Hall (current at start) holds Gate (placed), Door (not placed) and the collapsed Room
    // with Store; Yard holds the camera with a markup name, placed with zoom 12.
    const char *const kDoc =
        "<root><Map Name=\"Top\" Type=\"0\" Layer=\"0\" PlaceCount=\"2\">"
        "<P000 Name=\"Hall\" Type=\"1\" Layer=\"1\" PlaceCount=\"1\" PositionX=\"0.3\" PositionY=\"0.3\">"
        "<C000 Type=\"2\" Cam=\"0\" PositionX=\"0.5\" PositionY=\"0.5\" GMapLat=\"25.05\" GMapLng=\"121.55\"/>"
        "<C001 Type=\"2\" Cam=\"1\" PositionX=\"0.2\" PositionY=\"0.8\"/>"
        "<P000 Name=\"Room\" Type=\"1\" Layer=\"2\" PositionX=\"0.7\" PositionY=\"0.2\">"
        "<C000 Type=\"2\" Cam=\"3\" PositionX=\"0.5\" PositionY=\"0.5\"/></P000>"
        "</P000>"
        "<P001 Name=\"Yard\" Type=\"1\" Layer=\"1\" PositionX=\"0.6\" PositionY=\"0.6\">"
        "<C000 Type=\"2\" Cam=\"2\" PositionX=\"0.5\" PositionY=\"0.5\" GMapLat=\"25.10\" GMapLng=\"121.60\" "
        "GMapZoom=\"12\"/></P001>"
        "</Map></root>";
    // A camera name that is itself markup. If the page inserted it as HTML, the image load would
    // fail and onerror would set window.qxHacked, which the first viewer test reads.
    const char *const kBadName = "<img src=x onerror=\"window.qxHacked=1\">";

    // Replaces emap.xml in the config folder, so it has to run before the viewer that shall show
    // the document is opened. The ASSERT leaves this function alone: after a failed open the
    // caller carries on. The file is flushed and closed when f goes out of scope.
    void WriteDoc(const QString &vl_sXml)
    {
        QFile f(CAppEnv::vs_objEnv.m_F_sz_GetConfigFolder() + QStringLiteral("emap.xml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(vl_sXml.toUtf8());
    }

    // The device number here matches the Cam attribute in kDoc: Cam 0 is D000 "Gate", Cam 3 is
    // D003 "Store".
    std::unique_ptr<CXmlObj> SystemDoc()
    {
        auto p = std::make_unique<CXmlObj>();
        p->m_F_b_LoadXML(QStringLiteral("<root><Device>"
                                        "<D000><C000 Name=\"Gate\"/></D000><D001><C000 Name=\"Door\"/></D001>"
                                        "<D002><C000/></D002><D003><C000 Name=\"Store\"/></D003>"
                                        "</Device></root>"));
        // Set through the document object because the quotes and angle brackets of this name would
        // break the XML literal above.
        p->m_F_b_SetValue(QStringLiteral("/root/Device/D002/C000"), QStringLiteral("Name"), QString::fromUtf8(kBadName));
        return p;
    }

    // Gives the live alarm bytes of the device's channel 0, or null when there is no block or no
    // data. Tests raise and clear alarms by writing through this pointer, and the viewer sees the
    // change at its next alarm pass.
    BYTE *AlarmBytes(int vl_nDev)
    {
        CShmDev_QX *dev = CAppEnv::vs_objEnv.m_F_p_GetShmDevInfo(vl_nDev, true);
        return dev && dev->m_F_p_GetData() ? dev->m_F_p_GetData()->m_F_p_GetChInfo(0)->byAlarmState : nullptr;
    }

    // The viewer as the console opens it, with every page function call logged by the page.
    struct Viewer
    {
        // The order matters. The device blocks belong to the global environment and keep what an
        // earlier test wrote (the online test leaves a byte of device 2 set), so the first 20
        // alarm bytes of the four devices are cleared first. Then emap.xml is written, and last
        // the viewer is opened on it.
        Viewer(const QString &vl_sDoc = QString::fromUtf8(kDoc))
        {
            for (int d = 0; d < 4; ++d)
                if (BYTE *p = AlarmBytes(d))
                    std::memset(p, 0, 20);
            WriteDoc(vl_sDoc);
            sys = SystemDoc();
            gLib_Dlg_S_ShowEMap(nullptr, sys.get());
            dlg = CKvl_EMapApp::s_F_p_App()->m_F_p_Viewer();
        }
        // Asks the application for the viewer instead of using dlg, since a test may have closed
        // or replaced the one it started with. The window is deleted some time after the close, so
        // the wait keeps it from reaching into the next test. Without a viewer the pointer is null
        // and the wait ends at once.
        ~Viewer()
        {
            QPointer<CDlg_EMap> p(CKvl_EMapApp::s_F_p_App()->m_F_p_Viewer());
            gLib_S_EMap_Close();
            EXPECT_TRUE(QTest::qWaitFor([&] { return p.isNull(); }, kWaitMs)) << "the closed viewer goes";
        }

        // Has to be called before GoOnline, because an inserted script runs in pages loaded after
        // it. Each listed page function is replaced by a wrapper that stores [name, arguments...]
        // in window.qxLog and then calls the original, so the page behaves as before.
        void LogCalls()
        {
            QWebEngineScript s;
            s.setName(QStringLiteral("log"));
            // At this point the document is built and the functions declared by its own scripts
            // exist, so there is something to wrap.
            s.setInjectionPoint(QWebEngineScript::DocumentReady);
            // In another script world the page's own functions would not be found on window.
            s.setWorldId(QWebEngineScript::MainWorld);
            s.setSourceCode(QStringLiteral(
                "window.qxLog=[];['InitCameraIcon','AddCamera','ShowCamera','ShowAreaCamera','ChangeCameraIcon',"
                "'RemoveAllCamera'].forEach(function(n){var f=window[n];window[n]=function(){"
                "window.qxLog.push([n].concat(Array.prototype.slice.call(arguments)));return f.apply(this,arguments);};});"));
            dlg->m_F_p_Browser()->page()->scripts().insert(s);
        }

        // The spy is created before the click, as the signal may come during the call.
        // QSignalSpy::wait sees just signals that arrive after it starts, so the count is tested
        // first.
        bool GoOnline()
        {
            QSignalSpy ready(dlg, &CDlg_EMap::m_sig_OnlineReady);
            dlg->OnBnClickedBtnChangemap();
            return ready.count() > 0 || ready.wait(kWaitMs);
        }

        // Makes the asynchronous runJavaScript look synchronous: qWaitFor runs the event loop
        // until the callback has stored the result. A timeout is recorded as a test failure and an
        // invalid QVariant is returned.
        QVariant Js(const QString &vl_sScript)
        {
            QVariant result;
            bool done = false;
            dlg->m_F_p_Browser()->page()->runJavaScript(vl_sScript, [&](const QVariant &v) {
                result = v;
                done = true;
            });
            EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, kWaitMs)) << vl_sScript.toStdString();
            return result;
        }

        // Fetches the page's log as a JSON string, filtered by function name if one is given.
        // Index 0 of an entry is the name, so the first argument is at index 1. A page without the
        // logging script gives an empty array.
        QJsonArray Log(const QString &vl_sFunc = QString())
        {
            const QJsonArray all = QJsonDocument::fromJson(Js(QStringLiteral("JSON.stringify(window.qxLog||[])"))
                                                               .toString()
                                                               .toUtf8())
                                       .array();
            QJsonArray out;
            for (const QJsonValue &v : all)
                if (vl_sFunc.isEmpty() || v.toArray().at(0).toString() == vl_sFunc)
                    out.append(v);
            return out;
        }

        // Finds the tree item through the icon whose data holds this document path, cameras first
        // and then places. An unknown path gives null.
        QTreeWidgetItem *Item(const QString &vl_sPath) const
        {
            for (const QList<CWndPosition *> *l : {&dlg->m_F_list_Cameras(), &dlg->m_F_list_Places()})
                for (CWndPosition *p : *l)
                    if (p->m_F_p_GetData()->sPath == vl_sPath)
                        return p->m_F_p_GetData()->pItem;
            return nullptr;
        }
        CWndPosition *Icon(const QString &vl_sPath) const { return dlg->m_F_p_Icon(Item(vl_sPath)); }
        // An item without a colour entry reads as 0, which is black. Red is COLORREF(255), as red
        // is the low byte.
        COLORREF TextColor(const QString &vl_sPath) const
        {
            CTreeCtrlEx::stDef_FontColor e;
            return dlg->m_F_p_Tree()->m_F_b_GetEntry(Item(vl_sPath), e) ? e.vm_clr : COLORREF(0);
        }
        // Joins the four parts of an item's handle with commas, in the order the page's calls take
        // them, so the text can be pasted into a JavaScript argument list.
        static QString Parts(QTreeWidgetItem *pl_pItem)
        {
            const QJsonArray a = CDlg_EMap::s_F_a_Parts(CDlg_EMap::s_F_n_Handle(pl_pItem));
            return QStringLiteral("%1,%2,%3,%4").arg(a[0].toInteger()).arg(a[1].toInteger()).arg(a[2].toInteger()).arg(a[3].toInteger());
        }

        // Owned here and handed over as a raw pointer. Members are destroyed after the destructor
        // body, which waits for the viewer to go, so the document outlives it.
        std::unique_ptr<CXmlObj> sys;
        // Not owned. A test that closes the viewer and opens another has to fetch this pointer
        // again.
        CDlg_EMap *dlg = nullptr;
    };

    // The paths follow the element names in kDoc. Numbering restarts inside each place, so Room,
    // the first place in Hall, is P000 below P000.
    const QString kGate = QStringLiteral("/root/Map/P000/C000");
    const QString kDoor = QStringLiteral("/root/Map/P000/C001");
    const QString kRoom = QStringLiteral("/root/Map/P000/P000");
    const QString kStore = QStringLiteral("/root/Map/P000/P000/C000");
    const QString kHall = QStringLiteral("/root/Map/P000");
    const QString kYard = QStringLiteral("/root/Map/P001");
    const QString kYardCam = QStringLiteral("/root/Map/P001/C000");
    const QString kTop = QStringLiteral("/root/Map");
}

using namespace EMapViewerTests;

// Names are matched with their case: the lower-case spelling of a known name gives -1. The rest
// ties the slots the page can see to the name table and checks how four JSON numbers become one
// item value.
TEST(EMapBridge, NamesAndItemPartsAreCheckedExactly)
{
    EXPECT_EQ(CIDispatchEx::s_F_n_GetID(QStringLiteral("CDlgEMap_m_S_Error")), 11);
    EXPECT_EQ(CIDispatchEx::s_F_n_GetID(QStringLiteral("cdlgemap_m_s_error")), -1);
    EXPECT_EQ(CIDispatchEx::s_F_n_GetID(QStringLiteral("CDlgEMapManagement_m_S_InitGoogleMap")), 0);
    const QMetaObject &mo = CIDispatchEx::staticMetaObject;
    int nPageMethods = 0;
    // Starts at methodOffset so that slots inherited from QObject, such as deleteLater, are not
    // counted. A new public slot fails here until it has an ID, and the total below has to be
    // changed with it.
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
        if (mo.method(i).methodType() == QMetaMethod::Slot && mo.method(i).access() == QMetaMethod::Public)
        {
            ++nPageMethods;
            EXPECT_GE(CIDispatchEx::s_F_n_GetID(QString::fromLatin1(mo.method(i).name())), 0) << mo.method(i).name().data();
        }
    EXPECT_EQ(nPageMethods, 12) << "the page sees exactly the twelve names";

    // The parts run from the highest 16 bits to the lowest, so 1, 2, 3, 4 gives
    // 0x0001000200030004. In the second case 0x1FFFF keeps 0xFFFF and 0x10005 keeps 5. Strings,
    // fractions, negative numbers, null and booleans are refused, not converted.
    struct
    {
        QJsonValue p3, p2, p1, p0;
        bool ok;
        quint64 item;
    } cases[] = {
        {1, 2, 3, 4, true, 0x0001000200030004ull},
        {0x1FFFF, 0, 0, 0x10005, true, 0xFFFF000000000005ull}, // each part modulo 65536
        {0, 0, 0, 0, true, 0},
        {QStringLiteral("1"), 2, 3, 4, false, 0},
        {1, 2, 3, 4.5, false, 0},
        {1, 2, -3, 4, false, 0},
        {1, QJsonValue(), 3, 4, false, 0},
        {1, 2, 3, true, false, 0},
    };
    for (const auto &c : cases)
    {
        // Starts at a value no case expects. With 0 the all-zero case would pass even if the
        // function never wrote its result.
        quint64 n = 99;
        EXPECT_EQ(CIDispatchEx::s_F_b_Item(c.p3, c.p2, c.p1, c.p0, n), c.ok);
        if (c.ok)
        {
            EXPECT_EQ(n, c.item);
        }
    }
}

TEST(EMapViewer, OnlineMapPutsPlacedCamerasAndAMarkerClickSelectsThem)
{
    Viewer v;
    ASSERT_NE(v.dlg, nullptr);
    EXPECT_EQ(v.dlg->m_F_p_CurrentMap(), v.Item(kHall));
    // Yard's camera is in alarm before the page opens.
    AlarmBytes(2)[0] = 1;
    // Runs a pass by hand while there is no page and no marker. The alarm is therefore already
    // known when the marker is made, and the later icon change has to come from going online, not
    // from a new alarm.
    v.dlg->OnAlarmTimer();
    v.LogCalls();
    ASSERT_TRUE(v.GoOnline());
    ASSERT_TRUE(v.dlg->m_F_p_Browser()->m_F_b_ChannelOpen());

    const QJsonArray icons = v.Log(QStringLiteral("InitCameraIcon"));
    ASSERT_EQ(icons.size(), 1);
    const QStringList paths = icons[0].toArray()[1].toString().split(QLatin1Char('|'));
    // The pictures travel as one string with '|' between them. Four paths and a trailing separator
    // split into five fields, the last one empty.
    ASSERT_EQ(paths.size(), 5);
    EXPECT_TRUE(paths[0].startsWith(QStringLiteral("file:///")) && paths[0].endsWith(QStringLiteral("/Cam.gif")));
    EXPECT_TRUE(paths[3].endsWith(QStringLiteral("/CamFA.gif")));
    EXPECT_TRUE(paths[4].isEmpty());

    // Only placed cameras, with their labels, "shown" for those on the current map.
    const QJsonArray adds = v.Log(QStringLiteral("AddCamera"));
    // Two of the four cameras in kDoc have GMapLat and GMapLng: Gate and the one in Yard. In an
    // entry, index 1 is the latitude, 3 the label and 4 the "shown" flag, which is 1 for Gate
    // because Hall is the current map.
    ASSERT_EQ(adds.size(), 2);
    EXPECT_EQ(adds[0].toArray()[3].toString(), QStringLiteral("[C000] Gate"));
    EXPECT_EQ(adds[0].toArray()[4].toInt(), 1);
    EXPECT_DOUBLE_EQ(adds[0].toArray()[1].toDouble(), 25.05);
    // The number in the label comes from Cam, not from the element: this camera is element C000 of
    // Yard with Cam 2, hence [C002].
    EXPECT_EQ(adds[1].toArray()[3].toString(), QStringLiteral("[C002] ") + QString::fromUtf8(kBadName));
    EXPECT_EQ(adds[1].toArray()[4].toInt(), 0);
    // A marker number of 0 means the camera has no marker on the page.
    EXPECT_NE(v.Icon(kGate)->m_F_p_GetData()->nMarker, 0);
    EXPECT_NE(v.Icon(kYardCam)->m_F_p_GetData()->nMarker, 0);
    EXPECT_EQ(v.Icon(kDoor)->m_F_p_GetData()->nMarker, 0);
    EXPECT_EQ(v.Item(kGate)->data(0, Qt::UserRole + 1).toInt(), 5);
    EXPECT_EQ(v.Item(kDoor)->data(0, Qt::UserRole + 1).toInt(), 4);
    // The focus step on Hall: one marker with zoom 0, so the area of that point.
    const QJsonArray area = v.Log(QStringLiteral("ShowAreaCamera"));
    ASSERT_EQ(area.size(), 1);
    EXPECT_TRUE(v.Log(QStringLiteral("ShowCamera")).isEmpty());

    // Its new marker shows the alarm at once.
    const int yardMarker = v.Icon(kYardCam)->m_F_p_GetData()->nMarker;
    // Calls reach the page asynchronously, so the log is polled instead of being read once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v.Log(QStringLiteral("ChangeCameraIcon")).isEmpty(); }, kWaitMs));
    EXPECT_EQ(v.Log(QStringLiteral("ChangeCameraIcon")),
              QJsonArray({QJsonArray{QStringLiteral("ChangeCameraIcon"), yardMarker, -1, -1, 1}}));

    // The markup name is plain text on the page.
    EXPECT_EQ(v.Js(QStringLiteral("document.querySelectorAll('.marker .label')[1].textContent")).toString(),
              QStringLiteral("[C002] ") + QString::fromUtf8(kBadName));
    // One picture per marker. A third img element would mean the name had been parsed as markup.
    EXPECT_EQ(v.Js(QStringLiteral("document.querySelectorAll('#markers img').length")).toInt(), 2);
    EXPECT_FALSE(v.Js(QStringLiteral("!!window.qxHacked")).toBool());

    // A click on Yard's marker selects its camera and shows Yard.
    v.Js(QStringLiteral("document.querySelectorAll('.marker')[1].click()"));
    // The click comes back to the viewer over the web channel, so the selection changes later than
    // the script returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.dlg->m_F_p_Tree()->currentItem() == v.Item(kYardCam); }, kWaitMs));
    EXPECT_EQ(v.dlg->m_F_p_CurrentMap(), v.Item(kYard));
    EXPECT_TRUE(v.Icon(kYardCam)->m_F_b_GetFocus());
}

// Sends a row of bad calls and one good call in a single script. The good call selects Store, and
// when that shows, the ones before it have been handled, so their lack of effect can be checked
// without a fixed delay.
TEST(EMapViewer, MalformedBridgeCallsAreIgnored)
{
    Viewer v;
    ASSERT_TRUE(v.GoOnline());
    QSignalSpy changed(v.dlg->m_F_p_Tree(), &QTreeWidget::currentItemChanged);
    const QString yard = Viewer::Parts(v.Item(kYardCam));
    const QString store = Viewer::Parts(v.Item(kStore));
    // The first three carry Yard's camera with a part missing, a part too many, or the parts as
    // strings. A reader that tolerated these would select that camera, which the spy would show.
    const QStringList bad = {
        QStringLiteral("CDlgEMap_m_S_ChangeFocus(%1)").arg(yard.section(QLatin1Char(','), 0, 2)), // missing
        QStringLiteral("CDlgEMap_m_S_ChangeFocus(%1,7)").arg(yard),                              // extra
        QStringLiteral("CDlgEMap_m_S_ChangeFocus('%1')").arg(QString(yard).replace(QLatin1Char(','), QStringLiteral("','"))),
        QStringLiteral("CDlgEMap_m_S_ChangeFocus(0,0,0,0)"),
        QStringLiteral("CDlgEMap_m_S_ChangeFocus(1,2,3,4)"), // no item of the tree
        QStringLiteral("CDlgEMap_m_S_CameraView(0,0,0,0)"),
        QStringLiteral("CDlgEMap_m_S_CameraView()"),
        QStringLiteral("CDlgEMapManagement_m_S_SetCameraData('a','b',1,1,2,3,4)"),
        QStringLiteral("CDlgGoogleMap_m_S_SetGoogleMapData(1)"),
    };
    QString script;
    for (const QString &s : bad)
        script += QStringLiteral("qxExternal.") + s + QStringLiteral(";");
    // A good call after them shows when they have all been handled.
    script += QStringLiteral("qxExternal.CDlgEMap_m_S_ChangeFocus(%1);").arg(store);
    v.Js(script);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.dlg->m_F_p_Tree()->currentItem() == v.Item(kStore); }, kWaitMs));
    // Goes through each selection change, not just the final item, because the good call at the
    // end would hide a brief wrong selection.
    for (const QList<QVariant> &c : changed)
        EXPECT_NE(c.at(0).value<QTreeWidgetItem *>(), v.Item(kYardCam)) << "a malformed call selected the camera";
    EXPECT_EQ(v.dlg->m_F_p_Preview(), nullptr);
    // The alarm list of no item is empty.
    EXPECT_EQ(v.Js(QStringLiteral("new Promise(function(r){qxExternal.CDlgEMap_m_S_CameraAlarmInfo(0,0,0,0,r);})"))
                  .toString(),
              QString());
}

TEST(EMapViewer, AlarmMonitorMarksCamerasPlacesAndTheTreeAndTellsThePageOnce)
{
    Viewer v;
    ASSERT_TRUE(v.dlg->m_F_b_AlarmTimerActive());
    v.LogCalls();
    ASSERT_TRUE(v.GoOnline());
    BYTE *gate = AlarmBytes(0), *door = AlarmBytes(1), *store = AlarmBytes(3);
    ASSERT_TRUE(gate && door && store);

    // Snapshot alone is no alarm.
    door[18] = 1;
    v.dlg->OnAlarmTimer();
    EXPECT_FALSE(v.Icon(kDoor)->m_F_b_GetAlarm());
    EXPECT_FALSE(v.dlg->m_F_b_TreeFlashing());
    EXPECT_EQ(v.dlg->m_S_CameraAlarmInfo(CDlg_EMap::s_F_n_Handle(v.Item(kDoor))), QString());

    // Store in alarm below the collapsed Room: camera, Room and Hall red, Top keeps black
    // (expanded), every marker up the path blinks, the tree flashes.
    store[6] = 1;
    // No pass is called by hand here, so this also proves that the viewer's own timer runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.dlg->m_F_b_TreeFlashing(); }, kWaitMs)) << "the timer's own pass";
    EXPECT_TRUE(v.dlg->m_F_p_Tree()->m_F_b_Flashing());
    EXPECT_EQ(v.TextColor(kStore), COLORREF(255));
    EXPECT_EQ(v.TextColor(kRoom), COLORREF(255));
    EXPECT_EQ(v.TextColor(kHall), COLORREF(255));
    EXPECT_NE(v.TextColor(kTop), COLORREF(255));
    // The marker's alarm state and the tree's text colour are separate: Top's marker is in alarm
    // although its text is not red.
    EXPECT_TRUE(v.Icon(kTop)->m_F_b_GetAlarm());
    EXPECT_TRUE(v.Icon(kRoom)->m_F_b_GetAlarm());
    EXPECT_FALSE(v.Icon(kRoom)->m_F_p_Alarm()->m_F_b_IsBlinking()) << "the picture map is hidden";
    EXPECT_TRUE(v.dlg->m_F_b_AlarmTimerActive()) << "re-armed after the pass";

    // Gate in alarm with a listed stray byte: the page hears it once, the list escapes.
    v.dlg->OnBnClickedBtnChangemap();
    // The button switches between online map and picture map. The marker kept its alarm state
    // while hidden, so it blinks on return without the test running another pass. The next click
    // goes back online for the page calls below.
    EXPECT_TRUE(v.Icon(kRoom)->m_F_p_Alarm()->m_F_b_IsBlinking()) << "back on the picture, Room's marker blinks";
    v.dlg->OnBnClickedBtnChangemap();
    gate[0] = 1;
    gate[5] = 2;
    gate[18] = 1;
    v.dlg->OnAlarmTimer();
    // A second pass over unchanged bytes. It must not tell the page again, which the count of one
    // raise at the end verifies.
    v.dlg->OnAlarmTimer();
    const int marker = v.Icon(kGate)->m_F_p_GetData()->nMarker;
    const QString info = v.dlg->m_S_CameraAlarmInfo(CDlg_EMap::s_F_n_Handle(v.Item(kGate)));
    // Three of Gate's bytes are set but the list has two lines: the snapshot byte adds none.
    EXPECT_EQ(info, QStringLiteral("<h3><b><img src=\"images/Alarm.png\" align=\"absmiddle\">&nbsp;Alarm List</b></h3>"
                                   "<img src=\"images/Event.png\" align=\"absmiddle\">&nbsp;Motion<br>"
                                   "<img src=\"images/Event.png\" align=\"absmiddle\">&nbsp;HDD Error<br>"));
    EXPECT_EQ(v.dlg->m_S_CameraAlarmInfo(CDlg_EMap::s_F_n_Handle(v.Item(kHall))), QString()) << "not a camera";

    // Cleared: one "not in alarm" call for Gate's marker, the flashing stops.
    gate[0] = 0;
    // Gate's bytes 5 and 18 stay set, and so does Door's byte 18. The flashing still has to stop,
    // so none of them counts as an alarm by itself.
    store[6] = 0;
    for (int i = 0; i < 3; ++i)
        v.dlg->OnAlarmTimer();
    EXPECT_FALSE(v.dlg->m_F_b_TreeFlashing());
    EXPECT_NE(v.TextColor(kStore), COLORREF(255));
    EXPECT_NE(v.TextColor(kHall), COLORREF(255));
    EXPECT_FALSE(v.Icon(kRoom)->m_F_p_Alarm()->m_F_b_IsBlinking());
    // Waits for at least the raise and the clear to arrive. Store has no map position and so no
    // marker that could add entries.
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.Log(QStringLiteral("ChangeCameraIcon")).size() >= 2; }, kWaitMs));
    int nRaise = 0, nClear = 0;
    for (const QJsonValue &c : v.Log(QStringLiteral("ChangeCameraIcon")))
    {
        const QJsonArray a = c.toArray();
        // Keeps the calls for Gate's marker. The last argument tells them apart: 1 raises the
        // alarm, anything else is counted as a clear.
        if (a[1].toInt() == marker && a[2].toInt() == -1 && a[3].toInt() == -1)
            (a[4].toInt() == 1 ? nRaise : nClear) += 1;
    }
    EXPECT_EQ(nRaise, 1);
    EXPECT_EQ(nClear, 1);
}

TEST(EMapViewer, ShowTwiceKeepsOneViewerAndCloseThenShowRebuilds)
{
    Viewer v;
    CDlg_EMap *first = v.dlg;
    first->move(140, 90);
    // Taken after the move, so a second show that rebuilt or repositioned the window would give
    // another geometry.
    const QRect rc = first->geometry();
    gLib_Dlg_S_ShowEMap(nullptr, v.sys.get());
    EXPECT_EQ(CKvl_EMapApp::s_F_p_App()->m_F_p_Viewer(), first);
    EXPECT_EQ(first->geometry(), rc);
    EXPECT_TRUE(first->isVisible());

    // Closed by its own close box: the pointer is cleared.
    QPointer<CDlg_EMap> gone(first);
    first->close();
    EXPECT_EQ(CKvl_EMapApp::s_F_p_App()->m_F_p_Viewer(), nullptr);
    // The application's pointer is cleared during close, but the object itself is deleted later,
    // from the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, kWaitMs));
    gLib_S_EMap_Update(false); // harmless without a viewer

    WriteDoc(QStringLiteral("<root><Map Name=\"Only\" Type=\"0\" Layer=\"0\" PlaceCount=\"0\"/></root>"));
    gLib_Dlg_S_ShowEMap(nullptr, v.sys.get());
    v.dlg = CKvl_EMapApp::s_F_p_App()->m_F_p_Viewer();
    ASSERT_NE(v.dlg, nullptr);
    // An ASSERT, because the next lines use the first top-level item without a null check.
    ASSERT_EQ(v.dlg->m_F_p_Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(v.dlg->m_F_p_Tree()->topLevelItem(0)->text(0), QStringLiteral("Only"));
    EXPECT_EQ(v.dlg->m_F_p_CurrentMap(), v.dlg->m_F_p_Tree()->topLevelItem(0));
    EXPECT_TRUE(v.dlg->m_F_p_MapWnd()->m_F_b_ShowsQuestionMark());
}

TEST(EMapViewer, FullReloadRemovesMarkersFirstAndIconIdsKeepCounting)
{
    Viewer v;
    v.LogCalls();
    ASSERT_TRUE(v.GoOnline());
    const int nIds = v.dlg->m_F_n_NextIconID();
    // One ID for each icon: the places Top, Hall, Room and Yard and the four cameras make 8.
    EXPECT_EQ(nIds, 8);
    v.Js(QStringLiteral("window.qxLog=[]"));
    QSignalSpy ready(v.dlg, &CDlg_EMap::m_sig_OnlineReady);
    gLib_S_EMap_Update(false);
    ASSERT_TRUE(ready.count() > 0 || ready.wait(kWaitMs));
    // The reload builds all eight icons again and the counter goes on from 8 to 16, so an ID from
    // before the reload is not given to a new icon.
    EXPECT_EQ(v.dlg->m_F_n_NextIconID(), 2 * nIds);
    // IDs follow document order. In the second round Top has offset 8, Hall 9 and Gate, the first
    // camera, 10.
    EXPECT_EQ(v.dlg->m_F_list_Cameras().first()->m_F_n_GetID(), CWndPosition::vs_nFirstID + nIds + 2);
    // Calls of the first load may still be in the log: the reload starts at its RemoveAllCamera.
    const QJsonArray log = v.Log();
    int nRemove = -1, nAdds = 0;
    for (int i = 0; i < log.size(); ++i)
    {
        const QString sFunc = log[i].toArray()[0].toString();
        if (sFunc == QStringLiteral("RemoveAllCamera"))
        {
            // nRemove is still -1 at the first removal, so a second one fails here.
            EXPECT_EQ(nRemove, -1) << "one removal";
            nRemove = i;
        }
        else if (sFunc == QStringLiteral("AddCamera"))
        {
            EXPECT_GE(nRemove, 0) << "markers are added after the removal";
            ++nAdds;
        }
    }
    ASSERT_GE(nRemove, 0);
    ASSERT_LT(nRemove + 1, log.size());
    EXPECT_EQ(log[nRemove + 1].toArray()[0].toString(), QStringLiteral("InitCameraIcon"));
    EXPECT_EQ(nAdds, 2);
    // Markers left over from the first load would make this 4.
    EXPECT_EQ(v.Js(QStringLiteral("document.querySelectorAll('.marker').length")).toInt(), 2);

    // Texts only: the same tree and icons.
    QTreeWidgetItem *hall = v.Item(kHall);
    gLib_S_EMap_Update(true);
    // The same item pointer and an unmoved ID counter show that nothing was rebuilt.
    EXPECT_EQ(v.Item(kHall), hall);
    EXPECT_EQ(v.dlg->m_F_n_NextIconID(), 2 * nIds);
}

TEST(EMapViewer, TooltipsNameThePathAndLongTextsAreCut)
{
    const QString sLong(2000, QLatin1Char('x'));
    Viewer v(QString::fromUtf8(kDoc).replace(QStringLiteral("Name=\"Room\""), QStringLiteral("Name=\"%1\"").arg(sLong)));
    struct
    {
        QString path;
        QString text;
    } cases[] = {
        {kHall, QStringLiteral("Top / Hall")},
        {kGate, QStringLiteral("[C000] Gate")},
        {kRoom, (QStringLiteral("Top / Hall / ") + sLong).left(CDlg_EMap::vs_nToolTipChars)},
    };
    for (const auto &c : cases)
    {
        QString s;
        v.dlg->OnToolTip(v.Icon(c.path), &s);
        EXPECT_EQ(s, c.text) << c.path.toStdString();
    }
    // Cut between characters: a pair that would be split at the end goes whole.
    const QString sPairs = QString(30, QChar(0xD83D)).replace(QChar(0xD83D), QStringLiteral("\U0001F600"));
    // Thirty copies of U+1F600 at two UTF-16 units each make a name of 60 units, and "Top / " puts
    // six more in front.
    Viewer w(QString::fromUtf8(kDoc).replace(QStringLiteral("Name=\"Hall\""), QStringLiteral("Name=\"%1\"").arg(sPairs)));
    QString s;
    w.dlg->OnToolTip(w.Icon(kHall), &s);
    // Not an exact length: dropping a whole pair at the cut can leave the text one unit below the
    // limit.
    EXPECT_LE(s.size(), CDlg_EMap::vs_nToolTipChars);
    EXPECT_FALSE(s.back().isHighSurrogate());
}

TEST(EMapViewer, TreeClicksExpandNearTheTextAndSwitchMaps)
{
    Viewer v;
    CTreeCtrlEx *tree = v.dlg->m_F_p_Tree();
    QTreeWidgetItem *yard = v.Item(kYard);
    ASSERT_FALSE(yard->isExpanded());
    const QRect rc = tree->visualItemRect(yard);
    // The text starts after the image and a gap of 4 pixels. Ten pixels left of it is therefore 6
    // pixels inside the image's right edge, which still has to count as a click on the item.
    const int textLeft = rc.left() + tree->iconSize().width() + 4;
    // On the image: expands and shows Yard.
    v.dlg->OnNMClickTreeMap(QPoint(textLeft - 10, rc.center().y()));
    EXPECT_TRUE(yard->isExpanded());
    EXPECT_EQ(v.dlg->m_F_p_CurrentMap(), yard);
    EXPECT_TRUE(v.Icon(kYardCam)->isVisible());
    EXPECT_FALSE(v.Icon(kGate)->isVisible());
    // Clicking Gate (another map) switches back to Hall and focuses it.
    QTreeWidgetItem *hall = v.Item(kHall);
    // Gate needs a visible row: visualItemRect gives an empty rectangle for an item below a
    // collapsed parent, and the click would miss it.
    hall->setExpanded(true);
    const QRect rg = tree->visualItemRect(v.Item(kGate));
    v.dlg->OnNMClickTreeMap(rg.center());
    EXPECT_EQ(v.dlg->m_F_p_CurrentMap(), hall);
    EXPECT_TRUE(v.Icon(kGate)->m_F_b_GetFocus());
    // Next layer from Hall opens Room; previous layer goes back to Hall.
    v.dlg->OnBnClickedBtnNextMap();
    EXPECT_EQ(v.dlg->m_F_p_CurrentMap(), v.Item(kRoom));
    EXPECT_FALSE(v.Icon(kGate)->m_F_b_GetFocus()) << "the focus was cleared";
    v.dlg->OnBnClickedBtnPreMap();
    EXPECT_EQ(v.dlg->m_F_p_CurrentMap(), hall);
    // Going up a layer focuses the marker of the map just left.
    EXPECT_TRUE(v.Icon(kRoom)->m_F_b_GetFocus());
}

// The channel goes only to the map page's own origin; a page that does not answer in time
// counts as no page (its address is the system document's setting here).
TEST(EMapViewer, OnlyTheMapPageGetsTheChannelAndASilentPageIsDropped)
{
    QxTest::TempDir dir;
    {
        // The inner block closes both streams, so the pages are completely on disk before the
        // browser loads them.
        std::ofstream other(dir.Path("other.html"));
        // Records what the page itself can see while loading. The typeof test avoids a
        // ReferenceError when qt is not defined.
        other << "<html><body><script>window.hasChannel = typeof qt !== 'undefined' && !!qt.webChannelTransport;"
                 "</script></body></html>";
        std::ofstream silent(dir.Path("silent.html"));
        // This page reports itself ready over the channel like the real one, but its AddCamera
        // never returns, so the viewer gets no answer to its first marker.
        silent << "<html><body><script>"
                  "function InitCameraIcon(){} function AddCamera(){ for(;;){} }"
                  "window.addEventListener('load', function(){ new QWebChannel(qt.webChannelTransport,"
                  " function(ch){ ch.objects.external.CDlgEMap_m_S_InitGoogleMap(); }); });"
                  "</script></body></html>";
    }
    Viewer v;
    ASSERT_TRUE(v.GoOnline());
    CExplorer_googlemap *browser = v.dlg->m_F_p_Browser();
    // Created after the map page is ready, so the wait below is for the load of other.html.
    QSignalSpy loaded(browser, &QWebEngineView::loadFinished);
    browser->load(QUrl::fromLocalFile(QString::fromStdString(dir.Path("other.html"))));
    ASSERT_TRUE(loaded.wait(kWaitMs));
    EXPECT_FALSE(browser->m_F_b_ChannelOpen());
    EXPECT_FALSE(v.Js(QStringLiteral("window.hasChannel")).toBool());

    // A viewer whose page address is a page that hangs in AddCamera.
    gLib_S_EMap_Close();
    // Set between close and show, so that the new viewer starts with this address.
    v.sys->m_F_b_SetValue(QStringLiteral("/root/EMap"), QStringLiteral("MapViewUrl"),
                          QUrl::fromLocalFile(QString::fromStdString(dir.Path("silent.html"))).toString());
    EXPECT_EQ(CKvl_EMapApp::s_F_p_App()->m_F_p_Viewer(), nullptr);
    gLib_Dlg_S_ShowEMap(nullptr, v.sys.get());
    v.dlg = CKvl_EMapApp::s_F_p_App()->m_F_p_Viewer();
    ASSERT_NE(v.dlg, nullptr);
    v.dlg->OnBnClickedBtnChangemap();
    EXPECT_TRUE(v.dlg->m_F_b_PageHeld());
    // Nothing in the test releases the page: the hold ends when the viewer itself gives up
    // waiting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v.dlg->m_F_b_PageHeld(); }, kWaitMs));
    // No marker number ever came back, so Gate stays without a marker, and further calls to the
    // dropped page report failure.
    EXPECT_EQ(v.Icon(kGate)->m_F_p_GetData()->nMarker, 0);
    EXPECT_FALSE(v.dlg->m_F_st_CallJavaScript(QStringLiteral("RemoveAllCamera"), QJsonArray()));
}
