/*
 * Plays the part of the playback control in a page without showing any video. A successful Init
 * opens playback, saving and muting; m_S_Playback then stores the begin time, and the play command
 * starts a timer whose ticks report a running time to the page. Snapshot paths are checked with
 * the host before anything is written. Messages posted from other threads come back as page events
 * on the control's own thread, and a few values kept along the way can be read by tests.
 */
#pragma once

// A small control with the playback control's page interface, for the host's tests: its
// methods check their arguments with the control's own rules, it fires the same events, and
// its widget is a dark picture that the host lays over the placeholder.
#include "browser/host/CHostedControl.h"
#include "browser/host/CPlayerCtrlFunc.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPalette>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace HostTestCtrl
{
    inline const QColor &VideoDark()
    {
        static const QColor c(0x10, 0x14, 0x18);
        return c;
    }
    inline const char *ClassID() { return "5E1F0C77-9D2B-4A55-8C61-2B7F4D3E9A10"; }
    inline const char *ProgID() { return "QXTEST.HostTestCtrl.1"; }

    class CTestPlayerCtrl : public CHostedControl
    {
        Q_OBJECT
    public:
        explicit CTestPlayerCtrl(IHostServices *pl_pHost) : CHostedControl(pl_pHost), vm_pWidget(new QWidget)
        {
            vm_pWidget->setAutoFillBackground(true);
            QPalette pal = vm_pWidget->palette();
            pal.setColor(QPalette::Window, VideoDark());
            vm_pWidget->setPalette(pal);
            vm_timerPlay.setInterval(100);
            // Each tick adds the interval before it reports, so a begin of 5000 gives "5100"
            // first. The time goes out as text, which keeps all 64 bits where a script number
            // would round large values.
            connect(&vm_timerPlay, &QTimer::timeout, this, [this] {
                vm_u64Time += 100;
                emit Event_PlaybackTime(QString::number(vm_u64Time));
            });
        }
        // Once the host has given the widget a parent, that parent may delete it first. The
        // QPointer is then null, and deleting null does nothing.
        ~CTestPlayerCtrl() override { delete vm_pWidget.data(); }

        QWidget *m_F_p_Widget() override { return vm_pWidget; }
        void m_S_OnMove() override { ++vm_nMoves; }
        int m_F_n_Moves() const { return vm_nMoves; }
        const QString &m_F_s_User() const { return vm_sUser; }
        const QString &m_F_s_LastSize() const { return vm_sSize; }

        Q_INVOKABLE void AboutBox() {}
        Q_INVOKABLE int m_F_n_Init(const QString &pl_sURL, int vl_nPort) { return Init(pl_sURL, vl_nPort, {}, {}, false); }
        Q_INVOKABLE int m_F_n_InitByIntegration(const QString &pl_sURL, int vl_nPort, const QString &sUID,
                                                const QString &sPWD)
        {
            return Init(pl_sURL, vl_nPort, sUID, sPWD, true);
        }
        Q_INVOKABLE int m_F_n_Exec_Cmd(const QString &pl_sCmd, int vl_nParam)
        {
            Q_UNUSED(vl_nParam);
            if (!vm_bInit)
                return 0;
            // Play works only after Init and m_S_Playback, in any letter case. The result is 0
            // either way, so the page learns of the start from the events.
            if (pl_sCmd.toLower() == QLatin1String("play") && vm_bPlayInfo)
            {
                emit Event_State(1, 5);
                emit Event_PlayStatChange(QStringLiteral("pause"));
                vm_timerPlay.start();
            }
            return 0;
        }
        Q_INVOKABLE int m_F_n_ChangeSize(int l, int t, int r, int b)
        {
            vm_sSize = CPlayerCtrlFunc::s_F_s_ChangeSize(l, t, r, b);
            return 0;
        }
        Q_INVOKABLE void m_S_Playback(const QString &sCam, const QString &sBeginTime, const QString &sEndTime,
                                      int bLowBitrate)
        {
            Q_UNUSED(sCam);
            Q_UNUSED(sEndTime);
            Q_UNUSED(bLowBitrate);
            if (!vm_bInit)
                return;
            // During playback this moves the running clock, and the next tick goes on from the new
            // time. Text without leading digits gives 0.
            vm_u64Time = CPlayerCtrlFunc::s_F_u64_TimeFromText(sBeginTime);
            vm_bPlayInfo = true;
        }
        Q_INVOKABLE int m_F_n_ConvertToAvi(const QString &, const QString &, const QString &, int, const QString &sSavePath)
        {
            // Nothing is converted; the result only tells whether saving there is allowed. The
            // made-up file name is needed because approval covers what lies inside a folder, and
            // the folder itself does not count as inside.
            return vm_bInit && m_F_p_Host()->m_F_b_MayWrite(sSavePath + QStringLiteral("/x.avi")) ? 1 : 0;
        }
        Q_INVOKABLE int m_F_n_Snapshot(const QString &sCam, int nPictureType, const QString &sSavePath)
        {
            Q_UNUSED(sCam);
            if (!vm_bInit)
                return 0;
            const QString file = sSavePath + QStringLiteral("/snapshot.") + (nPictureType == 1 ? "bmp" : "jpg");
            // Asked before mkpath, so a refused path leaves no folder behind. The suffix picks the
            // image format on saving, and a second snapshot of the same type replaces the first.
            if (!m_F_p_Host()->m_F_b_MayWrite(file))
                return 0;
            QDir().mkpath(sSavePath);
            return vm_pWidget->grab().toImage().save(file) ? 1 : 0;
        }
        Q_INVOKABLE void m_S_AudioMute(int bMute)
        {
            if (vm_bInit)
                vm_nAudioMode = CPlayerCtrlFunc::s_F_n_AudioMode(bMute);
        }

    signals:
        void Event_Refresh();
        void Event_ChangeText(const QString &vl_sObjName, const QString &vl_sText, const QString &vl_sColor, int vl_nBold);
        void Event_PlayStatChange(const QString &vl_sStat);
        void Event_SetSpeedCmb(const QString &vl_sStat);
        void Event_State(int nType, int nState);
        void Event_Progress(int nID, int nProgress);
        void Event_PlaybackTime(const QString &sTime);
        void Event_PlaybackState(const QString &sState);
        void Event_PlaybackSpeed(const QString &sSpeed);

    protected:
        long m_F_n_OnMessage(unsigned vl_nMsg, qint64 vl_wParam, qint64 vl_lParam) override
        {
            // Sticky: one message handled on a wrong thread is remembered for the tests, however
            // many right ones follow.
            vm_bOffThread = vm_bOffThread || QThread::currentThread() != thread();
            if (vl_nMsg == 2048)
                emit Event_State(int(vl_wParam), int(vl_lParam));
            else if (vl_nMsg == 2049)
                emit Event_Progress(int(vl_wParam), int(vl_lParam));
            return 0;
        }

    public:
        bool m_F_b_OffThread() const { return vm_bOffThread; }

    private:
        int Init(const QString &vl_sURL, int vl_nPort, QString vl_sUser, QString vl_sPassword, bool vl_bGiven)
        {
            const QString host = CPlayerCtrlFunc::s_F_s_HostFromURL(vl_sURL);
            // Address and port are checked before the login, so a page with a bad address does not
            // bring up the login dialog.
            if (host.isEmpty() || CPlayerCtrlFunc::s_F_n_HttpPort(vl_nPort) == 0)
                return 0;
            if (!vl_bGiven && !m_F_p_Host()->m_F_b_GetLogin(vl_sUser, vl_sPassword))
                return 0;
            // An empty user is refused even when the page supplied it. A failed call leaves an
            // earlier success standing, since vm_bInit is not reset.
            if (vl_sUser.isEmpty())
                return 0;
            vm_sUser = vl_sUser;
            vm_bInit = true;
            for (const char *speed : {"1 X", "2 X", "4 X", "8 X", "16 X", "32 X", "1/2 X", "1/4 X"})
                emit Event_SetSpeedCmb(QString::fromLatin1(speed));
            emit Event_ChangeText(QStringLiteral("PlayTime"), QStringLiteral("--"), QStringLiteral("#FFFFFF"), 1);
            return 1;
        }

        QPointer<QWidget> vm_pWidget;
        QTimer vm_timerPlay;
        QString vm_sUser;
        QString vm_sSize;
        uint64_t vm_u64Time = 0;
        int vm_nMoves = 0;
        int vm_nAudioMode = 2;
        bool vm_bInit = false;
        bool vm_bPlayInfo = false;
        bool vm_bOffThread = false;
    };
}
