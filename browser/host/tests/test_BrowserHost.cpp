// The host with the real engine: the test page served by the HTTP worker of a temporary
// instance, a control of the test's own placed over the page's <object>, its methods and
// events through the channel, the size following, logins, approved folders, the
// environment check and pages of other origins.
#include "browser/host/CBrowserHostWnd.h"
#include "browser/host/CDlg_HostLogin.h"
#include "global/crypto/CWinAES_QX.h"
#include "browser/host/CHostControlTable.h"
#include "browser/host/CHostSettings.h"
#include "browser/host/tests/TestPlayerCtrl.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxGuiTest.h"
#include "testkit/QxTestKit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTcpServer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <unistd.h>

namespace BrowserHostTests
{
    // Beside the placeholder the screen must show this colour, so it has to match the background
    // of the test page. The last test spells the same value out as qRgb(0xf0, 0xe8, 0xd0); change
    // both together.
    const QColor PageColour(0xF0, 0xE8, 0xD0);

    // Runs script in the page and gives its value; an invalid value when no answer came.
    QVariant Eval(QWebEnginePage *pl_pPage, const QString &vl_sJs, int vl_nMs = 10000)
    {
        // Held by a shared pointer because the answer may come after the timeout, when Eval has
        // already returned. The callback keeps its own reference, so a late answer still writes
        // into live memory and not into a dead stack frame.
        struct stState
        {
            QVariant v;
            bool done = false;
            QEventLoop loop;
        };
        auto st = std::make_shared<stState>();
        pl_pPage->runJavaScript(vl_sJs, [st](const QVariant &v) {
            st->v = v;
            st->done = true;
            st->loop.quit();
        });
        // The loop is the context object of the shot: if the answer comes first and the state is
        // destroyed, the pending quit is dropped with it.
        QTimer::singleShot(vl_nMs, &st->loop, &QEventLoop::quit);
        // A quit() before exec() has no effect, so if the callback had already run, entering the
        // loop would wait out the full timeout for nothing.
        if (!st->done)
            st->loop.exec();
        return st->v;
    }

    // Waits for script to give true.
    bool AwaitJs(QWebEnginePage *pl_pPage, const QString &vl_sJs, int vl_nMs = 15000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < vl_nMs)
        {
            // An answer that does not come gives an invalid value, and toBool() turns that into
            // false, so it counts as "not yet". The limit is tested between the questions, so a
            // page that hangs can stretch the wait by up to about 5 seconds beyond vl_nMs.
            if (Eval(pl_pPage, vl_sJs, 5000).toBool())
                return true;
            // A short loop instead of a sleep, so that channel messages and page events are still
            // handled by this thread between two questions.
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return false;
    }

    // Polls a condition on the C++ side while the event loop keeps turning. The condition is
    // tested before the clock, so it is looked at at least once, and it may itself run nested
    // loops, as Placeholder() does through Eval.
    bool Await(const std::function<bool()> &vl_fn, int vl_nMs = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (!vl_fn())
        {
            if (t.elapsed() > vl_nMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    // A call of a control method from page script; its result through the channel's callback.
    QVariant Call(QWebEnginePage *pl_pPage, const QString &vl_sObj, const QString &vl_sMethod, const QString &vl_sArgs)
    {
        // The counter runs on for the whole process, so a call gets a key of its own (r1, r2, ...)
        // and cannot pick up the result of an earlier one.
        static int n = 0;
        const QString key = QStringLiteral("r%1").arg(++n);
        // vl_sArgs is pasted in as script source: strings need their own quotes, and expressions
        // such as 'x'.repeat(80) are worked out in the page. The closing "true" gives Eval a plain
        // value, since the real result arrives later in qx.results. The arg() with four strings
        // fills the places in one pass, so a %1 inside the arguments is left as it is.
        Eval(pl_pPage, QStringLiteral("call('%1','%2','%3',[%4]); true").arg(key, vl_sObj, vl_sMethod, vl_sArgs));
        // Asks whether the key exists and not what it holds, so a result of 0, null or undefined
        // also counts as an answer.
        const QString has = QStringLiteral("qx.results.hasOwnProperty('%1')").arg(key);
        if (!AwaitJs(pl_pPage, has))
            return QStringLiteral("<no answer>");
        return Eval(pl_pPage, QStringLiteral("qx.results['%1']").arg(key));
    }

    // When the widget last moved or changed its size, on a clock the test starts.
    class GeomWatch : public QObject
    {
    public:
        explicit GeomWatch(QWidget *pl_pWnd) { pl_pWnd->installEventFilter(this); }
        void Start()
        {
            // Restarting the clock also forgets earlier moves: -1 from At() means that nothing has
            // moved since this Start().
            m_t.start();
            m_nAt = -1;
        }
        qint64 At() const { return m_nAt; }

    protected:
        bool eventFilter(QObject *, QEvent *pl_pEv) override
        {
            // Before the first Start() the clock is not valid and events are passed over. Later
            // events overwrite earlier ones, so after a series of moves At() gives the time of the
            // last.
            if ((pl_pEv->type() == QEvent::Move || pl_pEv->type() == QEvent::Resize) && m_t.isValid())
                m_nAt = m_t.elapsed();
            // False lets the event go on to the widget; true would swallow it and disturb the very
            // movement being measured.
            return false;
        }

    private:
        QElapsedTimer m_t;
        qint64 m_nAt = -1;
    };

    // The recorder: the streaming service with the real worker serving the test page.
    class Recorder
    {
    public:
        bool Start()
        {
            // The variable is set before the Reset(), and ConfigDir() is asked for only after
            // both, so that system.xml is written for the temporary instance. The destructor
            // undoes the two in the same order.
            setenv("QX_PROGRAM_DIR", m_prog.Path().c_str(), 1);
            QxInstance::Reset();
            const std::string built = std::filesystem::path(QxTest::SelfExe()).parent_path().string();
            std::error_code ec;
            std::filesystem::copy_file(built + "/Kiv_HttpProcessProgram", m_prog.Path("Kiv_HttpProcessProgram"), ec);
            std::filesystem::create_directories(m_prog.Path("www"));
            std::filesystem::copy(QX_HOST_TESTPAGE, m_prog.Path("www"), std::filesystem::copy_options::recursive, ec);
            // A non-zero result alone is no failure here: if the memory can be reached all the
            // same, the start goes on.
            if (m_shm.m_F_n_Init(true) != 0 && !m_shm.m_F_p_GetData())
                return false;
            // A port found free can be taken by another program before the service binds it, so a
            // failed attempt is repeated with new ports and a rewritten system.xml, four times at
            // most.
            for (int attempt = 0; attempt < 4; ++attempt)
            {
                m_http = QxTest::FreeTcpPort();
                const int rtsp = QxTest::FreeTcpPort();
                // The stream is a temporary, so the file is flushed and closed at the end of this
                // statement, before the service starts and reads it. The user "op" gets the
                // password that the login test later types into the dialog, stored here in its
                // enciphered form.
                std::ofstream(QxInstance::ConfigDir() + "/system.xml", std::ios::trunc)
                    << "<root><ServerSetup RtspPort=\"" << rtsp << "\" HttpPort=\"" << m_http
                    << "\"/><User UserCount=\"2\"><User000 UID=\"admin\" PWD=\"\"/><User001 UID=\"op\" PWD=\""
                    << CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("Pa55-word")).toStdString()
                    << "\" Privilege=\"0010000000000\"/></User></root>";
                QxTest::OutsideProgram::Options opt;
                opt.stderrFile = m_logs.Path("rtsp.err");
                if (m_svc.Start(built + "/Kiv_RtspService", {}, opt) != 0)
                    return false;
                // The wait also ends when the service has exited, so a lost attempt does not cost
                // the full 15 seconds. Running() afterwards tells a service that listens from one
                // that died.
                if (QxTest::Await([&] { return QxTest::ListeningOn(m_http, m_svc.Pid()) || !m_svc.Running(); }, 15000) &&
                    m_svc.Running())
                    return true;
                m_svc.Stop(3000);
            }
            return false;
        }
        ~Recorder()
        {
            // The service is stopped while its folders still exist: the temporary directories are
            // members and go after this body has run.
            m_svc.Stop(5000);
            unsetenv("QX_PROGRAM_DIR");
            QxInstance::Reset();
        }
        QUrl Url(const QString &vl_sHost = QStringLiteral("127.0.0.1"), const QString &vl_sPath = QStringLiteral("/index.html")) const
        {
            return QUrl(QStringLiteral("http://%1:%2%3").arg(vl_sHost).arg(m_http).arg(vl_sPath));
        }
        int Port() const { return m_http; }

    private:
        QxTest::TempDir m_prog, m_logs;
        CShmSystem m_shm;
        QxTest::OutsideProgram m_svc;
        int m_http = 0;
    };

    // One recorder serves the whole suite, while the host window is made anew for each test. SetUp
    // opens no page: a test begins with Load() or OpenReady(), and Ctrl() gives a control only
    // after that.
    class BrowserHost : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            s_rec = new Recorder;
            // The outcome is kept and checked in SetUp, so that a test fails with a clear message
            // when the recorder did not come up, instead of running against a dead port.
            s_up = s_rec->Start();
        }
        static void TearDownTestSuite()
        {
            delete s_rec;
            s_rec = nullptr;
        }

        void SetUp() override
        {
            ASSERT_TRUE(s_up) << "the recorder's worker does not serve";
            // Logins are kept in this file, so one left by an earlier test would answer for the
            // user in the next and the dialog would not appear.
            QFile::remove(CHostSettings::s_F_s_File());
            m_wnd = std::make_unique<CBrowserHostWnd>(s_rec->Url());
            // The test's own control is entered under the program name and class ID that the
            // page's <object> asks for, before any page is opened. The name must be in the table,
            // as the sClassID of its entry is read directly.
            m_wnd->m_F_r_Registry().m_S_Add(
                QStringLiteral("QXKIV_PLAYER.QXKiv_PlayerCtrl.1"),
                CHostControlTable::s_F_p_Find(QStringLiteral("QXKIV_PLAYER.QXKiv_PlayerCtrl.1"))->sClassID,
                [](IHostServices *pl_pHost) { return std::make_unique<HostTestCtrl::CTestPlayerCtrl>(pl_pHost); });
            // A fixed place and size keep the view on the primary screen, where the tests read
            // pixels.
            m_wnd->move(0, 0);
            m_wnd->resize(900, 700);
            m_wnd->show();
        }
        void TearDown() override { m_wnd.reset(); }

        QWebEnginePage *Page() const { return m_wnd->m_F_p_View()->page(); }
        bool Load(const QUrl &vl_url)
        {
            bool done = false, ok = false;
            // Connected before the page is opened, so that the signal cannot be missed.
            auto c = QObject::connect(Page(), &QWebEnginePage::loadFinished, [&](bool b) { done = true; ok = b; });
            m_wnd->m_S_Open(vl_url);
            Await([&] { return done; }, 20000);
            // The lambda refers to done and ok on this stack frame. Left connected, the next load
            // would write into them after Load() has returned.
            QObject::disconnect(c);
            return ok;
        }
        bool OpenReady()
        {
            // A finished load is not enough: the page sets qx.ready in its own time, and the tests
            // call the control only after that.
            return Load(s_rec->Url()) && AwaitJs(Page(), QStringLiteral("qx.ready === true"));
        }
        HostTestCtrl::CTestPlayerCtrl *Ctrl() const
        {
            // Asked anew each time, because a new document gets a new control; a pointer kept
            // across a load would dangle. Null when there is no such control or it is of another
            // type.
            return qobject_cast<HostTestCtrl::CTestPlayerCtrl *>(m_wnd->m_F_p_Control(QStringLiteral("Player")));
        }
        // The placeholder's rectangle in the view, as the page lays it out.
        QRect Placeholder()
        {
            // getBoundingClientRect() counts from the visible part of the page, so the rectangle
            // moves when the page scrolls, which is what the widget has to follow.
            const QVariantList r =
                Eval(Page(), QStringLiteral("(function(){var r=document.getElementById('Player').getBoundingClientRect();"
                                            "return [r.left,r.top,r.width,r.height];})()"))
                    .toList();
            // No answer, or a script that failed, becomes an empty rectangle, which Follows() does
            // not accept as a match.
            if (r.size() != 4)
                return QRect();
            return QRect(qRound(r[0].toDouble()), qRound(r[1].toDouble()), qRound(r[2].toDouble()), qRound(r[3].toDouble()));
        }
        // The screen as it shows the view.
        QImage ScreenOfView()
        {
            QWidget *v = m_wnd->m_F_p_View();
            const QPoint g = v->mapToGlobal(QPoint(0, 0));
            // Window 0 means the screen itself, so the picture holds what really lies on top, the
            // control's widget included, and not what the view would draw alone.
            return QGuiApplication::primaryScreen()->grabWindow(0, g.x(), g.y(), v->width(), v->height()).toImage();
        }
        // Waits until the widget lies on the placeholder; the time it took in *ms.
        bool Follows(qint64 *pl_pMs = nullptr)
        {
            QElapsedTimer t;
            t.start();
            QRect want;
            const bool ok = Await([&] {
                // Both sides are read again at every check, since page and widget may still be
                // moving. The rectangles are compared as they are, which works as long as the
                // widget's parent has the same origin as the view.
                want = Placeholder();
                QWidget *w = Ctrl() ? Ctrl()->m_F_p_Widget() : nullptr;
                return w && w->isVisible() && !want.isEmpty() && w->geometry() == want;
            }, 5000);
            if (pl_pMs)
                *pl_pMs = t.elapsed();
            return ok;
        }

        static Recorder *s_rec;
        static bool s_up;
        std::unique_ptr<CBrowserHostWnd> m_wnd;
    };
    Recorder *BrowserHost::s_rec = nullptr;
    bool BrowserHost::s_up = false;

    TEST_F(BrowserHost, PageDrivesTheControlThroughTheChannel)
    {
        ASSERT_TRUE(OpenReady());
        ASSERT_TRUE(Eval(Page(), QStringLiteral("qx.hasPlayer && qx.hasProbe")).toBool());
        ASSERT_NE(Ctrl(), nullptr);
        const QString url = QStringLiteral("'%1'").arg(s_rec->Url().toString());

        // Before initialisation the methods give 0 and do nothing.
        EXPECT_EQ(Call(Page(), "Player", "m_F_n_Snapshot", "'1', 0, '/tmp'").toInt(), 0);
        EXPECT_EQ(Call(Page(), "Player", "m_F_n_ConvertToAvi", "'1','0','1',0,'/tmp'").toInt(), 0);
        EXPECT_EQ(Call(Page(), "Player", "m_F_n_ChangeSize", "1, 2, 3, 4").toInt(), 0);
        // The 0 from m_F_n_ChangeSize does not tell whether the call arrived. The control's own
        // record does, and it shows the order of the arguments too.
        EXPECT_EQ(Ctrl()->m_F_s_LastSize(), QStringLiteral("1_2_3_4"));

        EXPECT_EQ(Call(Page(), "Player", "m_F_n_InitByIntegration", url + ", 0, 'op', 'secret'").toInt(), 1);
        // The events travel through the channel after the method has returned its value, so they
        // are waited for; eight are expected, one for each speed in the list below.
        ASSERT_TRUE(AwaitJs(Page(), QStringLiteral("count('Event_SetSpeedCmb') === 8")));
        EXPECT_EQ(Eval(Page(), QStringLiteral("qx.events.filter(function(e){return e[0]==='Event_SetSpeedCmb';})"
                                              ".map(function(e){return e[1];}).join('|')"))
                      .toString(),
                  QStringLiteral("1 X|2 X|4 X|8 X|16 X|32 X|1/2 X|1/4 X")); // the speed table's order
        // Comparing the JSON text checks types as well as values: the last argument must arrive as
        // the number 1, not as "1".
        EXPECT_TRUE(AwaitJs(Page(), QStringLiteral("count('Event_ChangeText') === 1 && "
                                                   "JSON.stringify(qx.events.filter(function(e){return e[0]==='Event_ChangeText';})[0])"
                                                   " === '[\"Event_ChangeText\",\"PlayTime\",\"--\",\"#FFFFFF\",1]'")));

        Call(Page(), "Player", "m_S_Playback", "'0,1', '1700000000000', '1700000600000', 0");
        // The 0 here is no sign of failure; that the command was carried out is shown by the
        // events that follow.
        EXPECT_EQ(Call(Page(), "Player", "m_F_n_Exec_Cmd", "'PLAY', 0").toInt(), 0);
        EXPECT_TRUE(AwaitJs(Page(), QStringLiteral("qx.events.some(function(e){return e[0]==='Event_State' && e[1]===1 && e[2]===5;})")));
        EXPECT_TRUE(AwaitJs(Page(), QStringLiteral("count('Event_PlayStatChange') === 1")));
        ASSERT_TRUE(AwaitJs(Page(), QStringLiteral("count('Event_PlaybackTime') >= 3")));
        // The times must rise strictly and the first must already lie beyond the start of the
        // range, 1700000000000. Number() is needed because text would be compared character by
        // character.
        EXPECT_TRUE(Eval(Page(), QStringLiteral("(function(){var t=qx.events.filter(function(e){return e[0]==='Event_PlaybackTime';})"
                                                ".map(function(e){return Number(e[1]);});"
                                                "for(var i=1;i<t.length;++i) if(!(t[i]>t[i-1])) return false;"
                                                "return t[0]>1700000000000;})()"))
                        .toBool());
        // States and progress from a worker thread reach the page from the control's thread.
        std::thread worker([ctrl = Ctrl()] {
            // Message 2048 with 2 and 7 comes out in the page as Event_State(2, 7), and 2049 with
            // 3 and 50 as Event_Progress(3, 50).
            ctrl->m_S_PostMessage(2048, 2, 7);
            ctrl->m_S_PostMessage(2049, 3, 50);
        });
        // During join() this thread handles no events, so m_S_PostMessage must return without
        // waiting for it. Delivery takes place in the AwaitJs below.
        worker.join();
        EXPECT_TRUE(AwaitJs(Page(), QStringLiteral("qx.events.some(function(e){return e[0]==='Event_State' && e[1]===2 && e[2]===7;}) && "
                                                   "qx.events.some(function(e){return e[0]==='Event_Progress' && e[1]===3 && e[2]===50;})")));
        // Read after both events have reached the page, so the deliveries that could have set the
        // flag are over.
        EXPECT_FALSE(Ctrl()->m_F_b_OffThread());
        // The page never sees what the control was given in its place.
        EXPECT_EQ(Eval(Page(), QStringLiteral("JSON.stringify(qx).indexOf('secret') < 0 && "
                                              "Object.keys(Player).join(',').indexOf('secret') < 0"))
                      .toBool(),
                  true);
    }

    TEST_F(BrowserHost, WidgetCoversThePlaceholderAndFollowsIt)
    {
        ASSERT_TRUE(OpenReady());
        ASSERT_NE(Ctrl(), nullptr);
        qint64 ms = 0;
        ASSERT_TRUE(Follows(&ms));
        const QRect rc = Placeholder();
        EXPECT_EQ(rc.size(), QSize(320, 240));
        // The screen shows the widget's dark picture on the placeholder, the page around it
        // (once the engine has painted the page).
        const QRgb dark = HostTestCtrl::VideoDark().rgb();
        // Declared outside the lambda so that the pixel count below uses the very picture that
        // passed the checks.
        QImage img;
        // Points inside the edges show that the widget is not too small, points 6 pixels outside
        // that it is not too large. The colours may differ by 2.
        EXPECT_TRUE(Await([&] {
            img = ScreenOfView();
            return QxTest::SameColour(QxTest::ColourAt(img, rc.center().x(), rc.center().y()), dark, 2) &&
                   QxTest::SameColour(QxTest::ColourAt(img, rc.left() + 2, rc.top() + 2), dark, 2) &&
                   QxTest::SameColour(QxTest::ColourAt(img, rc.right() - 2, rc.bottom() - 2), dark, 2) &&
                   QxTest::SameColour(QxTest::ColourAt(img, rc.right() + 6, rc.center().y()), PageColour.rgb(), 2) &&
                   QxTest::SameColour(QxTest::ColourAt(img, rc.left() - 6, rc.center().y()), PageColour.rgb(), 2) &&
                   QxTest::SameColour(QxTest::ColourAt(img, rc.center().x(), rc.bottom() + 6), PageColour.rgb(), 2);
        }, 15000));
        // One pixel is left out along the edges; of 320 x 240 that leaves 318 x 238 = 75684
        // pixels, and every one of them must be dark.
        EXPECT_EQ(QxTest::CountColour(img, rc.adjusted(1, 1, -1, -1), dark, 2),
                  (rc.width() - 2) * (rc.height() - 2));

        // A scroll of the page.
        GeomWatch watch(Ctrl()->m_F_p_Widget());
        watch.Start();
        Eval(Page(), QStringLiteral("window.scrollBy(0, 70); true"));
        ASSERT_TRUE(Follows());
        // Also proves that the page really scrolled by the full 70 pixels; without that, Follows()
        // would hold for a widget that had not moved at all.
        EXPECT_EQ(Placeholder().top(), rc.top() - 70);
        // Taken from the watch and not from Follows(), whose time includes the questions put to
        // the page while polling.
        std::printf("[ measure ] widget on the placeholder %lld ms after the scroll was asked\n", (long long)watch.At());
        // A resize of the placeholder.
        watch.Start();
        Eval(Page(), QStringLiteral("document.getElementById('Player').style.width='400px'; true"));
        ASSERT_TRUE(Follows());
        EXPECT_EQ(Ctrl()->m_F_p_Widget()->width(), 400);
        std::printf("[ measure ] widget on the placeholder %lld ms after the resize was asked\n", (long long)watch.At());
        // Hidden with the page's element, shown again with it.
        Eval(Page(), QStringLiteral("document.getElementById('Player').style.display='none'; true"));
        // An element with display 'none' has an empty rectangle, which Follows() rejects, so the
        // widget's visibility is asked for directly.
        EXPECT_TRUE(Await([&] { return !Ctrl()->m_F_p_Widget()->isVisible(); }));
        Eval(Page(), QStringLiteral("document.getElementById('Player').style.display='block'; true"));
        EXPECT_TRUE(Follows());
        // The window moves on the screen: the control hears of it.
        const int moves = Ctrl()->m_F_n_Moves();
        // The placeholder keeps its place in the view when the whole window moves, so Follows()
        // could not show this; the control's own count of moves does.
        m_wnd->move(m_wnd->pos() + QPoint(40, 30));
        EXPECT_TRUE(Await([&] { return Ctrl()->m_F_n_Moves() > moves; }, 5000));
    }

    TEST_F(BrowserHost, OtherOriginsGetNoControls)
    {
        // Same server, other host name or address: another origin.
        for (const QString &host : {QStringLiteral("localhost"), QStringLiteral("127.0.0.2")})
        {
            // The load itself must succeed: pages of other origins are shown as usual and merely
            // get no controls.
            ASSERT_TRUE(Load(s_rec->Url(host))) << host.toStdString();
            // The page's own script ran; give a shim time it would have needed, then look.
            ASSERT_TRUE(AwaitJs(Page(), QStringLiteral("document.readyState === 'complete'")));
            // A channel of its own finds no objects.
            Eval(Page(), QStringLiteral("window.__found = -1; if (typeof qt !== 'undefined' && qt.webChannelTransport)"
                                        " new QWebChannel(qt.webChannelTransport, function (ch) {"
                                        " window.__found = Object.keys(ch.objects).length; }); true"));
            EXPECT_TRUE(AwaitJs(Page(), QStringLiteral("window.__found === 0"), 5000)) << host.toStdString();
            // Both <object> elements are still in the document and Player has no methods, so
            // nothing was put in their place.
            EXPECT_TRUE(Eval(Page(), QStringLiteral("typeof Player.m_F_n_Init === 'undefined' && qx.ready === false && "
                                                    "document.getElementsByTagName('object').length === 2"))
                            .toBool())
                << host.toStdString();
            EXPECT_EQ(m_wnd->m_F_p_Control(QStringLiteral("Player")), nullptr);
        }
        // Back on the recorder's page the controls are there; a new document of the recorder
        // has controls of its own; leaving the origin drops them.
        ASSERT_TRUE(OpenReady());
        // A QPointer turns null when its object is destroyed, which lets the test watch a control
        // go that the window no longer gives out.
        QPointer<CHostedControl> first = Ctrl();
        ASSERT_FALSE(first.isNull());
        ASSERT_TRUE(OpenReady());
        // Loading the same address again still makes a new document. The old control may be
        // deleted a little after the page reports ready, hence the wait.
        EXPECT_TRUE(Await([&] { return first.isNull(); }));
        QPointer<CHostedControl> ctrl = Ctrl();
        ASSERT_FALSE(ctrl.isNull());
        EXPECT_TRUE(Follows());
        ASSERT_TRUE(Load(s_rec->Url(QStringLiteral("localhost"))));
        EXPECT_TRUE(Await([&] { return ctrl.isNull(); }));
        EXPECT_EQ(m_wnd->m_F_p_Control(QStringLiteral("Player")), nullptr);
    }

    TEST_F(BrowserHost, FramesOfOtherOriginsReachNothing)
    {
        const QString frame = s_rec->Url(QStringLiteral("localhost"), QStringLiteral("/frame.html")).toString();
        QUrl page = s_rec->Url(QStringLiteral("127.0.0.1"), QStringLiteral("/framed.html"));
        page.setFragment(QStringLiteral("src=") + QString::fromLatin1(QUrl::toPercentEncoding(frame)));
        ASSERT_TRUE(Load(page));
        // The outer page must have its control first; otherwise a frame that finds nothing would
        // prove nothing.
        ASSERT_TRUE(Await([&] { return m_wnd->m_F_p_Control(QStringLiteral("Player")) != nullptr; }));
        // The result is not needed here: if the frame does not report in time, the text read next
        // is "null" and the comparison below fails with it.
        AwaitJs(Page(), QStringLiteral("qx.frame !== null"), 8000);
        const QString seen = Eval(Page(), QStringLiteral("String(qx.frame)")).toString();
        // The frame loaded and found no transport.
        EXPECT_EQ(seen, QStringLiteral("none"));
    }

    TEST_F(BrowserHost, LoginDialogOncePerOriginKeptEnciphered)
    {
        ASSERT_TRUE(OpenReady());
        const QString url = QStringLiteral("'%1'").arg(s_rec->Url().toString());
        int asked = 0;
        // The user fills the host's dialog when it comes up.
        QTimer fill;
        fill.setInterval(20);
        // The dialog is modal and opens while Call() is still waiting, so the test cannot fill it
        // in sequence. The timer keeps firing inside the dialog's own loop; accept() closes it, so
        // that asked counts dialogs and not ticks.
        QObject::connect(&fill, &QTimer::timeout, [&] {
            auto *dlg = qobject_cast<CDlg_HostLogin *>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            ++asked;
            dlg->m_F_p_UserEdit()->setText(QStringLiteral("op"));
            dlg->m_F_p_PasswordEdit()->setText(QStringLiteral("Pa55-word"));
            dlg->accept();
        });
        fill.start();
        EXPECT_EQ(Call(Page(), "Player", "m_F_n_Init", url + ", 8080").toInt(), 1);
        EXPECT_EQ(asked, 1);
        // The page gave no user name to m_F_n_Init, so "op" can have come only from the dialog.
        EXPECT_EQ(Ctrl()->m_F_s_User(), QStringLiteral("op"));
        const std::string ini = QxTest::ReadFile(CHostSettings::s_F_s_File().toStdString());
        // Two checks belong together: the clear text is not in the file, yet s_F_b_Login gives it
        // back. The first alone would also hold if nothing had been stored.
        EXPECT_EQ(ini.find("Pa55-word"), std::string::npos);
        QString user, password;
        ASSERT_TRUE(CHostSettings::s_F_b_Login(CHostSettings::s_F_s_Origin(s_rec->Url()), user, password));
        EXPECT_EQ(password, QStringLiteral("Pa55-word"));
        // A new page of the same origin is not asked again.
        ASSERT_TRUE(OpenReady());
        EXPECT_EQ(Call(Page(), "Player", "m_F_n_Init", url + ", 8080").toInt(), 1);
        EXPECT_EQ(asked, 1);
        fill.stop();

        // A cancelled dialog gives 0 for that init only: the next one asks again.
        CHostSettings::s_S_ForgetLogin(CHostSettings::s_F_s_Origin(s_rec->Url()));
        int refusals = 0;
        // Stands in for the dialog; false is the answer of a user who cancels.
        m_wnd->m_S_SetAskLogin([&](const QString &, QString &, QString &) { ++refusals; return false; });
        ASSERT_TRUE(OpenReady());
        EXPECT_EQ(Call(Page(), "Player", "m_F_n_Init", url + ", 8080").toInt(), 0);
        EXPECT_EQ(Call(Page(), "Player", "m_F_n_Init", url + ", 8080").toInt(), 0);
        // Two inits, two questions: a refusal is not remembered, even within the same document.
        EXPECT_EQ(refusals, 2);
    }

    TEST_F(BrowserHost, SavesOnlyIntoApprovedFolders)
    {
        QxTest::TempDir dir;
        const QString approved = QString::fromStdString(dir.Path("approved"));
        const QString other = QString::fromStdString(dir.Path("other"));
        QDir().mkpath(approved);
        QDir().mkpath(other);
        QStringList asked; // the folders the user was asked about; only those under "approved" are allowed
        m_wnd->m_S_SetAskFolder([&](const QString &vl_sFolder) {
            asked << vl_sFolder;
            // The slash at the end limits consent to what lies below the folder: "approved/day1"
            // passes, while "approved" itself or a neighbour such as "approved2" does not.
            return vl_sFolder.startsWith(approved + QLatin1Char('/'));
        });
        ASSERT_TRUE(OpenReady());
        const QString url = QStringLiteral("'%1'").arg(s_rec->Url().toString());
        // Saving needs an initialised control. Before that the methods give 0 anyway, and the
        // refusals below would prove nothing.
        ASSERT_EQ(Call(Page(), "Player", "m_F_n_InitByIntegration", url + ", 80, 'op', 'x'").toInt(), 1);
        // Refused: the user was asked about that folder, and the host says it was refused.
        EXPECT_EQ(Call(Page(), "Player", "m_F_n_Snapshot", QStringLiteral("'1', 0, '%1'").arg(other)).toInt(), 0);
        // The whole list is compared: one question, with the folder exactly as the script gave it.
        EXPECT_EQ(asked, QStringList{other});
        EXPECT_TRUE(m_wnd->m_F_b_NoticeShown());
        EXPECT_TRUE(m_wnd->m_F_s_Notice().contains(other)) << m_wnd->m_F_s_Notice().toStdString();
        EXPECT_TRUE(QDir(other).isEmpty());
        // A path that climbs out of its folder is refused without asking.
        EXPECT_EQ(Call(Page(), "Player", "m_F_n_Snapshot", QStringLiteral("'1', 0, '%1/../other'").arg(approved)).toInt(), 0);
        // "approved/../other" begins with "approved/", so the callback above would have allowed
        // it. The count still being 1 shows that it was refused before anyone was asked.
        EXPECT_EQ(asked.size(), 1);
        EXPECT_TRUE(QDir(other).isEmpty());
        // Approved when asked: saved, and not asked again for that folder.
        EXPECT_EQ(Call(Page(), "Player", "m_F_n_Snapshot", QStringLiteral("'1', 0, '%1/day1'").arg(approved)).toInt(), 1);
        // The test makes only "approved" and "other", so day1 was created by the save itself.
        EXPECT_TRUE(QFile::exists(approved + QStringLiteral("/day1/snapshot.jpg")));
        EXPECT_EQ(asked, (QStringList{other, approved + QStringLiteral("/day1")}));
        EXPECT_EQ(Call(Page(), "Player", "m_F_n_Snapshot", QStringLiteral("'1', 0, '%1/day1'").arg(approved)).toInt(), 1);
        EXPECT_EQ(asked.size(), 2);
        // A conversion into a refused folder: asked and refused.
        EXPECT_EQ(Call(Page(), "Player", "m_F_n_ConvertToAvi", QStringLiteral("'1','0','1',0,'%1'").arg(other)).toInt(), 0);
        // The same folder was refused before and is asked about again: consent is kept, a refusal
        // is not.
        EXPECT_EQ(asked.size(), 3);
        EXPECT_TRUE(m_wnd->m_F_s_Notice().contains(other));
    }

    TEST_F(BrowserHost, BadInputFromScriptGivesZero)
    {
        ASSERT_TRUE(OpenReady());
        // The arguments are script source, so the huge strings are built in the page by repeat()
        // and reach the host at full length through the channel.
        const struct
        {
            const char *method;
            const char *args;
        } cases[] = {
            {"m_F_n_Init", "'http://192.168.1.5', 8080"},           // no "/" after the host
            {"m_F_n_Init", "'http://192.168.1.5/', 70000"},         // no such port
            {"m_F_n_Init", "'x'.repeat(4000000), 80"},              // a huge address
            {"m_F_n_Init", "{a: 1}, 'eighty'"},                     // wrong types
            {"m_F_n_Init", "null, null"},
            {"m_F_n_Init", ""},                                     // too few arguments
            {"m_F_n_InitByIntegration", "[1,2], {}, 3, 4"},
            {"m_F_n_Snapshot", "{}, 'x', []"},
            {"m_F_n_ConvertToAvi", "1, 2, 3, 'x', {}"},
            {"m_F_n_Exec_Cmd", "'play'.repeat(1000000), 1"},
        };
        for (const auto &c : cases)
        {
            const QVariant r = Call(Page(), QStringLiteral("Player"), QString::fromLatin1(c.method), QString::fromLatin1(c.args));
            // Null is accepted beside 0, since a call with wrong types or too few arguments need
            // not reach the method at all.
            EXPECT_TRUE(r.isNull() || r.toInt() == 0) << c.method << "(" << c.args << ") gave " << r.toString().toStdString();
        }
        // The host and the control still answer.
        EXPECT_EQ(Call(Page(), "Player", "m_F_n_ChangeSize", "5, 6, 7, 8").toInt(), 0);
        EXPECT_EQ(Ctrl()->m_F_s_LastSize(), QStringLiteral("5_6_7_8"));
        // A successful init sends eight of these events, so a count of 0 shows that none of the
        // bad calls got through as an init.
        EXPECT_EQ(Eval(Page(), QStringLiteral("count('Event_SetSpeedCmb')")).toInt(), 0);
    }

    TEST_F(BrowserHost, HostprobeChecksWithoutTraffic)
    {
        QTcpServer listener;
        // No port is named, so the system picks a free one; serverPort() hands it to the page
        // below.
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
        int connections = 0;
        QObject::connect(&listener, &QTcpServer::newConnection, [&] { ++connections; });
        ASSERT_TRUE(OpenReady());
        // Setting URL is what sets off the check; the page hears the outcome as ChangePage.
        Eval(Page(), QStringLiteral("Probe.URL = 'http://127.0.0.1:%1/'; true").arg(listener.serverPort()));
        EXPECT_TRUE(AwaitJs(Page(), QStringLiteral("count('ChangePage') === 1")));
        // Lets a connection that is already waiting reach the counter before it is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(connections, 0);
        // Covers a connection that was accepted but not yet fetched by the test.
        EXPECT_EQ(listener.hasPendingConnections(), false);

        const QString player = CHostControlTable::s_F_p_Find(QStringLiteral("QXKIV_PLAYER.QXKiv_PlayerCtrl.1"))->sClassID;
        EXPECT_EQ(Call(Page(), "Probe", "CheckClassVersion", QStringLiteral("'%1', '1,0,0,0'").arg(player)).toInt(), 1);
        EXPECT_FALSE(m_wnd->m_F_b_NoticeShown());
        EXPECT_EQ(Call(Page(), "Probe", "CheckClassVersion", QStringLiteral("'{%1}', '0,9,9,9'").arg(player.toLower())).toInt(), 1);
        EXPECT_FALSE(m_wnd->m_F_b_NoticeShown());
        // An unknown class gives 0 and no notice, as does input of the wrong type or length in the
        // two calls after it.
        EXPECT_EQ(Call(Page(), "Probe", "CheckClassVersion", "'00000000-0000-0000-0000-000000000000', '1,0,0,0'").toInt(), 0);
        EXPECT_EQ(Call(Page(), "Probe", "CheckClassVersion", "{}, []").toInt(), 0);
        EXPECT_EQ(Call(Page(), "Probe", "CheckClassVersion", "'A'.repeat(100000), '1'").toInt(), 0);
        EXPECT_FALSE(m_wnd->m_F_b_NoticeShown());
        // The page wants a newer player than the host has.
        EXPECT_EQ(Call(Page(), "Probe", "CheckClassVersion", QStringLiteral("'%1', '1,5,0,0'").arg(player)).toInt(), 1);
        EXPECT_TRUE(m_wnd->m_F_b_NoticeShown());
        EXPECT_TRUE(m_wnd->m_F_s_Notice().contains(QStringLiteral("QXKiv_Player")));
        EXPECT_TRUE(m_wnd->m_F_s_Notice().contains(QStringLiteral("1.5.0.0")));
        EXPECT_TRUE(m_wnd->m_F_s_Notice().contains(QStringLiteral("1.0.0.1")));
    }

    // The program as the README runs it, as root with no engine flags of its own: it starts
    // the engine without the sandbox by itself, says so once, and shows the page.
    TEST_F(BrowserHost, ProgramAsRootShowsThePageWithoutEngineFlags)
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root";
        // The test's own window leaves the screen, so that the pixels counted below belong to the
        // started program.
        m_wnd->hide();
        QxTest::TempDir logs;
        QxTest::OutsideProgram host;
        QxTest::OutsideProgram::Options opt;
        opt.env = {"QTWEBENGINE_CHROMIUM_FLAGS", "QTWEBENGINE_DISABLE_SANDBOX", "QX_DEBUG=1"};
        opt.stderrFile = logs.Path("host.err");
        const std::string built = std::filesystem::path(QxTest::SelfExe()).parent_path().string();
        ASSERT_EQ(host.Start(built + "/Kiv_BrowserHost", {s_rec->Url().toString().toStdString()}, opt), 0);
        // The page's own background on the screen.
        auto pagePixels = [] {
            // The whole screen is taken, because the window belongs to another process and its
            // place is not known here.
            const QImage img = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            int n = 0;
            // Steps of 2 both ways look at one pixel in four, so 10000 hits stand for about 40000
            // pixels, an area of some 200 x 200.
            for (int y = 0; y < img.height(); y += 2)
                for (int x = 0; x < img.width(); x += 2)
                    n += QxTest::SameColour(img.pixel(x, y), qRgb(0xf0, 0xe8, 0xd0), 4);
            return n;
        };
        // A program that exits ends the wait at once instead of after 60 seconds; the check of
        // Running() that follows tells the two cases apart.
        EXPECT_TRUE(Await([&] { return !host.Running() || pagePixels() > 10000; }, 60000))
            << QxTest::ReadFile(logs.Path("host.err"));
        EXPECT_TRUE(host.Running()) << QxTest::ReadFile(logs.Path("host.err"));
        EXPECT_GT(pagePixels(), 10000);
        // Stopped before its error output is read, so that the text is complete.
        host.Stop(5000);
        const std::string err = QxTest::ReadFile(logs.Path("host.err"));
        const std::string said = "starts without its sandbox";
        EXPECT_NE(err.find(said), std::string::npos) << err;
        // The first and the last place found are the same when the sentence occurs once. They
        // would also be equal if it were missing, which the line above rules out.
        EXPECT_EQ(err.find(said), err.rfind(said)) << err;
        EXPECT_EQ(err.find("Running as root without --no-sandbox"), std::string::npos) << err;
    }
}
