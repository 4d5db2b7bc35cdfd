// Pictures of the host: a page with the control placed, the notice bar of an older control,
// the login dialog and a page with the real player window placed, into
// <out>/BrowserHost-<state>.png. Needs a window system (the web engine); scripts/screens.sh
// runs it on a virtual X server. The page is the host's test page, served from this process
// on 127.0.0.1.
#include "browser/host/CBrowserHostWnd.h"
#include "browser/host/CDlg_HostLogin.h"
#include "browser/host/CHostControlTable.h"
#include "browser/host/tests/TestPlayerCtrl.h"
#include "browser/player/CMainWnd_PB.h"
#include "browser/player/CQXKiv_PlayerCtrl.h"
#include "platform/QxInstance.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace BrowserHostScreens
{
    // Turns the event loop until the condition holds; false means the time ran out. The deadline
    // is looked at only between two calls of the condition, so one that waits by itself, as JsTrue
    // does, can stretch it.
    bool Await(const std::function<bool()> &vl_fn, int vl_nMs = 15000)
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

    // The engine answers runJavaScript later through a callback, so the event loop has to turn
    // before the value is there. An undefined or null result counts as false.
    bool JsTrue(QWebEnginePage *pl_pPage, const QString &vl_sJs)
    {
        bool done = false, value = false;
        pl_pPage->runJavaScript(vl_sJs, [&](const QVariant &v) {
            done = true;
            value = v.toBool();
        });
        Await([&] { return done; }, 5000);
        return value;
    }

    // Settles the screen, then takes the rectangle as the screen shows it.
    bool Shoot(const QRect &vl_rc, const QString &vl_sPath)
    {
        QElapsedTimer t;
        t.start();
        Await([&] { return t.elapsed() > 300; });
        // Window 0 stands for the whole screen, so the login dialog and native windows on top of
        // the page come into the picture, which a grab of the host's widget would leave out.
        const QImage img = QGuiApplication::primaryScreen()
                               ->grabWindow(0, vl_rc.x(), vl_rc.y(), vl_rc.width(), vl_rc.height())
                               .toImage();
        const bool ok = !img.isNull() && img.save(vl_sPath, "PNG");
        std::printf("%s%s\n", ok ? "" : "FAILED ", qPrintable(vl_sPath));
        return ok;
    }

    // A recorder front on its own thread for the player's login and configuration requests
    // (the player asks while the page's call waits on this thread).
    class PlayerFront
    {
    public:
        // Port 0 in the zeroed address lets the system choose a free port, and getsockname reads
        // it back. The socket listens before the thread starts, so a client may connect at once.
        // On failure no thread runs and Port() stays 0.
        PlayerFront()
        {
            m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t n = sizeof a;
            if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), n) != 0 || ::listen(m_fd, 8) != 0 ||
                ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &n) != 0)
                return;
            m_nPort = ntohs(a.sin_port);
            m_th = std::thread([this] { Run(); });
        }
        // The thread is joined before the socket is closed, since it polls and accepts on that
        // descriptor. When idle it sees the stop flag within about 100 ms, later while it waits on
        // a client.
        ~PlayerFront()
        {
            m_bStop = true;
            if (m_th.joinable())
                m_th.join();
            if (m_fd >= 0)
                ::close(m_fd);
        }
        int Port() const { return m_nPort; }

    private:
        void Run()
        {
            while (!m_bStop)
            {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0)
                    continue;
                const int c = ::accept(m_fd, nullptr, nullptr);
                if (c < 0)
                    continue;
                std::string req;
                char buf[2048];
                // A request may arrive in pieces, so reading goes on to the blank line that ends
                // its header. Silence of 2 s or a closed connection ends the wait, and what came
                // so far is answered.
                while (req.find("\r\n\r\n") == std::string::npos)
                {
                    pollfd q{c, POLLIN, 0};
                    if (::poll(&q, 1, 2000) <= 0)
                        break;
                    const ssize_t r = ::read(c, buf, sizeof buf);
                    if (r <= 0)
                        break;
                    req.append(buf, size_t(r));
                }
                const std::string body =
                    req.find("logininfo.cgi") != std::string::npos
                        ? "<XML><root User_ID=\"viewer\" User_Privilege=\"1110000000000\" Preview_Privilege=\"1111\" "
                          "Playback_Privilege=\"1111\"/></XML>"
                        : "<root/>";
                const std::string out = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: " +
                                        std::to_string(body.size()) + "\r\n\r\n" + body;
                if (::write(c, out.data(), out.size()) < 0)
                    std::fprintf(stderr, "player front: write failed\n");
                ::close(c);
            }
        }

        int m_fd = -1;
        int m_nPort = 0;
        std::atomic<bool> m_bStop{false};
        std::thread m_th;
    };
}

int main(int argc, char **argv)
{
    using namespace BrowserHostScreens;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // The host's settings go to a folder of this run only.
    QTemporaryDir appdata;
    setenv("QX_APPDATA", qPrintable(appdata.path()), 1);
    QxInstance::Reset();
    // Qt takes this attribute only before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QFont font(QStringLiteral("DejaVu Sans"), 9);
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screens");
    QDir().mkpath(out);

    QFile pageFile(QStringLiteral(QX_HOST_TESTPAGE "/index.html"));
    if (!pageFile.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray page = pageFile.readAll();
    QTcpServer server;
    // Without a port number the server takes a free one; the page's address can therefore be
    // formed only after this.
    if (!server.listen(QHostAddress::LocalHost))
        return 1;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = server.nextPendingConnection())
        {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, &page] {
                if (!s->readAll().contains("\r\n\r\n"))
                    return;
                // The path is not looked at: any request is answered with the test page.
                s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                         QByteArray::number(page.size()) + "\r\n\r\n" + page);
                s->disconnectFromHost();
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/index.html").arg(server.serverPort()));

    CBrowserHostWnd wnd(url);
    const auto *player = CHostControlTable::s_F_p_Find(QStringLiteral("QXKIV_PLAYER.QXKiv_PlayerCtrl.1"));
    // The test control takes the real player's ids, so the page's object element creates it
    // without a change to the page. The real control is registered further down, for the last
    // picture.
    wnd.m_F_r_Registry().m_S_Add(player->sProgID, player->sClassID, [](IHostServices *pl_pHost) {
        return std::make_unique<HostTestCtrl::CTestPlayerCtrl>(pl_pHost);
    });
    wnd.move(0, 0);
    wnd.resize(800, 560);
    wnd.show();
    wnd.m_S_Open(url);
    QWebEnginePage *pg = wnd.m_F_p_View()->page();
    int failed = 0;
    // The script's ready flag says nothing about the widget being visible, so both are awaited.
    // The later steps build on this control, hence the early end.
    if (!Await([&] { return JsTrue(pg, QStringLiteral("typeof qx === 'object' && qx.ready === true")); }) ||
        !Await([&] {
            auto *c = wnd.m_F_p_Control(QStringLiteral("Player"));
            return c && c->m_F_p_Widget() && c->m_F_p_Widget()->isVisible();
        }))
    {
        std::fprintf(stderr, "FAILED the page did not come up with its control\n");
        return 1;
    }
    // This is the client area in screen coordinates, without the window manager's title bar.
    const QRect frame(wnd.mapToGlobal(QPoint(0, 0)), wnd.size());
    failed += !Shoot(frame, out + QStringLiteral("/BrowserHost-player.png"));

    // The notice comes only if the table's version is lower than the one wanted here, so raising
    // the table past 1,5,0,0 means raising this too. The trailing true gives JsTrue a result that
    // does not depend on the call.
    JsTrue(pg, QStringLiteral("Probe.CheckClassVersion('%1', '1,5,0,0', function () {}); true").arg(player->sClassID));
    if (!Await([&] { return wnd.m_F_b_NoticeShown(); }))
        ++failed;
    failed += !Shoot(frame, out + QStringLiteral("/BrowserHost-notice.png"));

    // The page's own-login initialisation brings up the login dialog; it runs modally inside
    // the channel's call, so a timer takes the picture from within.
    bool shot = false;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto *dlg = qobject_cast<CDlg_HostLogin *>(QApplication::activeModalWidget());
        if (!dlg || shot)
            return;
        // Set before Shoot, which turns the event loop itself: a further timer tick would
        // otherwise start a second picture.
        shot = true;
        look.stop();
        dlg->m_F_p_UserEdit()->setText(QStringLiteral("admin"));
        dlg->m_F_p_PasswordEdit()->setText(QStringLiteral("password"));
        failed += !Shoot(frame.united(QRect(dlg->mapToGlobal(QPoint(0, 0)), dlg->size())),
                         out + QStringLiteral("/BrowserHost-login.png"));
        dlg->reject();
    });
    look.start();
    // The script is only handed over here. The events turned by the Await below deliver the call,
    // and the dialog opens inside them.
    pg->runJavaScript(QStringLiteral("Player.m_F_n_Init('%1', %2, function () {});").arg(url.toString()).arg(url.port()));
    if (!Await([&] { return shot; }))
        ++failed;

    // The real playback control, initialised by the page, its player window on the placeholder.
    PlayerFront rec;
    // Takes over from the test control; reopening the page makes its object element create the
    // control anew.
    nsPlayerOcx::CQXKiv_PlayerCtrl::s_S_Register(wnd.m_F_r_Registry());
    wnd.m_S_Open(url);
    // The ready flag alone could still belong to the page being left. The cast gives null for the
    // test control, so the wait lasts until the real one is there.
    bool placed = Await([&] {
        auto *c = qobject_cast<nsPlayerOcx::CQXKiv_PlayerCtrl *>(wnd.m_F_p_Control(QStringLiteral("Player")));
        return c && c->m_F_p_Widget()->isVisible() && JsTrue(pg, QStringLiteral("qx.ready === true"));
    });
    // The port is PlayerFront's, not the one in the address, so the player's requests go there and
    // not to the page's server.
    pg->runJavaScript(QStringLiteral("Player.m_F_n_InitByIntegration('%1', %2, 'viewer', 'x', function () {});")
                          .arg(url.toString())
                          .arg(rec.Port()));
    // The main window may not exist yet, so its pointer is tested first. If the stage before
    // failed, there is no second wait.
    placed = placed && Await([&] {
        auto *c = qobject_cast<nsPlayerOcx::CQXKiv_PlayerCtrl *>(wnd.m_F_p_Control(QStringLiteral("Player")));
        return c && c->m_F_p_Main() && c->m_F_p_Main()->isVisible();
    });
    if (!placed)
        std::fprintf(stderr, "FAILED the player window did not come up\n");
    // Without the player window no picture is taken, and the state counts as one failure.
    failed += !placed || !Shoot(frame, out + QStringLiteral("/BrowserHost-realplayer.png"));
    std::printf("4 states, %d failed\n", failed);
    return failed == 0 ? 0 : 1;
}
