// player: plays recordings in the player window.
//   player                       this instance's recordings (as the console starts it); the
//                                window's handle goes into the system block at byte 936
//   player --host H --port P     a recorder's recordings; user and password are asked
//   player --backup <folder>     a backup copy, with no recorder: all its channels from its
//                                first recording
// The recordings to play are chosen on the record search sheet, except for a backup copy.
// The page's buttons of the browser control are a row of buttons here, with the control's
// speeds in a list (filled from the window's own labels), its speed text, and a line that
// says what was refused and why.

#include "browser/player/CBackupServe_PB.h"
#include "browser/player/CDlg_Login_PB.h"
#include "browser/player/CMainWnd_PB.h"
#include "browser/player/CPptSheetSearch.h"

#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "gui/core/CGuiLang.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

namespace
{
using nsPlayerOcx::CMainWnd_PB;

// The control's place: the player window fills it.
class PlayerHost : public QWidget
{
public:
    CMainWnd_PB *vm_pWnd = nullptr;

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QWidget::resizeEvent(e);
        if (vm_pWnd)
            vm_pWnd->setGeometry(0, 0, e->size().width(), e->size().height());
    }
};

// Every channel the login allows (at most 16 are taken), over a range.
bool SelectAllowed(CMainWnd_PB *wnd, CMainWnd_PB::stDef_Selection &sel, uint64_t start, uint64_t end)
{
    QStringList chs;
    for (int ch = 0; ch < 64; ++ch)
        if (wnd->m_F_b_PlaybackAllowed(ch))
            chs << QString::number(ch);
    if (chs.isEmpty())
        return false;
    sel.sChannels = chs.join(QLatin1Char(','));
    sel.nStart = start;
    sel.nEnd = end;
    return true;
}

int HttpPortOfInstance()
{
    CXmlObj xml;
    if (!xml.m_F_b_LoadXMLFile(QString::fromStdString(QxInstance::ConfigDir()) + QStringLiteral("/system.xml")))
        return 80;
    return int(xml.m_F_n_GetValueInt(QStringLiteral("/root/ServerSetup"), QStringLiteral("HttpPort"), 80));
}
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("player"));
    QCommandLineParser cmd;
    cmd.addHelpOption();
    cmd.addOption({QStringLiteral("host"), QStringLiteral("Recorder host."), QStringLiteral("host")});
    cmd.addOption({QStringLiteral("port"), QStringLiteral("Recorder HTTP port."), QStringLiteral("port"), QStringLiteral("80")});
    cmd.addOption({QStringLiteral("backup"), QStringLiteral("Backup folder to play."), QStringLiteral("folder")});
    cmd.process(app);

    CEnvObj env;
    CGuiLang::s_S_SetLookup([&env](const QString &vl_sKey, const QString &vl_sDefault) {
        QString s;
        env.m_F_n_LoadString(vl_sKey, s, vl_sDefault);
        return s;
    });
    PlayerHost host;
    host.setWindowTitle(QStringLiteral("player"));
    host.resize(1024, 720);
    auto *lay = new QVBoxLayout(&host);
    lay->setContentsMargins(0, 0, 0, 0);
    auto *area = new PlayerHost;
    lay->addWidget(area, 1);
    auto *bar = new QHBoxLayout;
    lay->addLayout(bar);
    auto *wnd = new CMainWnd_PB(&env);
    area->vm_pWnd = wnd;

    // Started by the console (no arguments): the window is found through the system block from
    // the start, login dialog included; WM_CLOSE ends the program, SC_RESTORE brings it forward.
    std::unique_ptr<QxMsg::Endpoint> ep;
    CShmSystem sys;
    const bool inSuite = !cmd.isSet(QStringLiteral("host")) && !cmd.isSet(QStringLiteral("backup")) &&
                         sys.m_F_n_Init(false) > 0 && sys.m_F_p_GetData();
    if (inSuite)
    {
        ep = std::make_unique<QxMsg::Endpoint>(
            QStringLiteral("player"),
            [&host](const QxMsg::Message &m) -> LRESULT {
                if (m.msg == QxMsg::WM_CLOSE)
                {
                    if (QWidget *modal = QApplication::activeModalWidget())
                        modal->close();
                    host.close();
                }
                else if (m.msg == QxMsg::WM_SYSCOMMAND)
                {
                    host.showNormal();
                    host.raise();
                    host.activateWindow();
                }
                return 0;
            },
            &host);
        if (ep->IsValid())
        {
            sys.m_F_p_GetData()->hConsoleWnd = ep->Handle();
            env.vm_hNotifyWnd = ep->Handle(); // the playback library's notices come here
        }
    }
    // The byte is cleared however the program ends, when it still names this window.
    struct ClearOnExit
    {
        CShmSystem &sys;
        QxMsg::Endpoint *ep;
        ~ClearOnExit()
        {
            if (ep && ep->IsValid() && sys.m_F_p_GetData() && sys.m_F_p_GetData()->hConsoleWnd.Load() == ep->Handle())
                sys.m_F_p_GetData()->hConsoleWnd = HWND(0);
        }
    } clear{sys, ep.get()};

    std::unique_ptr<nsPlayerOcx::CBackupServe_PB> backup;
    QString user, pass, recorder;
    if (cmd.isSet(QStringLiteral("backup")))
    {
        backup = std::make_unique<nsPlayerOcx::CBackupServe_PB>();
        if (!backup->m_F_b_Start(cmd.value(QStringLiteral("backup"))))
        {
            std::fprintf(stderr, "player: no recordings in %s\n", qPrintable(cmd.value(QStringLiteral("backup"))));
            return 1;
        }
        wnd->m_S_SetRecorder(QStringLiteral("127.0.0.1"), backup->m_F_n_Port());
        user = backup->m_F_s_User();
        pass = backup->m_F_s_Pass();
        // From the copy's first recording over the longest range a copy is served for.
        const uint64_t start = backup->m_F_n_FirstTime();
        const uint64_t end = start + nsPlayerOcx::CBackupServe_PB::vs_nMaxRange - 1000;
        wnd->m_S_SetSelect([start, end](CMainWnd_PB *w, CMainWnd_PB::stDef_Selection &sel) {
            return SelectAllowed(w, sel, start, end);
        });
    }
    else
    {
        const QString h = cmd.isSet(QStringLiteral("host")) ? cmd.value(QStringLiteral("host")) : QStringLiteral("127.0.0.1");
        const int port = cmd.isSet(QStringLiteral("host")) ? cmd.value(QStringLiteral("port")).toInt() : HttpPortOfInstance();
        wnd->m_S_SetRecorder(h, port);
        recorder = QStringLiteral("%1:%2").arg(h).arg(port);
        nsPlayerOcx::CDlg_Login_PB dlg(recorder);
        if (dlg.exec() != QDialog::Accepted)
            return 1;
        user = dlg.m_F_s_User();
        pass = dlg.m_F_s_Pass();
        wnd->m_S_SetSelect(&nsPlayerOcx::CPptSheetSearch::s_F_b_Select);
    }
    static const char *const kButtons[][2] = {{"Playback", ""},  {"PlayR", "playr"}, {"Pre", "pre"}, {"Pause", "pause"},
                                               {"Play", "play"}, {"Next", "next"},   {"Setup", "setup"}};
    for (const auto &b : kButtons)
    {
        auto *btn = new QPushButton(QString::fromLatin1(b[0]));
        btn->setObjectName(QString::fromLatin1(b[0]));
        const QString c = QString::fromLatin1(b[1]);
        QObject::connect(btn, &QPushButton::clicked, wnd, [wnd, c] {
            if (c.isEmpty())
                wnd->m_S_PlaybackBySheet();
            else
                wnd->m_F_n_Exec_Cmd(c, 0);
        });
        bar->addWidget(btn);
    }
    // The speeds as the window announces them, in its order: the entry's index is the speed's.
    auto *speed = new QComboBox;
    speed->setObjectName(QStringLiteral("Speed"));
    speed->setToolTip(QStringLiteral("Playback speed"));
    QObject::connect(wnd, &CMainWnd_PB::Event_SetSpeedCmb, speed, [speed](const QString &label) {
        if (speed->findText(label) < 0)
            speed->addItem(label);
    });
    // The new speed applies at the next play: a running playback is played on at once.
    QObject::connect(speed, &QComboBox::activated, wnd, [wnd](int index) {
        const int state = wnd->m_F_r_Playback().m_F_n_GetCurState();
        wnd->m_F_n_Exec_Cmd(QStringLiteral("speed"), index);
        if (state == CPlayback::PLAYBACK_PLAY)
            wnd->m_F_n_Exec_Cmd(QStringLiteral("play"), 0);
        else if (state == CPlayback::PLAYBACK_BACK)
            wnd->m_F_n_Exec_Cmd(QStringLiteral("playr"), 0);
    });
    bar->addWidget(speed);
    auto *speedText = new QLabel;
    speedText->setObjectName(QStringLiteral("SpeedText"));
    speedText->setMinimumWidth(60);
    QObject::connect(wnd, &CMainWnd_PB::Event_PlaybackSpeed, speedText, &QLabel::setText);
    bar->addWidget(speedText);
    auto *notice = new QLabel;
    notice->setObjectName(QStringLiteral("Notice"));
    notice->setStyleSheet(QStringLiteral("color: #a00000"));
    notice->setWordWrap(true);
    wnd->m_S_SetNotice([notice](const QString &, const QString &text) { notice->setText(text); });
    bar->addWidget(notice, 1);
    host.show();

    // A refused login says so and asks again until it works or the user gives up.
    while (!wnd->m_F_b_Init(area, true, user, pass))
    {
        if (backup || !wnd->m_F_b_LoginRefused())
        {
            std::fprintf(stderr, "player: Can't Get Setting Value! Please Refresh!\n");
            return 1;
        }
        std::fprintf(stderr, "player: login refused by %s\n", qPrintable(recorder));
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Login refused"),
                        QStringLiteral("The recorder %1 refused the user name or password.").arg(recorder),
                        QMessageBox::Ok, &host);
        box.setObjectName(QStringLiteral("LoginRefused"));
        box.exec();
        nsPlayerOcx::CDlg_Login_PB again(recorder, &host);
        again.m_F_p_UserEdit()->setText(user);
        again.m_F_p_PassEdit()->setFocus();
        if (again.exec() != QDialog::Accepted)
            return 1;
        user = again.m_F_s_User();
        pass = again.m_F_s_Pass();
    }
    wnd->setGeometry(0, 0, area->width(), area->height());

    wnd->m_S_PlaybackBySheet();
    const int played = wnd->m_F_r_Playback().m_F_n_GetChannelCount();
    std::fprintf(stderr, "player: playing %d channel%s\n", played, played == 1 ? "" : "s");
    const int rc = app.exec();
    delete wnd;
    return rc;
}
