// The settings import as the running console does it: with the program's hooks, the live area
// shows the imported cameras at once, a password saved by another installation is named, and
// no PTZ command still talking to a camera outlives the driver the reload frees.
#include "console/liveview/CPTZCtrl.h"
#include "console/liveview/CWndDivManager_Live.h"
#include "console/shell/CConsoleAccount.h"
#include "console/shell/CMainWnd.h"
#include "console/shell/CVelmorantApp.h"
#include "console/shell/ConsoleDialogs.h"
#include "console/shell/ConsoleWiring.h"

#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/device/CDevice_Base.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "gui/divwnd/CWndDivCtrl_Base.h"
#include "gui/divwnd/CWndDivView_Base.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "testkit/FakeSystemManager.h"
#include "testkit/QxTestKit.h"
#include "testkit/SimOrbx.h"
#include "setupcore/CSettingArchive.h"

#include <QMessageBox>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace ImportThroughConsoleTests
{
    namespace fs = std::filesystem;

    std::string Camera(int vl_nDev, const char *vl_szName, const std::string &vl_sPwd, int vl_nPort = 1)
    {
        char tag[8];
        std::snprintf(tag, sizeof tag, "D%03d", vl_nDev);
        return std::string("<") + tag + " DevType=\"0\" Model=\"ORBX\" IP=\"127.0.0.1\" UID=\"admin\" PWD=\"" +
               vl_sPwd + "\" HttpPort=\"" + std::to_string(vl_nPort) + "\" Name=\"" + vl_szName +
               "\"><C000 Enable=\"1\" Name=\"" + vl_szName + "\"/></" + tag + ">";
    }

    // The program's application object on this instance's configuration, with its wiring.
    struct Console
    {
        std::unique_ptr<CEnvObj> env;
        stDef_SystemInfo *sys = nullptr;
        std::unique_ptr<QxMsg::Endpoint> manager;
        std::unique_ptr<CVelmorantApp> app;
        CMainWnd *wnd = nullptr;

        void Start()
        {
            setenv("QX_AUDIO_DEVICE", "null", 1);
            ASSERT_NO_FATAL_FAILURE(QxTest::OpenConsoleEnv(env, sys, manager));
            CConsoleAccount::s_S_WriteUser(sys, "admin", QString(13, u'1'), QString(64, u'1'));
            app = std::make_unique<CVelmorantApp>(env.get());
            ASSERT_TRUE(app->m_F_b_InitInstance(QString()));
            wnd = app->m_F_p_GetMainWnd();
            ASSERT_NE(wnd, nullptr);
            ConsoleWiring::s_S_RegisterAll();
            wnd->m_S_RedisplayDivision();
        }
        ~Console()
        {
            if (app)
                app->m_F_n_ExitInstance();
            for (int h : {ConsoleDialogs::vs_nHookToolBoxRebuild, ConsoleDialogs::vs_nHookReloadTexts,
                          ConsoleDialogs::vs_nHookGroupTreeReload})
                ConsoleDialogs::s_S_SetHook(h, {});
            unsetenv("QX_AUDIO_DEVICE");
        }
    };

    int CellDevice(CMainWnd *pl_pWnd, int vl_nCell)
    {
        CWndDivManager_Live *mgr = pl_pWnd->m_F_p_DivManager();
        CWndDivCtrl_Base *ctrl = mgr ? mgr->m_F_p_MainCtrl() : nullptr;
        CWndDivView_Base *view = ctrl ? ctrl->m_F_p_GetViewWnd(vl_nCell) : nullptr;
        if (!view)
            return -2;
        stDef_WndViewChInfo info{};
        info.nDevice = -1;
        view->m_S_GetChInfo(&info);
        return info.nDevice;
    }
}

using namespace ImportThroughConsoleTests;

// An archive made on another installation (its own key) with two password-protected cameras
// replaces a one-camera configuration: the live area's cells take the two cameras without a
// restart, and the console names the camera whose password must be entered again. The first
// camera is the simulated ORBX camera: its password saved here reaches it, the one the archive
// carries does not.
TEST(ImportThroughConsole, ImportedCamerasShowAtOnceAndForeignPasswordsAreNamed)
{
    if (!SimOrbx::Available())
        QX_SKIP_MISSING() << "simorbx or python3 missing";
    SimOrbx::Camera sim;
    ASSERT_TRUE(sim.Start("Brand.Brand=ORBX\n", "admin", "camsecret"));
    QxTest::TempInstance inst;
    QxTest::TempDir home, out;
    const std::string cfg = QxInstance::ConfigDir();
    ASSERT_TRUE(QxInstance::MakeDirs(cfg));

    // The other installation's configuration, packed under its own key.
    const std::string key = cfg + "/" + CWinAES_QX::vs_szKeyFileName;
    const std::string foreignPwd = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("camsecret")).toStdString();
    ASSERT_FALSE(foreignPwd.empty());
    std::ofstream(cfg + "/system.xml") << "<root><System RenderType=\"1\"/><Device>"
                                       << Camera(0, "Gate", foreignPwd, sim.Port()) << Camera(1, "Yard", foreignPwd)
                                       << "</Device></root>";
    const std::string archive = out.Path("other.pck");
    ASSERT_EQ(CSettingArchive::s_F_n_Pack(archive, cfg), 0);
    fs::remove(key); // this installation: a key of its own

    std::ofstream(cfg + "/system.xml")
        << "<root><System RenderType=\"1\"/><Device>"
        << Camera(0, "Old", CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("camsecret")).toStdString(), sim.Port())
        << "</Device></root>";

    Console con;
    ASSERT_NO_FATAL_FAILURE(con.Start());
    CEnvObj *env = con.env.get();
    CMainWnd *wnd = con.wnd;
    EXPECT_EQ(CellDevice(wnd, 0), 0);
    EXPECT_LT(CellDevice(wnd, 1), 0);
    EXPECT_EQ(env->m_F_p_GetObjDevice(1), nullptr);
    ASSERT_NE(env->m_F_p_GetObjDevice(0), nullptr);
    env->m_F_p_GetObjDevice(0)->m_S_ExecCommand(23, 7, 0, false, -1, -1);
    EXPECT_NE(sim.Log().find("GET /com/ptz.cgi?gotoserverpresetno=7\n"), std::string::npos)
        << "the password saved here opens the camera: " << sim.Log();

    const uint64_t stamp = con.sys->qwStampSystem.Load();
    ASSERT_EQ(wnd->m_F_n_ImportSettingFrom(QString::fromStdString(archive)), 0);
    EXPECT_NE(con.sys->qwStampSystem.Load(), stamp);
    EXPECT_NE(env->m_F_p_GetObjDevice(1), nullptr) << "the imported camera has its driver";
    EXPECT_EQ(CellDevice(wnd, 0), 0);
    EXPECT_EQ(CellDevice(wnd, 1), 1) << "the imported camera shows without a restart";
    ASSERT_NE(env->m_F_p_GetObjDevice(0), nullptr);
    env->m_F_p_GetObjDevice(0)->m_S_ExecCommand(23, 8, 0, false, -1, -1);
    EXPECT_EQ(sim.Log().find("gotoserverpresetno=8"), std::string::npos)
        << "the other installation's ciphertext is no password here: " << sim.Log();
    EXPECT_EQ(env->m_F_p_GetSystemXML()->m_F_s_GetValue(QStringLiteral("/root/Device/D001"), QStringLiteral("Name")),
              QStringLiteral("Yard"));

    auto *box = wnd->findChild<QMessageBox *>(QStringLiteral("ImportForeignPasswords"));
    ASSERT_NE(box, nullptr) << "a password that cannot be read here is named, not left to fail";
    EXPECT_TRUE(box->text().contains(QStringLiteral("camera \"Gate\" (D000)")));
    EXPECT_TRUE(box->text().contains(QStringLiteral("camera \"Yard\" (D001)")));
    box->close();
}

// A PTZ command still talking to a slow camera when the import stops the worker (which waits
// only a second) ends before the device reload frees its driver: the command's second request
// has reached the camera when the import returns.
TEST(ImportThroughConsole, PtzCallInProgressEndsBeforeTheDriversAreFreed)
{
    if (!SimOrbx::Available())
        QX_SKIP_MISSING() << "simorbx or python3 missing";
    SimOrbx::Camera sim;
    ASSERT_TRUE(sim.Start("Brand.Brand=ORBX\n", "admin", "camsecret"));
    QxTest::TempInstance inst;
    QxTest::TempDir out;
    const std::string cfg = QxInstance::ConfigDir();
    ASSERT_TRUE(QxInstance::MakeDirs(cfg));
    std::ofstream(cfg + "/system.xml")
        << "<root><System RenderType=\"1\"/><Device>"
        << Camera(0, "Old", CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("camsecret")).toStdString(), sim.Port())
        << "</Device></root>";
    const std::string archive = out.Path("same.pck");
    ASSERT_EQ(CSettingArchive::s_F_n_Pack(archive, cfg), 0);
    Console con;
    ASSERT_NO_FATAL_FAILURE(con.Start());
    CMainWnd *wnd = con.wnd;
    ASSERT_TRUE(wnd->m_F_p_PTZCtrl() && wnd->m_F_p_PTZCtrl()->m_F_b_Started());
    CWndDivManager_Live *mgr = wnd->m_F_p_DivManager();
    mgr->m_S_SetFocusViewWnd(mgr->m_F_p_MainCtrl()->m_F_p_GetViewWnd(0));
    // Fisheye down-left: two requests, "left" then "down", in one pass of the worker.
    ASSERT_TRUE(sim.SetDelay(2800));
    wnd->m_S_PTZCommand(5, 50, 0, true, -1, -1);
    ASSERT_TRUE(QxTest::Await([&] { return sim.Log().find("Move=left") != std::string::npos; }, 20000)) << sim.Log();
    ASSERT_EQ(wnd->m_F_n_ImportSettingFrom(QString::fromStdString(archive)), 0);
    EXPECT_NE(sim.Log().find("Move=down"), std::string::npos) << sim.Log();
}
