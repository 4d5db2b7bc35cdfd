// The live-view control without a page: the start handshake, the relay's codes and the
// page's commands, the login against a loopback recorder, the status push, the panels, the
// menus by privilege and the settings transfer.
#include "base/xml/CXmlObj.h"
#include "browser/live/CLiveConnect.h"
#include "browser/live/CLiveRelay.h"
#include "browser/live/CLiveStatus.h"
#include "browser/live/CMainWnd.h"
#include "browser/live/CQXKiv_LiveCtrl.h"
#include "browser/live/CWndDivCtrl_Live.h"
#include "browser/live/CWndDivHeader_Live.h"
#include "browser/live/CWndDivManager_Live.h"
#include "browser/live/CWndDivView_Live.h"
#include "browser/live/tests/FakeLiveRecorder.h"
#include "global/env/CEnvObj.h"
#include "global/shm/stDef_DecVideo.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "gui/divwnd/CWndDivView_Base.h"
#include "outside/Kvl_NVR/stDef_Ocx_Info.h"
#include "testkit/QxTestKit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace LiveCtrlTests
{
    using namespace nsLiveOcx;
    using namespace FakeLiveRecorderKit;

    bool AwaitQt(const std::function<bool()> &vl_fn, int vl_nMs = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (!vl_fn())
        {
            if (t.elapsed() > vl_nMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    // A grey picture of the device as its connection would write it.
    void Picture(CEnvObj *pl_pEnv, int vl_nDev, int w, int h)
    {
        auto *rec = reinterpret_cast<stDef_VideoDecInfo *>(pl_pEnv->m_F_p_GetShmDecVideoData(vl_nDev));
        rec->bmih.biWidth = w;
        rec->bmih.biHeight = h;
        std::memset(rec->m_F_p_Picture(), 128, size_t(w) * h * 3 / 2);
        rec->nTm.Store(rec->nTm.Load() + 40);
    }

    std::string LoginXml(const char *priv, const char *password = "fromanswer")
    {
        return std::string("<XML ID=\"LoginInfo\"><root User_ID=\"other\" User_Password=\"") + password +
               "\" User_Privilege=\"" + priv +
               "\" Preview_Privilege=\"1111111111111111\" Playback_Privilege=\"1111\" DeviceFunc=\"0\"/></XML>";
    }

    // Device 3 with the given capability text, groups 7 and 8, the given tool list.
    QString SystemXml(const QString &vl_sCap, const QString &vl_sTools = QStringLiteral(
                                                  "DivisionGroup=\"10\" PTZControl=\"11\" DigitalInput=\"20\" DigitalOutput=\"00\""))
    {
        return QStringLiteral("<root><System CurrentLanguage=\"lang_english.xml\"/><ToolBox><ToolList %1/></ToolBox>"
                              "<Device><D003 HttpPort=\"80\"><C000 Enable=\"1\" Name=\"Gate\" DINum=\"2\" DONum=\"1\" "
                              "CamCapability=\"%2\"/></D003></Device>"
                              "<Group><G007 Name=\"Seven\" DivType=\"1\"/><G008 Name=\"Eight\" DivType=\"2\"/></Group></root>")
            .arg(vl_sTools, vl_sCap);
    }
    const QString vs_sPtzCap = QStringLiteral("11111111110000000000000"); // 23 characters, no fisheye
    const QString vs_sFishCap = QStringLiteral("00000000000000000000001");

    class LiveCtrl : public ::testing::Test
    {
    protected:
        QxTest::TempInstance m_inst;
        FakeLiveRecorder m_rec;
        std::unique_ptr<CQXKiv_LiveCtrl> m_ctrl;
        QString m_sAskRefresh;
        bool m_bRefreshOK = true;

        void SetUp() override { m_rec.SetLogin(LoginXml("1111111111111")); }
        void TearDown() override { m_ctrl.reset(); }

        // The control after its handshake: devices viewed (3 only), the wait dialog gone at once.
        void Start(const QString &vl_sSystem, const QString &vl_sIO = QStringLiteral("<root/>"))
        {
            CLiveConnect::s_S_WriteText(CLiveConnect::s_F_s_RegKey(QStringLiteral("127.0.0.1"), m_rec.Port()), QStringLiteral("ViewCH"),
                                        QStringLiteral("0001"));
            m_ctrl = std::make_unique<CQXKiv_LiveCtrl>(nullptr);
            m_ctrl->m_F_p_Widget()->resize(640, 480);
            m_ctrl->m_F_p_Widget()->show();
            m_ctrl->m_F_p_Env()->vm_nRtspPort = QxTest::FreeTcpPort();
            m_ctrl->m_S_SetPrepare([this](CMainWnd *w) {
                w->vm_sUser = QStringLiteral("admin");
                w->vm_sPassword = QStringLiteral("secret");
                w->vm_nWaitMs = 0;
                w->m_S_SetAskRefresh([this](const QString &text) {
                    m_sAskRefresh = text;
                    return m_bRefreshOK;
                });
            });
            QSignalSpy ws(m_ctrl.get(), &CQXKiv_LiveCtrl::Event_WebSocketCmd);
            m_ctrl->m_S_Init(QStringLiteral("http://127.0.0.1:%1/live.html").arg(m_rec.Port()), m_rec.Port());
            ASSERT_EQ(ws.size(), 1);
            EXPECT_EQ(ws[0][0].toString(), QString());
            EXPECT_EQ(ws[0][1].toInt(), 50);
            EXPECT_EQ(m_ctrl->m_F_n_ExecWebScoketCmd(50, vl_sSystem), 1);
            ASSERT_EQ(ws.size(), 2);
            EXPECT_EQ(ws[1][1].toInt(), 51);
            EXPECT_EQ(m_ctrl->m_F_n_ExecWebScoketCmd(51, vl_sIO), 1);
        }
        CMainWnd *Main() const { return m_ctrl->m_F_p_MainWnd(); }
    };
}

using namespace LiveCtrlTests;

TEST(LiveRelayTable, CodesTextsAndListsAsThePageSendsThem)
{
    struct
    {
        const char *cmd;
        int code, param, value;
    } cases[] = {{"ptzupbtn", 1, 5, 5},         {"ptzupleftbtn", 0, 3, 3},    {"ptzhomebtn", 8, 2, 2},
                 {"ptzirisupbtn", 12, 9, 0},   {"ptzirisautobtn", 14, 9, 1}, {"ptzfocusautobtn", 17, 0, 1},
                 {"ptzzoomoutbtn", 19, 7, 7},  {"ptznavigationstopbtn", 21, 4, 4}};
    for (const auto &c : cases)
    {
        EXPECT_EQ(CLiveRelay::s_F_n_PtzCode(QString::fromLatin1(c.cmd)), c.code) << c.cmd;
        EXPECT_EQ(CLiveRelay::s_F_n_PtzValue(c.code, c.param), c.value) << c.cmd;
    }
    EXPECT_EQ(CLiveRelay::s_F_n_PtzCode(QStringLiteral("ptzbogusbtn")), -1);
    EXPECT_EQ(CLiveRelay::s_F_s_DevCmd(3, 1, 5), QStringLiteral("Dev=3,Cmd=1,Value=5"));
    EXPECT_EQ(CLiveRelay::s_F_s_ComboList(QStringLiteral("Tour A\nTour B\nTour C")), QStringLiteral("Tour A,Tour B,Tour C"));
    EXPECT_EQ(CLiveRelay::s_F_n_RemovedGroup(QStringLiteral("GroupID:7")), 7);
    EXPECT_EQ(CLiveRelay::s_F_n_RemovedGroup(QStringLiteral("Group:7")), -1);
    EXPECT_EQ(CLiveRelay::s_F_n_RemovedGroup(QStringLiteral("GroupID:")), -1);
    EXPECT_EQ(CLiveRelay::s_F_n_RemovedGroup(QStringLiteral("GroupID:99999999999")), -1);
    float pan, tilt, zoom;
    ASSERT_TRUE(CLiveRelay::s_F_b_FishStep(18, 50, pan, tilt, zoom));
    EXPECT_EQ(zoom, 0.1f) << "zoom steps ignore the speed";
    ASSERT_TRUE(CLiveRelay::s_F_b_FishStep(5, 10, pan, tilt, zoom));
    EXPECT_FLOAT_EQ(pan, -0.1f);
    EXPECT_FLOAT_EQ(tilt, -0.1f);
    EXPECT_FALSE(CLiveRelay::s_F_b_FishStep(14, 10, pan, tilt, zoom)) << "iris goes to the recorder";
}

TEST_F(LiveCtrl, PageCommandsOnTheFocusedCameraAndRelayAnswers)
{
    ASSERT_NO_FATAL_FAILURE(Start(SystemXml(vs_sPtzCap)));
    ASSERT_NE(Main(), nullptr);
    ASSERT_EQ(Main()->m_F_n_FocusDevice(), 3);
    QSignalSpy ws(m_ctrl.get(), &CQXKiv_LiveCtrl::Event_WebSocketCmd);
    m_ctrl->m_S_ExecuteCmd(QStringLiteral("PTZUPBTN"), 5);
    m_ctrl->m_S_ExecuteCmd(QStringLiteral("cmbpresetpoint"), 4);
    m_ctrl->m_S_ExecuteCmd(QStringLiteral("cmbpresetpoint"), -1);
    m_ctrl->m_S_ExecuteCmd(QStringLiteral("cmbtour"), -1);
    m_ctrl->m_S_ExecuteCmd(QStringLiteral("cmbtour"), 2);
    m_ctrl->m_S_ExecuteCmd(QStringLiteral("nosuchcommand"), 1);
    m_ctrl->m_S_ExecuteCmd(QString(), 1);
    ASSERT_EQ(ws.size(), 4);
    EXPECT_EQ(ws[0], (QList<QVariant>{QStringLiteral("Dev=3,Cmd=1,Value=5"), 47}));
    EXPECT_EQ(ws[1], (QList<QVariant>{QStringLiteral("Dev=3,Cmd=23,Value=4"), 47}));
    EXPECT_EQ(ws[2], (QList<QVariant>{QStringLiteral("Dev=3"), 49}));
    EXPECT_EQ(ws[3], (QList<QVariant>{QStringLiteral("Dev=3"), 48}));

    QSignalSpy fill(m_ctrl.get(), &CQXKiv_LiveCtrl::Event_FillCombo);
    m_ctrl->m_F_n_ExecWebScoketCmd(48, QStringLiteral("T1\nT2\nT3"));
    m_ctrl->m_F_n_ExecWebScoketCmd(49, QStringLiteral("P1\nP2"));
    ASSERT_EQ(fill.size(), 2);
    EXPECT_EQ(fill[0], (QList<QVariant>{QStringLiteral("cmbTour"), QStringLiteral("T1,T2,T3"), 0}));
    EXPECT_EQ(fill[1], (QList<QVariant>{QStringLiteral("cmbPresetPoint"), QStringLiteral("P1,P2"), 0}));

    // Group 7 goes from the document; the tree is filled again with group 8 alone.
    QSignalSpy del(m_ctrl.get(), &CQXKiv_LiveCtrl::Event_DeleteAllChileNode);
    QSignalSpy tree(m_ctrl.get(), &CQXKiv_LiveCtrl::Event_InitTree);
    m_ctrl->m_F_n_ExecWebScoketCmd(1, QStringLiteral("GroupID:7"));
    CXmlObj *xml = m_ctrl->m_F_p_Env()->m_F_p_GetSystemXML();
    QStringList keys;
    xml->m_F_n_GetChildKey(QStringLiteral("/root/Group"), keys);
    EXPECT_EQ(keys, QStringList{QStringLiteral("G008")});
    EXPECT_EQ(del.size(), 1);
    ASSERT_EQ(tree.size(), 1);
    EXPECT_EQ(tree[0], (QList<QVariant>{QStringLiteral("jstree_DivisionGroup"), QStringLiteral("Root_Division"), QStringLiteral("Eight"), 2, 8}));
    m_ctrl->m_F_n_ExecWebScoketCmd(1, QStringLiteral("no group here"));
    EXPECT_EQ(del.size(), 1);

    // Unknown codes and junk: answered 1, nothing happens.
    EXPECT_EQ(m_ctrl->m_F_n_ExecWebScoketCmd(77, QStringLiteral("x")), 1);
    EXPECT_EQ(m_ctrl->m_F_n_ExecWebScoketCmd(4, QStringLiteral("junk&&&")), 1);
    EXPECT_EQ(m_ctrl->m_F_n_ChangeSize(1, 2, 3, 4), 1);
    EXPECT_EQ(ws.size(), 4);
}

TEST_F(LiveCtrl, FisheyeStepsDewarpLocallyAndIrisStillGoesOut)
{
    ASSERT_NO_FATAL_FAILURE(Start(SystemXml(vs_sFishCap)));
    ASSERT_NE(Main(), nullptr);
    ASSERT_TRUE(Main()->m_F_b_FishEye());
    m_ctrl->m_S_ExecuteCmd(QStringLiteral("cmbfisheyemode"), 5);
    CWndDivView_Base *view = Main()->m_F_p_Manager()->m_F_p_GetFocusViewWnd();
    ASSERT_NE(view, nullptr);
    stDef_FishEye *fish = view->m_F_p_GetFishEye(nullptr, nullptr);
    ASSERT_NE(fish, nullptr);
    ASSERT_EQ(fish->vm_nMode, 5);
    // Dewarping steps need the picture's size.
    auto *live = dynamic_cast<CWndDivView_Live *>(view);
    ASSERT_NE(live, nullptr);
    CEnvObj *env = m_ctrl->m_F_p_Env();
    ASSERT_TRUE(AwaitQt([&] {
        nsOcx::s_S_SetConnState(env->m_F_p_GetShmDevInfo(3), 2);
        Picture(env, 3, 320, 240);
        return live->m_F_n_PicWidth() == 320;
    }));
    fish->vm_fZoom[0] = 0.5f;
    const float before = fish->vm_fZoom[0];
    QSignalSpy ws(m_ctrl.get(), &CQXKiv_LiveCtrl::Event_WebSocketCmd);
    m_ctrl->m_S_ExecuteCmd(QStringLiteral("ptzzoominbtn"), 50);
    EXPECT_NEAR(fish->vm_fZoom[0] - before, 0.1f, 1e-6);
    m_ctrl->m_S_ExecuteCmd(QStringLiteral("ptzirisautobtn"), 9);
    ASSERT_EQ(ws.size(), 1) << "only the iris command leaves the control";
    EXPECT_EQ(ws[0], (QList<QVariant>{QStringLiteral("Dev=3,Cmd=14,Value=1"), 47}));
    EXPECT_EQ(CMainWnd::s_F_s_ViewList(3), QStringLiteral("ALL,1,2,3,4,5,6,"));
    EXPECT_EQ(CMainWnd::s_F_s_ViewList(0), QStringLiteral("ALL,"));
}

TEST_F(LiveCtrl, LoginTakesPrivilegesOnlyAndSendsTheHostsCredentials)
{
    ASSERT_NO_FATAL_FAILURE(Start(SystemXml(vs_sPtzCap)));
    ASSERT_NE(Main(), nullptr);
    EXPECT_EQ(Main()->m_F_s_Privilege(), QStringLiteral("1111111111111"));
    EXPECT_EQ(Main()->vm_sPassword, QStringLiteral("secret")) << "the answer's password is never taken";
    const auto logins = m_rec.Matching("logininfo.cgi");
    ASSERT_FALSE(logins.empty());
    // admin:secret
    EXPECT_NE(logins[0].head.find("Authorization: Basic YWRtaW46c2VjcmV0"), std::string::npos) << logins[0].head;
}

TEST_F(LiveCtrl, RefusedLoginLeavesNoWindowAndAsksForARefresh)
{
    m_rec.SetLogin("<html>401 Unauthorized</html");
    QSignalSpy *refresh = nullptr;
    ASSERT_NO_FATAL_FAILURE(Start(QStringLiteral("not a document")));
    refresh = new QSignalSpy(m_ctrl.get(), &CQXKiv_LiveCtrl::Event_Refresh);
    EXPECT_EQ(Main(), nullptr);
    EXPECT_EQ(m_sAskRefresh, QStringLiteral("Can't Get Setting Value! Please Refresh!"));
    // Pressing OK asks the page to reload.
    m_ctrl->m_F_n_ExecWebScoketCmd(51, QStringLiteral("<root/>"));
    EXPECT_EQ(refresh->size(), 1);
    m_bRefreshOK = false;
    m_ctrl->m_F_n_ExecWebScoketCmd(51, QStringLiteral("<root/>"));
    EXPECT_EQ(refresh->size(), 1);
    delete refresh;
}

TEST_F(LiveCtrl, SecondAnswerReplacesTheWindowAndJunkDocumentsGiveDefaults)
{
    ASSERT_NO_FATAL_FAILURE(Start(QStringLiteral("<<not xml"), QStringLiteral("also not")));
    ASSERT_NE(Main(), nullptr) << "a window on default values";
    QPointer<CMainWnd> first = Main();
    QSignalSpy pages(m_ctrl.get(), &CQXKiv_LiveCtrl::Event_SetToolPage);
    m_ctrl->m_F_n_ExecWebScoketCmd(51, QStringLiteral("<root/>"));
    ASSERT_NE(Main(), nullptr);
    EXPECT_TRUE(first.isNull()) << "the first window is gone";
    EXPECT_EQ(m_ctrl->m_F_p_Widget()->findChildren<CMainWnd *>(Qt::FindDirectChildrenOnly).size(), 1);
    EXPECT_EQ(pages.size(), 0) << "no tool list in an empty document";
}

TEST_F(LiveCtrl, ToolListTreesAndPtzPanelByPrivilege)
{
    m_rec.SetLogin(LoginXml("1111111110000")); // character 9: no PTZ
    QSignalSpy *pages = nullptr, *roots = nullptr, *ptz = nullptr, *titles = nullptr;
    m_ctrl = nullptr;
    // Spies must see the start, so the control is made here before its handshake.
    CLiveConnect::s_S_WriteText(CLiveConnect::s_F_s_RegKey(QStringLiteral("127.0.0.1"), m_rec.Port()), QStringLiteral("ViewCH"),
                                QStringLiteral("0001"));
    m_ctrl = std::make_unique<CQXKiv_LiveCtrl>(nullptr);
    m_ctrl->m_F_p_Widget()->resize(640, 480);
    m_ctrl->m_F_p_Env()->vm_nRtspPort = QxTest::FreeTcpPort();
    m_ctrl->m_S_SetPrepare([](CMainWnd *w) {
        w->vm_sUser = QStringLiteral("admin");
        w->vm_nWaitMs = 0;
    });
    pages = new QSignalSpy(m_ctrl.get(), &CQXKiv_LiveCtrl::Event_SetToolPage);
    roots = new QSignalSpy(m_ctrl.get(), &CQXKiv_LiveCtrl::Event_CreateRootNode);
    ptz = new QSignalSpy(m_ctrl.get(), &CQXKiv_LiveCtrl::Event_SetPtzButton);
    titles = new QSignalSpy(m_ctrl.get(), &CQXKiv_LiveCtrl::Event_ChangeText);
    QSignalSpy tree(m_ctrl.get(), &CQXKiv_LiveCtrl::Event_InitTree);
    m_ctrl->m_S_Init(QStringLiteral("http://127.0.0.1:%1/").arg(m_rec.Port()), m_rec.Port());
    m_ctrl->m_F_n_ExecWebScoketCmd(50, SystemXml(vs_sPtzCap));
    m_ctrl->m_F_n_ExecWebScoketCmd(51, QStringLiteral("<root><IOBox><I002 Protocol=\"1\" Name=\"Box\" DINum=\"1\" DI000=\"Door\"/></IOBox></root>"));
    ASSERT_NE(Main(), nullptr);

    ASSERT_EQ(pages->size(), 3);
    EXPECT_EQ((*pages)[0], (QList<QVariant>{1, QStringLiteral("Division")}));
    EXPECT_EQ((*pages)[1], (QList<QVariant>{1, QStringLiteral("PTZ")}));
    EXPECT_EQ((*pages)[2], (QList<QVariant>{2, QStringLiteral("DI")}));
    ASSERT_EQ(roots->size(), 2) << "no output tree";
    EXPECT_EQ((*roots)[0][0].toString(), QStringLiteral("jstree_DivisionGroup"));
    EXPECT_EQ((*roots)[1], (QList<QVariant>{QStringLiteral("jstree_DI"), QStringLiteral("Root_DI"), QStringLiteral("Device"), QStringLiteral("#")}));
    QStringList di;
    for (const QList<QVariant> &e : tree)
        if (e[0].toString() == QLatin1String("jstree_DI"))
            di << QStringLiteral("%1|%2|%3|%4").arg(e[1].toString(), e[2].toString()).arg(e[3].toInt()).arg(e[4].toInt());
    EXPECT_EQ(di, (QStringList{QStringLiteral("Root_DI|Camera Gate|1|0"), QStringLiteral("Camera Ch0|Digital Input[0]_Open|2|0"),
                               QStringLiteral("Camera Ch0|Digital Input[1]_Open|2|1"), QStringLiteral("Root_DI|ExternalIO Box|1|3"),
                               QStringLiteral("ExternalIO Ch3|Door[0]_Open|2|0")}));
    bool titled = false;
    for (const QList<QVariant> &e : *titles)
        titled = titled || (e[0].toString() == QLatin1String("PTZControl_Title") && e[1].toString() == QLatin1String("PTZ Control") &&
                            e[3].toInt() == 1);
    EXPECT_TRUE(titled);

    // Without the PTZ right every focus change hides the panel.
    ptz->clear();
    Main()->m_F_p_Manager()->m_S_SetFocusViewWnd(Main()->m_F_p_Manager()->m_F_p_GetFocusViewWnd());
    Main()->m_F_p_Manager()->m_S_SetFocusViewWnd(Main()->m_F_p_Manager()->m_F_p_GetFocusViewWnd());
    ASSERT_EQ(ptz->size(), 2);
    for (const QList<QVariant> &e : *ptz)
        EXPECT_EQ(e, (QList<QVariant>{QString(), 0}));
    delete pages;
    delete roots;
    delete ptz;
    delete titles;
}

TEST_F(LiveCtrl, MenusFollowPrivilegesAndTheSoundSwitch)
{
    m_rec.SetLogin(LoginXml("1111011100000")); // no characters 4 and 8
    ASSERT_NO_FATAL_FAILURE(Start(SystemXml(vs_sPtzCap)));
    ASSERT_NE(Main(), nullptr);
    // The page's button opens the menu at the cursor; a person sees it and closes it.
    QStringList seen;
    QTimer::singleShot(0, [&] {
        AwaitQt([] { return QApplication::activePopupWidget() != nullptr; }, 10000);
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
        {
            for (QAction *a : menu->actions())
                if (!a->isSeparator())
                    seen << QStringLiteral("%1:%2").arg(a->text()).arg(a->isEnabled() ? 1 : 0);
            menu->close();
        }
    });
    m_ctrl->m_S_ExecuteCmd(QStringLiteral("divisionbtn"), 0);
    ASSERT_EQ(seen.size(), 10) << seen.join(QLatin1Char(' ')).toStdString();
    for (const QString &s : seen)
        EXPECT_TRUE(s.endsWith(QLatin1String(":0"))) << s.toStdString();
    EXPECT_EQ(seen[0], QStringLiteral("1 Division:0"));

    std::unique_ptr<QMenu> monitor(Main()->m_F_p_BuildMenu(QStringLiteral("monitorbtn")));
    Main()->m_F_r_Status().byAlarm = 1;
    std::unique_ptr<QMenu> monitor2(Main()->m_F_p_BuildMenu(QStringLiteral("monitorbtn")));
    EXPECT_TRUE(monitor->actions()[0]->isEnabled());
    EXPECT_FALSE(monitor->actions()[1]->isEnabled()) << "character 4 is 0";
    EXPECT_FALSE(monitor->actions()[1]->isChecked());
    EXPECT_TRUE(monitor2->actions()[1]->isChecked());

    std::unique_ptr<QMenu> audio(Main()->m_F_p_BuildMenu(QStringLiteral("audiobtn")));
    EXPECT_EQ(audio->actions()[0]->text(), QStringLiteral("Mute"));
    m_ctrl->m_F_p_Env()->vm_bySound = 0;
    audio.reset(Main()->m_F_p_BuildMenu(QStringLiteral("audiobtn")));
    EXPECT_EQ(audio->actions()[0]->text(), QStringLiteral("Cancel Mute"));
    EXPECT_EQ(Main()->m_F_p_BuildMenu(QStringLiteral("nosuchbtn")), nullptr);

    // A missing privilege text forbids everything.
    Main()->m_S_SetPrivileges(QString(), QString(), QString());
    std::unique_ptr<QMenu> none(Main()->m_F_p_BuildMenu(QStringLiteral("monitorbtn")));
    EXPECT_FALSE(none->actions()[0]->isEnabled());
    const int quad = Main()->m_F_p_Manager()->m_F_n_GetQuad(-1);
    Main()->m_S_OnCommand(CMainWnd::emVal_CmdDivision + 3);
    EXPECT_EQ(Main()->m_F_p_Manager()->m_F_n_GetQuad(-1), quad);
}

TEST_F(LiveCtrl, StatusPushReachesThePageTexts)
{
    m_rec.SetStatus("Local.Status.DiskSize=0.00GB / 0.00GB\r\nLocal.Status.FreeSize=0.00GB\r\n"
                    "Local.Status.Monitor=11\r\nLocal.Status.TotalBitrate=1234\r\n");
    ASSERT_NO_FATAL_FAILURE(Start(SystemXml(vs_sPtzCap)));
    ASSERT_NE(Main(), nullptr);
    EXPECT_TRUE(Main()->m_F_b_StatusRuns());
    QSignalSpy text(m_ctrl.get(), &CQXKiv_LiveCtrl::Event_ChangeText);
    auto has = [&](const char *obj, const QString &value, const char *colour) {
        for (const QList<QVariant> &e : text)
            if (e[0].toString() == QLatin1String(obj) && e[1].toString() == value && e[2].toString() == QLatin1String(colour))
                return true;
        return false;
    };
    EXPECT_TRUE(AwaitQt([&] { return has("TotalBitrate_stat", QStringLiteral("1234 Kbps"), "#00FF00"); }));
    EXPECT_TRUE(AwaitQt([&] { return has("FreeSpace_stat", QStringLiteral("Free Space : N/A"), "#FF0000"); }));
    EXPECT_TRUE(has("Alarm_stat", QStringLiteral("Alarm Monitoring"), "#FFFF00"));
    EXPECT_TRUE(AwaitQt([&] { return has("Date_stat", QStringLiteral("----/--/--"), "#FFFFFE"); }));
    const auto pushes = m_rec.Matching("GetStatus.cgi?type=all&device=all");
    ASSERT_FALSE(pushes.empty());
    EXPECT_NE(pushes[0].head.find("Authorization: Basic"), std::string::npos);
    // The worker ends with the window.
    m_ctrl.reset();
}

TEST_F(LiveCtrl, ExportWritesTheAnswerAndImportPostsTheFile)
{
    ASSERT_NO_FATAL_FAILURE(Start(SystemXml(vs_sPtzCap)));
    ASSERT_NE(Main(), nullptr);
    QxTest::TempDir dir;
    const QString out = QString::fromStdString(dir.Path("chosen.pck"));
    m_rec.SetExport(std::string("PCK\0archive", 11));
    Main()->m_S_SetAskFile([&](bool save, const QString &proposed) {
        EXPECT_TRUE(save);
        EXPECT_TRUE(proposed.startsWith(QLatin1String("System_")) && proposed.endsWith(QLatin1String(".pck")))
            << proposed.toStdString();
        EXPECT_EQ(proposed.size(), int(std::strlen("System_20261218061500123.pck")));
        return out;
    });
    Main()->m_S_OnCommand(CMainWnd::emVal_CmdExport);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("PCK\0archive", 11));
    f.close();

    const QString empty = QString::fromStdString(dir.Path("empty.pck"));
    m_rec.SetExport("");
    EXPECT_EQ(Main()->m_F_n_ExportTo(empty), -1);
    EXPECT_FALSE(QFile::exists(empty)) << "an empty answer writes no file";

    Main()->m_S_SetAskFile([&](bool save, const QString &) {
        EXPECT_FALSE(save);
        return out;
    });
    Main()->m_S_OnCommand(CMainWnd::emVal_CmdImport);
    const auto posts = m_rec.Matching("ImportSetting");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].head.rfind("POST ", 0), 0u) << posts[0].head;
    EXPECT_NE(posts[0].head.find("cgi-bin/Backup.cgi?action=ImportSetting&Size=11 "), std::string::npos) << posts[0].head;
    EXPECT_EQ(posts[0].body, std::string("PCK\0archive", 11));
    EXPECT_EQ(Main()->m_F_n_ImportFrom(QString::fromStdString(dir.Path("missing.pck"))), -1);
}

TEST(LiveStatusParse, LastPushWinsAndGroupsFollowTheirRules)
{
    CEnvObj env;
    ASSERT_EQ(env.m_F_n_Init(), 1);
    stDef_LiveStatus st;
    nsBase::stDef_DeviceInfo *d0 = env.m_F_p_GetShmDevInfo(0), *d1 = env.m_F_p_GetShmDevInfo(1), *d2 = env.m_F_p_GetShmDevInfo(2);
    d1->chInfo[0].byEvent[nsBase::QX_EV_DI0] = 1;
    d2->chInfo[0].byEvent[nsBase::QX_EV_DI0] = 1;
    CLiveStatus::s_S_Parse("Local.Status.TotalBitrate=100\r\nLocal.Status.DiskSize=12.50GB / 100.00GB\r\n"
                           "Local.Status.TotalBitrate=250\r\nLocal.Status.DiskSize=10.25GB / 99.00GB\r\n"
                           "Camera.Status.DI=1,,01,\r\nCamera.Status.RecordState=00R1\r\n"
                           "ExternalIO.Status.DI=,10x1,\r\n",
                           st, &env);
    EXPECT_EQ(st.nBitrate.load(), 250);
    EXPECT_FLOAT_EQ(st.fFree.load(), 10.25f);
    EXPECT_FLOAT_EQ(st.fTotal.load(), 99.0f);
    EXPECT_EQ(d0->chInfo[0].byEvent[nsBase::QX_EV_DI0], 1);
    EXPECT_EQ(d1->chInfo[0].byEvent[nsBase::QX_EV_DI0], 1) << "an empty group leaves the device";
    EXPECT_EQ(d2->chInfo[0].byEvent[nsBase::QX_EV_DI0], 0);
    EXPECT_EQ(d2->chInfo[0].byEvent[nsBase::QX_EV_DI0 + 1], 1);
    EXPECT_EQ(d1->byRecordType, 1);
    EXPECT_EQ(d1->byRecordNow, 1);
    EXPECT_EQ(CWndDivHeader_Live::s_F_s_RecordLetter(CWndDivView_Live::s_F_n_RecordCode(d1, true, true)), QStringLiteral("R"));
    EXPECT_EQ(st.nModuleDI[1][0].load(), 1);
    EXPECT_EQ(st.nModuleDI[1][1].load(), 0);
    EXPECT_EQ(st.nModuleDI[1][3].load(), 1);

    // Junk changes nothing and never crashes.
    for (const char *junk : {"", "Local.Status.DiskSize=", "Local.Status.DiskSize=GB /", "Camera.Status.RecordState=R",
                             "Camera.Status.DI=,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,",
                             "\r\n\r\n\x01\xff", "Local.Status.Monitor=1"})
        CLiveStatus::s_S_Parse(QByteArray(junk), st, &env);
    CLiveStatus::s_S_Parse("Camera.Status.DI=1,1\r\n", st, nullptr);
    EXPECT_EQ(st.nBitrate.load(), 250);
    EXPECT_FLOAT_EQ(st.fFree.load(), 10.25f);
}

TEST(LiveStatusParse, FreeSpaceTextByItsRules)
{
    struct
    {
        float free, reserve, total;
        bool sent;
        const char *text, *colour;
    } cases[] = {{12.5f, 3, 100, true, "Free Space : 12.50 GB", "#00FF00"},
                 {0, 2.25f, 100, true, "Free Space : 2.25 GB", "#FFFF00"},
                 {0, 0, 0, true, "Free Space : N/A", "#FF0000"},
                 {0, 0, 100, false, "", ""}};
    for (const auto &c : cases)
    {
        QString text, colour;
        EXPECT_EQ(CLiveStatus::s_F_b_FreeSpaceText(QStringLiteral("Free Space"), c.free, c.reserve, c.total, text, colour), c.sent);
        if (c.sent)
        {
            EXPECT_EQ(text, QString::fromLatin1(c.text));
            EXPECT_EQ(colour, QString::fromLatin1(c.colour));
        }
    }
}

TEST_F(LiveCtrl, ToolListGroupsAndInputStatesFromTheRelayAndThePoll)
{
    ASSERT_NO_FATAL_FAILURE(Start(SystemXml(vs_sPtzCap)));
    ASSERT_NE(Main(), nullptr);
    CXmlObj *xml = m_ctrl->m_F_p_Env()->m_F_p_GetSystemXML();

    // Code 4: all four fields stored, the tool list published again.
    QSignalSpy pages(m_ctrl.get(), &CQXKiv_LiveCtrl::Event_SetToolPage);
    m_ctrl->m_F_n_ExecWebScoketCmd(4, QStringLiteral("DigitalInput:21&DigitalOutput:22&PTZControl:10&DivisionGroup:00"));
    EXPECT_EQ(xml->m_F_s_GetValue(QStringLiteral("/root/ToolBox/ToolList"), QStringLiteral("DigitalOutput")), QStringLiteral("22"));
    ASSERT_EQ(pages.size(), 3);
    EXPECT_EQ(pages[0], (QList<QVariant>{1, QStringLiteral("PTZ")}));
    EXPECT_EQ(pages[1], (QList<QVariant>{2, QStringLiteral("DI")}));
    EXPECT_EQ(pages[2], (QList<QVariant>{2, QStringLiteral("DO")}));
    // A field out of order stops the change there.
    m_ctrl->m_F_n_ExecWebScoketCmd(4, QStringLiteral("DigitalInput:10&PTZControl:11"));
    EXPECT_EQ(xml->m_F_s_GetValue(QStringLiteral("/root/ToolBox/ToolList"), QStringLiteral("DigitalInput")), QStringLiteral("10"));
    EXPECT_EQ(xml->m_F_s_GetValue(QStringLiteral("/root/ToolBox/ToolList"), QStringLiteral("PTZControl")), QStringLiteral("10"));
    EXPECT_EQ(pages.size(), 3);

    // Code 0: the grid's layout becomes a new group and the tree is filled again.
    QSignalSpy tree(m_ctrl.get(), &CQXKiv_LiveCtrl::Event_InitTree);
    m_ctrl->m_F_n_ExecWebScoketCmd(0, QString());
    QStringList keys;
    xml->m_F_n_GetChildKey(QStringLiteral("/root/Group"), keys);
    EXPECT_EQ(keys.size(), 3) << keys.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(tree.size(), 3);

    // A group shown through the page's method.
    EXPECT_EQ(m_ctrl->m_F_n_SetGroupDivision(8), 1);
    int mode = -1, id = -1;
    Main()->m_F_p_Manager()->m_S_GetDisplayModeAndID(-1, &mode, &id);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(id, 8);

    // Timer 1004: a camera input that the poll closed changes its leaf once.
    QSignalSpy node(m_ctrl.get(), &CQXKiv_LiveCtrl::Event_ChangeNodeText);
    nsBase::stDef_DeviceInfo *dev = m_ctrl->m_F_p_Env()->m_F_p_GetShmDevInfo(3);
    CLiveStatus::s_S_Parse("Camera.Status.DI=,,,1,\r\n", Main()->m_F_r_Status(), m_ctrl->m_F_p_Env());
    ASSERT_EQ(dev->chInfo[0].byEvent[nsBase::QX_EV_DI0], 1);
    Main()->m_S_OnTimerIO();
    Main()->m_S_OnTimerIO();
    ASSERT_EQ(node.size(), 1);
    EXPECT_EQ(node[0], (QList<QVariant>{QStringLiteral("jstree_DI"), QStringLiteral("Camera Ch3"), QStringLiteral("Digital Input[0]_Close"), 0, 1}));
}

TEST_F(LiveCtrl, DateOfTheFocusedPictureInTheControlsZone)
{
    ASSERT_NO_FATAL_FAILURE(Start(SystemXml(vs_sPtzCap)));
    ASSERT_NE(Main(), nullptr);
    CEnvObj *env = m_ctrl->m_F_p_Env();
    TIME_ZONE_INFORMATION zone{};
    zone.Bias = -120; // two hours east of UTC, no daylight rule
    env->m_S_SetTimeZoneInfo(&zone);
    auto *rec = reinterpret_cast<stDef_VideoDecInfo *>(env->m_F_p_GetShmDecVideoData(3));
    ASSERT_NE(rec, nullptr);
    rec->nTm.Store(1700000000000ull); // 2023-11-14 22:13:20 UTC, a Tuesday
    // A click on the camera's cell makes it the environment's focus.
    Main()->m_F_p_Manager()->m_F_p_MainLive()->m_S_OnLButtonDown(0);
    QSignalSpy text(m_ctrl.get(), &CQXKiv_LiveCtrl::Event_ChangeText);
    Main()->m_S_OnTimerDate();
    ASSERT_EQ(text.size(), 3);
    EXPECT_EQ(text[0][0].toString(), QStringLiteral("Date_stat"));
    EXPECT_EQ(text[0][1].toString(), QStringLiteral("2023/11/15")) << text[0][1].toString().toStdString();
    EXPECT_EQ(text[1][1].toString(), QStringLiteral("00:13:20")) << text[1][1].toString().toStdString();
    EXPECT_EQ(text[1][2].toString(), QStringLiteral("#FFFFFE"));
    EXPECT_EQ(text[2][0].toString(), QStringLiteral("Week_stat"));
}
