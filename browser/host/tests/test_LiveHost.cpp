// The live-view control in the host with the real engine: the test page of a temporary
// instance relays the control's set-up requests over its own WebSocket to the recorder's
// set-up channel, the control's main window appears over the page's element and the page
// records the panels' events.
#include "browser/host/CBrowserHostWnd.h"
#include "browser/host/CHostControlTable.h"
#include "browser/host/CHostSettings.h"
#include "browser/live/CLiveConnect.h"
#include "browser/live/CMainWnd.h"
#include "browser/live/CQXKiv_LiveCtrl.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

// The page helper of the host's tests (test_BrowserHost.cpp).
namespace BrowserHostTests
{
    QVariant Eval(QWebEnginePage *pl_pPage, const QString &vl_sJs, int vl_nMs);
}

namespace LiveHostTests
{
    // Runs script in the page and gives its value; an invalid value when no answer came in
    // time (a later answer is harmless).
    QVariant Js(QWebEnginePage *pl_pPage, const QString &vl_sJs, int vl_nMs = 30000)
    {
        return BrowserHostTests::Eval(pl_pPage, vl_sJs, vl_nMs);
    }

    bool Until(const std::function<bool()> &vl_fn, int vl_nMs = 30000)
    {
        QElapsedTimer t;
        t.start();
        while (!vl_fn())
        {
            if (t.elapsed() > vl_nMs)
                return false;
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return true;
    }

    // The RTSP service with the real HTTP worker serving the test pages and the set-up channel.
    class LiveRecorder
    {
    public:
        bool Start()
        {
            setenv("QX_PROGRAM_DIR", m_prog.Path().c_str(), 1);
            QxInstance::Reset();
            const std::string built = std::filesystem::path(QxTest::SelfExe()).parent_path().string();
            std::error_code ec;
            std::filesystem::copy_file(built + "/Kiv_HttpProcessProgram", m_prog.Path("Kiv_HttpProcessProgram"), ec);
            std::filesystem::create_directories(m_prog.Path("www"));
            std::filesystem::copy(QX_HOST_TESTPAGE, m_prog.Path("www"), std::filesystem::copy_options::recursive, ec);
            if (m_shm.m_F_n_Init(true) != 0 && !m_shm.m_F_p_GetData())
                return false;
            for (int attempt = 0; attempt < 4; ++attempt)
            {
                m_http = QxTest::FreeTcpPort();
                const int rtsp = QxTest::FreeTcpPort();
                std::ofstream(QxInstance::ConfigDir() + "/system.xml", std::ios::trunc)
                    << "<root><ServerSetup RtspPort=\"" << rtsp << "\" HttpPort=\"" << m_http
                    << "\"/><System CurrentLanguage=\"lang_english.xml\"/>"
                    << "<ToolBox><ToolList DivisionGroup=\"10\" PTZControl=\"11\" DigitalInput=\"20\" DigitalOutput=\"21\"/></ToolBox>"
                    << "<Group><G001 Name=\"Lobby\" DivType=\"1\"/></Group>"
                    << "<Device><D000 DevType=\"2\" IP=\"127.0.0.1\" HttpPort=\"80\"><C000 Enable=\"1\" Name=\"Gate\" DINum=\"1\" "
                       "DONum=\"1\"/></D000></Device>"
                    << "<User UserCount=\"2\"><User000 UID=\"admin\" PWD=\"\"/><User001 UID=\"viewer\" PWD=\""
                    << CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("s3cret")).toStdString()
                    << "\" Privilege=\"0010000000010\" Preview=\"1\"/></User></root>";
                QxTest::OutsideProgram::Options opt;
                opt.stderrFile = m_logs.Path("rtsp.err");
                if (m_svc.Start(built + "/Kiv_RtspService", {}, opt) != 0)
                    return false;
                if (QxTest::Await([&] { return QxTest::ListeningOn(m_http, m_svc.Pid()) || !m_svc.Running(); }, 15000) &&
                    m_svc.Running())
                    return true;
                m_svc.Stop(3000);
            }
            return false;
        }
        ~LiveRecorder()
        {
            m_svc.Stop(5000);
            unsetenv("QX_PROGRAM_DIR");
            QxInstance::Reset();
        }
        int Port() const { return m_http; }
        std::string Log() const { return QxTest::ReadFile(m_logs.Path("rtsp.err")); }

    private:
        QxTest::TempDir m_prog, m_logs;
        CShmSystem m_shm;
        QxTest::OutsideProgram m_svc;
        int m_http = 0;
    };

    // The host with the live control, logging in to the recorder as that user.
    void PrepareHost(CBrowserHostWnd &vl_wnd, const QString &vl_sUser, const QString &vl_sPassword)
    {
        const QString progID = QString::fromLatin1(nsLiveOcx::CQXKiv_LiveCtrl::vs_szProgID);
        vl_wnd.m_F_r_Registry().m_S_Add(progID, CHostControlTable::s_F_p_Find(progID)->sClassID, [](IHostServices *h) {
            auto c = std::make_unique<nsLiveOcx::CQXKiv_LiveCtrl>(h);
            c->m_S_SetPrepare([](nsLiveOcx::CMainWnd *w) { w->vm_nWaitMs = 0; });
            return c;
        });
        vl_wnd.m_S_SetAskLogin([vl_sUser, vl_sPassword](const QString &, QString &user, QString &password) {
            user = vl_sUser;
            password = vl_sPassword;
            return true;
        });
    }

    // The host window on the recorder's live page as one user (the page's WebSocket and the
    // host's login alike), the device viewed on an earlier visit stored.
    class LiveSession
    {
    public:
        LiveSession(const LiveRecorder &vl_rec, const QString &vl_sUser, const QString &vl_sPassword)
            : m_nPort(vl_rec.Port()),
              m_url(QStringLiteral("http://127.0.0.1:%1/live.html#u=%2&p=%3").arg(m_nPort).arg(vl_sUser, vl_sPassword)),
              m_wnd(m_url)
        {
            QFile::remove(CHostSettings::s_F_s_File());
            PrepareHost(m_wnd, vl_sUser, vl_sPassword);
            CLiveConnect::s_S_WriteText(CLiveConnect::s_F_s_RegKey(QStringLiteral("127.0.0.1"), m_nPort), QStringLiteral("ViewCH"),
                                        QStringLiteral("1"));
            m_wnd.resize(900, 600);
            m_wnd.show();
        }

        // Loads the page, initialises the control and waits for its main window.
        void Open(const LiveRecorder &vl_rec)
        {
            m_wnd.m_S_Open(m_url);
            QWebEnginePage *page = Page();
            // The page's script defines qx; a loaded machine may take long to get there.
            ASSERT_TRUE(Until([&] { return Js(page, QStringLiteral("typeof qx === 'object'")).toBool(); }, 60000))
                << "the page's script did not run\n" << vl_rec.Log();
            ASSERT_TRUE(Until([&] { return Js(page, QStringLiteral("qx.ready === true || qx.wsError")).toBool(); }, 60000));
            ASSERT_TRUE(Js(page, QStringLiteral("qx.ready")).toBool()) << "the page's WebSocket did not open\n" << vl_rec.Log();
            ASSERT_NE(Ctrl(), nullptr);
            Js(page, QStringLiteral("Live.m_S_Init(location.href, %1); true").arg(m_nPort));
            ASSERT_TRUE(Until([&] { return Ctrl()->m_F_p_MainWnd() != nullptr; }, 60000))
                << Js(page, QStringLiteral("JSON.stringify({sent: qx.sent, answers: qx.answers})")).toString().toStdString() << "\n"
                << vl_rec.Log();
        }
        QWebEnginePage *Page() { return m_wnd.m_F_p_View()->page(); }
        nsLiveOcx::CQXKiv_LiveCtrl *Ctrl()
        {
            return qobject_cast<nsLiveOcx::CQXKiv_LiveCtrl *>(m_wnd.m_F_p_Control(QStringLiteral("Live")));
        }
        // The page's record of one event, as JSON of its arguments.
        QString Events(const char *vl_szName)
        {
            return Js(Page(), QStringLiteral("JSON.stringify(qx.events.filter(function(e){return e[0]==='%1';})"
                                             ".map(function(e){return e.slice(1);}))")
                                  .arg(QLatin1String(vl_szName)))
                .toString();
        }
        CBrowserHostWnd &Wnd() { return m_wnd; }

    private:
        int m_nPort;
        QUrl m_url;
        CBrowserHostWnd m_wnd;
    };
}

using namespace LiveHostTests;

// An answer that comes after Js gave up (a busy page) or when the page goes reaches no
// frame that has returned.
TEST(LiveHost, LateScriptAnswersAreHarmless)
{
    auto page = std::make_unique<QWebEnginePage>();
    bool loaded = false;
    QObject::connect(page.get(), &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
    page->setHtml(QStringLiteral("<html><body>idle</body></html>"));
    ASSERT_TRUE(Until([&] { return loaded; }, 60000));
    const QString busy = QStringLiteral("(function(){var t=Date.now();while(Date.now()-t<1500){}return 1;})()");
    EXPECT_FALSE(Js(page.get(), busy, 50).isValid()) << "the page answered a busy script at once";
    EXPECT_FALSE(Js(page.get(), busy, 50).isValid());
    // The late answers arrive while other frames use the stack.
    EXPECT_EQ(Js(page.get(), QStringLiteral("2")).toInt(), 2);
    Until([] { return false; }, 500);
    Js(page.get(), busy, 50);
    page.reset(); // a pending answer when the page goes
    Until([] { return false; }, 200);
}


// A person's way in: the page's own fields and Connect button open the relay and start the
// control, with no page script written.
TEST(LiveHost, ThePagesConnectButtonOpensTheRelayAndStartsTheControl)
{
    LiveRecorder rec;
    ASSERT_TRUE(rec.Start()) << rec.Log();
    QFile::remove(CHostSettings::s_F_s_File());
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/live.html").arg(rec.Port()));
    CBrowserHostWnd wnd(url);
    PrepareHost(wnd, QStringLiteral("admin"), QString());
    // The viewed devices as an earlier visit stored them (else the control asks for them).
    CLiveConnect::s_S_WriteText(CLiveConnect::s_F_s_RegKey(QStringLiteral("127.0.0.1"), rec.Port()), QStringLiteral("ViewCH"),
                                QStringLiteral("1"));
    wnd.resize(900, 600);
    wnd.show();
    wnd.m_S_Open(url);
    QWebEnginePage *page = wnd.m_F_p_View()->page();
    // The button works once the controls are published.
    ASSERT_TRUE(Until([&] { return Js(page, QStringLiteral("!!document.getElementById('connect').onclick")).toBool(); }, 60000))
        << rec.Log();
    EXPECT_FALSE(Js(page, QStringLiteral("qx.ready")).toBool()) << "nothing opens before Connect";
    Js(page, QStringLiteral("document.getElementById('user').value = 'admin';"
                            "document.getElementById('connect').click(); true"));
    auto *ctrl = qobject_cast<nsLiveOcx::CQXKiv_LiveCtrl *>(wnd.m_F_p_Control(QStringLiteral("Live")));
    ASSERT_NE(ctrl, nullptr);
    ASSERT_TRUE(Until([&] { return ctrl->m_F_p_MainWnd() != nullptr; }, 60000))
        << Js(page, QStringLiteral("JSON.stringify({sent: qx.sent, answers: qx.answers})")).toString().toStdString() << "\n"
        << rec.Log();
    EXPECT_EQ(Js(page, QStringLiteral("document.getElementById('status').textContent")).toString(), QStringLiteral("connected"));
    EXPECT_EQ(Js(page, QStringLiteral("JSON.stringify(qx.sent.slice(0, 2))")).toString(), QStringLiteral("[50,51]"));
    EXPECT_EQ(ctrl->m_F_p_MainWnd()->m_F_s_Privilege(), QString(13, QLatin1Char('1')));
    wnd.close();
}

// The page's account is the control's login: the host's dialog comes only when the page gives
// none. One the recorder refuses already closes the page's relay, which the page says.
TEST(LiveHost, ThePagesAccountLogsInAndTheDialogComesOnlyWithoutOrRefused)
{
    LiveRecorder rec;
    ASSERT_TRUE(rec.Start()) << rec.Log();
    QFile::remove(CHostSettings::s_F_s_File());
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/live.html").arg(rec.Port()));
    CBrowserHostWnd wnd(url);
    PrepareHost(wnd, QStringLiteral("admin"), QString());
    QStringList asked; // the user name each dialog came up with
    wnd.m_S_SetAskLogin([&](const QString &, QString &user, QString &password) {
        asked << user;
        user = QStringLiteral("admin");
        password.clear();
        return true;
    });
    CLiveConnect::s_S_WriteText(CLiveConnect::s_F_s_RegKey(QStringLiteral("127.0.0.1"), rec.Port()), QStringLiteral("ViewCH"),
                                QStringLiteral("1"));
    wnd.resize(900, 600);
    wnd.show();
    QWebEnginePage *page = wnd.m_F_p_View()->page();
    const struct
    {
        const char *user, *pass;
        QStringList asked;
    } cases[] = {
        {"admin", "", {}},
        {"", "", {QString()}},
        {"admin", "wrong", {}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(std::string(c.user) + ":" + c.pass);
        asked.clear();
        Js(page, QStringLiteral("window.__before = 1; true"));
        wnd.m_S_Open(url);
        ASSERT_TRUE(Until([&] {
            return Js(page, QStringLiteral("window.__before === undefined && !!document.getElementById('connect').onclick")).toBool();
        }, 60000)) << rec.Log();
        Js(page, QStringLiteral("document.getElementById('user').value = '%1'; document.getElementById('pass').value = '%2';"
                                "document.getElementById('connect').click(); true")
                     .arg(QLatin1String(c.user), QLatin1String(c.pass)));
        auto *ctrl = qobject_cast<nsLiveOcx::CQXKiv_LiveCtrl *>(wnd.m_F_p_Control(QStringLiteral("Live")));
        ASSERT_NE(ctrl, nullptr);
        if (std::string(c.pass) == "wrong")
        {
            EXPECT_TRUE(Until([&] {
                return Js(page, QStringLiteral("document.getElementById('status').textContent")).toString().startsWith(
                    QStringLiteral("connecting as \"admin\" refused"));
            }, 20000)) << Js(page, QStringLiteral("document.getElementById('status').textContent + ' ' + JSON.stringify(qx)")).toString().toStdString();
            EXPECT_EQ(ctrl->m_F_p_MainWnd(), nullptr);
            EXPECT_EQ(asked, c.asked);
            continue;
        }
        ASSERT_TRUE(Until([&] { return ctrl->m_F_p_MainWnd() != nullptr; }, 60000)) << rec.Log();
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(ctrl->m_F_p_MainWnd()->m_F_s_Privilege(), QString(13, QLatin1Char('1')));
        EXPECT_FALSE(wnd.m_F_b_NoticeShown()) << wnd.m_F_s_Notice().toStdString();
    }
    wnd.close();
}

TEST(LiveHost, PageRelaysTheHandshakeAndTheMainWindowAppearsOverTheElement)
{
    LiveRecorder rec;
    ASSERT_TRUE(rec.Start()) << rec.Log();
    LiveSession live(rec, QStringLiteral("admin"), QString());
    ASSERT_NO_FATAL_FAILURE(live.Open(rec));
    QWebEnginePage *page = live.Page();
    nsLiveOcx::CQXKiv_LiveCtrl *ctrl = live.Ctrl();
    EXPECT_EQ(Js(page, QStringLiteral("JSON.stringify(qx.sent.slice(0, 2))")).toString(), QStringLiteral("[50,51]"));
    EXPECT_EQ(Js(page, QStringLiteral("JSON.stringify(qx.answers.slice(0, 2))")).toString(), QStringLiteral("[50,51]"));

    // The window lies over the element and fills the control.
    nsLiveOcx::CMainWnd *main = ctrl->m_F_p_MainWnd();
    EXPECT_TRUE(Until([&] {
        const QVariantList r = Js(page, QStringLiteral("(function(){var r=document.getElementById('Live').getBoundingClientRect();"
                                                        "return [r.left,r.top,r.width,r.height];})()"))
                                   .toList();
        QWidget *w = ctrl->m_F_p_Widget();
        return r.size() == 4 && w->isVisible() && w->geometry() == QRect(qRound(r[0].toDouble()), qRound(r[1].toDouble()),
                                                                         qRound(r[2].toDouble()), qRound(r[3].toDouble())) &&
               main->geometry() == QRect(0, 0, w->width(), w->height());
    }, 10000));
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->m_F_s_Privilege(), QString(13, QLatin1Char('1'))) << "the recorder's login answer";
    EXPECT_NE(ctrl->m_F_p_Env()->m_F_p_GetObjDevice(0), nullptr) << "the viewed device connects";

    auto events = [&](const char *name) { return live.Events(name); };
    EXPECT_EQ(events("Event_SetToolPage"), QStringLiteral("[[1,\"Division\"],[1,\"PTZ\"],[2,\"DI\"],[2,\"DO\"]]"));
    EXPECT_EQ(events("Event_CreateRootNode"),
              QStringLiteral("[[\"jstree_DivisionGroup\",\"Root_Division\",\"Division Group\",\"#\"],"
                             "[\"jstree_DI\",\"Root_DI\",\"Device\",\"#\"],[\"jstree_DO\",\"Root_DO\",\"Device\",\"#\"]]"));
    const QString tree = events("Event_InitTree");
    EXPECT_TRUE(tree.contains(QStringLiteral("[\"jstree_DivisionGroup\",\"Root_Division\",\"Lobby\",1,1]"))) << tree.toStdString();
    EXPECT_TRUE(tree.contains(QStringLiteral("[\"jstree_DI\",\"Camera Ch0\",\"Digital Input[0]_Open\",2,0]"))) << tree.toStdString();
    EXPECT_TRUE(tree.contains(QStringLiteral("[\"jstree_DO\",\"Camera Ch0\",\"Set to Close\",3,0]"))) << tree.toStdString();
    const QString titles = events("Event_ChangeText");
    EXPECT_TRUE(titles.contains(QStringLiteral("[\"DivisionGroup_Title\",\"Division Group\",\"#FFFFFE\",1]"))) << titles.toStdString();
    EXPECT_TRUE(titles.contains(QStringLiteral("[\"remove_string\",\"Delete\",\"#000000\",1]"))) << titles.toStdString();
    // The status poll reaches the page.
    EXPECT_TRUE(Until([&] { return events("Event_ChangeText").contains(QStringLiteral("TotalBitrate_stat")); }, 20000));
    live.Wnd().close();
}

// A viewer without the System Setting right (Preview and Playback) opens the channel and gets
// the documents through it; the window runs on them with the viewer's own rights.
TEST(LiveHost, ViewerWithoutSetupRightGetsTheSettingsThroughTheChannel)
{
    LiveRecorder rec;
    ASSERT_TRUE(rec.Start()) << rec.Log();
    LiveSession live(rec, QStringLiteral("viewer"), QStringLiteral("s3cret"));
    ASSERT_NO_FATAL_FAILURE(live.Open(rec));
    QWebEnginePage *page = live.Page();
    EXPECT_EQ(Js(page, QStringLiteral("JSON.stringify(qx.answers.slice(0, 2))")).toString(), QStringLiteral("[50,51]"));
    nsLiveOcx::CMainWnd *main = live.Ctrl()->m_F_p_MainWnd();
    EXPECT_EQ(main->m_F_s_Privilege(), QStringLiteral("0010000000010")) << "the recorder's login answer";
    // The group and the camera's inputs come from the documents the channel gave.
    const QString tree = live.Events("Event_InitTree");
    EXPECT_TRUE(tree.contains(QStringLiteral("[\"jstree_DivisionGroup\",\"Root_Division\",\"Lobby\",1,1]"))) << tree.toStdString();
    EXPECT_TRUE(tree.contains(QStringLiteral("[\"jstree_DI\",\"Camera Ch0\",\"Digital Input[0]_Open\",2,0]"))) << tree.toStdString();
    EXPECT_NE(live.Ctrl()->m_F_p_Env()->m_F_p_GetObjDevice(0), nullptr) << "the viewed device connects";
    live.Wnd().close();
}
