// The live control's main window menus, greyed and enabled by the user's privileges, and the
// login-failure box.
#include "browser/live/CMainWnd.h"
#include "global/env/CEnvObj.h"
#include "gui/screens/QxScreens.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>

namespace LiveMainWndScreens
{
    using namespace nsLiveOcx;

    CEnvObj &Env()
    {
        static CEnvObj env;
        return env;
    }

    std::unique_ptr<QWidget> Menu(const QString &vl_sButton, const QString &vl_sPrivilege, int vl_nSound = 1)
    {
        CMainWnd wnd(&Env());
        wnd.m_S_SetPrivileges(vl_sPrivilege, QString(64, QLatin1Char('1')), QString());
        wnd.m_F_r_Status().bySchedule = 1;
        Env().vm_bySound = uint8_t(vl_nSound);
        QMenu *m = wnd.m_F_p_BuildMenu(vl_sButton);
        m->setParent(nullptr, m->windowFlags());
        std::unique_ptr<QWidget> out(m);
        m->popup(QPoint(0, 0));
        QApplication::processEvents();
        return out;
    }

    std::unique_ptr<QWidget> LoginFailure()
    {
        CMainWnd wnd(&Env());
        QMessageBox *box = wnd.m_F_p_LoginFailBox();
        box->setParent(nullptr, box->windowFlags());
        std::unique_ptr<QWidget> out(box);
        box->show();
        QApplication::processEvents();
        return out;
    }

    const bool g_bAdded = [] {
        const QString all(13, QLatin1Char('1'));
        const QString none(13, QLatin1Char('0'));
        QxScreens::Add(QStringLiteral("LiveMainWnd"), QStringLiteral("division-enabled"),
                       [all](const QString &) { return Menu(QStringLiteral("divisionbtn"), all); });
        QxScreens::Add(QStringLiteral("LiveMainWnd"), QStringLiteral("division-greyed"),
                       [none](const QString &) { return Menu(QStringLiteral("divisionbtn"), none); });
        QxScreens::Add(QStringLiteral("LiveMainWnd"), QStringLiteral("setup"),
                       [all](const QString &) { return Menu(QStringLiteral("setupbtn"), all); });
        QxScreens::Add(QStringLiteral("LiveMainWnd"), QStringLiteral("monitor-enabled"),
                       [all](const QString &) { return Menu(QStringLiteral("monitorbtn"), all); });
        QxScreens::Add(QStringLiteral("LiveMainWnd"), QStringLiteral("monitor-greyed"),
                       [none](const QString &) { return Menu(QStringLiteral("monitorbtn"), none); });
        QxScreens::Add(QStringLiteral("LiveMainWnd"), QStringLiteral("audio-mute"),
                       [all](const QString &) { return Menu(QStringLiteral("audiobtn"), all, 1); });
        QxScreens::Add(QStringLiteral("LiveMainWnd"), QStringLiteral("audio-cancelmute"),
                       [all](const QString &) { return Menu(QStringLiteral("audiobtn"), all, 0); });
        QxScreens::Add(QStringLiteral("LiveMainWnd"), QStringLiteral("option"),
                       [all](const QString &) { return Menu(QStringLiteral("optionbtn"), all); });
        QxScreens::Add(QStringLiteral("LiveMainWnd"), QStringLiteral("login-failure"), [](const QString &) { return LoginFailure(); });
        return true;
    }();
}
