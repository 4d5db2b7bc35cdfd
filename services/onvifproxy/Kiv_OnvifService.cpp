// Kiv_OnvifService: the ONVIF client proxy. One instance per suite instance; it listens on
// 127.0.0.1 at "OnvifPort" and ends on SIGTERM or SIGINT after its worker has finished the
// connection it serves.
#include "services/onvifproxy/COnvifServiceDlg.h"
#include "services/onvifproxy/OnvifPortNote.h"

#include "global/env/QxPreDef.h"
#include "global/shm/stDef_HeartBeat.h"
#include "platform/QxInstance.h"
#include "platform/QxShm.h"
#include "platform/QxSignals.h"
#include "platform/QxSystem.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <unistd.h>

namespace
{
    // A port that cannot be used is said once and noted until the proxy listens again.
    std::string FailureNote() { return QxInstance::RuntimePath(g_szOnvifPortNote); }

    std::string ReadNote()
    {
        std::string text;
        const std::string path = FailureNote();
        if (!path.empty())
            std::getline(std::ifstream(path), text);
        return text;
    }

    void SayFailure(int vl_nPort, int vl_nErr)
    {
        const std::string note = std::to_string(vl_nPort) + " " + std::to_string(vl_nErr);
        if (ReadNote() == note)
            return;
        const std::string path = FailureNote();
        if (!path.empty())
            std::ofstream(path) << note << "\n";
        if (vl_nErr == EADDRINUSE)
            std::fprintf(stderr,
                         "Kiv_OnvifService: port %d on 127.0.0.1 is in use by another program (another instance?); "
                         "set OnvifPort under ServerSetup in system.xml to a free port. The proxy is not started "
                         "again until the configuration changes.\n",
                         vl_nPort);
        else
            std::fprintf(stderr,
                         "Kiv_OnvifService: port %d cannot be used (%s); the proxy is not started again until the "
                         "configuration changes.\n",
                         vl_nPort, std::strerror(vl_nErr));
    }

    void SayRecovered(int vl_nPort)
    {
        if (ReadNote().empty())
            return;
        unlink(FailureNote().c_str());
        std::fprintf(stderr, "Kiv_OnvifService: listening on port %d again\n", vl_nPort);
    }

    // Its pid in its record of the system block (when the block exists), so that the
    // watchdog and the console follow it without a search; cleared as it ends.
    class OwnRecord
    {
    public:
        OwnRecord()
        {
            m_map = QxShm::Mapping::Open("New_QX_System", sizeof(stDef_HeartBeat) * (QX_AP_ONVIF + 1), false);
            if (m_map)
                Record().dwProcessId = DWORD(getpid());
        }
        ~OwnRecord()
        {
            if (m_map && Record().dwProcessId.Load() == DWORD(getpid()))
                Record().dwProcessId = DWORD(0);
        }

    private:
        stDef_HeartBeat &Record() { return static_cast<stDef_HeartBeat *>(m_map->View())[QX_AP_ONVIF]; }
        std::unique_ptr<QxShm::Mapping> m_map;
    };
}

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
        SayFailure(port, dlg.m_F_n_StartError());
        return 1;
    }
    SayRecovered(port);
    OwnRecord record;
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
