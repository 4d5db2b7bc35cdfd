/*
 * Shows a recorder's web pages in a web engine view and lays native controls over them at the
 * places the page's script asks for. A main-frame navigation passes through CPage, which publishes
 * or withdraws the broker on the web channel depending on the target's origin. The injected shim
 * calls the broker, which forwards to the window, and the window creates, places and drops the
 * controls held in vm_mapControls. Those page requests take effect only while m_F_b_PageAllowed()
 * holds. A timer keeps shown controls in position, and the window also settles logins and write
 * permission by asking the user where needed.
 */
#include "browser/host/CBrowserHostWnd.h"

#include "browser/host/CDlg_HostLogin.h"
#include "browser/host/CHostSettings.h"
#include "browser/host/CHostprobe.h"
#include "browser/host/CHostControlTable.h"
#include "browser/host/HostShim.h"
#include "base/CMemManage.h"
#include "base/net/CHTTP.h"
#include "base/xml/CXmlObj.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>

// The channel stays with the page from the start (a transport set up later would miss a
// frame that the engine made ahead of the navigation); what it carries is the broker, only
// while the page going to be shown is of the recorder's origin.
class CBrowserHostWnd::CPage : public QWebEnginePage
{
public:
    CPage(CBrowserHostWnd *pl_pWnd) : QWebEnginePage(pl_pWnd), vm_pWnd(pl_pWnd) {}

protected:
    // Accepts every navigation; the override serves as the moment before a new page loads at which
    // controls and broker are adjusted. Subframe navigations are passed over because the main
    // document, which owns the controls, stays.
    bool acceptNavigationRequest(const QUrl &vl_url, NavigationType vl_type, bool vl_bMainFrame) override
    {
        if (!vl_bMainFrame)
            return true;
        // A move from /a#x to /a#y stays in the same document, so controls and channel must be
        // left alone. A reload has the same URL but makes a new document, hence the test of the
        // type.
        const bool sameDocument = vl_type != NavigationTypeReload &&
                                  vl_url.adjusted(QUrl::RemoveFragment) == url().adjusted(QUrl::RemoveFragment) &&
                                  vl_url.hasFragment();
        if (!sameDocument)
        {
            // Towards another origin the controls go at once; a new document of the recorder
            // drops the old one's controls when its shim begins (a navigation that ends as a
            // download keeps the page and its controls).
            const bool allowed = CHostSettings::s_F_b_SameOrigin(vl_url, vm_pWnd->vm_urlRecorder);
            if (!allowed)
                vm_pWnd->m_S_DropControls();
            vm_pWnd->m_S_Publish(allowed);
        }
        return true;
    }

private:
    CBrowserHostWnd *vm_pWnd;
};

// The channel object the page's shim talks to.
class CBrowserHostWnd::CBroker : public QObject
{
    Q_OBJECT
public:
    explicit CBroker(CBrowserHostWnd *pl_pWnd) : QObject(pl_pWnd), vm_pWnd(pl_pWnd) {}

    // A new document starts: the controls of the one before go, and the account it gave.
    Q_INVOKABLE void m_S_Begin()
    {
        if (vm_pWnd->m_F_b_PageAllowed())
        {
            vm_pWnd->m_S_DropControls();
            vm_pWnd->vm_bPageLogin = false;
            vm_pWnd->vm_sPageUser.clear();
            vm_pWnd->vm_sPagePassword.clear();
        }
    }
    // The page opened a connection to the recorder with this account.
    Q_INVOKABLE void m_S_PageLogin(const QString &vl_sUser, const QString &vl_sPassword)
    {
        vm_pWnd->m_S_PageLogin(vl_sUser, vl_sPassword);
    }
    // The web channel hands the returned object on to the page's script, while the window's map
    // keeps ownership. A refused request comes back as null.
    Q_INVOKABLE QObject *m_F_p_Create(const QString &vl_sID, const QString &vl_sProgID, const QString &vl_sClassID)
    {
        return vm_pWnd->m_F_p_CreateControl(vl_sID, vl_sProgID, vl_sClassID);
    }
    Q_INVOKABLE void m_S_Place(const QString &vl_sID, double vl_x, double vl_y, double vl_w, double vl_h)
    {
        vm_pWnd->m_S_PlaceControl(vl_sID, vl_x, vl_y, vl_w, vl_h);
    }

private:
    CBrowserHostWnd *vm_pWnd;
};

// Builds the notice bar above the view, then the channel, broker and page. The broker is only
// created here; m_S_Publish registers it once a navigation to the recorder's origin is requested.
CBrowserHostWnd::CBrowserHostWnd(const QUrl &vl_urlRecorder, QWidget *pl_pParent)
    : QMainWindow(pl_pParent), vm_urlRecorder(vl_urlRecorder)
{
    setWindowTitle(tr("Recorder"));
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    vm_pNotice = new QFrame(central);
    vm_pNotice->setObjectName(QStringLiteral("NoticeBar"));
    // Without this the bar would not paint the background colour set in its palette.
    vm_pNotice->setAutoFillBackground(true);
    QPalette pal = vm_pNotice->palette();
    pal.setColor(QPalette::Window, QColor(0xFF, 0xF1, 0xB8));
    pal.setColor(QPalette::WindowText, Qt::black);
    vm_pNotice->setPalette(pal);
    auto *noticeLayout = new QHBoxLayout(vm_pNotice);
    noticeLayout->setContentsMargins(8, 4, 4, 4);
    vm_pNoticeText = new QLabel(vm_pNotice);
    // Notices contain user names, folder names and version texts, some of them supplied by the
    // page; plain text shows any markup in them literally.
    vm_pNoticeText->setTextFormat(Qt::PlainText);
    vm_pNoticeText->setWordWrap(true);
    auto *close = new QToolButton(vm_pNotice);
    close->setText(QStringLiteral("x"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, vm_pNotice, &QWidget::hide);
    noticeLayout->addWidget(vm_pNoticeText, 1);
    noticeLayout->addWidget(close);
    vm_pNotice->hide();
    layout->addWidget(vm_pNotice);

    vm_pView = new QWebEngineView(central);
    vm_pView->setContextMenuPolicy(Qt::NoContextMenu);
    layout->addWidget(vm_pView, 1);
    setCentralWidget(central);

    vm_pChannel = new QWebChannel(this);
    vm_pBroker = new CBroker(this);

    vm_pPage = new CPage(this);
    // The channel's script and the shim go into every main frame; both do nothing where the
    // page has no channel.
    QFile js(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (js.open(QIODevice::ReadOnly))
    {
        QWebEngineScript script;
        script.setName(QStringLiteral("qwebchannel"));
        // Runs before the page's own scripts and before the shim, which waits for DocumentReady,
        // so the QWebChannel class is defined by then. Both go into the main world, where
        // setWebChannel puts its transport by default.
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(QString::fromUtf8(js.readAll()));
        vm_pPage->scripts().insert(script);
    }
    QWebEngineScript shim;
    shim.setName(QStringLiteral("qxshim"));
    shim.setInjectionPoint(QWebEngineScript::DocumentReady);
    shim.setWorldId(QWebEngineScript::MainWorld);
    shim.setRunsOnSubFrames(false);
    shim.setSourceCode(QString::fromUtf8(HostShim::vs_szScript));
    vm_pPage->scripts().insert(shim);
    vm_pPage->setWebChannel(vm_pChannel);
    vm_pView->setPage(vm_pPage);

    // The factory runs when a page asks for this control. Its notice callback keeps a pointer to
    // the window, so controls must not report versions after the window is gone.
    vm_registry.m_S_Add(QStringLiteral("Hostprobe"), CHostControlTable::s_F_p_Find(QStringLiteral("Hostprobe"))->sClassID,
                        [this](IHostServices *pl_pHost) -> std::unique_ptr<CHostedControl> {
                            return std::make_unique<CHostprobe>(
                                pl_pHost, [this](const QString &name, const QString &have, const QString &want) {
                                    m_S_ShowNotice(tr("This page wants version %1 or later of the control %2; "
                                                      "this host provides version %3.")
                                                       .arg(want, name, have));
                                });
                        });

    vm_timerFollow.setInterval(vs_nFollowMs);
    connect(&vm_timerFollow, &QTimer::timeout, this, &CBrowserHostWnd::m_S_Follow);
    vm_timerFollow.start();
    resize(1024, 768);
}

CBrowserHostWnd::~CBrowserHostWnd()
{
    vm_timerFollow.stop();
    // The view is a child object and is destroyed only in the base class destructor, so the
    // control widgets inside it can still be hidden here.
    m_S_DropControls();
}

void CBrowserHostWnd::m_S_Open(const QUrl &vl_url)
{
    vm_pView->load(vl_url);
}

// Shows a notice without a cause. Clearing the cause keeps a later m_S_Notice call with an empty
// text from hiding it.
void CBrowserHostWnd::m_S_ShowNotice(const QString &vl_sText)
{
    vm_sNoticeCause.clear();
    vm_pNoticeText->setText(vl_sText);
    vm_pNotice->show();
}

// An empty text withdraws the notice, but only if the one last shown has the same cause. For
// example, a successful login hides an earlier "login" refusal, yet leaves a folder refusal that
// has replaced it since.
void CBrowserHostWnd::m_S_Notice(const QString &vl_sCause, const QString &vl_sText)
{
    if (vl_sText.isEmpty())
    {
        if (!vl_sCause.isEmpty() && vm_sNoticeCause == vl_sCause)
        {
            vm_sNoticeCause.clear();
            vm_pNotice->hide();
        }
        return;
    }
    vm_sNoticeCause = vl_sCause;
    vm_pNoticeText->setText(vl_sText);
    vm_pNotice->show();
}

// Keeps the page's account for m_F_b_GetLogin. An overlong name or password is ignored as a whole,
// not cut, and the account given before stays; an empty password is accepted.
void CBrowserHostWnd::m_S_PageLogin(const QString &vl_sUser, const QString &vl_sPassword)
{
    if (!m_F_b_PageAllowed() || vl_sUser.isEmpty() || vl_sUser.size() > 64 || vl_sPassword.size() > 64)
        return;
    vm_sPageUser = vl_sUser;
    vm_sPagePassword = vl_sPassword;
    vm_bPageLogin = true;
}

QString CBrowserHostWnd::m_F_s_Notice() const
{
    return vm_pNoticeText->text();
}

// Also false while the window itself is not shown, because isVisible() takes the parents into
// account.
bool CBrowserHostWnd::m_F_b_NoticeShown() const
{
    return vm_pNotice->isVisible();
}

CHostedControl *CBrowserHostWnd::m_F_p_Control(const QString &vl_sID) const
{
    const auto it = vm_mapControls.find(vl_sID);
    return it == vm_mapControls.end() ? nullptr : it->second.ctrl.get();
}

// Both conditions are needed. On the way to another origin the flag falls at once although the
// recorder's URL is still shown; on the way back the flag rises first, and the URL test holds
// requests off until the recorder's page is there.
bool CBrowserHostWnd::m_F_b_PageAllowed() const
{
    // The page shown now, not only the one announced: until a navigation commits, the old
    // document still runs.
    return vm_bPublished && CHostSettings::s_F_b_SameOrigin(vm_pPage->url(), vm_urlRecorder);
}

void CBrowserHostWnd::m_S_Publish(bool vl_bOn)
{
    // Registration changes only when the state does, so moving between pages of the recorder keeps
    // the one registration.
    if (vl_bOn == vm_bPublished)
        return;
    vm_bPublished = vl_bOn;
    if (vl_bOn)
        vm_pChannel->registerObject(QStringLiteral("qxhost"), vm_pBroker);
    else
        vm_pChannel->deregisterObject(vm_pBroker);
}

// Creates a control for the page, or returns null when the page is not allowed, an argument is
// empty or too long, the limit is reached, or the registry makes none.
QObject *CBrowserHostWnd::m_F_p_CreateControl(const QString &vl_sID, const QString &vl_sProgID, const QString &vl_sClassID)
{
    if (!m_F_b_PageAllowed() || vl_sID.isEmpty() || vl_sID.size() > 128 || vl_sProgID.size() > 256 ||
        vl_sClassID.size() > 256)
        return nullptr;
    // A known ID gets its existing control back, whatever program or class ID comes with it. Since
    // this stands before the limit, repeated requests still work when the map is full.
    const auto it = vm_mapControls.find(vl_sID);
    if (it != vm_mapControls.end())
        return it->second.ctrl.get();
    if (int(vm_mapControls.size()) >= vs_nMaxControls)
        return nullptr;
    std::unique_ptr<CHostedControl> ctrl = vm_registry.m_F_p_Create(vl_sProgID, vl_sClassID, this);
    if (!ctrl)
        return nullptr;
    if (QWidget *w = ctrl->m_F_p_Widget())
    {
        // The widget stays hidden inside the view until m_S_PlaceControl gives it a non-empty
        // rectangle.
        w->hide();
        w->setParent(vm_pView);
    }
    // Taken before the move, which leaves ctrl empty.
    CHostedControl *p = ctrl.get();
    vm_mapControls[vl_sID].ctrl = std::move(ctrl);
    return p;
}

void CBrowserHostWnd::m_S_PlaceControl(const QString &vl_sID, double vl_x, double vl_y, double vl_w, double vl_h)
{
    const auto it = vm_mapControls.find(vl_sID);
    if (it == vm_mapControls.end() || !m_F_b_PageAllowed())
        return;
    QWidget *w = it->second.ctrl->m_F_p_Widget();
    if (!w)
        return;
    const double zoom = vm_pPage->zoomFactor();
    auto px = [zoom](double v) {
        // NaN and infinity become 0, and other values are clamped before rounding, because
        // converting an out-of-range double to int has no defined result. Negative positions are
        // kept, so a control may lie partly outside the view; a negative width or height becomes 0
        // below.
        if (!std::isfinite(v))
            return 0;
        return int(std::lround(std::clamp(v * zoom, -1e6, 1e6)));
    };
    const QRect rc(px(vl_x), px(vl_y), std::max(0, px(vl_w)), std::max(0, px(vl_h)));
    // Stored even when empty, so the record matches the last request; an empty rectangle hides the
    // widget.
    it->second.rcView = rc;
    if (rc.isEmpty())
    {
        w->hide();
        return;
    }
    if (w->geometry() != rc)
        w->setGeometry(rc);
    if (!w->isVisible())
    {
        // Raising it on showing puts it above the view's other child widgets, which would
        // otherwise cover it.
        w->show();
        w->raise();
    }
}

// Runs on the timer and compares each visible widget with two records. The first restores the
// rectangle the page asked for if something else changed it. The second notices screen movement:
// dragging the window leaves the child's geometry unchanged but shifts its global position, and
// the control then gets m_S_OnMove().
void CBrowserHostWnd::m_S_Follow()
{
    for (auto &[id, placed] : vm_mapControls)
    {
        QWidget *w = placed.ctrl->m_F_p_Widget();
        if (!w || !w->isVisible())
            continue;
        if (!placed.rcView.isEmpty() && w->geometry() != placed.rcView)
            w->setGeometry(placed.rcView);
        const QRect screen(w->mapToGlobal(QPoint(0, 0)), w->size());
        if (screen != placed.rcScreen)
        {
            placed.rcScreen = screen;
            // Called while the map is being walked, so a control's handler must not lead to
            // m_S_DropControls(), which would destroy the entry in use.
            placed.ctrl->m_S_OnMove();
        }
    }
}

void CBrowserHostWnd::m_S_DropControls()
{
    // Controls go with their page; their widgets with them.
    std::map<QString, stDef_Placed> old;
    // The map is emptied before any widget is touched, so code that runs during the hiding finds
    // no controls left.
    old.swap(vm_mapControls);
    for (auto &[id, placed] : old)
    {
        if (QWidget *w = placed.ctrl->m_F_p_Widget())
            w->hide();
        // Deletion waits for the event loop, since the drop can start from a page's call that is
        // still running. The pointer must be released first, or the map entry would delete the
        // control a second time.
        placed.ctrl.release()->deleteLater();
    }
}

// Tries the account on the recorder and gives one of three results: an answer that loads as XML
// means it works, any other answer means refused, and no answer means unknown. A recorder whose
// URL is not plain http is unknown without a request. The call blocks until the request ends.
int CBrowserHostWnd::m_F_n_CheckLogin(const QString &vl_sUser, const QString &vl_sPassword) const
{
    if (vm_urlRecorder.scheme().toLower() != QLatin1String("http"))
        return emVal_LoginUnknown;
    // The byte arrays are named variables because the request receives bare pointers into them,
    // which must stay valid until it returns.
    const QByteArray host = vm_urlRecorder.host().toLocal8Bit(), user = vl_sUser.left(63).toLocal8Bit(),
                     pass = vl_sPassword.left(63).toLocal8Bit();
    CHTTP http;
    CMemManage out;
    const long n = http.m_F_n_HTTPGetDataDirect(host.constData(), user.constData(), pass.constData(),
                                                vm_urlRecorder.port(80), "cgi-bin/logininfo.cgi", &out, 5000);
    if (n <= 0 || !out.m_F_p_GetMemPoint())
        return emVal_LoginUnknown;
    // Only the login document is a yes; "NULL" or anything else refuses.
    CXmlObj doc;
    const QByteArray answer(out.m_F_p_GetStrCHAR(), int(std::min<long>(n, 10239)));
    return doc.m_F_b_LoadXML(QString::fromUtf8(answer)) ? emVal_LoginWorks : emVal_LoginRefused;
}

// Finds an account for the recorder and fills both arguments only when it returns true. It returns
// false when the URL has no origin, or when the user cancels or leaves the name empty.
bool CBrowserHostWnd::m_F_b_GetLogin(QString &vl_sUser, QString &vl_sPassword)
{
    const QString origin = CHostSettings::s_F_s_Origin(vm_urlRecorder);
    if (origin.isEmpty())
        return false;
    const QString cause = QStringLiteral("login");
    QString user, password, refused;
    // A login the recorder does not refuse is taken, and ends a refusal's notice.
    auto taken = [&](const QString &u, const QString &p) {
        // An unknown result counts as taken. A recorder that can't be checked, such as one on
        // https, thus gets the page's or the kept account without a question.
        if (m_F_n_CheckLogin(u, p) == emVal_LoginRefused)
            return false;
        m_S_Notice(cause, QString());
        vl_sUser = u;
        vl_sPassword = p;
        return true;
    };
    // The page's own account first, then the kept login while the recorder takes it (only a
    // login that worked is kept), then the dialog.
    if (vm_bPageLogin)
    {
        if (taken(vm_sPageUser, vm_sPagePassword))
            return true;
        // The refused name is offered again in the dialog. The kept login is neither tried nor
        // forgotten in this case, because the other branch is skipped.
        user = vm_sPageUser;
        refused = tr("The recorder refused the page's user name \"%1\" or its password.").arg(vm_sPageUser);
        m_S_Notice(cause, refused);
    }
    else if (CHostSettings::s_F_b_Login(origin, user, password))
    {
        if (taken(user, password))
            return true;
        // Forgotten at once, so the next call doesn't send the refused login again.
        CHostSettings::s_S_ForgetLogin(origin);
        refused = tr("The recorder refused the saved user name \"%1\" or its password.").arg(user);
        m_S_Notice(cause, refused);
    }
    for (;;)
    {
        // A retry keeps the user name; only the password is typed again.
        password.clear();
        bool given = false;
        // A set callback takes the place of the dialog, so the loop can run without a user; it
        // gets the name to offer and fills in the answer.
        if (vm_fnAskLogin)
            given = vm_fnAskLogin(origin, user, password);
        else
        {
            CDlg_HostLogin dlg(origin, this);
            dlg.m_S_SetRefused(refused);
            dlg.m_F_p_UserEdit()->setText(user);
            if (!user.isEmpty())
                dlg.m_F_p_PasswordEdit()->setFocus();
            given = dlg.exec() == QDialog::Accepted;
            user = dlg.m_F_s_User();
            password = dlg.m_F_s_Password();
        }
        if (!given || user.isEmpty())
            return false;
        const int check = m_F_n_CheckLogin(user, password);
        if (check == emVal_LoginRefused)
        {
            refused = tr("The recorder refused the user name \"%1\" or its password.").arg(user);
            m_S_Notice(cause, refused);
            continue;
        }
        m_S_Notice(cause, QString());
        // Only a confirmed login is kept. One with an unknown result is still returned to the
        // caller, but the user will be asked again next time.
        if (check == emVal_LoginWorks)
            CHostSettings::s_F_b_SetLogin(origin, user, password);
        vl_sUser = user;
        vl_sPassword = password;
        return true;
    }
}

// Decides whether a file may be written at this path: yes if it lies inside an approved folder,
// otherwise the user is asked about its folder. Approval goes into CHostSettings, so further files
// in that folder pass the first loop without a question.
bool CBrowserHostWnd::m_F_b_MayWrite(const QString &vl_sPath)
{
    for (const QString &f : CHostSettings::s_F_v_Folders())
        if (CHostSettings::s_F_b_Inside(f, vl_sPath))
            return true;
    // Not approved yet: the user is asked about this very folder (a path that climbs out of
    // its folder with ".." is refused without asking).
    const QString folder = QFileInfo(QDir::cleanPath(vl_sPath)).absolutePath();
    // Looks at the path as given, because cleanPath has already resolved the ".." in folder:
    // /a/b/../c/x.bmp would be asked about as /a/c. Whole components are compared, so a name such
    // as a..b is not affected.
    if (QDir::fromNativeSeparators(vl_sPath).split(QLatin1Char('/')).contains(QStringLiteral("..")))
    {
        m_S_ShowNotice(tr("Saving into %1 was refused: the folder is not approved.").arg(folder));
        return false;
    }
    bool approved = false;
    if (vm_fnAskFolder)
        approved = vm_fnAskFolder(folder);
    else
        approved = QMessageBox::question(this, tr("Save files"),
                                         tr("The page wants to save files into the folder\n%1\nAllow it?").arg(folder),
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    if (approved)
    {
        CHostSettings::s_S_AddFolder(folder);
        // The answer alone is not enough: the path is tested again against the stored list, so a
        // folder that CHostSettings did not take up still leads to the refusal below.
        for (const QString &f : CHostSettings::s_F_v_Folders())
            if (CHostSettings::s_F_b_Inside(f, vl_sPath))
                return true;
    }
    m_S_ShowNotice(tr("Saving into %1 was refused: the folder is not approved.").arg(folder));
    return false;
}

#include "CBrowserHostWnd.moc"
