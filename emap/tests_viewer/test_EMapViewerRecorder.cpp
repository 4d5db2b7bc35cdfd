// The viewer's alarm monitor in a recorder: a simulated camera, the system manager starting
// the streaming and event services, and a Disconnect rule for device 0.
#include "emap/CDlg_EMap.h"
#include "emap/CExplorer_googlemap.h"
#include "emap/CKvl_EMapApp.h"
#include "emap/CWndPosition.h"
#include "global/env/CAppEnv.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "gui/tree/CTreeCtrlEx.h"
#include "testkit/DisconnectRecorder.h"
#include "testkit/QxTestKit.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidgetItem>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <gtest/gtest.h>

#include <fstream>

namespace EMapViewerRecorderTests
{
    // A ceiling in milliseconds for each wait, not a fixed delay: a wait ends as soon as its
    // condition holds.
    constexpr int kWaitMs = 90000;

    // An item without a tree entry counts as not red, so a cleared entry and a removed one look
    // alike to the callers. 255 is pure red when red is the lowest byte of the colour, as in a
    // Windows COLORREF.
    bool Red(CDlg_EMap *pl_pDlg, QTreeWidgetItem *pl_pItem)
    {
        CTreeCtrlEx::stDef_FontColor e;
        return pl_pDlg->m_F_p_Tree()->m_F_b_GetEntry(pl_pItem, e) && e.vm_clr == 255;
    }

    // Returns the logged icon calls for one marker and one alarm value. runJavaScript only queues
    // the script and its answer arrives through the event loop, so qWaitFor must keep that loop
    // turning until the callback has run.
    QJsonArray AlarmCalls(CDlg_EMap *pl_pDlg, int vl_nMarker, int vl_nAlarm)
    {
        QVariant result;
        bool done = false;
        // A page in which the logging script has not run yet gives an empty list instead of a
        // script error.
        pl_pDlg->m_F_p_Browser()->page()->runJavaScript(QStringLiteral("JSON.stringify(window.qxLog||[])"),
                                                        [&](const QVariant &v) {
                                                            result = v;
                                                            done = true;
                                                        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, kWaitMs));
        QJsonArray out;
        for (const QJsonValue &c : QJsonDocument::fromJson(result.toString().toUtf8()).array())
        {
            const QJsonArray a = c.toArray();
            // Index 0 is the function's name and the arguments follow, so
            // ChangeCameraIcon(7,-1,-1,1) is logged as ["ChangeCameraIcon",7,-1,-1,1] and matches
            // marker 7 with alarm 1.
            if (a[0].toString() == QStringLiteral("ChangeCameraIcon") && a[1].toInt() == vl_nMarker &&
                a[2].toInt() == -1 && a[3].toInt() == -1 && a[4].toInt() == vl_nAlarm)
                out.append(a);
        }
        return out;
    }
}

using namespace EMapViewerRecorderTests;

TEST(EMapViewerRecorder, DisconnectTurnsTheCameraItsPlaceAndTheTreeRed)
{
    const std::string config = CAppEnv::vs_objEnv.m_F_sz_GetConfigFolder().toStdString();
    QxTest::DisconnectRecorder rec;
    QxTest::DisconnectRecorder::Options o;
    o.devAttrs = " Name=\"Front\"";
    o.chAttrs = " Name=\"Front door\"";
    o.actionSec = 1;
    o.env = {"QX_DEBUG=1", "QT_QPA_PLATFORM=offscreen"};
    o.configDir = config;
    if (!rec.Configure(o))
        return;
    QxTest::OutsideProgram &cam = rec.cam;
    const int port = rec.port;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the viewer can read the map.
    std::ofstream(config + "emap.xml")
        << "<root><Map Name=\"Site\" Type=\"0\" Layer=\"0\" PlaceCount=\"1\">"
           "<P000 Name=\"Entrance\" Type=\"1\" Layer=\"1\" PositionX=\"0.5\" PositionY=\"0.5\">"
           "<C000 Type=\"2\" Cam=\"0\" PositionX=\"0.5\" PositionY=\"0.5\" GMapLat=\"25.0\" GMapLng=\"121.5\"/>"
           "</P000></Map></root>";
    CAppEnv::vs_objEnv.m_F_p_GetSystemXML()->m_F_b_Close();
    if (!rec.StartManager(o))
        return;

    CEnvObj &env = CAppEnv::vs_objEnv;
    std::unique_ptr<CShmEncVideo_QX> ring;
    // The channel's ring may not exist until the streaming service has made it, so a ring without
    // data is dropped and opened afresh at the next poll. Status 2 is the running state that the
    // rest of the test relies on.
    ASSERT_TRUE(QxTest::Await(
        [&] {
            if (!ring || !ring->m_F_p_GetData())
                ring.reset(env.m_F_p_NewShmEncVideo(0, 0, 0, false));
            return ring && ring->m_F_p_GetData() && ring->m_F_p_GetData()->nStatus.Load() == 2;
        },
        kWaitMs))
        << rec.Log();
    // Byte 6 of channel 0 is the one that follows the Disconnect alarm. It must be seen at 0
    // first, or the 1 awaited after the stop could be left from the start-up.
    BYTE *state = env.m_F_p_GetShmDevInfo(0, false)->m_F_p_GetData()->m_F_p_GetChInfo(0)->byAlarmState;
    ASSERT_TRUE(QxTest::Await([&] { return state[6] == 0; }, kWaitMs));

    gLib_Dlg_S_ShowEMap(nullptr, env.m_F_p_GetSystemXML());
    CDlg_EMap *dlg = CKvl_EMapApp::s_F_p_App()->m_F_p_Viewer();
    ASSERT_NE(dlg, nullptr);
    QWebEngineScript log;
    log.setInjectionPoint(QWebEngineScript::DocumentReady);
    // The main world shares its window object with the page's own scripts; in an isolated world
    // the wrapper would replace a function the page never calls.
    log.setWorldId(QWebEngineScript::MainWorld);
    // The wrapper logs each call and then passes it on, so the icon still changes. It needs
    // ChangeCameraIcon to be defined already, which is why it is injected when the document is
    // ready and not at its creation.
    log.setSourceCode(QStringLiteral("window.qxLog=[];(function(){var f=window.ChangeCameraIcon;"
                                     "window.ChangeCameraIcon=function(){window.qxLog.push(['ChangeCameraIcon']"
                                     ".concat(Array.prototype.slice.call(arguments)));return f.apply(this,arguments);};})();"));
    // Inserted scripts run only in documents loaded afterwards, so this comes before the map
    // change that follows.
    dlg->m_F_p_Browser()->page()->scripts().insert(log);
    // The spy exists before the click, so a signal sent during the click is counted; wait alone
    // would miss it.
    QSignalSpy ready(dlg, &CDlg_EMap::m_sig_OnlineReady);
    dlg->OnBnClickedBtnChangemap();
    ASSERT_TRUE(ready.count() > 0 || ready.wait(kWaitMs));
    QTreeWidgetItem *camItem = dlg->m_F_list_Cameras().first()->m_F_p_GetData()->pItem;
    QTreeWidgetItem *place = camItem->parent();
    ASSERT_FALSE(place->isExpanded());
    // toInt gives 0 for anything that is not a number, so a marker of 0 could not be told from a
    // missing argument in AlarmCalls.
    const int marker = dlg->m_F_list_Cameras().first()->m_F_p_GetData()->nMarker;
    ASSERT_NE(marker, 0);
    EXPECT_EQ(camItem->text(0), QStringLiteral("Front door"));

    // The camera goes away: the event engine raises Disconnect, the viewer follows.
    cam.Stop();
    // This wait also processes events, so the viewer goes on working while the test watches the
    // shared byte.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state[6] == 1; }, kWaitMs)) << rec.Log();
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Red(dlg, camItem) && Red(dlg, place) && dlg->m_F_p_Tree()->m_F_b_Flashing(); }, kWaitMs));
    std::printf("[ info ] camera, place and tree red %lld ms after the Disconnect byte was seen\n",
                (long long)t.elapsed());
    EXPECT_TRUE(dlg->m_F_list_Cameras().first()->m_F_b_GetAlarm());
    ASSERT_TRUE(QTest::qWaitFor([&] { return AlarmCalls(dlg, marker, 1).size() == 1; }, kWaitMs))
        << "the page hears the alarm once";
    // No clear may be logged yet, so that the one counted after the restart can only come from the
    // restart.
    EXPECT_TRUE(AlarmCalls(dlg, marker, 0).isEmpty());

    // The camera comes back on its port: the stream runs again, the engine clears the alarm
    // and the viewer follows, telling the page once.
    ASSERT_EQ(cam.Restart(), port) << cam.Failure();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ring->m_F_p_GetData()->nStatus.Load() == 2; }, kWaitMs))
        << rec.Log();
    t.restart();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state[6] == 0; }, kWaitMs))
        << "streaming again, the alarm byte still set\n" << rec.Log();
    std::printf("[ info ] alarm byte cleared %lld ms after the stream was seen again\n", (long long)t.elapsed());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Red(dlg, camItem) && !dlg->m_F_list_Cameras().first()->m_F_b_GetAlarm(); },
                                kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return AlarmCalls(dlg, marker, 0).size() == 1; }, kWaitMs))
        << "the page hears the clear once";
    // The count is taken again at the end, which catches a second raise sent after the earlier
    // wait had already passed.
    EXPECT_EQ(AlarmCalls(dlg, marker, 1).size(), 1);
    EXPECT_EQ(state[6], 0);

    // QPointer turns null when the dialog is destroyed, and the wait leaves room for a deletion
    // that is deferred to the event loop.
    QPointer<CDlg_EMap> gone(dlg);
    gLib_S_EMap_Close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, kWaitMs));
}
