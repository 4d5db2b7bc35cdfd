// The console program's own start-up: the libraries that own dialogs and driver windows are
// registered with the main window here (its library stays free of them for its tests).
#include "console/shell/ConsoleWiring.h"

#include "camdrivers/ui/CDriverUiHook_Qt.h"
#include "console/eventrules/ui/CDlg_EventSetting.h"
#include "console/eventrules/ui/CDlg_IOBoxSetting.h"
#include "console/setup/CDlgServerSetup.h"
#include "console/setup/CDlg_ScheduleSetting.h"
#include "console/setup/CSetupPage_Sheet.h"
#include "console/shell/ConsoleDialogs.h"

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
    ConsoleDialogs::s_S_SetDialog(ConsoleDialogs::vs_nCmdRunServerSetup, [](const ConsoleDialogs::stDef_DialogCall &call) {
        return CDlgServerSetup::s_F_n_RunModal(call.pEnv, call.pParent);
    });
    ConsoleDialogs::s_S_SetDialog(ConsoleDialogs::vs_nCmdRunSchedule, [](const ConsoleDialogs::stDef_DialogCall &call) {
        return CDlg_ScheduleSetting::s_F_n_RunModal(call.pEnv, call.pParent);
    });
    ConsoleDialogs::s_S_SetDialog(ConsoleDialogs::vs_nCmdRunEventSetting, [](const ConsoleDialogs::stDef_DialogCall &call) {
        return CDlg_EventSetting::s_F_n_RunModal(call.pEnv, call.pParent);
    });
}
