// Kiv_BrowserHost: a window on the recorder's pages that hosts the browser controls.
//   Kiv_BrowserHost [address]
// Without an address, the one of the setting "Host/RecorderURL" in BrowserHost.ini.
#include "browser/host/CBrowserHostWnd.h"
#include "browser/host/CHostControlTable.h"
#include "browser/host/CHostSettings.h"
#include "browser/live/CQXKiv_LiveCtrl.h"
#include "browser/player/CQXKiv_PlayerCtrl.h"
#include "global/env/CEnvObj.h"
#include "gui/core/CGuiLang.h"
#include "platform/QxWebEngine.h"

#include <QApplication>
#include <QUrl>

#include <cstdio>

int main(int argc, char **argv)
{
    // The address is checked before any window system is needed.
    QUrl url = argc > 1 ? QUrl::fromUserInput(QString::fromLocal8Bit(argv[1])) : CHostSettings::s_F_url_Recorder();
    if (CHostSettings::s_F_s_Origin(url).isEmpty())
    {
        std::fprintf(stderr, "usage: Kiv_BrowserHost http[s]://host[:port]/page\n"
                             "(or the setting Host/RecorderURL in BrowserHost.ini)\n");
        return 2;
    }
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    QxWebEngine::PrepareEngine();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kiv_BrowserHost"));
    // The control library's own windows (the wait dialog) speak the language documents too.
    CEnvObj env;
    CGuiLang::s_S_SetLookup([&env](const QString &vl_sKey, const QString &vl_sDefault) {
        QString s;
        env.m_F_n_LoadString(vl_sKey, s, vl_sDefault);
        return s;
    });
    CBrowserHostWnd wnd(url);
    wnd.m_F_r_Registry().m_S_Add(QStringLiteral("QXKIV_LIVE.QXKiv_LiveCtrl.1"), CHostControlTable::s_F_p_Find(QStringLiteral("QXKIV_LIVE.QXKiv_LiveCtrl.1"))->sClassID, [](IHostServices *h) { return std::make_unique<nsLiveOcx::CQXKiv_LiveCtrl>(h); });
    nsPlayerOcx::CQXKiv_PlayerCtrl::s_S_Register(wnd.m_F_r_Registry());
    wnd.show();
    wnd.m_S_Open(url);
    return app.exec();
}
