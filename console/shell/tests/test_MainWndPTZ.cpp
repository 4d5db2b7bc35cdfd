// The main window's PTZ and fisheye entry points: the pad against the simulated ORBX camera
// through the PTZ worker and the driver, the lists, the PTZ right, the fisheye lists.
#include "testkit/FakeSystemManager.h"
#include "testkit/SimOrbx.h"
#include "console/liveview/CPTZCtrl.h"
#include "console/liveview/CWndDivCtrl_Live.h"
#include "console/liveview/CWndDivManager_Live.h"
#include "console/liveview/tests/PTZFakeDevice.h"
#include "console/liveview/toolbox/CTabToolWnd_PTZ.h"
#include "console/shell/CConsoleAccount.h"
#include "console/shell/CMainWnd.h"
#include "console/shell/ConsoleDialogs.h"
#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/divwnd/CWndDivView_Base.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <fstream>
#include <sstream>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace MainWndPTZTests
{
    bool Pump(const std::function<bool()> &vl_fn, int vl_nMs)
    {
        return QxTest::Await([&] {
            QCoreApplication::processEvents();
            return vl_fn();
        }, vl_nMs);
    }

    int Count(const std::string &text, const std::string &what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    // Device 0 an ORBX camera at the simulated camera's port (profile 5), device 1 a fisheye
    // camera; the PTZ pane alone on the primary tab; an administrator logged in.
    struct Fixture
    {
        QxTest::TempInstance inst;
        CEnvObj env;    // the instance's own environment
        CEnvObj holder; // keeps the device blocks while the window reloads
        stDef_SystemInfo *sys = nullptr;
        std::unique_ptr<QxMsg::Endpoint> manager;
        uint64_t now = CSFunc::s_F_n_GetCurTm() + 100000;

        // vl_nOnvifPort above 0: device 2 is an ONVIF camera without capability characters whose
        // requests go to an ONVIF proxy on that port.
        explicit Fixture(int vl_nPort, int vl_nOnvifPort = 0)
        {
            sys = env.m_F_p_GetShmSystem(true)->m_F_p_GetData();
            env.m_F_p_GetShmDevChIndex(true);
            manager = QxTest::FakeSystemManager(sys);
            Rights(QString(13, u'1'));
            const std::string pwd = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString();
            const std::string fish = std::string(22, '0') + "1";
            std::ofstream(QxInstance::ConfigDir() + "/system.xml")
                << "<root><System AutoLogin=\"0\"/><Device><D000 DevType=\"0\" IP=\"127.0.0.1\" UID=\"admin\" PWD=\""
                << pwd << "\" HttpPort=\"" << vl_nPort
                << "\"><C000 Enable=\"1\" ProfileMainID=\"5\"/></D000>"
                   "<D001 DevType=\"0\"><C000 Enable=\"1\" CamCapability=\""
                << fish
                << "\"/></D001>"
                << (vl_nOnvifPort > 0 ? "<D002 DevType=\"3\" IP=\"127.0.0.1\" UID=\"admin\" PWD=\"" + pwd +
                                            "\"><C000 Enable=\"1\"/></D002>"
                                      : std::string())
                << "</Device><ServerSetup OnvifPort=\"" << vl_nOnvifPort << "\"/><ToolBox><ToolList DivisionGroup=\"20\" PTZControl=\"10\" DigitalInput=\"21\" "
                   "DigitalOutput=\"22\"/></ToolBox></root>";
            env.m_F_p_GetSystemXML()->m_F_b_Close();
            Block(0, "1111111111");
            Block(1, fish.c_str());
            if (vl_nOnvifPort > 0)
                Block(2, "");
            CTabToolWnd_PTZ::s_S_SetClock([this] { return now; });
        }
        ~Fixture()
        {
            CTabToolWnd_PTZ::s_S_SetClock({});
            for (int d = 0; d <= 64; ++d)
                env.m_F_b_SetObjDevice(d, nullptr);
        }
        nsBase::stDef_DeviceInfo *Block(int d, const char *cap)
        {
            nsBase::stDef_DeviceInfo *info = holder.m_F_p_GetShmDevInfo(d, true)->m_F_p_GetData();
            info->nEnabledCh.Store(0);
            std::memset(info->chRecord[0].szCapability, 0, sizeof info->chRecord[0].szCapability);
            std::strncpy(info->chRecord[0].szCapability, cap, sizeof info->chRecord[0].szCapability - 1);
            return info;
        }
        void Rights(const QString &privilege) { CConsoleAccount::s_S_WriteUser(sys, "admin", privilege, QString(64, u'1')); }
    };

    // The window with the focus message of its start handled; then the focus on the view
    // of vl_nDevice, told as the live view tells it.
    void Focus(CMainWnd &vl_wnd, int vl_nDevice)
    {
        CWndDivManager_Live *mgr = vl_wnd.m_F_p_DivManager();
        ASSERT_NE(mgr, nullptr);
        CWndDivCtrl_Base *ctrl = mgr->m_F_p_MainCtrl();
        for (int i = 0; i < 64; ++i)
            if (CWndDivView_Base *v = ctrl->m_F_p_GetViewWnd(i))
            {
                stDef_WndViewChInfo info;
                v->m_S_GetChInfo(&info);
                if (info.nDevice == vl_nDevice)
                {
                    mgr->m_S_SetFocusViewWnd(v);
                    break;
                }
            }
        int last = -2;
        ConsoleDialogs::s_S_SetHook(ConsoleDialogs::vs_nHookPtzSetDevice, [&](int dev) {
            last = dev;
            return 0;
        });
        QxMsg::PostMessage(vl_wnd.m_F_h_GetHwnd(), 6000, 42, 0);
        ASSERT_TRUE(Pump([&] { return last == 42; }, 10000));
        QxMsg::PostMessage(vl_wnd.m_F_h_GetHwnd(), 6000, WPARAM(vl_nDevice), 0);
        ASSERT_TRUE(Pump([&] { return last != 42; }, 10000));
        ConsoleDialogs::s_S_SetHook(ConsoleDialogs::vs_nHookPtzSetDevice, {});
    }

    std::vector<int> Shown(CTabToolWnd_PTZ *pane)
    {
        std::vector<int> ids;
        for (int id = 4000; id <= 4020; ++id)
            if (!pane->m_F_p_Button(id)->isHidden())
                ids.push_back(id);
        for (int id = 4500; id <= 4502; ++id)
            if (!pane->m_F_p_List(id)->isHidden())
                ids.push_back(id);
        if (!pane->m_F_p_Slider()->isHidden())
            ids.push_back(4800);
        return ids;
    }


// Pressing "right" makes the camera receive the driver's move with the slider's speed;
// presses at 0, 400 and 1000 ms send the first and the third. The preset list comes from
// the camera and a chosen preset is gone to.
TEST(MainWndPTZ, PadMovesTheSimulatedCamera)
{
    if (!SimOrbx::Available())
        QX_SKIP_MISSING() << "simorbx or python3 missing";
    SimOrbx::Camera sim;
    ASSERT_TRUE(sim.Start("Brand.Brand=ORBX\nPTZ.PresetPos.P1.Pos=Door~10.5,2.0,1:1\n"
                          "PTZ.PresetPos.P2.Pos=Parking lot~-3,4,1:7\n"));
    Fixture f(sim.Port());
    CMainWnd wnd(&f.env);
    ASSERT_TRUE(wnd.m_F_b_Create(QString()));
    ASSERT_NE(f.env.m_F_p_GetObjDevice(0), nullptr);
    ASSERT_TRUE(wnd.m_F_p_PTZCtrl() && wnd.m_F_p_PTZCtrl()->m_F_b_Started());
    Focus(wnd, 0);
    CTabToolWnd_PTZ *pane = wnd.m_F_p_PTZPane();
    ASSERT_NE(pane, nullptr);
    CPngBtn *right = pane->m_F_p_Button(4005);
    ASSERT_TRUE(Pump([&] { return right->isVisible(); }, 10000));
    EXPECT_EQ(pane->m_F_n_Profile(), 5);
    pane->m_F_p_Slider()->setValue(37);

    QTest::mouseClick(right, Qt::LeftButton);
    f.now += 400;
    QTest::mouseClick(right, Qt::LeftButton);
    f.now += 600;
    QTest::mouseClick(right, Qt::LeftButton);
    // Home goes last; the worker keeps the order, so its request closes the run.
    f.now += 1000;
    QTest::mouseClick(pane->m_F_p_Button(4004), Qt::LeftButton);
    ASSERT_TRUE(Pump([&] { return sim.Log().find("move=home") != std::string::npos; }, 30000)) << sim.Log();
    const std::string log = sim.Log();
    EXPECT_EQ(Count(log, "GET /com/ptz.cgi?move=right&speed=37\n"), 2) << log;
    EXPECT_EQ(Count(log, "GET /com/ptz.cgi?move=home&speed=37\n"), 1) << log;

    QComboBox *presets = pane->m_F_p_List(4502);
    ASSERT_TRUE(presets->isVisible());
    presets->showPopup();
    presets->hidePopup();
    ASSERT_EQ(presets->count(), 2);
    EXPECT_EQ(presets->itemText(1), "7:Parking lot");
    presets->setCurrentIndex(1);
    emit presets->activated(1);
    // Sent at once, not through the queue.
    EXPECT_NE(sim.Log().find("GET /com/ptz.cgi?gotoserverpresetno=7"), std::string::npos) << sim.Log();
}

// The entries the worker gets, the lists' lines and the warning box, on a recording driver.
TEST(MainWndPTZ, EntryPointsOnARecordingDriver)
{
    Fixture f(1);
    CMainWnd wnd(&f.env);
    ASSERT_TRUE(wnd.m_F_b_Create(QString()));
    Focus(wnd, 0);
    auto *dev = new PTZFake::Device;
    f.env.m_F_b_SetObjDevice(0, dev);
    ASSERT_EQ(wnd.m_F_n_PtzDevice(), 0);

    wnd.m_S_PTZCommand(4, 50, 0, true, 5, 2);
    wnd.m_S_PTZCommand(30, 50, 0, false, 5, 2);
    wnd.m_S_PTZCommand(4, -5, 0, false, 5, 2);
    wnd.m_S_PTZCommand(6, 9, 0, false, 5, 2);
    ASSERT_TRUE(dev->AwaitCalls(2, 20000)) << wnd.m_F_p_PTZCtrl()->m_F_n_Queued() << " queued, driver "
                                           << (f.env.m_F_p_GetObjDevice(0) == dev);
    const std::vector<PTZFake::Call> want = {{4, 50, 0, true, 5, 2}, {6, 9, 0, false, 5, 2}};
    EXPECT_EQ(dev->Calls(), want);

    QComboBox list;
    dev->m_sAnswer = QStringLiteral("1\n2\n3");
    wnd.m_S_LoadPresetList(&list);
    EXPECT_EQ(dev->m_nLastKind, 1);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.itemText(1), "2");
    dev->m_sAnswer = QStringLiteral("3:Gate\n");
    wnd.m_S_LoadTourList(&list);
    EXPECT_EQ(dev->m_nLastKind, 0);
    EXPECT_EQ(list.count(), 1);
    // 100 KB without a line feed: nothing; a long line is cut.
    dev->m_sAnswer = QString(100 * 1024, QLatin1Char('7'));
    wnd.m_S_LoadPresetList(&list);
    EXPECT_EQ(list.count(), 0);
    dev->m_sAnswer += QLatin1Char('\n');
    wnd.m_S_LoadPresetList(&list);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.itemText(0).size(), CMainWnd::vs_nMaxListLine);

    // A camera that cannot answer: the warning box, an empty list.
    dev->m_nAnswer = -1;
    QString caption, text;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
        {
            caption = box->windowTitle();
            text = box->text();
            box->accept();
        }
    });
    poll.start(10);
    wnd.m_S_LoadPresetList(&list);
    poll.stop();
    EXPECT_EQ(caption, "PTZ Motion");
    EXPECT_EQ(text, "connect Error");
    EXPECT_EQ(list.count(), 0);

    // Go to preset "12" at once, while moves wait in the queue.
    dev->Hold(true);
    wnd.m_S_PTZCommand(1, 10, 0, false, -1, -1);
    ASSERT_TRUE(dev->AwaitCalls(3, 20000));
    wnd.m_S_PTZCommand(2, 10, 0, false, -1, -1);
    list.clear();
    list.addItem(QStringLiteral("12"));
    list.setCurrentIndex(0);
    std::thread release([&] {
        // The direct call waits behind the held one in the recording driver only.
        dev->AwaitCalls(4, 20000);
        dev->Hold(false);
    });
    wnd.m_S_GotoPreset(&list);
    release.join();
    ASSERT_TRUE(dev->AwaitCalls(5, 20000));
    const auto calls = dev->Calls();
    EXPECT_EQ(calls[3], (PTZFake::Call{23, 12, 0, false, -1, -1}));
    EXPECT_EQ(calls[4].nCode, 2);
}

// A user without the PTZ right sees an empty pane after each focus change.
TEST(MainWndPTZ, NoPTZRightEmptiesThePane)
{
    Fixture f(1);
    CMainWnd wnd(&f.env);
    ASSERT_TRUE(wnd.m_F_b_Create(QString()));
    CTabToolWnd_PTZ *pane = wnd.m_F_p_PTZPane();
    ASSERT_NE(pane, nullptr);
    Focus(wnd, 0);
    EXPECT_FALSE(Shown(pane).empty());
    // The right taken away: each focus change empties the pad; a short privilege text
    // grants nothing either.
    for (const QString &rights : {QStringLiteral("1111111110111"), QStringLiteral("111111111")})
    {
        f.Rights(rights);
        for (int dev : {0, 1, 0})
        {
            wnd.m_S_OnFocusMessage(dev);
            EXPECT_EQ(Shown(pane), std::vector<int>{}) << dev;
        }
    }
    f.Rights(QString(13, u'1'));
    wnd.m_S_OnFocusMessage(0);
    EXPECT_FALSE(Shown(pane).empty());
}

// The fisheye lists: 1O8R with view 7 switched to 4R selects "ALL"; the camera's own views
// when it dewarps itself; a digital step moves the focused view and starts the deferred
// save.
TEST(MainWndPTZ, FisheyeListsAndSteps)
{
    Fixture f(1);
    CMainWnd wnd(&f.env);
    ASSERT_TRUE(wnd.m_F_b_Create(QString()));
    Focus(wnd, 1);
    CWndDivView_Base *view = wnd.m_F_p_DivManager()->m_F_p_GetFocusViewWnd();
    ASSERT_NE(view, nullptr);
    stDef_FishEye *fish = view->m_F_p_GetFishEye(nullptr, nullptr);
    ASSERT_NE(fish, nullptr);
    fish->vm_nMode = 4;
    fish->vm_nSelWnd = 7;
    nsBase::stDef_DeviceInfo *info = f.Block(1, (std::string(22, '0') + "1").c_str());
    info->fishEye.nFishEyeMode[0].Store(1);

    QComboBox mode, views;
    wnd.m_S_InitFishEyeCombo(1, &mode, &views);
    ASSERT_EQ(mode.count(), 9);
    EXPECT_EQ(mode.currentText(), "1O8R");
    EXPECT_EQ(mode.itemData(8).toInt(), 9);
    ASSERT_EQ(views.count(), 10);
    EXPECT_EQ(views.currentText(), "7");

    mode.setCurrentIndex(mode.findData(6));
    wnd.m_S_SetFishEyeMode(&mode, &views);
    EXPECT_EQ(fish->vm_nMode, 6);
    EXPECT_EQ(views.count(), 5);
    EXPECT_EQ(views.currentText(), "ALL");
    EXPECT_EQ(fish->vm_nSelWnd, 0);
    auto *ctrl = dynamic_cast<CWndDivCtrl_Live *>(view->m_F_p_Ctrl());
    ASSERT_NE(ctrl, nullptr);
    EXPECT_GT(ctrl->m_F_n_GetSavePending(), 0);

    views.setCurrentIndex(views.findData(3));
    wnd.m_S_SetFishEyeView(&views);
    EXPECT_EQ(fish->vm_nSelWnd, 3);

    // A digital step reaches the record through the worker (without a decoded picture only
    // home has an effect: it puts the views back).
    for (float &z : fish->vm_fZoom)
        z = 1.1f;
    stDef_FishEye before = *fish;
    wnd.m_S_FishEyePTZCommand(8, 20);
    ASSERT_TRUE(Pump([&] { return std::memcmp(&before, fish, sizeof before) != 0; }, 20000));

    // The camera dewarps itself (mode 2, 3 views): "0" to "2".
    info->fishEye.nFishEyeMode[0].Store(2);
    info->fishEye.nFishEyeViews[0].Store(3);
    wnd.m_S_InitFishEyeCombo(1, &mode, &views);
    ASSERT_EQ(views.count(), 3);
    EXPECT_EQ(views.itemText(2), "2");
    EXPECT_EQ(views.currentText(), "0");
    // A view count out of range is bounded.
    info->fishEye.nFishEyeViews[0].Store(1000000);
    wnd.m_S_InitFishEyeCombo(1, &mode, &views);
    EXPECT_EQ(views.count(), 9);
}
// An ONVIF camera without capability characters shows pan, tilt, zoom, auto pan and the
// slider; its "right" reaches the ONVIF proxy as the driver's move with the slider's speed.
TEST(MainWndPTZ, OnvifCameraWithoutCapabilities)
{
    int proxyPort = 0;
    const int listener = QxTest::ListenLoopback(&proxyPort);
    ASSERT_GE(listener, 0);
    Fixture f(1, proxyPort);
    CMainWnd wnd(&f.env);
    ASSERT_TRUE(wnd.m_F_b_Create(QString()));
    ASSERT_NE(f.env.m_F_p_GetObjDevice(2), nullptr);
    Focus(wnd, 2);
    CTabToolWnd_PTZ *pane = wnd.m_F_p_PTZPane();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(Shown(pane), (std::vector<int>{4000, 4001, 4002, 4003, 4004, 4005, 4006, 4007, 4008, 4017, 4018, 4019,
                                             4020, 4800}));
    pane->m_F_p_Slider()->setValue(42);
    QTest::mouseClick(pane->m_F_p_Button(4005), Qt::LeftButton);
    // The proxy's side: one request, answered by closing.
    std::string got;
    pollfd p{listener, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 20000), 0);
    const int fd = accept(listener, nullptr, nullptr);
    ASSERT_GE(fd, 0);
    char buf[4096];
    auto whole = [&] { return got.find("</root>") != std::string::npos || (got.size() > 2 && got.rfind("/>") == got.size() - 2); };
    while (!whole() && got.size() < 65536)
    {
        pollfd q{fd, POLLIN, 0};
        if (poll(&q, 1, 20000) <= 0)
            break;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.append(buf, size_t(n));
    }
    close(fd);
    close(listener);
    CXmlObj req;
    ASSERT_TRUE(req.m_F_b_LoadXML(QString::fromUtf8(got.c_str()))) << got;
    EXPECT_EQ(req.m_F_s_GetValue(QStringLiteral("/root/Device/PTZ"), QStringLiteral("Vector2D_X")), "42") << got;
    EXPECT_EQ(req.m_F_s_GetValue(QStringLiteral("/root/Device"), QStringLiteral("ip")), "127.0.0.1");
}
} // namespace MainWndPTZTests
