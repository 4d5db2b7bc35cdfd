/*
 * Places the player's main window inside a plain black widget and relays between the page and that
 * window. Either initialisation call ends in m_F_n_InitWith, which drops an earlier window,
 * settles address and login, wires the host services and events, and starts a new window that
 * stays in vm_pMain only if the start succeeds. Playback, conversion, snapshot, mute and command
 * calls do nothing while vm_pMain is null, so initialisation has to come first. Most window events
 * pass straight through as signals, while state and progress travel as posted messages and surface
 * in m_F_n_OnMessage. vm_pEnv is shared by successive windows and has to outlive them.
 */
#include "browser/player/CQXKiv_PlayerCtrl.h"

#include "browser/player/CMainWnd_PB.h"
#include "browser/player/CPptSheetSearch.h"
#include "browser/player/CWndDivManager_PB.h"

#include "browser/host/CHostControlTable.h"
#include "browser/host/CPlayerCtrlFunc.h"
#include "global/env/CEnvObj.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QWidget>

namespace nsPlayerOcx
{
    namespace PlayerCtrlJobs
    {
        // The main window's snapshot and conversion and its write check, where the window
        // has them (they come with its job code); without them the methods give 0.
        template <typename W>
        void SetMayWrite(W *pl_pWnd, IHostServices *pl_pHost)
        {
            // The test depends on W, so it is settled at compile time: a window class without the
            // setter leaves this function empty. The check keeps the raw host pointer, so the host
            // must outlive the window; with a null host it refuses every path.
            if constexpr (requires { pl_pWnd->m_S_SetMayWrite([](const QString &) { return false; }); })
                pl_pWnd->m_S_SetMayWrite([pl_pHost](const QString &vl_sPath) { return pl_pHost && pl_pHost->m_F_b_MayWrite(vl_sPath); });
        }
        template <typename W>
        int Snapshot(W *pl_pWnd, const QString &vl_sCams, int vl_nType, const QString &vl_sFolder)
        {
            // Because the condition depends on a template parameter, the branch not taken is
            // dropped and need not compile. In an ordinary function the missing method would be an
            // error.
            if constexpr (requires { pl_pWnd->m_F_n_Snapshot(vl_sCams, vl_nType, vl_sFolder); })
                return pl_pWnd->m_F_n_Snapshot(vl_sCams, vl_nType, vl_sFolder);
            else
                return 0;
        }
        template <typename W>
        int Convert(W *pl_pWnd, const QString &vl_sCams, uint64_t vl_nStart, uint64_t vl_nEnd, bool vl_bResume,
                    const QString &vl_sFolder)
        {
            if constexpr (requires { pl_pWnd->m_F_n_ConvertToAvi(vl_sCams, vl_nStart, vl_nEnd, vl_bResume, vl_sFolder); })
                return pl_pWnd->m_F_n_ConvertToAvi(vl_sCams, vl_nStart, vl_nEnd, vl_bResume, vl_sFolder);
            else
                return 0;
        }
    }

    void CQXKiv_PlayerCtrl::s_S_Register(CControlRegistry &vl_registry)
    {
        const QString prog = QString::fromLatin1(vs_szProgID);
        // The class id comes from the host's own control table, looked up by ProgID. Without an
        // entry the control is registered with an empty class id.
        const CHostControlTable::stDef_Control *entry = CHostControlTable::s_F_p_Find(prog);
        vl_registry.m_S_Add(prog, entry ? entry->sClassID : QString(),
                            [](IHostServices *pl_pHost) { return std::make_unique<CQXKiv_PlayerCtrl>(pl_pHost); });
    }

    CQXKiv_PlayerCtrl::CQXKiv_PlayerCtrl(IHostServices *pl_pHost)
        : CHostedControl(pl_pHost), vm_pEnv(std::make_unique<CEnvObj>()), vm_pWidget(new QWidget)
    {
        // The control draws nothing itself: the main window covers it once initialised.
        vm_pWidget->setObjectName(QStringLiteral("QXKiv_PlayerCtrl"));
        vm_pWidget->setAttribute(Qt::WA_StyledBackground);
        // The selector names the object, so the black background does not spread to the child
        // widgets.
        vm_pWidget->setStyleSheet(QStringLiteral("#QXKiv_PlayerCtrl { background: black; }"));
        // The widget is a bare QWidget with no overrides, so this filter is how its resizes reach
        // the control.
        vm_pWidget->installEventFilter(this);
        qDebug("CQXKiv_PlayerCtrl::CQXKiv_PlayerCtrl()");
    }

    CQXKiv_PlayerCtrl::~CQXKiv_PlayerCtrl()
    {
        m_S_Uninit();
        // The main windows (a closing one may still wait for its box) go before the
        // environment they use.
        delete vm_pWidget.data();
        vm_pEnv.reset();
        qDebug("CQXKiv_PlayerCtrl::~CQXKiv_PlayerCtrl()");
    }

    QWidget *CQXKiv_PlayerCtrl::m_F_p_Widget() { return vm_pWidget; }

    void CQXKiv_PlayerCtrl::m_S_OnMove()
    {
        // The cell title windows follow the control on the screen.
        if (vm_pMain && vm_pMain->m_F_p_Manager())
            vm_pMain->m_F_p_Manager()->m_S_OnMove();
    }

    // The result is the base's, so a resize handled here still goes on to the widget itself.
    bool CQXKiv_PlayerCtrl::eventFilter(QObject *pl_pObj, QEvent *pl_pEv)
    {
        // The main window keeps the control's size.
        if (pl_pObj == vm_pWidget && pl_pEv->type() == QEvent::Resize && vm_pMain)
        {
            const QSize sz = static_cast<QResizeEvent *>(pl_pEv)->size();
            vm_pMain->setGeometry(0, 0, sz.width(), sz.height());
            vm_pMain->update();
        }
        return CHostedControl::eventFilter(pl_pObj, pl_pEv);
    }

    // Takes up what the two lambdas in m_F_n_InitWith posted: 2048 carries type and state, 2049 id
    // and progress. The values began as int, so narrowing them back loses nothing. Other numbers
    // are ignored.
    long CQXKiv_PlayerCtrl::m_F_n_OnMessage(unsigned vl_nMsg, qint64 vl_wParam, qint64 vl_lParam)
    {
        if (vl_nMsg == 2048)
            emit Event_State(int(vl_wParam), int(vl_lParam));
        else if (vl_nMsg == 2049)
            emit Event_Progress(int(vl_wParam), int(vl_lParam));
        return 0;
    }

    void CQXKiv_PlayerCtrl::AboutBox()
    {
        // Window-modal, so the page's call returns while the box is up.
        auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("關於 QXKiv_Player Control"),
                                    QStringLiteral("QXKiv_Player Control, 版本 1.0"), QMessageBox::NoButton,
                                    vm_pWidget ? vm_pWidget->window() : nullptr);
        box->setObjectName(QStringLiteral("QXKiv_PlayerAbout"));
        box->addButton(QStringLiteral("確定"), QMessageBox::AcceptRole);
        // Nothing keeps a pointer to the box and open() does not wait, so the box has to free
        // itself once it is closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }

    int CQXKiv_PlayerCtrl::m_F_n_Init(const QString &pl_sURL, int vl_nPort)
    {
        // The login stays empty here because m_F_n_InitWith gets it from the host when integration
        // is off.
        return m_F_n_InitWith(pl_sURL, vl_nPort, false, QString(), QString());
    }

    int CQXKiv_PlayerCtrl::m_F_n_InitByIntegration(const QString &pl_sURL, int vl_nPort, const QString &sUID,
                                                    const QString &sPWD)
    {
        return m_F_n_InitWith(pl_sURL, vl_nPort, true, sUID, sPWD);
    }

    // Gives 1 only when the new window has started and still exists; an unusable address, a
    // missing login or a failed start gives 0. The earlier window is gone by then, so a failed
    // second call leaves the control without any main window.
    int CQXKiv_PlayerCtrl::m_F_n_InitWith(const QString &vl_sURL, int vl_nPort, bool vl_bIntegration,
                                          const QString &vl_sUser, const QString &vl_sPass)
    {
        // A second initialisation takes the place of the first.
        m_S_Uninit();
        const QString host = QString::fromUtf8(CPlayerCtrlFunc::s_F_ba_HostField(CPlayerCtrlFunc::s_F_s_HostFromURL(vl_sURL)));
        const int port = CPlayerCtrlFunc::s_F_n_HttpPort(vl_nPort);
        if (host.isEmpty() || port == 0 || !vm_pWidget)
            return 0;
        qDebug("%s_%d", qPrintable(host), port);
        // Working copies: the host's login is read into them, and they are blanked after the
        // start.
        QString user = vl_sUser, pass = vl_sPass;
        // Without integration the login is the host's own for the recorder's origin.
        if (!vl_bIntegration && !m_F_p_Host()->m_F_b_GetLogin(user, pass))
            return 0;

        auto *wnd = new CMainWnd_PB(vm_pEnv.get());
        wnd->m_S_SetRecorder(host, port);
        // Only the host's login is set in advance. A login from the page reaches the window
        // through m_F_b_Init alone.
        if (!vl_bIntegration)
            wnd->m_S_SetCredentials(user, pass);
        PlayerCtrlJobs::SetMayWrite(wnd, m_F_p_Host());
        // Held in a local so that the callback captures the host pointer and not the control.
        IHostServices *hostServices = m_F_p_Host();
        wnd->m_S_SetNotice([hostServices](const QString &cause, const QString &text) { hostServices->m_S_Notice(cause, text); });
        // The setup menu's "Playback" and the start-up countdown ask through the search sheet.
        wnd->m_S_SetSelect(&CPptSheetSearch::s_F_b_Select);
        // These join signal to signal, so the arguments reach the page unchanged and no slot lies
        // between.
        connect(wnd, &CMainWnd_PB::Event_Refresh, this, &CQXKiv_PlayerCtrl::Event_Refresh);
        connect(wnd, &CMainWnd_PB::Event_ChangeText, this, &CQXKiv_PlayerCtrl::Event_ChangeText);
        connect(wnd, &CMainWnd_PB::Event_PlayStatChange, this, &CQXKiv_PlayerCtrl::Event_PlayStatChange);
        connect(wnd, &CMainWnd_PB::Event_SetSpeedCmb, this, &CQXKiv_PlayerCtrl::Event_SetSpeedCmb);
        connect(wnd, &CMainWnd_PB::Event_PlaybackTime, this, &CQXKiv_PlayerCtrl::Event_PlaybackTime);
        connect(wnd, &CMainWnd_PB::Event_PlaybackState, this, &CQXKiv_PlayerCtrl::Event_PlaybackState);
        connect(wnd, &CMainWnd_PB::Event_PlaybackSpeed, this, &CQXKiv_PlayerCtrl::Event_PlaybackSpeed);
        // States and progress come as messages 2048 and 2049, whatever thread reports them.
        connect(wnd, &CMainWnd_PB::Event_State, this,
                [this](int t, int s) { m_S_PostMessage(2048, t, s); }, Qt::DirectConnection);
        // A direct connection runs the lambda in the emitting thread, so it should do no more than
        // post.
        connect(wnd, &CMainWnd_PB::Event_Progress, this,
                [this](int id, int p) { m_S_PostMessage(2049, id, p); }, Qt::DirectConnection);

        // Turns null if the window is destroyed while m_F_b_Init runs. The code after that call
        // tests it before touching wnd.
        QPointer<CMainWnd_PB> guard(wnd);
        // Set before the start so that a resize arriving during it already reaches the window; a
        // failure takes it back below.
        vm_pMain = wnd;
        bool ok = false;
        // An exception counts as a failed start and so goes through the same notice and clean-up
        // as a false result.
        try
        {
            ok = wnd->m_F_b_Init(vm_pWidget, vl_bIntegration, user, pass);
        }
        catch (...)
        {
            ok = false;
        }
        // The page's login: a refusal says so and why; a login that works ends that notice.
        if (vl_bIntegration && guard)
        {
            // All three outcomes use the same cause, which lets the empty text on success end a
            // notice left by an earlier attempt.
            const QString cause = QStringLiteral("login");
            if (ok)
                m_F_p_Host()->m_S_Notice(cause, QString());
            else if (wnd->m_F_b_LoginRefused())
                m_F_p_Host()->m_S_Notice(cause, tr("Log in as \"%1\" refused: the recorder refused the user name or password.")
                                                    .arg(vl_sUser));
            else
                m_F_p_Host()->m_S_Notice(cause, tr("Log in as \"%1\" failed: Can't Get Setting Value! Please Refresh!")
                                                    .arg(vl_sUser));
        }
        user.fill(QLatin1Char(' '));
        pass.fill(QLatin1Char(' '));
        if (ok && guard)
            return 1;
        // The failed window leaves vm_pMain before it is disposed of, so resizes and page calls no
        // longer find it.
        vm_pMain = nullptr;
        if (!guard)
            return 0;
        // Its failure box (when it shows one) lives until answered; the window goes with it.
        if (auto *box = wnd->findChild<QMessageBox *>(QStringLiteral("GetLoginInfo_Error")))
        {
            wnd->lower();
            // The box is a child of the window and is still emitting when this runs, so the window
            // is deleted later from the event loop and not on the spot.
            connect(box, &QDialog::finished, wnd, &QObject::deleteLater);
        }
        else
            delete wnd;
        return 0;
    }

    void CQXKiv_PlayerCtrl::m_S_Uninit()
    {
        if (!vm_pMain)
            return;
        // The member is cleared before the window is hidden and deleted, so whatever that sets off
        // finds no main window.
        CMainWnd_PB *wnd = vm_pMain;
        vm_pMain = nullptr;
        wnd->hide();
        delete wnd;
        qDebug("CQXKiv_PlayerCtrl::m_S_Uninit()");
    }

    // The result is 0 whether or not the command ran, so the page learns nothing from it. Commands
    // are lower-cased first, so "PLAY" and "play" are the same to the window.
    int CQXKiv_PlayerCtrl::m_F_n_Exec_Cmd(const QString &pl_sCmd, int vl_nParam)
    {
        if (!vm_pMain)
            return 0;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        vm_pMain->m_F_n_Exec_Cmd(pl_sCmd.toLower(), vl_nParam);
        QApplication::restoreOverrideCursor();
        return 0;
    }

    int CQXKiv_PlayerCtrl::m_F_n_ChangeSize(int vl_nLeft, int vl_nTop, int vl_nRight, int vl_nBottom)
    {
        // The numbers are only turned into text and kept. The window's real size follows the
        // widget's resize events in eventFilter.
        vm_sLastSize = CPlayerCtrlFunc::s_F_s_ChangeSize(vl_nLeft, vl_nTop, vl_nRight, vl_nBottom);
        qDebug("%s", qPrintable(vm_sLastSize));
        return 0;
    }

    void CQXKiv_PlayerCtrl::m_S_Playback(const QString &sCam, const QString &sBeginTime, const QString &sEndTime,
                                         int bLowBitrate)
    {
        // Without a main window the request is dropped, and the page gets no sign of it. Both
        // times arrive as text and are converted before they are passed on.
        if (!vm_pMain)
            return;
        vm_pMain->m_S_Playback(sCam, CPlayerCtrlFunc::s_F_u64_TimeFromText(sBeginTime),
                               CPlayerCtrlFunc::s_F_u64_TimeFromText(sEndTime), bLowBitrate != 0);
    }

    // The appended name is only a probe: "D:/rec" is checked as "D:/rec/snapshot", and nothing is
    // created. An empty folder is turned down first, since it would otherwise be checked as
    // "/snapshot".
    bool CQXKiv_PlayerCtrl::m_F_b_FolderApproved(const QString &vl_sFolder)
    {
        // Files go inside the folder: a name in it must lie inside a folder the user approved.
        return !vl_sFolder.isEmpty() && m_F_p_Host() &&
               m_F_p_Host()->m_F_b_MayWrite(vl_sFolder + QStringLiteral("/snapshot"));
    }

    int CQXKiv_PlayerCtrl::m_F_n_ConvertToAvi(const QString &sCam, const QString &sBeginTime, const QString &sEndTime,
                                              int bResume, const QString &sSavePath)
    {
        // The folder is checked before any work begins. A refusal, a missing window and a window
        // class without conversion all give the same 0.
        if (!vm_pMain || !m_F_b_FolderApproved(sSavePath))
            return 0;
        return PlayerCtrlJobs::Convert(vm_pMain.data(), sCam, CPlayerCtrlFunc::s_F_u64_TimeFromText(sBeginTime),
                                       CPlayerCtrlFunc::s_F_u64_TimeFromText(sEndTime), bResume != 0, sSavePath);
    }

    int CQXKiv_PlayerCtrl::m_F_n_Snapshot(const QString &sCam, int nPictureType, const QString &sSavePath)
    {
        // The same gate as for conversion: no main window or no approved folder gives 0 before the
        // window is asked.
        if (!vm_pMain || !m_F_b_FolderApproved(sSavePath))
            return 0;
        return PlayerCtrlJobs::Snapshot(vm_pMain.data(), sCam, nPictureType, sSavePath);
    }

    void CQXKiv_PlayerCtrl::m_S_AudioMute(int bMute)
    {
        if (vm_pMain)
            vm_pMain->m_S_AudioMute(bMute != 0);
    }
}
