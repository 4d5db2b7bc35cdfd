// Kiv_OnvifService: the ONVIF client proxy. One instance per suite instance; it listens on
// 127.0.0.1 at "OnvifPort" and ends on SIGTERM or SIGINT after its worker has finished the
// connection it serves.
#include "services/onvifproxy/COnvifServiceDlg.h"

#include "platform/QxSignals.h"
#include "platform/QxSystem.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QxSys::NamedMutex mutex("Kiv_OnvifService");
    if (!mutex.TryLock())
        return 3; // another copy runs
    QxSignals::InstallCrashHandlers("Kiv_OnvifService");
    const int sigFd = QxSignals::RouteTermSignals();

    COnvifServiceDlg dlg;
    const int port = COnvifServiceDlg::s_F_n_ReadPort();
    if (!dlg.m_F_b_Start(port))
    {
        std::fprintf(stderr, "Kiv_OnvifService: port %d cannot be used\n", port);
        return 1;
    }
    std::printf("READY %d\n", port);
    std::fflush(stdout);

    QSocketNotifier notifier(sigFd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        if (QxSignals::TakeSignal(sigFd) != 0)
            app.quit();
    });
    const int rc = app.exec();
    dlg.m_S_Stop();
    return rc;
}
