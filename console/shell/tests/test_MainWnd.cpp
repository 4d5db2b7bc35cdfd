// The main window in this process: the start decision, login by QTest, the heartbeat copy,
// the monitor table, the bars and the exit.
#include "base/CSFunc.h"
#include "console/liveview/CWndDivManager_Live.h"
#include "console/shell/CConsoleAccount.h"
#include "console/shell/CDlgAlarmReport.h"
#include "gui/list/CListCtrlEx.h"
#include "console/shell/CDlg_Login.h"
#include "console/shell/CMainWnd.h"
#include "console/shell/CVelmorantApp.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/stDef_DevChIndex.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "platform/QxSystem.h"
#include "testkit/FakeSystemManager.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <fstream>
#include <memory>

namespace MainWndTests
{
    // Runs the real main window and application object inside the test process and checks what
    // they leave in the shared system block, system.xml, the log database and the device blocks.
    // The fixture opens an instance with a live manager endpoint; a test then writes system.xml
    // and usually the logged-in user before it starts the window, since the start reads both.
    // Modal dialogs and boxes block their caller, so timers answer them from inside the nested
    // event loop. The monitor source and manager starter are static hooks, so they are cleared
    // around the tests.
    class MainWnd : public ::testing::Test
    {
    protected:
        // Declared first and so destroyed last: the environment and the manager endpoint are gone
        // before the instance they were opened in.
        QxTest::TempInstance inst;
        std::unique_ptr<CEnvObj> env;
        stDef_SystemInfo *sys = nullptr;
        std::unique_ptr<QxMsg::Endpoint> manager; // stands for a running system manager

        void SetUp() override
        {
            // A fatal failure inside a helper returns only from that helper; this macro makes
            // SetUp stop too, so no test runs on a null sys.
            ASSERT_NO_FATAL_FAILURE(QxTest::OpenConsoleEnv(env, sys, manager));
            CMainWnd::s_S_SetMonitorSource({});
        }
        void TearDown() override
        {
            // The tests' hooks capture locals by reference, and those locals end with the test
            // body, so a hook left in place would dangle.
            CMainWnd::s_S_SetMonitorSource({});
            CVelmorantApp::s_S_SetManagerStarter({});
        }

        void WriteSystemXml(const std::string &body)
        {
            // The stream is a temporary, so the file is written out and closed at the end of this
            // statement, before the environment's own XML object is closed. A test can call this
            // repeatedly, each time replacing the whole file.
            std::ofstream(QxInstance::ConfigDir() + "/system.xml") << "<root>" << body << "</root>";
            env->m_F_p_GetSystemXML()->m_F_b_Close();
        }
    };

    // Clicks the button; a warning box that this opens is read and closed. Its text, or
    // empty when none came.
    QString ClickCatchingBox(QPushButton *pl_pBtn)
    {
        QString text;
        // The click does not return while a box is open, so the box can be answered only by a
        // timer that fires in the box's own loop.
        auto *poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [&text, poll] {
            // The login dialog is modal as well; the cast lets it pass, so only a message box is
            // read and accepted.
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            {
                text = box->text();
                box->accept();
                poll->stop();
            }
        });
        // Must start before the click; started after it, the timer would never run while the box
        // holds the call.
        poll->start(10);
        QTest::mouseClick(pl_pBtn, Qt::LeftButton);
        poll->stop();
        delete poll;
        return text;
    }

    // Any login dialog that opens is cancelled (a start that should not ask must not hang).
    struct DialogGuard
    {
        int seen = 0;
        QTimer timer;
        DialogGuard()
        {
            QObject::connect(&timer, &QTimer::timeout, [this] {
                // Ticks outside a login dialog do nothing, so the guard can run through starts
                // that should not ask, and seen stays 0 there.
                if (auto *dlg = dynamic_cast<CDlg_Login *>(QApplication::activeModalWidget()))
                {
                    ++seen;
                    dlg->reject();
                }
            });
            timer.start(20);
        }
    };
}

using namespace MainWndTests;

TEST_F(MainWnd, StartDecisionOnTheExactArgumentText)
{
    // The same password goes encrypted into autoOk below, which is why the rows with autoOk log in
    // as admin.
    ASSERT_EQ(CConsoleAccount::s_F_n_SetFirstRun(QString(), "pw"), 0);
    const QString autoOk = QStringLiteral("<System AutoLogin=\"1\" AutoUserID=\"admin\" AutoPassword=\"%1\"/>")
                               .arg(CWinAES_QX::s_F_sz_Encrypt("pw"));
    // Each row is one start. With autoOk, "ManageSystemAutoLogin" logs admin in but brings up no
    // console, while "managesystemautologin" or a trailing " x" is no match and counts as an
    // ordinary start, so the console appears. A user already in the block, or "Logout" with
    // "ManageSystemLogin", suppresses the dialog; an empty name without a usable auto login brings
    // it up once.
    const struct
    {
        const char *cmd;
        QString system;  // System element of system.xml
        const char *user; // in the block before the start
        bool console;     // the operator console came up
        int dialogs;      // login dialogs shown (and cancelled)
        const char *userAfter;
    } cases[] = {
        {"ManageSystemAutoLogin", "<System AutoLogin=\"0\"/>", "", false, 0, ""},
        {"ManageSystemAutoLogin", autoOk, "", false, 0, "admin"},
        {"ManageSystemLogin", "<System AutoLogin=\"0\"/>", "Logout", false, 0, "Logout"},
        {"ManageSystemLogin", "<System AutoLogin=\"0\"/>", "", false, 1, ""},
        {"ManageSystemAutoLogin", "<System AutoLogin=\"2\" AutoUserID=\"admin\"/>", "", false, 1, ""},
        {"", "<System AutoLogin=\"0\"/>", "admin", true, 0, "admin"},
        {"", autoOk, "", true, 0, "admin"},
        {"managesystemautologin", autoOk, "", true, 0, "admin"},
        {"ManageSystemAutoLogin x", autoOk, "", true, 0, "admin"},
        {"", "<System AutoLogin=\"0\"/>", "", false, 1, ""},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(std::string(c.cmd) + " / " + c.system.toStdString() + " / " + c.user);
        WriteSystemXml(c.system.toStdString());
        // The block is shared by all rows, so the user left by the previous row has to be
        // overwritten before each start.
        CConsoleAccount::s_S_WriteUser(sys, c.user, "", "");
        // Has to exist before the window is created, because the login dialog runs inside
        // m_F_b_Create.
        DialogGuard guard;
        bool shown = false;
        {
            // The inner scope destroys the window before the last check of the row, which needs
            // its handle gone from the slot; visibility is saved in shown for the same reason.
            CMainWnd wnd(env.get());
            EXPECT_EQ(wnd.m_F_b_Create(c.cmd), c.console);
            shown = wnd.isVisible();
            // Handle and timeout are filled in even when no console comes up; only dwAlive tells
            // the two outcomes apart.
            EXPECT_EQ(sys->hb[QX_AP_CONSOLE].hWnd.Load(), wnd.m_F_h_GetHwnd());
            EXPECT_EQ(sys->hb[QX_AP_CONSOLE].dwTimeOut.Load(), 30000u);
            EXPECT_EQ(sys->hb[QX_AP_CONSOLE].dwAlive.Load(), c.console ? 1u : 0u);
        }
        EXPECT_EQ(shown, c.console);
        EXPECT_EQ(guard.seen, c.dialogs);
        EXPECT_EQ(CConsoleAccount::s_F_s_UserName(sys), QString(c.userAfter));
        // The window's end takes its handle out of the slot.
        EXPECT_EQ(sys->hb[QX_AP_CONSOLE].hWnd.Load(), HWND(0));
    }
}

TEST_F(MainWnd, LoginDialogByQTestAndItsLogRecord)
{
    if (!std::ifstream(QxTest::BesideTest("Kiv_DatabaseService")))
        QX_SKIP_MISSING() << "Kiv_DatabaseService missing";
    QxTest::OutsideProgram log;
    ASSERT_GE(log.Start(QxTest::BesideTest("Kiv_DatabaseService"), {}, {}), 0);
    const std::string pwd = CWinAES_QX::s_F_sz_Encrypt("right").toStdString();
    // Both users share the password, so only the rights differ. The viewer has a 0 as second flag
    // and is refused; op has a 0 as tenth flag, which does not stop the login.
    WriteSystemXml("<System AutoLogin=\"0\"/><User UserCount=\"2\">"
                   "<User000 UID=\"viewer\" PWD=\"" + pwd + "\" Privilege=\"1011111111111\" Preview=\"1\"/>"
                   "<User001 UID=\"op\" PWD=\"" + pwd + "\" Privilege=\"1111111110111\" Preview=\"" +
                   std::string(64, '1') + "\"/></User>");

    CVelmorantApp app(env.get());
    // Taken before the login, so the searches below start at this run's records.
    const uint64_t t0 = CSFunc::s_F_n_GetCurTm();
    QStringList boxes;
    bool stayed = true;
    // m_F_b_InitInstance blocks in the login dialog, so the steps are queued beforehand and run in
    // the dialog's loop.
    QTimer::singleShot(0, [&] {
        CMainWnd *wnd = app.m_F_p_GetMainWnd();
        ASSERT_NE(wnd, nullptr);
        CDlg_Login *dlg = wnd->m_F_p_LoginDialog();
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->m_F_p_UserEdit()->text(), "admin");
        EXPECT_EQ(dlg->m_F_p_PasswordEdit()->echoMode(), QLineEdit::Password);
        // Types into emptied fields and records the box text, or an empty string if none came. A
        // refused attempt must leave the dialog open; the last one passes false because success
        // closes it.
        auto attempt = [&](const char *user, const char *password, bool refused = true) {
            dlg->m_F_p_UserEdit()->clear();
            dlg->m_F_p_PasswordEdit()->clear();
            QTest::keyClicks(dlg->m_F_p_UserEdit(), user);
            QTest::keyClicks(dlg->m_F_p_PasswordEdit(), password);
            boxes << ClickCatchingBox(dlg->m_F_p_OkButton());
            if (refused)
                stayed = stayed && dlg->isVisible();
        };
        attempt("op", "wrong");
        attempt("viewer", "right"); // no console right
        attempt("Logout", "right");
        // Ticked just before the successful attempt, so the name saved is "op" and not one of the
        // refused ones.
        QTest::mouseClick(dlg->m_F_p_RememberCheck(), Qt::LeftButton);
        attempt("op", "right", false);
    });
    ASSERT_TRUE(app.m_F_b_InitInstance(QString()));
    EXPECT_EQ(boxes, (QStringList{"Login Error", "Login Error Main", "Login Error", ""}));
    EXPECT_TRUE(stayed) << "the dialog closed on a refused login";

    // The user and rights in the block, bytes 458, 586 and 614.
    const auto *b = reinterpret_cast<const char16_t *>(sys);
    // Offsets are bytes and char16_t has two, so 458 becomes index 229. The name has 128 bytes up
    // to 586, and the 28 bytes from there to 614 fit 13 flags and a closing zero.
    EXPECT_EQ(QString::fromUtf16(b + 458 / 2), "op");
    EXPECT_EQ(QString::fromUtf16(b + 586 / 2), "1111111110111");
    EXPECT_EQ(QString::fromUtf16(b + 614 / 2), QString(64, u'1'));
    // The remembered name in system.xml.
    CXmlObj saved;
    // Read from disk into a fresh object, so the check covers what was really written.
    ASSERT_TRUE(saved.m_F_b_LoadXMLFile(QString::fromStdString(QxInstance::ConfigDir() + "/system.xml")));
    EXPECT_EQ(saved.m_F_s_GetValue("/root/User", "Remember"), "1");
    EXPECT_EQ(saved.m_F_s_GetValue("/root/User", "RememberUID"), "op");

    // The login record, as the log service stored it.
    const QString folder = QString::fromStdString(QxInstance::ConfigDir()) + "/";
    QStringList texts;
    // The log service is a separate process and stores the record some time later, so each pass
    // opens a new reader. The list is emptied per pass, otherwise a retry could count a record
    // twice.
    ASSERT_TRUE(QxTest::Await([&] {
        CDatabaseRead_System reader({folder});
        reader.m_S_Search(t0, UINT64_MAX, CMainWnd::vs_nLogUserLogin, -1, 100, true);
        CDatabaseRead_System::POSITION pos = reader.m_F_p_GetFitLogHeadPos();
        texts.clear();
        while (const CDatabaseRead_System::stDef_Log *l = reader.m_F_p_GetFitLogNext(pos))
            texts << l->m_F_s_Text();
        return !texts.isEmpty();
    }, 15000));
    // Exactly one entry: the three refused attempts left no record of the login kind.
    EXPECT_EQ(texts, QStringList{"op "});
    // No record anywhere holds a typed password.
    CDatabaseRead_System all({folder});
    all.m_S_Search(0, UINT64_MAX, -1, -1, 1000, true);
    CDatabaseRead_System::POSITION pos = all.m_F_p_GetFitLogHeadPos();
    while (const CDatabaseRead_System::stDef_Log *l = all.m_F_p_GetFitLogNext(pos))
        EXPECT_FALSE(l->m_F_s_Text().contains("right") || l->m_F_s_Text().contains("wrong"));

    // Logout writes "Logout" first, so its record carries that name; the dialog is offered
    // again only on a show request.
    app.m_F_p_GetMainWnd()->m_S_Logout();
    EXPECT_EQ(CConsoleAccount::s_F_s_UserName(sys), "Logout");
    ASSERT_TRUE(QxTest::Await([&] {
        CDatabaseRead_System reader({folder});
        reader.m_S_Search(t0, UINT64_MAX, CMainWnd::vs_nLogUserLogout, -1, 100, true);
        CDatabaseRead_System::POSITION p = reader.m_F_p_GetFitLogHeadPos();
        // The result is null while no record has arrived, so it is tested before its text is read.
        const CDatabaseRead_System::stDef_Log *l = reader.m_F_p_GetFitLogNext(p);
        return l && l->m_F_s_Text() == "Logout ";
    }, 15000));

    // Logged out, the console offers the login on a show request (timer 1002).
    CMainWnd *wnd = app.m_F_p_GetMainWnd();
    bool ok = false;
    QxMsg::SendCopyData(wnd->m_F_h_GetHwnd(), 0, 2, nullptr, 0, 5000, &ok);
    ASSERT_TRUE(ok);
    // The dialog runs in a loop of its own: a polling timer answers it there.
    bool offered = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CDlg_Login *dlg = wnd->m_F_p_LoginDialog();
        if (!dlg || offered)
            return;
        // Set before the input, so later ticks do not type into a dialog that is already being
        // answered.
        offered = true;
        dlg->m_F_p_UserEdit()->setText("op");
        QTest::keyClicks(dlg->m_F_p_PasswordEdit(), "right");
        QTest::mouseClick(dlg->m_F_p_OkButton(), Qt::LeftButton);
    });
    poll.start(20);
    // qWaitFor keeps the event loop running, which both the window's timer and the polling timer
    // need.
    ASSERT_TRUE(QTest::qWaitFor([&] { return CConsoleAccount::s_F_s_UserName(sys) == "op"; }, 15000));
    poll.stop();
    EXPECT_TRUE(offered);
    // Back at -1, the value for no pending request: the login has used the request up.
    EXPECT_EQ(wnd->m_F_n_ShowRequest(), -1);
    app.m_F_n_ExitInstance();
}

TEST_F(MainWnd, ConsoleBytesMonitorsBarsHeartbeatAndExit)
{
    WriteSystemXml("<System AutoLogin=\"0\" RenderType=\"2\"/>");
    CConsoleAccount::s_S_WriteUser(sys, "admin", QString(13, u'1'), QString(64, u'1'));
    std::vector<QRect> monitors;
    // Twelve monitors against ten places: the count is capped at 10 and index 9 is the last one
    // stored.
    for (int i = 0; i < 12; ++i)
        monitors.emplace_back(1920 * i, 10, 1920, 1080);
    // Set before the window is built, because its constructor already fills the monitor table; the
    // checks that follow run before m_F_b_Create.
    CMainWnd::s_S_SetMonitorSource([&] { return monitors; });
    // Viewer bits of every program set before; the console takes back only its own.
    nsBase::stDef_DevChIndex *idx = env->m_F_p_GetShmDevChIndex(false)->m_F_p_GetData();
    // First, last and a middle entry. The exit clears bits 0 and 1 only: 0xFF becomes 0xFC, 0x07
    // becomes 0x04 and 0x02 becomes 0x00.
    idx->req[0][0][0].byViewer = BYTE(0xFF);
    idx->req[63][63][1].byViewer = BYTE(0x07);
    idx->req[5][2][1].byViewer = BYTE(0x02);

    CMainWnd wnd(env.get());
    EXPECT_EQ(sys->byRenderType, 2);
    EXPECT_EQ(sys->byLiveAudio, 1);
    EXPECT_EQ(sys->nMonitorCount.Load(), 10);
    EXPECT_EQ(sys->rcMonitor[9].left.Load(), 1920 * 9);
    // The stored right edge is exclusive, 17280 + 1920 = 19200, unlike QRect::right(), which is
    // one less. The bottom is 10 + 1080 = 1090.
    EXPECT_EQ(sys->rcMonitor[9].right.Load(), 1920 * 10);
    EXPECT_EQ(sys->rcMonitor[9].bottom.Load(), 1090);
    ASSERT_TRUE(wnd.m_F_b_Create(QString()));
    EXPECT_TRUE(wnd.isVisible());
    EXPECT_EQ(QxMsg::FindWindow("Velmorant Kiv.exe"), wnd.m_F_h_GetHwnd());
    EXPECT_EQ(sys->hb[QX_AP_CONSOLE].dwAlive.Load(), 1u);
    EXPECT_EQ(sys->hb[QX_AP_CONSOLE].dwProcessId.Load(), DWORD(QCoreApplication::applicationPid()));

    // The bars at their places, the division area beside the tool panel.
    ASSERT_NE(wnd.m_F_p_MenuBar(), nullptr);
    EXPECT_EQ(wnd.m_F_p_MenuBar()->geometry(), QRect(0, 0, 540, 51));
    // QRect::right() is left + width - 1, so equality with width() - 1 means the bar ends flush
    // with the window.
    EXPECT_EQ(wnd.m_F_p_StatusBars()->geometry().right(), wnd.width() - 1);
    EXPECT_EQ(wnd.m_F_p_StatusBars()->width(), 460);
    EXPECT_EQ(wnd.m_F_p_TopBar()->geometry().left(), 540);
    EXPECT_EQ(wnd.m_F_p_ToolPanel()->geometry().topLeft(), QPoint(0, 55));
    ASSERT_NE(wnd.m_F_p_DivArea(), nullptr);
    EXPECT_EQ(wnd.m_F_p_DivArea()->geometry().topLeft(), QPoint(300, 55));

    // Timer 1000 copies the tick only when the draw tick moved.
    stDef_HeartBeat &hb = sys->hb[QX_AP_CONSOLE];
    CWndDivManager_Live *live = wnd.m_F_p_DivManager();
    ASSERT_NE(live, nullptr);
    // With the thread stopped, the draw tick moves only when the test moves it.
    live->m_S_StopDrawThread();
    // This first call lets the window take note of the current draw tick, so the next change is
    // known to be the test's.
    wnd.m_S_OnTimer1000();
    // 7 is a marker: if it is still there after a timer call, nothing was copied.
    hb.dwTick = 7u;
    live->m_S_StoreDrawTick(live->m_F_n_GetDrawTick() + 1);
    wnd.m_S_OnTimer1000();
    EXPECT_NE(hb.dwTick.Load(), 7u);
    hb.dwTick = 7u;
    wnd.m_S_OnTimer1000();
    EXPECT_EQ(hb.dwTick.Load(), 7u);

    // A show request outside 0..2 is ignored.
    bool ok = false;
    QxMsg::SendCopyData(wnd.m_F_h_GetHwnd(), 0, 5, nullptr, 0, 5000, &ok);
    QCoreApplication::processEvents();
    EXPECT_EQ(wnd.m_F_n_ShowRequest(), -1);
    QxMsg::SendCopyData(wnd.m_F_h_GetHwnd(), 0, 2, nullptr, 0, 5000, &ok);
    EXPECT_EQ(wnd.m_F_n_ShowRequest(), 2);

    // WM_CLOSE takes the exit path.
    ASSERT_TRUE(QxMsg::PostMessage(wnd.m_F_h_GetHwnd(), QxMsg::WM_CLOSE, 0, 0));
    // The message was only posted to a window of this thread, so events must be processed here for
    // the exit to run.
    ASSERT_TRUE(QxTest::Await([&] {
        QCoreApplication::processEvents();
        return hb.dwAlive.Load() == 0;
    }, 10000));
    EXPECT_FALSE(wnd.isVisible());
    EXPECT_EQ(idx->req[0][0][0].byViewer.Load(), 0xFC);
    EXPECT_EQ(idx->req[63][63][1].byViewer.Load(), 0x04);
    EXPECT_EQ(idx->req[5][2][1].byViewer.Load(), 0x00);
    // The handle stays until the window goes.
    EXPECT_EQ(hb.hWnd.Load(), wnd.m_F_h_GetHwnd());
}

TEST_F(MainWnd, SystemManagerStartedWhenItsSlotHoldsNoLiveWindow)
{
    WriteSystemXml("<System AutoLogin=\"0\"/>");
    // With "Logout" in the block, "ManageSystemLogin" returns without a dialog, so
    // m_F_b_InitInstance cannot block here.
    CConsoleAccount::s_S_WriteUser(sys, "Logout", "", "");
    QStringList started;
    // Records the path in place of starting a program.
    CVelmorantApp::s_S_SetManagerStarter([&](const QString &path, const QString &) { started << path; });
    {
        CVelmorantApp app(env.get());
        ASSERT_TRUE(app.m_F_b_InitInstance("ManageSystemLogin") == false);
    }
    EXPECT_TRUE(started.isEmpty()); // a live manager
    // Ends the manager's endpoint without touching the slot, so its old handle stays there with no
    // live window behind it.
    manager.reset();
    {
        CVelmorantApp app(env.get());
        app.m_F_b_InitInstance("ManageSystemLogin");
    }
    ASSERT_EQ(started.size(), 1);
    EXPECT_TRUE(started[0].endsWith("/Kiv_ManageSystemService")) << started[0].toStdString();
}

// A display whose set-up asks for the alarm report gets one at start, 10, 10 inside it; a device
// reload drops its rows first and the next pass builds them again; the menu command closes it.
TEST_F(MainWnd, AlarmReportAtStartAndAroundDeviceReload)
{
    WriteSystemXml("<System AutoLogin=\"0\"/><Display MonitorCount=\"2\"><Display0/>"
                   "<Display1 AlarmEventReport=\"1\"/></Display>");
    CConsoleAccount::s_S_WriteUser(sys, "admin", QString(13, u'1'), QString(64, u'1'));
    // The second monitor starts at 1920, 30, so a report 10, 10 inside it stands at 1930, 40.
    const std::vector<QRect> monitors{{0, 0, 1920, 1080}, {1920, 30, 1280, 1024}};
    CMainWnd::s_S_SetMonitorSource([&] { return monitors; });
    CEnvObj engine; // the event engine's process
    CShmDev_QX *dev = engine.m_F_p_GetShmDevInfo(2, true);
    ASSERT_NE(dev, nullptr);
    nsBase::stDef_DeviceInfo *info = dev->m_F_p_GetData();
    info->nEnabledCh = 0;
    // One alarm state on the first channel of device 2 is what gives the report its single row.
    info->chInfo[0].byAlarmState[0] = 1;

    CMainWnd wnd(env.get());
    ASSERT_TRUE(wnd.m_F_b_Create(QString()));
    CDlgAlarmReport *report = wnd.m_F_p_AlarmReport();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->pos(), QPoint(1930, 40));
    // qWait runs the event loop for 20 ms per try, which lets the report's own pass update the
    // rows.
    auto rows = [&](int n) {
        return QxTest::Await([&] {
            QTest::qWait(20);
            return report->m_F_n_RowCount() == n;
        }, 10000);
    };
    ASSERT_TRUE(rows(1));
    wnd.m_S_ReloadDevice();
    // Checked with no event processing since the reload, so the rows must be dropped within that
    // call and not by a later pass.
    EXPECT_EQ(report->m_F_n_RowCount(), 0);
    ASSERT_TRUE(rows(1));
    // Device 2, counted from zero, appears as "Cam003".
    EXPECT_EQ(report->m_F_p_List()->GetItemText(0, 3), QStringLiteral("Cam003"));
    wnd.m_S_ToggleAlarmReport();
    // Asked of the window again, because the local pointer may no longer be used once the report
    // is closed.
    EXPECT_EQ(wnd.m_F_p_AlarmReport(), nullptr);
}
