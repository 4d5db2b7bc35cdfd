// The console program "Velmorant Kiv".
#include "console/shell/CMainWnd.h"
#include "console/shell/CVelmorantApp.h"
#include "console/shell/ConsoleWiring.h"
#include "global/env/CAppEnv.h"
#include "gui/core/CGuiLang.h"
#include "platform/QxSignals.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cstdlib>
#include <memory>

int main(int argc, char **argv)
{
    // Without a display (a headless recorder) the login-only runs still log a user in.
    const bool headless = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM");
    // Has to come before QApplication is built, because Qt chooses its platform plugin there.
    if (headless)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    CMainWnd::s_S_SetHeadless(headless);
    // Otherwise Qt would end the event loop as soon as the last visible window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    // Both registrations precede InitInstance, so a command run during start-up already finds its
    // dialog.
    ConsoleWiring::s_S_RegisterAll();
    ConsoleWiring::s_S_RegisterEMap();
    CGuiLang::s_S_SetLookup([](const QString &vl_sKey, const QString &vl_sDefault) {
        QString s;
        CAppEnv::vs_objEnv.m_F_n_LoadString(vl_sKey, s, vl_sDefault);
        return s;
    });
    CVelmorantApp theApp;
    // A start that ends here skips the event loop, and the exit code comes from ExitInstance
    // instead of exec().
    if (!theApp.m_F_b_InitInstance(CVelmorantApp::s_F_s_CmdLine(argc, argv)))
        return theApp.m_F_n_ExitInstance();
    // An ending signal takes the exit path of the window, as WM_CLOSE does.
    std::unique_ptr<QSocketNotifier> term;
    const int termFd = QxSignals::RouteTermSignals();
    // The signal is taken in the event loop through a descriptor, since a signal handler itself
    // may not call into Qt.
    if (termFd >= 0)
    {
        term = std::make_unique<QSocketNotifier>(termFd, QSocketNotifier::Read);
        QObject::connect(term.get(), &QSocketNotifier::activated, &app, [&theApp, termFd] {
            if (QxSignals::TakeSignal(termFd) != 0 && theApp.m_F_p_GetMainWnd())
                theApp.m_F_p_GetMainWnd()->m_S_SetWndState(CMainWnd::emVal_Exit);
        });
    }
    const int rc = QApplication::exec();
    // Removed before the clean-up, so a late signal can no longer reach the main window through
    // it.
    term.reset();
    theApp.m_F_n_ExitInstance();
    return rc;
}
