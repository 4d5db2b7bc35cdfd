// The console program's own start-up: the libraries that own dialogs and driver windows are
// registered with the main window here (its library stays free of them for its tests).
#include "console/shell/ConsoleWiring.h"

#include "camdrivers/ui/CDriverUiHook_Qt.h"
#include "console/eventrules/ui/CDlg_EventSetting.h"
#include "console/eventrules/ui/CDlg_IOBoxSetting.h"
#include "console/setup/CAIPage_Sheet.h"
#include "console/setup/CDlgServerSetup.h"
#include "console/setup/CDlg_ScheduleSetting.h"
#include "console/setup/CSetupPage_Sheet.h"
#include "console/liveview/toolbox/CTabCtrlOO_LIve.h"
#include "console/liveview/toolbox/CTabToolWnd_DivisionGroup.h"
#include "console/liveview/toolbox/CWndMiddleLeft.h"
#include "console/shell/CDlgAlarmReport.h"
#include "console/shell/CMainWnd.h"
#include "console/shell/CWndTopLeft.h"
#include "console/shell/CWndTopRight.h"
#include "console/shell/ConsoleDialogs.h"

#include <QApplication>

namespace
{
    // Runs fn on the tool-box panel of every main window.
    template <class Fn>
    void ForEachToolPanel(Fn fn)
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            for (CWndMiddleLeft *panel : top->findChildren<CWndMiddleLeft *>())
                if (panel->m_F_p_TabCtrl())
                    fn(*panel->m_F_p_TabCtrl());
    }

    // The language-dependent windows of one main window: its alarm report, the menu bar, the
    // tool box and the status bars.
    void ReloadMainWindowTexts(CMainWnd &wnd)
    {
        if (CDlgAlarmReport *report = wnd.m_F_p_AlarmReport())
            report->m_S_ReloadLanguage();
        if (CWndTopLeft *bar = wnd.m_F_p_TopLeft())
            bar->m_S_ReloadLanguage();
        if (auto *panel = qobject_cast<CWndMiddleLeft *>(wnd.m_F_p_ToolPanel()))
            if (CTabCtrlOO_LIve *tabs = panel->m_F_p_TabCtrl())
            {
                tabs->m_S_ReloadTabBtnText();
                tabs->m_S_ReloadToolWndText();
            }
        if (CWndTopRight *bar = wnd.m_F_p_TopRight())
            bar->m_S_ReloadLanguage();
    }

    template <class Fn>
    void ForEachMainWindow(Fn fn)
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *wnd = dynamic_cast<CMainWnd *>(top))
                fn(*wnd);
    }
}

void ConsoleWiring::s_S_RegisterAll()
{
    // Camera drivers show their boxes and setting sheets on the GUI thread.
    CDriverUiHook_Qt::s_F_p_Install();
    ConsoleDialogs::s_S_SetDialog(ConsoleDialogs::vs_nCmdRunIOBoxSetting, [](const ConsoleDialogs::stDef_DialogCall &call) {
        return CDlg_IOBoxSetting::s_F_n_RunModal(call.pEnv, call.pParent);
    });
    ConsoleDialogs::s_S_SetDialog(ConsoleDialogs::vs_nCmdRunSetup, [](const ConsoleDialogs::stDef_DialogCall &call) {
        return CSetupPage_Sheet::s_F_n_RunModal(call.pEnv, call.pParent);
    });
    ConsoleDialogs::s_S_SetDialog(ConsoleDialogs::vs_nCmdRunAIDetection, [](const ConsoleDialogs::stDef_DialogCall &call) {
        return CAIPage_Sheet::s_F_n_RunModal(call.pEnv, call.pParent);
    });
    ConsoleDialogs::s_S_SetDialog(ConsoleDialogs::vs_nCmdRunServerSetup, [](const ConsoleDialogs::stDef_DialogCall &call) {
        return CDlgServerSetup::s_F_n_RunModal(call.pEnv, call.pParent);
    });
    ConsoleDialogs::s_S_SetDialog(ConsoleDialogs::vs_nCmdRunSchedule, [](const ConsoleDialogs::stDef_DialogCall &call) {
        return CDlg_ScheduleSetting::s_F_n_RunModal(call.pEnv, call.pParent);
    });
    ConsoleDialogs::s_S_SetDialog(ConsoleDialogs::vs_nCmdRunEventSetting, [](const ConsoleDialogs::stDef_DialogCall &call) {
        return CDlg_EventSetting::s_F_n_RunModal(call.pEnv, call.pParent);
    });
    // A settings import or a changed configuration makes the tool windows again; a language
    // change re-captions them.
    ConsoleDialogs::s_S_SetHook(ConsoleDialogs::vs_nHookToolBoxRebuild, [](int) {
        ForEachToolPanel([](CTabCtrlOO_LIve &tabs) {
            tabs.m_S_CreateToolWnd();
            tabs.m_S_LoadToolList();
        });
        return 0;
    });
    // The web set-up changed the groups: the group pane's tree is made again (1 when it was).
    ConsoleDialogs::s_S_SetHook(ConsoleDialogs::vs_nHookGroupTreeReload, [](int) {
        bool rebuilt = false;
        ForEachToolPanel([&](CTabCtrlOO_LIve &tabs) {
            if (CTabToolWnd_DivisionGroup *groups = tabs.m_F_p_DivisionGroup())
                rebuilt = groups->m_F_b_ReloadGroupTree() || rebuilt;
        });
        return rebuilt ? 1 : 0;
    });
    ConsoleDialogs::s_S_SetHook(ConsoleDialogs::vs_nHookReloadTexts, [](int) {
        ForEachMainWindow(ReloadMainWindowTexts);
        return 0;
    });
    // The set-up sheet relabels its main window as soon as another language is chosen.
    CSetupPage_Sheet::vs_fnReloadMainWindow = [](QWidget *pl_pParent) {
        if (auto *wnd = dynamic_cast<CMainWnd *>(pl_pParent))
            ReloadMainWindowTexts(*wnd);
    };
}
