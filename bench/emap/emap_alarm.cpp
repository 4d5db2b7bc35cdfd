// The e-map viewer's alarm monitor with the online map shown: 64 cameras on one place, every
// camera's alarm turned on or off before each pass, so each pass changes 64 markers (plus the
// place and the top map) and sends 64 page calls. Time of one pass until the page has run its
// calls, beside 64 plain script calls of an empty page function until the last one answers.
#include "bench/BenchReport.h"

#include "emap/CDlg_EMap.h"
#include "emap/CExplorer_googlemap.h"
#include "emap/CKvl_EMapApp.h"
#include "global/env/CAppEnv.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "testkit/QxTestKit.h"
#include "testkit/QxXvfb.h"

#include <QApplication>
#include <QFile>
#include <QEventLoop>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <QWebEnginePage>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace EMapAlarmBench
{
    constexpr int kCameras = 64;

    // Runs the event loop until the flag is set (or a minute has gone).
    bool LoopUntil(bool &vl_bDone)
    {
        QEventLoop loop;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(60000);
        QTimer poll; // the flag is set from a callback inside this loop
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (vl_bDone)
                loop.quit();
        });
        poll.start(0);
        if (!vl_bDone)
            loop.exec();
        return vl_bDone;
    }

    // Waits until every script call sent so far has run in the page (calls run in order).
    bool Drain(CDlg_EMap *pl_pDlg)
    {
        bool done = false;
        pl_pDlg->m_F_p_Browser()->m_S_Call(QStringLiteral("qxEmpty"), QJsonArray(), [&](const QVariant &) { done = true; });
        return LoopUntil(done);
    }

    int Run(int vl_nRepeats)
    {
        QString doc = QStringLiteral("<root><Map Name=\"Top\" Type=\"0\" Layer=\"0\" PlaceCount=\"1\">"
                                     "<P000 Name=\"Hall\" Type=\"1\" Layer=\"1\">");
        QString sys = QStringLiteral("<root><Device>");
        for (int i = 0; i < kCameras; ++i)
        {
            doc += QString::asprintf("<C%03d Type=\"2\" Cam=\"%d\" PositionX=\"%.3f\" PositionY=\"%.3f\" "
                                     "GMapLat=\"%.4f\" GMapLng=\"%.4f\"/>",
                                     i, i, (i % 8 + 0.5) / 8, (i / 8 + 0.5) / 8, 25.0 + i * 0.001, 121.5 + i * 0.001);
            sys += QString::asprintf("<D%03d><C000 Name=\"Camera %d\"/></D%03d>", i, i, i);
        }
        doc += QStringLiteral("</P000></Map></root>");
        sys += QStringLiteral("</Device></root>");
        QFile f(CAppEnv::vs_objEnv.m_F_sz_GetConfigFolder() + QStringLiteral("emap.xml"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        f.write(doc.toUtf8());
        f.close();
        std::vector<BYTE *> bytes;
        for (int i = 0; i < kCameras; ++i)
        {
            CShmDev_QX *dev = CAppEnv::vs_objEnv.m_F_p_GetShmDevInfo(i, true);
            if (!dev || !dev->m_F_p_GetData())
                return 1;
            bytes.push_back(dev->m_F_p_GetData()->m_F_p_GetChInfo(0)->byAlarmState);
        }
        CXmlObj sysDoc;
        sysDoc.m_F_b_LoadXML(sys);
        gLib_Dlg_S_ShowEMap(nullptr, &sysDoc);
        CDlg_EMap *dlg = CKvl_EMapApp::s_F_p_App()->m_F_p_Viewer();
        QSignalSpy ready(dlg, &CDlg_EMap::m_sig_OnlineReady);
        dlg->OnBnClickedBtnChangemap();
        if (!ready.wait(60000))
        {
            std::fprintf(stderr, "the map page did not come up\n");
            return 1;
        }
        QWebEnginePage *page = dlg->m_F_p_Browser()->page();
        page->runJavaScript(QStringLiteral("window.qxEmpty=function(){};"));
        Drain(dlg);

        std::vector<double> pass, plain;
        bool on = false;
        for (int r = 0; r < vl_nRepeats; ++r)
        {
            on = !on;
            for (BYTE *b : bytes)
                b[0] = on ? 1 : 0;
            auto t0 = std::chrono::steady_clock::now();
            dlg->OnAlarmTimer();
            if (!Drain(dlg))
                return 1;
            pass.push_back(BenchReport::Seconds(t0) * 1000);

            t0 = std::chrono::steady_clock::now();
            int answered = 0;
            bool all = false;
            for (int i = 0; i < kCameras; ++i)
                page->runJavaScript(QStringLiteral("qxEmpty()"), [&](const QVariant &) { all = ++answered == kCameras; });
            if (!LoopUntil(all))
                return 1;
            plain.push_back(BenchReport::Seconds(t0) * 1000);
        }
        BenchReport::Compare("bench_emap_alarm.pass64", "monitor pass with 64 page calls", pass,
                             "64 plain script calls", plain, "ms");
        QPointer<CDlg_EMap> gone(dlg);
        gLib_S_EMap_Close();
        if (!QTest::qWaitFor([&] { return gone.isNull(); }, 60000))
            return 1;
        return 0;
    }
}

int main(int argc, char **argv)
{
    QxTest::OutsideProgram xvfb; // stopped when main returns, killed with this process
    const std::string sDisplay = QxTest::StartXvfb(xvfb);
    if (sDisplay.empty())
    {
        std::fprintf(stderr, "Xvfb could not start\n");
        return 1;
    }
    setenv("DISPLAY", sDisplay.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 1);
    int rc = 1;
    {
        QxTest::TempInstance inst;
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QApplication app(argc, argv);
        rc = EMapAlarmBench::Run(argc > 1 ? std::atoi(argv[1]) : 30);
    }
    return rc;
}
