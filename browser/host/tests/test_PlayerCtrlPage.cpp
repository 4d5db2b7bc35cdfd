// The playback control itself in the host: the test page served by the HTTP worker of a
// temporary instance with recordings, the player window laid over the page's <object>.
#include "browser/host/CBrowserHostWnd.h"
#include "browser/host/CHostSettings.h"
#include "browser/player/CMainWnd_PB.h"
#include "browser/player/CQXKiv_PlayerCtrl.h"
#include "browser/player/CPptSheetSearch.h"
#include "browser/player/CWndDivCtrl_PB.h"
#include "browser/player/CWndDivView_PB.h"
#include "browser/player/tests/PlayerClip.h"
#include "global/crypto/CWinAES_QX.h"
#include "gui/dialogs/CDlgWait.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxGuiTest.h"
#include "testkit/QxStubService.h"
#include "testkit/QxTestKit.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

// The page helpers of the host's tests.
namespace BrowserHostTests
{
    // These four are declared here by hand instead of through a header, so a changed parameter
    // list in their definition shows up as a link error, not as a compile error.
    QVariant Eval(QWebEnginePage *pl_pPage, const QString &vl_sJs, int vl_nMs);
    bool AwaitJs(QWebEnginePage *pl_pPage, const QString &vl_sJs, int vl_nMs);
    bool Await(const std::function<bool()> &vl_fn, int vl_nMs);
    QVariant Call(QWebEnginePage *pl_pPage, const QString &vl_sObj, const QString &vl_sMethod, const QString &vl_sArgs);
}

namespace PlayerCtrlPageTests
{
    using namespace PlayerClips;
    using nsPlayerOcx::CMainWnd_PB;
    using nsPlayerOcx::CQXKiv_PlayerCtrl;
    namespace H = BrowserHostTests;

    // The background the pixel checks expect left, right, above and below the player. It has to
    // equal the colour the test page really paints, or those checks fail.
    const QColor PageColour(0xF0, 0xE8, 0xD0);

    // When the watched widgets last moved or changed size, on a clock the test starts.
    class GeomWatch : public QObject
    {
    public:
        // An event filter also sees the moves the host makes itself, so the widget under test
        // needs no change for the measurement.
        void Watch(QWidget *pl_pWnd) { pl_pWnd->installEventFilter(this); }
        void Start()
        {
            // After a start, At() gives -1 until a watched widget moves, so "did not move" can be
            // told from "moved after 0 ms".
            m_t.start();
            m_nAt = -1;
        }
        qint64 At() const { return m_nAt; }

    protected:
        bool eventFilter(QObject *, QEvent *pl_pEv) override
        {
            // The timer is invalid until Start() has run, so geometry changes before it are
            // ignored. Later events overwrite earlier ones, which leaves the time of the last
            // change.
            if ((pl_pEv->type() == QEvent::Move || pl_pEv->type() == QEvent::Resize) && m_t.isValid())
                m_nAt = m_t.elapsed();
            // False passes the event on. With true the widget would not handle its own move or
            // resize.
            return false;
        }

    private:
        QElapsedTimer m_t;
        qint64 m_nAt = -1;
    };

    // These short forms fix the time limits: 10 s for a script result, 20 s for a script condition
    // and 10 s for a C++ condition, where the last two can be overridden by the caller.
    QVariant Eval(QWebEnginePage *p, const QString &js) { return H::Eval(p, js, 10000); }
    bool AwaitJs(QWebEnginePage *p, const QString &js, int ms = 20000) { return H::AwaitJs(p, js, ms); }
    bool Await(const std::function<bool()> &fn, int ms = 10000) { return H::Await(fn, ms); }
    // Builds a script expression, not a result: Has("Event_State", 1, 5) gives a test for an entry
    // whose first three elements are 'Event_State', 1 and 5. The comparison is strict, so the page
    // must have received numbers, not strings.
    QString Has(const QString &ev, int a, int b)
    {
        return QStringLiteral("qx.events.some(function(e){return e[0]==='%1' && e[1]===%2 && e[2]===%3;})").arg(ev).arg(a).arg(b);
    }

    // The recorder: streaming service and HTTP worker serving the test page, a user with the
    // Playback right on channels 1 and 3, the test clip recorded on both.
    class Recorder
    {
    public:
        // The order matters: recordings, environment, worker, page files and configuration are all
        // in place before the service starts. On failure the name of the step, or the service's
        // error output, goes into vl_sWhy, which SetUp prints.
        bool Start(std::string &vl_sWhy)
        {
            // The comma operator stores the reason first and then returns false; the same form is
            // used for the other failures below.
            if (!MakeClip(m_dir, m_clip))
                return vl_sWhy = "clip", false;
            const std::string disk = m_dir.Path("disk");
            std::filesystem::create_directories(disk);
            // Channel 2 is left out on purpose of the checks: with 1 and 3 the slot numbers 0 and
            // 1 differ from the channel numbers, so a mix-up of the two shows.
            for (int ch : {1, 3})
                if (!RecordClip(disk, ch, m_clip))
                    return vl_sWhy = "recording", false;
            // Both variables are set before the instance is reset and the service started, so that
            // neither picks up the folder of a real installation.
            setenv("QX_PROGRAM_DIR", m_prog.Path().c_str(), 1);
            setenv("QX_AUDIO_DEVICE", "null", 1);
            QxInstance::Reset();
            if (!QxTest::InstallStub(m_prog.Path(), "Kiv_HttpProcessProgram", QxTest::BesideTest("Kiv_HttpProcessProgram")))
                return vl_sWhy = "worker", false;
            std::error_code ec;
            std::filesystem::create_directories(m_prog.Path("www"));
            std::filesystem::copy(QX_HOST_TESTPAGE, m_prog.Path("www"), std::filesystem::copy_options::recursive, ec);
            // A non-zero result alone is no failure here; the start is given up when there is also
            // no data block to work with.
            if (m_shm.m_F_n_Init(true) != 0 && !m_shm.m_F_p_GetData())
                return vl_sWhy = "system block", false;
            // The HTTP port is kept, since the page's address, the wait for the service and the
            // restart all need it. The RTSP port goes into the configuration alone.
            m_http = QxTest::FreeTcpPort();
            const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("s3cret")).toStdString();
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before the service can read it. The accounts viewer and watcher share a
            // password and the Preview value and differ in Privilege, which is what the refusal
            // test relies on.
            std::ofstream(QxInstance::ConfigDir() + "/system.xml", std::ios::trunc)
                << "<root><ServerSetup RtspPort=\"" << QxTest::FreeTcpPort() << "\" HttpPort=\"" << m_http
                << "\"/><User UserCount=\"3\"><User000 UID=\"admin\" PWD=\"\"/><User001 UID=\"viewer\" PWD=\"" << pw
                << "\" Privilege=\"1110000000000\" Preview=\"0101\"/><User002 UID=\"watcher\" PWD=\"" << pw
                << "\" Privilege=\"0000000000010\" Preview=\"0101\"/></User><RecordPath Count=\"1\" Path0=\"" << disk
                << "\"/><Device><D001><C000 Name=\"Door\"/></D001></Device></root>";
            QxTest::OutsideProgram::Options opt;
            opt.stderrFile = m_logs.Path("front.err");
            if (m_svc.Start(QxTest::BesideTest("Kiv_RtspService"), {}, opt) != 0)
                return vl_sWhy = "service", false;
            // A started process does not yet answer, so the start counts once the HTTP port is
            // listened on under the service's process id. After 20 s without that, the collected
            // error output becomes the reason.
            if (!QxTest::Await([&] { return QxTest::ListeningOn(m_http, m_svc.Pid()); }, 20000))
                return vl_sWhy = QxTest::ReadFile(m_logs.Path("front.err")), false;
            return true;
        }
        // The service is stopped in the body, which runs before the members are destroyed, so it
        // is gone before its temporary folders are.
        ~Recorder()
        {
            m_svc.Stop(5000);
            unsetenv("QX_PROGRAM_DIR");
            QxInstance::Reset();
        }
        // The host part can be replaced so that a test reaches the same worker and the same page
        // under a different origin.
        QUrl Url(const QString &vl_sHost = QStringLiteral("127.0.0.1")) const
        {
            return QUrl(QStringLiteral("http://%1:%2/index.html").arg(vl_sHost).arg(m_http));
        }
        int Port() const { return m_http; }
        // The front door killed, as the watchdog ends it, and started again on its port.
        void KillFrontDoor() { m_svc.Stop(0); }
        // The port in the configuration has not changed, so an open page and its control can reach
        // the new process under the old address. It returns true once that process listens, within
        // 20 s.
        bool StartFrontDoor()
        {
            return m_svc.Restart() == 0 && QxTest::Await([&] { return QxTest::ListeningOn(m_http, m_svc.Pid()); }, 20000);
        }

    private:
        // Members are destroyed in reverse order: the service and the shared block go before the
        // folders declared here.
        QxTest::TempDir m_dir, m_prog, m_logs;
        Clip m_clip;
        CShmSystem m_shm;
        QxTest::OutsideProgram m_svc;
        int m_http = 0;
    };

    // One recorder serves the whole suite, while each test gets a new host window. Tests that need
    // a ready page begin with OpenReady() and then reach the control from two sides: through the
    // page with Call() and directly with Ctrl().
    class PlayerCtrlPage : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            // Without ffmpeg no recorder is made and s_rec stays null; SetUp skips before it would
            // use the pointer.
            if (!QxTest::HaveProgram("ffmpeg"))
                return;
            s_rec = new Recorder;
            // The result is stored instead of asserted, so that each test reports the reason in
            // its own SetUp.
            s_up = s_rec->Start(s_why);
        }
        static void TearDownTestSuite()
        {
            delete s_rec;
            s_rec = nullptr;
        }
        void SetUp() override
        {
            // The skip leaves SetUp here. TearDown still runs then, with both pointers empty,
            // which reset() accepts.
            if (!QxTest::HaveProgram("ffmpeg"))
                GTEST_SKIP() << "ffmpeg missing";
            ASSERT_TRUE(s_up) << "the recorder does not serve: " << s_why;
            // Settings left by an earlier test could hold a login, and the tests that count login
            // questions would then see fewer of them.
            QFile::remove(CHostSettings::s_F_s_File());
            m_wnd = std::make_unique<CBrowserHostWnd>(s_rec->Url());
            // The control type has to be known to the host before a page that embeds it is loaded;
            // the tests load their page after SetUp.
            CQXKiv_PlayerCtrl::s_S_Register(m_wnd->m_F_r_Registry());
            // Stands in for the user's answer about a folder: yes for m_sApproved itself or a
            // folder inside it, no for the rest. It reads the member at the time of the question,
            // so a test may set it after SetUp; while it is empty, each folder is refused.
            m_wnd->m_S_SetAskFolder([this](const QString &vl_sFolder) {
                return !m_sApproved.isEmpty() && (vl_sFolder == m_sApproved || CHostSettings::s_F_b_Inside(m_sApproved, vl_sFolder));
            });
            // A search sheet that the control opens is counted and closed.
            m_watch = std::make_unique<QTimer>();
            // A modal sheet runs its own event loop, in which this timer goes on firing. Rejecting
            // the sheet ends that loop; otherwise the code that opened it would wait for a user.
            QObject::connect(m_watch.get(), &QTimer::timeout, [this] {
                if (auto *sheet = qobject_cast<nsPlayerOcx::CPptSheetSearch *>(QApplication::activeModalWidget()))
                {
                    ++m_nSheets;
                    sheet->reject();
                }
            });
            m_watch->start(200);
            // The pixel checks read the real screen, so the window has to be visible and lie fully
            // on it.
            m_wnd->move(0, 0);
            m_wnd->resize(900, 700);
            m_wnd->show();
        }
        void TearDown() override
        {
            // The timer goes first, so no tick can come while the window and a sheet it owns are
            // being destroyed.
            m_watch.reset();
            m_wnd.reset();
        }

        QWebEnginePage *Page() const { return m_wnd->m_F_p_View()->page(); }
        // Gives the page's own load result, and false when nothing was reported within 20 s. It
        // does not wait for the page's scripts; OpenReady() does that.
        bool Load(const QUrl &vl_url)
        {
            bool done = false, ok = false;
            // Connected before the page is opened, so that a quick finish is not missed.
            auto c = QObject::connect(Page(), &QWebEnginePage::loadFinished, [&](bool b) { done = true; ok = b; });
            m_wnd->m_S_Open(vl_url);
            Await([&] { return done; }, 20000);
            // The slot writes to two local variables by reference. If it stayed connected, a late
            // loadFinished would write to a stack frame that is gone.
            QObject::disconnect(c);
            return ok;
        }
        bool OpenReady() { return Load(s_rec->Url()) && AwaitJs(Page(), QStringLiteral("qx.ready === true")); }
        // Looked up anew at each use, and null when the host holds no control of that name, as for
        // a page of another origin.
        CQXKiv_PlayerCtrl *Ctrl() const
        {
            return qobject_cast<CQXKiv_PlayerCtrl *>(m_wnd->m_F_p_Control(QStringLiteral("Player")));
        }
        // The arguments are script source, not values: a string needs its own quotes inside the
        // text, as in "'play', 0".
        QVariant Call(const QString &vl_sMethod, const QString &vl_sArgs)
        {
            return H::Call(Page(), QStringLiteral("Player"), vl_sMethod, vl_sArgs);
        }
        // The arguments of m_F_n_InitByIntegration in order: page address, port, user and
        // password.
        QString Integration() const
        {
            return QStringLiteral("'%1', %2, 'viewer', 's3cret'").arg(s_rec->Url().toString()).arg(s_rec->Port());
        }
        // The rectangle is relative to the visible part of the page, so it changes with scrolling.
        // If the script gives no four numbers, the result is an empty rectangle, which Covers()
        // takes as not covered.
        QRect Placeholder()
        {
            const QVariantList r =
                Eval(Page(), QStringLiteral("(function(){var r=document.getElementById('Player').getBoundingClientRect();"
                                            "return [r.left,r.top,r.width,r.height];})()"))
                    .toList();
            if (r.size() != 4)
                return QRect();
            return QRect(qRound(r[0].toDouble()), qRound(r[1].toDouble()), qRound(r[2].toDouble()), qRound(r[3].toDouble()));
        }
        // The control's window and the player window in it both lie on the placeholder.
        bool Covers()
        {
            // The control's widget is compared in its parent's coordinates with the page's
            // rectangle, the player window in the widget's own. For a 320 x 240 placeholder the
            // player window must therefore be (0, 0, 320, 240), wherever the placeholder lies.
            const QRect want = Placeholder();
            QWidget *w = Ctrl() ? Ctrl()->m_F_p_Widget() : nullptr;
            CMainWnd_PB *main = Ctrl() ? Ctrl()->m_F_p_Main() : nullptr;
            return w && main && w->isVisible() && main->isVisible() && !want.isEmpty() && w->geometry() == want &&
                   main->geometry() == QRect(QPoint(0, 0), want.size());
        }
        // Takes the pixels from the screen and not from the widget, so the picture holds what a
        // person sees where the player lies over the page. It starts at the view's top left
        // corner, which lets placeholder coordinates be used on it directly.
        QImage ScreenOfView()
        {
            QWidget *v = m_wnd->m_F_p_View();
            const QPoint g = v->mapToGlobal(QPoint(0, 0));
            return QGuiApplication::primaryScreen()->grabWindow(0, g.x(), g.y(), v->width(), v->height()).toImage();
        }

        static Recorder *s_rec;
        static bool s_up;
        static std::string s_why;
        std::unique_ptr<CBrowserHostWnd> m_wnd;
        QString m_sApproved;
        std::unique_ptr<QTimer> m_watch;
        int m_nSheets = 0;
    };
    Recorder *PlayerCtrlPage::s_rec = nullptr;
    bool PlayerCtrlPage::s_up = false;
    std::string PlayerCtrlPage::s_why;

    // Walks one control through its whole life: calls before initialisation, playback with its
    // events, about box, mute, messages from another thread, a second initialisation and a failed
    // one.
    TEST_F(PlayerCtrlPage, InitialisedByThePageItPlaysAndReportsToThePage)
    {
        ASSERT_TRUE(OpenReady());
        ASSERT_TRUE(Eval(Page(), QStringLiteral("qx.hasPlayer")).toBool());
        ASSERT_NE(Ctrl(), nullptr);

        // Before initialisation the methods give 0 and do nothing.
        EXPECT_EQ(Call("m_F_n_Snapshot", "'1', 0, '/tmp'").toInt(), 0);
        EXPECT_EQ(Call("m_F_n_ConvertToAvi", "'1','0','1',0,'/tmp'").toInt(), 0);
        EXPECT_EQ(Call("m_F_n_Exec_Cmd", "'play', 0").toInt(), 0);
        Call("m_S_Playback", "'1,3', '1', '2', 0");
        Call("m_S_AudioMute", "1");
        // The calls above, made without a login, must not have created the player window.
        EXPECT_EQ(Ctrl()->m_F_p_Main(), nullptr);
        // The result is 0 even though the call works: the four numbers are kept, joined with
        // underscores, also before initialisation.
        EXPECT_EQ(Call("m_F_n_ChangeSize", "10, 20, 330, 260").toInt(), 0);
        EXPECT_EQ(Ctrl()->m_F_s_LastSize(), QStringLiteral("10_20_330_260"));
        EXPECT_EQ(Eval(Page(), QStringLiteral("qx.events.length")).toInt(), 0);

        EXPECT_EQ(Call("m_F_n_InitByIntegration", Integration()).toInt(), 1);
        // One event comes for each speed, and they may reach the page after the call has returned,
        // hence the wait before their order is compared.
        ASSERT_TRUE(AwaitJs(Page(), QStringLiteral("count('Event_SetSpeedCmb') === 8")));
        EXPECT_EQ(Eval(Page(), QStringLiteral("qx.events.filter(function(e){return e[0]==='Event_SetSpeedCmb';})"
                                              ".map(function(e){return e[1];}).join('|')"))
                      .toString(),
                  QStringLiteral("1 X|2 X|4 X|8 X|16 X|32 X|1/2 X|1/4 X"));
        ASSERT_NE(Ctrl()->m_F_p_Main(), nullptr);
        EXPECT_EQ(Ctrl()->m_F_p_Main()->parentWidget(), Ctrl()->m_F_p_Widget());

        // The range reaches one hour (3600000 ms) to either side of kT0. The channels fill the
        // slots in the order given: 1 goes to slot 0 and 3 to slot 1.
        Call("m_S_Playback", QStringLiteral("'1,3', '%1', '%2', 0").arg(kT0 - 3600000).arg(kT0 + 3600000));
        EXPECT_EQ(Ctrl()->m_F_p_Main()->m_F_n_SlotChannel(0), 1);
        EXPECT_EQ(Ctrl()->m_F_p_Main()->m_F_n_SlotChannel(1), 3);
        // The command is taken in capitals too. Since 0 is also the result before initialisation,
        // it does not prove that anything plays; the events below do.
        EXPECT_EQ(Call("m_F_n_Exec_Cmd", "'PLAY', 0").toInt(), 0);
        EXPECT_TRUE(AwaitJs(Page(), Has(QStringLiteral("Event_State"), 1, 5)));
        // The range begins an hour before kT0, so reported times below it are filtered out. At
        // least three must remain and the last be later than the first, which a standing clock
        // would not give.
        ASSERT_TRUE(AwaitJs(Page(), QStringLiteral("(function(){var t=qx.events.filter(function(e){return e[0]==='Event_PlaybackTime';})"
                                                   ".map(function(e){return Number(e[1]);}).filter(function(v){return v>=%1;});"
                                                   "return t.length>=3 && t[t.length-1]>t[0];})()")
                                    .arg(kT0),
                            30000));
        // No reported time may be less than the one before it; equal neighbours are allowed.
        EXPECT_TRUE(Eval(Page(), QStringLiteral("(function(){var t=qx.events.filter(function(e){return e[0]==='Event_PlaybackTime';})"
                                                ".map(function(e){return Number(e[1]);}).filter(function(v){return v>=%1;});"
                                                "for(var i=1;i<t.length;++i) if(t[i]<t[i-1]) return false; return true;})()")
                             .arg(kT0))
                        .toBool());
        // The two events differ in spelling, 'Play' here and 'play' in the next, and a page may
        // compare either, so both are checked exactly.
        EXPECT_TRUE(AwaitJs(Page(), QStringLiteral("qx.events.some(function(e){return e[0]==='Event_PlaybackState' && e[1]==='Play';})")));
        EXPECT_TRUE(AwaitJs(Page(), QStringLiteral("qx.events.some(function(e){return e[0]==='Event_PlayStatChange' && e[1]==='play';})")));

        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor is restored after a command";
        // The about box comes up without holding the page's call.
        Call("AboutBox", "");
        QMessageBox *about = nullptr;
        // The box is found by its object name among the host window's children, and it may appear
        // after the page's call has returned.
        ASSERT_TRUE(Await([&] {
            about = m_wnd->findChild<QMessageBox *>(QStringLiteral("QXKiv_PlayerAbout"));
            return about && about->isVisible();
        }));
        EXPECT_EQ(about->text(), QStringLiteral("QXKiv_Player Control, 版本 1.0"));
        ASSERT_EQ(about->buttons().size(), 1);
        EXPECT_EQ(about->buttons().at(0)->text(), QStringLiteral("確定"));
        // The pointer becomes null when the box is destroyed, so the wait proves that the button
        // deletes it and does not just hide it.
        QPointer<QMessageBox> aboutGone(about);
        about->buttons().at(0)->click();
        EXPECT_TRUE(Await([&] { return aboutGone.isNull(); }));

        // Mute reaches the environment's audio mode.
        Call("m_S_AudioMute", "1");
        // The sense is reversed: the page's 1 for mute sets the mode to 0, and its 0 sets it back
        // to 2.
        EXPECT_EQ(Ctrl()->m_F_p_Env()->vm_bySound, 0);
        Call("m_S_AudioMute", "0");
        EXPECT_EQ(Ctrl()->m_F_p_Env()->vm_bySound, 2);

        // States and progress reported from another thread reach the page from the page's thread.
        std::thread worker([ctrl = Ctrl()] {
            // Message 2048 arrives at the page as Event_State and 2049 as Event_Progress, each
            // with the two numbers that follow.
            ctrl->m_S_PostMessage(2048, 2, 7);
            ctrl->m_S_PostMessage(2049, 3, 50);
        });
        // Joined before the wait, so both messages are posted and the thread no longer holds the
        // control's pointer.
        worker.join();
        EXPECT_TRUE(AwaitJs(Page(), Has(QStringLiteral("Event_State"), 2, 7) + " && " + Has(QStringLiteral("Event_Progress"), 3, 50)));
        // Searches all that the page has recorded, events and results alike, for the password.
        EXPECT_EQ(Eval(Page(), QStringLiteral("JSON.stringify(qx).indexOf('s3cret') < 0")).toBool(), true);

        // A second initialisation closes the first main window.
        QPointer<CMainWnd_PB> first = Ctrl()->m_F_p_Main();
        EXPECT_EQ(Call("m_F_n_InitByIntegration", Integration()).toInt(), 1);
        // The first window must be gone by the time the call has returned; two would lie over each
        // other on the same placeholder.
        EXPECT_TRUE(first.isNull());
        EXPECT_EQ(Ctrl()->m_F_p_Widget()->findChildren<CMainWnd_PB *>().size(), 1);
        // A wrong password: 0, no window, and a later good one still works.
        EXPECT_EQ(Call("m_F_n_InitByIntegration",
                       QStringLiteral("'%1', %2, 'viewer', 'wrong'").arg(s_rec->Url().toString()).arg(s_rec->Port()))
                      .toInt(),
                  0);
        // The failed attempt also takes away the window of the successful one before it, so no
        // playback goes on under the earlier login.
        EXPECT_EQ(Ctrl()->m_F_p_Main(), nullptr);
        EXPECT_EQ(Call("m_F_n_Exec_Cmd", "'play', 0").toInt(), 0);
        EXPECT_EQ(Call("m_F_n_InitByIntegration", Integration()).toInt(), 1);
    }

    TEST_F(PlayerCtrlPage, PlayerWindowCoversThePlaceholderAndFollowsIt)
    {
        ASSERT_TRUE(OpenReady());
        ASSERT_EQ(Call("m_F_n_InitByIntegration", Integration()).toInt(), 1);
        // The page's layout reaches the host with a delay, so the position is waited for, not read
        // once.
        ASSERT_TRUE(Await([&] { return Covers(); }, 5000));
        const QRect rc = Placeholder();
        EXPECT_EQ(rc.size(), QSize(320, 240));
        // Inside: the player's dark window; outside: the page.
        const auto dark = [](QRgb c) { return qRed(c) < 0x40 && qGreen(c) < 0x40 && qBlue(c) < 0x40; };
        QImage img;
        // Painting may come after the geometry is right, so the whole picture is taken again until
        // it fits. Three corners are probed 2 pixels inside, and the page 6 pixels outside on each
        // side. The last picture taken stays in img for the count below.
        EXPECT_TRUE(Await([&] {
            img = ScreenOfView();
            return dark(QxTest::ColourAt(img, rc.left() + 2, rc.top() + 2)) &&
                   dark(QxTest::ColourAt(img, rc.right() - 2, rc.top() + 2)) &&
                   dark(QxTest::ColourAt(img, rc.left() + 2, rc.bottom() - 2)) &&
                   QxTest::SameColour(QxTest::ColourAt(img, rc.right() + 6, rc.center().y()), PageColour.rgb(), 2) &&
                   QxTest::SameColour(QxTest::ColourAt(img, rc.left() - 6, rc.center().y()), PageColour.rgb(), 2) &&
                   QxTest::SameColour(QxTest::ColourAt(img, rc.center().x(), rc.bottom() + 6), PageColour.rgb(), 2) &&
                   QxTest::SameColour(QxTest::ColourAt(img, rc.center().x(), rc.top() - 6), PageColour.rgb(), 2);
        }, 15000));
        // Probes every fourth pixel, for 320 x 240 a grid of 80 x 60 = 4800 points. The colour
        // tolerance is 8 instead of 2, so a slightly changed page colour is counted as well.
        int pageInside = 0;
        for (int y = rc.top() + 1; y < rc.bottom(); y += 4)
            for (int x = rc.left() + 1; x < rc.right(); x += 4)
                pageInside += QxTest::SameColour(QxTest::ColourAt(img, x, y), PageColour.rgb(), 8) ? 1 : 0;
        EXPECT_EQ(pageInside, 0) << "the page shows through the player";

        GeomWatch watch;
        watch.Watch(Ctrl()->m_F_p_Widget());
        watch.Watch(Ctrl()->m_F_p_Main());
        // Started directly before the script, so that the printed time includes the way from the
        // page to the host.
        watch.Start();
        Eval(Page(), QStringLiteral("window.scrollBy(0, 70); true"));
        // Scrolling down by 70 moves the placeholder up by 70. Checking that first keeps Covers()
        // from passing on the old position before the scroll has happened.
        ASSERT_TRUE(Await([&] { return Placeholder().top() == rc.top() - 70 && Covers(); }, 5000));
        // The time is that of the last move seen. It is printed for comparison and not asserted,
        // as it depends on the machine.
        std::printf("[ measure ] player window on the placeholder %lld ms after the scroll was asked\n", (long long)watch.At());
        watch.Start();
        Eval(Page(), QStringLiteral("document.getElementById('Player').style.width='400px'; true"));
        ASSERT_TRUE(Await([&] { return Placeholder().width() == 400 && Covers(); }, 5000));
        std::printf("[ measure ] player window on the placeholder %lld ms after the resize was asked\n", (long long)watch.At());
        EXPECT_EQ(Ctrl()->m_F_p_Main()->width(), 400);
        // The resize has to reach the children of the player window too; the slider spans its full
        // width.
        EXPECT_EQ(Ctrl()->m_F_p_Main()->m_F_p_Slider()->width(), 400);
    }

    TEST_F(PlayerCtrlPage, SnapshotOnlyIntoApprovedFoldersAndBadInputGivesZero)
    {
        QxTest::TempDir dir;
        m_sApproved = QString::fromStdString(dir.Path("approved"));
        const QString other = QString::fromStdString(dir.Path("other"));
        QDir().mkpath(m_sApproved);
        QDir().mkpath(other);
        ASSERT_TRUE(OpenReady());
        ASSERT_EQ(Call("m_F_n_InitByIntegration", Integration()).toInt(), 1);
        EXPECT_EQ(Call("m_F_n_Snapshot", QStringLiteral("'1', 0, '%1'").arg(other)).toInt(), 0);
        // As text this path begins with the approved folder, but it leads to the other one. A
        // plain comparison of the beginning would let it through.
        EXPECT_EQ(Call("m_F_n_Snapshot", QStringLiteral("'1', 1, '%1/../other'").arg(m_sApproved)).toInt(), 0);
        EXPECT_EQ(Call("m_F_n_ConvertToAvi", QStringLiteral("'1','%1','%2',0,'%3'").arg(kT0).arg(kT0 + 5000).arg(other)).toInt(), 0);
        // The result 0 is not enough: none of the three refused calls may have left a file or
        // folder behind.
        EXPECT_TRUE(QDir(other).isEmpty());

        const struct
        {
            const char *method;
            const char *args;
        } cases[] = {
            {"m_F_n_Init", "'http://192.168.1.5', 8080"},   // no "/" after the host
            {"m_F_n_Init", "'http://[fe80::1', 8080"},      // no closing bracket
            {"m_F_n_Init", "'http://127.0.0.1/', 70000"},   // no such port
            {"m_F_n_Init", "'x'.repeat(4000000), 80"},      // a huge address
            {"m_F_n_Init", "{a: 1}, 'eighty'"},             // wrong types
            {"m_F_n_Init", "null, null"},
            {"m_F_n_InitByIntegration", "[1,2], {}, 3, 4"},
            {"m_F_n_Snapshot", "{}, 'x', []"},
            {"m_F_n_ConvertToAvi", "1, 2, 3, 'x', {}"},
            {"m_F_n_Exec_Cmd", "'play'.repeat(1000000), 1"},
            {"m_F_n_ChangeSize", "'a', {}, null, 1e300"},
        };
        // All cases run against the same control, so one that damaged it would also show in the
        // cases after it and in the final initialisation.
        for (const auto &c : cases)
        {
            // Arguments that cannot be converted may give no value at all, which is accepted like
            // 0. What may not come back is a number that means success.
            const QVariant r = Call(QString::fromLatin1(c.method), QString::fromLatin1(c.args));
            EXPECT_TRUE(r.isNull() || r.toInt() == 0) << c.method << "(" << c.args << ") gave " << r.toString().toStdString();
        }
        // Failed initialisations closed the window; a good one still works.
        EXPECT_EQ(Ctrl()->m_F_p_Main(), nullptr);
        EXPECT_EQ(Call("m_F_n_InitByIntegration", Integration()).toInt(), 1);
    }

    TEST_F(PlayerCtrlPage, OwnLoginOfTheHostAsksAgainAndKeepsOnlyOneThatWorked)
    {
        ASSERT_TRUE(OpenReady());
        // Logins are stored under the origin of the page's address, so the checks below look them
        // up by the same key.
        const QString origin = CHostSettings::s_F_s_Origin(s_rec->Url());
        const QString init = QStringLiteral("'%1', %2").arg(s_rec->Url().toString()).arg(s_rec->Port());
        QStringList given; // the passwords the "user" types, in order; none left is a cancel
        QStringList shown; // the user name each dialog came up with
        int asked = 0;
        // The dialog's place is taken by this handler; false means cancelled. The user name is
        // noted before it is filled in, so the list shows what the host offered: empty the first
        // time, the name typed before on a retry.
        m_wnd->m_S_SetAskLogin([&](const QString &, QString &u, QString &p) {
            ++asked;
            shown << u;
            if (given.isEmpty())
                return false;
            if (u.isEmpty())
                u = QStringLiteral("viewer");
            p = given.takeFirst();
            return true;
        });
        QString u, p;
        // A mistyped password: refused, said so and asked again; then cancelled.
        given = {QStringLiteral("wrong")};
        EXPECT_EQ(Call("m_F_n_Init", init).toInt(), 0);
        // The first question is answered with the wrong password, the second finds the list empty
        // and cancels, which makes two.
        EXPECT_EQ(asked, 2);
        // The retry keeps the user name; only the password is typed again.
        EXPECT_EQ(shown, (QStringList{QString(), QStringLiteral("viewer")}));
        EXPECT_EQ(Ctrl()->m_F_p_Main(), nullptr);
        EXPECT_TRUE(m_wnd->m_F_s_Notice().contains(QStringLiteral("refused"))) << m_wnd->m_F_s_Notice().toStdString();
        EXPECT_TRUE(m_wnd->m_F_s_Notice().contains(QStringLiteral("viewer"))) << m_wnd->m_F_s_Notice().toStdString();
        EXPECT_FALSE(CHostSettings::s_F_b_Login(origin, u, p)) << "a refused login is not kept";
        // The cancel refuses nothing later: the next init asks, the wrong one and then the right one.
        given = {QStringLiteral("wrong"), QStringLiteral("s3cret")};
        asked = 0;
        EXPECT_EQ(Call("m_F_n_Init", init).toInt(), 1);
        // Wrong, then right: the second question belongs to the same call, which returns 1 without
        // the page having to try again.
        EXPECT_EQ(asked, 2);
        ASSERT_NE(Ctrl()->m_F_p_Main(), nullptr);
        EXPECT_EQ(Ctrl()->m_F_p_Main()->m_F_s_User(), QStringLiteral("viewer"));
        EXPECT_TRUE(AwaitJs(Page(), QStringLiteral("count('Event_SetSpeedCmb') === 8")));
        EXPECT_FALSE(m_wnd->m_F_b_NoticeShown()) << "the refusal stays after the login that worked: "
                                                 << m_wnd->m_F_s_Notice().toStdString();
        // The login is read back from the settings, which shows that the one that worked was
        // stored and not the refused one before it.
        ASSERT_TRUE(CHostSettings::s_F_b_Login(origin, u, p));
        EXPECT_EQ(p, QStringLiteral("s3cret"));
        // The kept one is used without asking.
        asked = 0;
        EXPECT_EQ(Call("m_F_n_Init", init).toInt(), 1);
        EXPECT_EQ(asked, 0);
        // A kept login the recorder no longer takes is dropped and the user asked again.
        ASSERT_TRUE(CHostSettings::s_F_b_SetLogin(origin, QStringLiteral("viewer"), QStringLiteral("old")));
        given = {QStringLiteral("s3cret")};
        EXPECT_EQ(Call("m_F_n_Init", init).toInt(), 1);
        // The stored login is tried without a question, so just the one after its refusal is
        // counted. The answer then replaces the stored password.
        EXPECT_EQ(asked, 1);
        ASSERT_TRUE(CHostSettings::s_F_b_Login(origin, u, p));
        EXPECT_EQ(p, QStringLiteral("s3cret"));
    }

    // The page's own controls, as a person uses them: log in with a typed account, load an
    // hour, play and pause; connect with the host's login, after which the search sheet comes.
    TEST_F(PlayerCtrlPage, ThePagesControlsLogInLoadPlayAndConnect)
    {
        ASSERT_TRUE(OpenReady());
        auto value = [&](const char *id) {
            return Eval(Page(), QStringLiteral("byId('%1').value").arg(QLatin1String(id))).toString();
        };
        auto set = [&](const char *id, const QString &js) {
            // The value is a script expression, so a plain text brings its own quotes, while a
            // time can be given as a call such as localValue(...).
            Eval(Page(), QStringLiteral("byId('%1').value = %2, true").arg(QLatin1String(id), js));
        };
        auto click = [&](const QString &selector) {
            // The selector is placed between double quotes in the script and must not contain any
            // itself.
            Eval(Page(), QStringLiteral("document.querySelector(\"%1\").click(), true").arg(selector));
        };
        // The page has filled in the address and port of its recorder before anything was typed.
        EXPECT_EQ(value("host"), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(value("port"), QString::number(s_rec->Port()));

        set("user", QStringLiteral("'viewer'"));
        set("pass", QStringLiteral("'s3cret'"));
        click(QStringLiteral("#login"));
        ASSERT_TRUE(AwaitJs(Page(), QStringLiteral("count('Event_SetSpeedCmb') === 8")));
        ASSERT_NE(Ctrl()->m_F_p_Main(), nullptr);
        set("cams", QStringLiteral("'1,3'"));
        set("from", QStringLiteral("localValue(%1)").arg(kT0 - 60000));
        set("to", QStringLiteral("localValue(%1)").arg(kT0 + 3600000));
        click(QStringLiteral("#playback"));
        // Loading runs on after the click, so the second slot is waited for; the first is then
        // checked directly.
        ASSERT_TRUE(Await([&] { return Ctrl()->m_F_p_Main()->m_F_n_SlotChannel(1) == 3; }, 30000));
        EXPECT_EQ(Ctrl()->m_F_p_Main()->m_F_n_SlotChannel(0), 1);
        click(QStringLiteral("button[data-cmd=play]"));
        EXPECT_TRUE(AwaitJs(Page(), Has(QStringLiteral("Event_State"), 1, 5)));
        EXPECT_TRUE(AwaitJs(Page(), QStringLiteral("/Play/.test(byId('status').textContent)")))
            << Eval(Page(), QStringLiteral("byId('status').textContent")).toString().toStdString();
        // The eight speeds, as the control labels them; a choice while playing plays on at it,
        // and the page shows the control's speed text.
        EXPECT_EQ(Eval(Page(), QStringLiteral("Array.prototype.map.call(byId('speed').options, function(o){return o.text;}).join('|')"))
                      .toString(),
                  QStringLiteral("1 X|2 X|4 X|8 X|16 X|32 X|1/2 X|1/4 X"));
        // Setting the value from a script fires no change event, so it is sent by hand. Index 3 is
        // the fourth label, "8 X", counted from 0.
        Eval(Page(), QStringLiteral("byId('speed').value = '3', byId('speed').dispatchEvent(new Event('change')), true"));
        EXPECT_TRUE(Await([&] { return Ctrl()->m_F_p_Main()->m_F_n_SpeedIndex() == 3; }));
        EXPECT_TRUE(AwaitJs(Page(), QStringLiteral("/8 X/.test(byId('status').textContent)")))
            << Eval(Page(), QStringLiteral("byId('status').textContent")).toString().toStdString();
        // Choosing a speed must not stop or pause what is playing.
        EXPECT_EQ(Ctrl()->m_F_p_Main()->m_F_r_Playback().m_F_n_GetCurState(), CPlayback::PLAYBACK_PLAY);
        click(QStringLiteral("button[data-cmd=pause]"));
        EXPECT_TRUE(AwaitJs(Page(), Has(QStringLiteral("Event_State"), 1, 7)));

        int asked = 0;
        m_wnd->m_S_SetAskLogin([&](const QString &, QString &u, QString &p) {
            ++asked;
            u = QStringLiteral("viewer");
            p = QStringLiteral("s3cret");
            return true;
        });
        // The count so far is kept, as the control may have opened a sheet earlier in this test;
        // only a further one proves that connecting led to it.
        const int sheets = m_nSheets;
        click(QStringLiteral("#connect"));
        ASSERT_TRUE(Await([&] { return m_nSheets > sheets; }, 30000));
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(Ctrl()->m_F_p_Main()->m_F_s_User(), QStringLiteral("viewer"));
    }

    // Refusals say what was refused and why, and go once their cause is over: a wrong
    // password on the page's login, then an account without the playback right.
    TEST_F(PlayerCtrlPage, RefusalsSayWhatAndWhyAndEndWithTheirCause)
    {
        ASSERT_TRUE(OpenReady());
        auto logIn = [&](const char *user, const char *pass) {
            // The old result is deleted before the click, so the wait below cannot end on the
            // answer to an earlier login. True means that an answer came, not that the login was
            // accepted.
            Eval(Page(), QStringLiteral("byId('user').value = '%1', byId('pass').value = '%2', delete qx.results.login,"
                                        " byId('login').click(), true")
                             .arg(QLatin1String(user), QLatin1String(pass)));
            return AwaitJs(Page(), QStringLiteral("qx.results.hasOwnProperty('login')"), 30000);
        };
        const QString refusal = QStringLiteral("byId('refusal').textContent");
        ASSERT_TRUE(logIn("viewer", "wrong"));
        EXPECT_TRUE(Eval(Page(), refusal).toString().contains(QStringLiteral("\"viewer\" refused")))
            << Eval(Page(), refusal).toString().toStdString();
        // The refusal appears in two places, the page's own text and the host's notice, and both
        // must go after a login that works.
        EXPECT_TRUE(m_wnd->m_F_b_NoticeShown());
        EXPECT_TRUE(m_wnd->m_F_s_Notice().contains(QStringLiteral("refused the user name or password")))
            << m_wnd->m_F_s_Notice().toStdString();
        ASSERT_TRUE(logIn("viewer", "s3cret"));
        EXPECT_EQ(Eval(Page(), refusal).toString(), QString());
        EXPECT_FALSE(m_wnd->m_F_b_NoticeShown()) << m_wnd->m_F_s_Notice().toStdString();

        // Preview only: loading and playing are refused, with the cameras and the reason.
        ASSERT_TRUE(logIn("watcher", "s3cret"));
        // The account may log in and gets its player window; the missing right shows when playback
        // is asked for.
        ASSERT_NE(Ctrl()->m_F_p_Main(), nullptr);
        Eval(Page(), QStringLiteral("byId('cams').value = '1,3', byId('playback').click(), true"));
        ASSERT_TRUE(Await([&] { return m_wnd->m_F_b_NoticeShown(); }));
        // The names count from 1 while the channels count from 0, so the channels 1 and 3 appear
        // as C002 and C004.
        const QString want = QStringLiteral("Playback of C002, C004 refused: the user \"watcher\" has no playback right for them.");
        EXPECT_EQ(m_wnd->m_F_s_Notice(), want);
        // If the earlier text still stood, the wait below would succeed at once without Play
        // having reported anything.
        m_wnd->m_S_Notice(QStringLiteral("other"), QStringLiteral("x")); // hidden by another notice
        Eval(Page(), QStringLiteral("document.querySelector('button[data-cmd=play]').click(), true"));
        EXPECT_TRUE(Await([&] { return m_wnd->m_F_s_Notice() == want; })) << "Play says it again";
        // The same cameras under an account that may play them: the notice goes.
        ASSERT_TRUE(logIn("viewer", "s3cret"));
        // The login alone is not expected to clear the notice; it goes when the playback that was
        // refused is accepted.
        Eval(Page(), QStringLiteral("byId('playback').click(), true"));
        EXPECT_TRUE(Await([&] { return !m_wnd->m_F_b_NoticeShown(); })) << m_wnd->m_F_s_Notice().toStdString();
    }

    // The front door killed during playback: the page hears of the drop, the cell shows the
    // lost state, and after the restart the playback goes on by itself.
    TEST_F(PlayerCtrlPage, AFrontDoorKilledDuringPlaybackIsShownLostAndPlayOnAfterItsRestart)
    {
        ASSERT_TRUE(OpenReady());
        EXPECT_EQ(Call("m_F_n_InitByIntegration", Integration()).toInt(), 1);
        ASSERT_NE(Ctrl()->m_F_p_Main(), nullptr);
        Call("m_S_Playback", QStringLiteral("'1', '%1', '%2', 0").arg(kT0 - 3600000).arg(kT0 + 3600000));
        EXPECT_EQ(Call("m_F_n_Exec_Cmd", "'play', 0").toInt(), 0);
        // An expression for the latest playback time, or 0 before the first event. It is put into
        // larger conditions below, so each evaluation reads the current state.
        const QString lastTime = QStringLiteral("(function(){var t=qx.events.filter(function(e){return e[0]==='Event_PlaybackTime';});"
                                                "return t.length ? Number(t[t.length-1][1]) : 0;})()");
        // The service is killed after playback has passed kT0 by half a second, so there is a
        // running picture to lose.
        ASSERT_TRUE(AwaitJs(Page(), QStringLiteral("%1 > %2").arg(lastTime).arg(kT0 + 500), 30000));
        nsPlayerOcx::CWndDivView_PB *cell = Ctrl()->m_F_p_Main()->m_F_p_MainCtrl()->m_F_p_View(0);
        ASSERT_NE(cell, nullptr);

        s_rec->KillFrontDoor();
        // Which of the states 0 and 3 the page hears first is left open; either one tells it of
        // the drop.
        EXPECT_TRUE(AwaitJs(Page(), QStringLiteral("qx.events.some(function(e){return e[0]==='Event_State' && e[1]===1 && "
                                                   "(e[2]===0 || e[2]===3);})"),
                            30000));
        CEnvObj *env = Ctrl()->m_F_p_Main()->m_F_p_Env();
        // Compares pointers, not pixels: the display must hold the very image that the environment
        // gives for state 3.
        ASSERT_TRUE(Await([&] { return cell->m_F_p_Display()->m_F_p_StatusImage() == env->m_S_GetConnectStatusBmp(3); }, 30000))
            << "the cell shows the lost connection";
        // Marks the events so far, so that state 2 counts below only when it is reported after
        // this point and not from the first connection.
        const int before = Eval(Page(), QStringLiteral("qx.events.length")).toInt();

        ASSERT_TRUE(s_rec->StartFrontDoor());
        EXPECT_TRUE(AwaitJs(Page(), QStringLiteral("qx.events.slice(%1).some(function(e){return e[0]==='Event_State' && e[1]===1 && e[2]===2;})")
                                        .arg(before),
                            30000));
        // No status image on the display means that the cell has gone back to showing the
        // recording.
        ASSERT_TRUE(Await([&] { return cell->m_F_p_Display()->m_F_p_StatusImage() == nullptr; }, 30000))
            << "pictures again";
        // Read after the picture is back; the time must then grow by more than another second of
        // recording, which a single late event would hardly give.
        const qlonglong held = Eval(Page(), lastTime).toLongLong();
        EXPECT_TRUE(AwaitJs(Page(), QStringLiteral("%1 > %2").arg(lastTime).arg(held + 1000), 30000)) << "the clock runs on";
        EXPECT_EQ(Call("m_F_n_Exec_Cmd", "'pause', 0").toInt(), 0);
    }

    // Without integration the control asks for channels and times on its own: one second after
    // init the search sheet comes up (and again from the setup menu's "Playback").
    TEST_F(PlayerCtrlPage, WithoutIntegrationTheSearchSheetComesUp)
    {
        ASSERT_TRUE(OpenReady());
        m_wnd->m_S_SetAskLogin([](const QString &, QString &u, QString &p) {
            u = QStringLiteral("viewer");
            p = QStringLiteral("s3cret");
            return true;
        });
        const QString init = QStringLiteral("'%1', %2").arg(s_rec->Url().toString()).arg(s_rec->Port());
        ASSERT_EQ(Call("m_F_n_Init", init).toInt(), 1);
        // Nothing but the initialisation has been called, so this sheet comes from the control
        // itself. The timer from SetUp counts and rejects it, which leaves the control free for
        // the next one.
        EXPECT_TRUE(Await([&] { return m_nSheets == 1; }, 30000));
        ASSERT_NE(Ctrl()->m_F_p_Main(), nullptr);
        // Calls the player window directly in place of a click in its menu.
        Ctrl()->m_F_p_Main()->m_S_PlaybackBySheet();
        EXPECT_TRUE(Await([&] { return m_nSheets == 2; }, 30000));
    }

    // Every wait dialog of the control library that comes up, with its title once it shows.
    class WaitDialogs : public QObject
    {
    public:
        // A filter on the application sees the events of all its objects, so dialogs that the test
        // has no pointer to are found too.
        WaitDialogs() { qApp->installEventFilter(this); }
        ~WaitDialogs() override { qApp->removeEventFilter(this); }
        QStringList m_lstTitles;

    protected:
        bool eventFilter(QObject *pl_pObj, QEvent *pl_pEv) override
        {
            // The cheap type check comes first, since every event of the program passes here. The
            // title is read at the moment of showing, so it has to be set before that.
            if (pl_pEv->type() == QEvent::Show)
                if (auto *dlg = qobject_cast<CDlgWait *>(pl_pObj))
                    m_lstTitles << dlg->windowTitle();
            return false;
        }
    };

    // The host loads the live control's library before the control library, as the program
    // does: the player's AVI export (asked by the page) and its backup (the setup menu's
    // command) run with the control library's wait dialog shown, write their files into the
    // approved folder and the host goes on serving the page.
    TEST_F(PlayerCtrlPage, ExportAndBackupRunWithTheirWaitDialogsShown)
    {
        QxTest::TempDir dir;
        m_sApproved = QString::fromStdString(dir.Path("approved"));
        // Both targets lie inside the approved folder and are not that folder itself, so the
        // answer depends on the check for inner folders.
        const QString avi = m_sApproved + QStringLiteral("/avi"), backup = m_sApproved + QStringLiteral("/backup");
        QDir().mkpath(avi);
        QDir().mkpath(backup);
        ASSERT_TRUE(OpenReady());
        ASSERT_EQ(Call("m_F_n_InitByIntegration", Integration()).toInt(), 1);
        ASSERT_NE(Ctrl()->m_F_p_Main(), nullptr);
        WaitDialogs dialogs;

        // The page's call returns once the export is done, which may take longer than the page
        // helper's usual wait.
        Eval(Page(), QStringLiteral("call('avi','Player','m_F_n_ConvertToAvi',['1,3','%1','%2',0,'%3']); true")
                         .arg(kT0 - 1000)
                         .arg(kT0 + 13000)
                         .arg(avi));
        // The page's script stores the result under the name given to the call, so its presence
        // marks the end of the export. Up to two minutes are allowed for it.
        ASSERT_TRUE(AwaitJs(Page(), QStringLiteral("qx.results.hasOwnProperty('avi')"), 120000));
        EXPECT_EQ(Eval(Page(), QStringLiteral("qx.results['avi']")).toInt(), 1);
        // One dialog covers the whole export, although two channels are converted.
        EXPECT_EQ(dialogs.m_lstTitles, QStringList{QStringLiteral("Convert To Avi")});
        const QStringList files = QDir(avi).entryList({QStringLiteral("*.avi")}, QDir::Files, QDir::Name);
        // Each of the two channels gets a file of its own.
        ASSERT_EQ(files.size(), 2) << QDir(avi).entryList(QDir::Files).join(',').toStdString();
        for (const QString &f : files)
            EXPECT_EQ(QxTest::ShellOutput("ffprobe -v error -select_streams v -show_entries stream=width -of csv=p=0 '" +
                                          (avi + QLatin1Char('/') + f).toStdString() + "'"),
                      "320\n")
                << f.toStdString();

        // The backup: the sheet's choice as a user would make it, then the menu's command.
        int sheets = 0;
        // This handler takes the sheet's place and accepts with true. The cameras are marked by
        // channel number, so the entries 1 and 3 are set, not the slots 0 and 1.
        Ctrl()->m_F_p_Main()->m_S_SetJobSheet([&](CMainWnd_PB *, int mode, const QString &, nsPlayerOcx::stDef_SheetResult &r) {
            ++sheets;
            EXPECT_EQ(mode, 2);
            r.byCameras[1] = r.byCameras[3] = 1;
            r.nStart = kT0 - 1000;
            r.nEnd = kT0 + 13000;
            r.sSavePath = backup;
            return true;
        });
        // Drops the export's title, so the next comparison sees the backup's dialog alone.
        dialogs.m_lstTitles.clear();
        // The checks follow without a wait, so the command must return after the backup has
        // finished writing.
        Ctrl()->m_F_p_Main()->m_S_OnCommand(CMainWnd_PB::emVal_CmdBackup);
        EXPECT_EQ(sheets, 1);
        EXPECT_EQ(dialogs.m_lstTitles, QStringList{QStringLiteral("Backup")});
        // A set, because a channel may have several image files in the backup and each channel
        // should count once.
        std::set<QString> channels;
        QDirIterator it(backup, {QStringLiteral("*.img")}, QDir::Files, QDirIterator::Subdirectories);
        // Takes the three digits after "VCH", so a path with VCH003 gives "003".
        const QRegularExpression vch(QStringLiteral("VCH(\\d{3})"));
        while (it.hasNext())
        {
            // next() gives the full path, so the mark is found in a folder name as well as in the
            // file name.
            const auto m = vch.match(it.next());
            if (m.hasMatch())
                channels.insert(m.captured(1));
        }
        EXPECT_EQ(channels, (std::set<QString>{QStringLiteral("001"), QStringLiteral("003")}));

        // The same host and control go on answering the page.
        EXPECT_EQ(Call("m_F_n_ChangeSize", "10, 20, 330, 260").toInt(), 0);
        EXPECT_EQ(Ctrl()->m_F_s_LastSize(), QStringLiteral("10_20_330_260"));
    }

    // The same page from the same worker, but under a host name that is not the one the window was
    // made for, must find nothing to call.
    TEST_F(PlayerCtrlPage, OtherOriginFindsNoChannelObjects)
    {
        ASSERT_TRUE(Load(s_rec->Url(QStringLiteral("127.0.0.2"))));
        // OpenReady() cannot be used, as the page's ready flag must stay false here; the end of
        // loading is waited for instead.
        ASSERT_TRUE(AwaitJs(Page(), QStringLiteral("document.readyState === 'complete'")));
        // The value -1 means no answer yet. Without a transport the result is 0 at once; with one,
        // it is the number of objects the host publishes, which arrives later.
        Eval(Page(), QStringLiteral("window.__found = -1; if (typeof qt !== 'undefined' && qt.webChannelTransport)"
                                    " new QWebChannel(qt.webChannelTransport, function (ch) {"
                                    " window.__found = Object.keys(ch.objects).length; }); else window.__found = 0; true"));
        EXPECT_TRUE(AwaitJs(Page(), QStringLiteral("window.__found === 0"), 5000));
        EXPECT_TRUE(Eval(Page(), QStringLiteral("typeof Player.m_F_n_InitByIntegration === 'undefined' && qx.ready === false")).toBool());
        // The host side must agree: it has not created a control for this page, rather than
        // created one and hidden it.
        EXPECT_EQ(m_wnd->m_F_p_Control(QStringLiteral("Player")), nullptr);
    }
}
