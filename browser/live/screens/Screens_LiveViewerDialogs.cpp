// The setting-page stream view's state pictures, the log viewer's pages with rows and the
// Wait dialog.
#include "browser/live/CDlgLogViewer_Event.h"
#include "browser/live/CDlgLogViewer_Sheet.h"
#include "browser/live/CDlgLogViewer_System.h"
#include "browser/live/CDlgWait.h"
#include "browser/live/CWndCameraView.h"
#include "global/browser/LangResource.h"
#include "global/env/CEnvObj.h"
#include "gui/screens/QxScreens.h"

#include <QApplication>
#include <QProgressBar>
#include <QTabWidget>

namespace LiveViewerScreens
{
    struct ViewHolder : QWidget
    {
        CLiveSettingView ctrl;
        explicit ViewHolder(int state)
        {
            resize(352, 240);
            ctrl.m_S_Init_Setting(352, 240, this);
            if (ctrl.m_F_p_View())
                ctrl.m_F_p_View()->m_S_DrawState(state);
            show();
            QApplication::processEvents();
        }
    };

    CEnvObj &Env()
    {
        static CEnvObj env;
        // The control's own English document.
        static const bool loaded = gLib_F_b_GetLangXml(9008, env.m_F_p_GetLangXml());
        (void)loaded;
        return env;
    }

    std::unique_ptr<QWidget> Sheet(int tab)
    {
        auto sheet = std::make_unique<CDlgLogViewer_Sheet>(&Env(), stDef_LogServer{});
        sheet->m_F_p_System()->m_S_AddRows({{"2026/12/18 09:58:01", "System Start", "Kiv started"},
                                            {"2026/12/18 10:02:44", "System Log", "Setup changed by admin"}});
        sheet->m_F_p_Event()->m_S_AddRows({{"2026/12/18 10:03:10", "2026/12/18 10:03:20", "Motion", "C005", ""},
                                           {"2026/12/18 10:04:00", "2026/12/18 10:04:05", "Digital Input", "C005", "1"},
                                           {"2026/12/18 10:05:30", "", "Video Lost", "C002", ""}});
        sheet->m_F_p_Tabs()->setCurrentIndex(tab);
        sheet->resize(640, 460);
        sheet->show();
        return sheet;
    }

    std::unique_ptr<QWidget> Wait()
    {
        static std::atomic<int32_t> busy{1};
        auto dlg = std::make_unique<nsLiveOcx::CDlgWait>(&busy);
        dlg->m_S_Start();
        for (int i = 0; i < 20; ++i)
            dlg->m_S_OnTimer();
        dlg->show();
        return dlg;
    }

    const bool g_bAdded = [] {
        for (int s : {1, 5, 6, 7})
            QxScreens::Add(QStringLiteral("CWndCameraView"), QStringLiteral("state%1").arg(s),
                           [s](const QString &) { return std::make_unique<ViewHolder>(s); });
        QxScreens::Add(QStringLiteral("CDlgLogViewer_Sheet"), QStringLiteral("system-rows"),
                       [](const QString &) { return Sheet(0); });
        QxScreens::Add(QStringLiteral("CDlgLogViewer_Sheet"), QStringLiteral("event-rows"),
                       [](const QString &) { return Sheet(1); });
        QxScreens::Add(QStringLiteral("CDlgWait"), QStringLiteral("busy"), [](const QString &) { return Wait(); });
        return true;
    }();
}
