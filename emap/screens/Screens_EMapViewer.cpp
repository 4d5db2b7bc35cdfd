// States of the e-map viewer: the picture map, the online map page with its markers, and a
// camera in alarm. The viewer works in an instance made in the fixture folder; the online map
// needs the web engine, so it is shown only where a window system is (the screens script
// runs under a virtual X server).
#include "emap/CDlg_EMap.h"
#include "emap/CExplorer_googlemap.h"
#include "emap/CKvl_EMapApp.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "gui/screens/QxScreens.h"
#include "platform/QxInstance.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace ScreensEMapViewer
{
    // An instance in the fixture folder with a street-plan place of three cameras.
    CEnvObj *Instance(const QString &vl_sFixtures)
    {
        const QString sRoot = vl_sFixtures + QStringLiteral("/viewer");
        QDir().mkpath(sRoot + QStringLiteral("/run"));
        QDir().mkpath(sRoot + QStringLiteral("/appdata"));
        setenv("QX_RUNTIME_DIR", qPrintable(sRoot + QStringLiteral("/run")), 1);
        setenv("QX_APPDATA", qPrintable(sRoot + QStringLiteral("/appdata")), 1);
        QxInstance::Reset();
        static CEnvObj *s_pEnv = new CEnvObj; // lives as long as the program
        QDir().mkpath(s_pEnv->m_F_sz_GetConfigFolder());
        QFile f(s_pEnv->m_F_sz_GetConfigFolder() + QStringLiteral("emap.xml"));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write("<root><Map Name=\"Site\" Type=\"0\" Layer=\"0\" PlaceCount=\"2\">"
                    "<P000 Name=\"Lobby\" Type=\"1\" Layer=\"1\" PositionX=\"0.3\" PositionY=\"0.4\">"
                    "<C000 Type=\"2\" Cam=\"0\" PositionX=\"0.25\" PositionY=\"0.3\" RotateAngle=\"45\" "
                    "GMapLat=\"25.040\" GMapLng=\"121.560\"/>"
                    "<C001 Type=\"2\" Cam=\"1\" PositionX=\"0.7\" PositionY=\"0.6\" RotateAngle=\"200\" "
                    "GMapLat=\"25.046\" GMapLng=\"121.571\"/>"
                    "<P000 Name=\"Store room\" Type=\"1\" Layer=\"2\" PositionX=\"0.8\" PositionY=\"0.25\"/>"
                    "</P000>"
                    "<P001 Name=\"Car park\" Type=\"1\" Layer=\"1\" PositionX=\"0.7\" PositionY=\"0.7\">"
                    "<C000 Type=\"2\" Cam=\"2\" PositionX=\"0.5\" PositionY=\"0.5\" GMapLat=\"25.052\" "
                    "GMapLng=\"121.549\"/></P001>"
                    "</Map></root>");
        return s_pEnv;
    }

    CXmlObj *SystemDoc()
    {
        static CXmlObj *s_pDoc = [] {
            auto *p = new CXmlObj;
            p->m_F_b_LoadXML(QStringLiteral("<root><Device><D000><C000 Name=\"Entrance\"/></D000>"
                                            "<D001><C000 Name=\"Counter\"/></D001><D002><C000 Name=\"Gate\"/></D002>"
                                            "</Device></root>"));
            return p;
        }();
        return s_pDoc;
    }

    void Spin(int vl_nMs, const std::function<bool()> &vl_fnDone = {})
    {
        QEventLoop loop;
        QTimer::singleShot(vl_nMs, &loop, &QEventLoop::quit);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (vl_fnDone && vl_fnDone())
                loop.quit();
        });
        poll.start(20);
        loop.exec();
    }

    std::unique_ptr<QWidget> Viewer(const QString &vl_sFixtures, bool vl_bOnline, bool vl_bAlarm)
    {
        CEnvObj *env = Instance(vl_sFixtures);
        for (int d = 0; d < 3; ++d)
            if (CShmDev_QX *dev = env->m_F_p_GetShmDevInfo(d, true))
                dev->m_F_p_GetData()->m_F_p_GetChInfo(0)->byAlarmState[6] = vl_bAlarm && d == 1 ? 1 : 0;
        auto dlg = std::make_unique<CDlg_EMap>(nullptr, SystemDoc(), env);
        dlg->m_F_b_Create(CKvl_EMapApp::s_F_p_App()->m_F_pp_Viewer()); // the page reaches the viewer here
        dlg->OnAlarmTimer();
        if (vl_bOnline)
        {
            bool bReady = false;
            QObject::connect(dlg.get(), &CDlg_EMap::m_sig_OnlineReady, [&bReady] { bReady = true; });
            dlg->OnBnClickedBtnChangemap();
            Spin(30000, [&] { return bReady; });
            if (!bReady)
                return nullptr;
            dlg->OnAlarmTimer();
            Spin(800); // the page draws its markers
        }
        return dlg;
    }

    const bool vs_bRegistered = [] {
        QxScreens::Add(QStringLiteral("EMapViewer"), QStringLiteral("picture-map"),
                       [](const QString &vl_sFixtures) { return Viewer(vl_sFixtures, false, false); });
        QxScreens::Add(QStringLiteral("EMapViewer"), QStringLiteral("camera-in-alarm"),
                       [](const QString &vl_sFixtures) { return Viewer(vl_sFixtures, false, true); });
        // The web engine needs a window system.
        const char *szPlatform = std::getenv("QT_QPA_PLATFORM");
        if (szPlatform && std::strcmp(szPlatform, "offscreen") != 0)
            QxScreens::Add(QStringLiteral("EMapViewer"), QStringLiteral("online-map-markers-alarm"),
                           [](const QString &vl_sFixtures) { return Viewer(vl_sFixtures, true, true); });
        return true;
    }();
}
