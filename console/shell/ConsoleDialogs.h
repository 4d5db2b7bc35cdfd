#pragma once

#include <functional>

class CEnvObj;
class CXmlObj;
class QWidget;

// What the main window runs for its set-up commands and what it steers around them, filled
// by the libraries that own the dialogs and panes. Each entry is keyed by its menu command
// (dialogs) or its hook number (panes and workers) and is a plain std::function, so a
// library registers it with one call from its own start-up code:
//
//     ConsoleDialogs::s_S_SetDialog(ConsoleDialogs::vs_nCmdRunSetup,
//         [](const ConsoleDialogs::stDef_DialogCall &call) {
//             CSetupPage_Sheet sheet(call.pEnv, call.pParent);
//             call.fnOpenSheet(&sheet);     // the exit command can end it while it runs
//             const int rc = sheet.exec();
//             call.fnOpenSheet(nullptr);
//             return rc;                    // QDialog::Accepted (1) for OK
//         });
//     ConsoleDialogs::s_S_SetHook(ConsoleDialogs::vs_nHookPtzStop, [](int) { ...; return 0; });
//
// Without an entry a dialog stands in as "Cancel" (0) after a debug line, and a hook does
// nothing. Registration and calls happen on the GUI thread. An empty function removes the
// entry (tests put their stand-ins back this way).
namespace ConsoleDialogs
{
    // Dialog commands of the main menu.
    inline constexpr int vs_nCmdRunSchedule = 1006;
    inline constexpr int vs_nCmdRunSetup = 1028;
    inline constexpr int vs_nCmdRunEventSetting = 1029;
    inline constexpr int vs_nCmdRunServerSetup = 1030;
    inline constexpr int vs_nCmdRunAIDetection = 1032;
    inline constexpr int vs_nCmdRunIOBoxSetting = 1039;

    // Hooks: the joystick's polling, the PTZ worker, the tool box and the e-map.
    inline constexpr int vs_nHookJoystickStop = 1;   // timers 1001 and 1000 stopped
    inline constexpr int vs_nHookJoystickStart = 2;  // settings loaded again, timer 1001 at 250 ms
    inline constexpr int vs_nHookPtzStop = 3;
    inline constexpr int vs_nHookPtzStart = 4;
    inline constexpr int vs_nHookToolBoxRebuild = 5; // tool windows made again, tool list reloaded
    inline constexpr int vs_nHookEMapUpdate = 6;
    inline constexpr int vs_nHookReloadTexts = 7;    // bars, tool box and alarm report re-captioned
    // A hook whose success the caller uses: the group tree rebuilt (1) or not (0).
    inline constexpr int vs_nHookGroupTreeReload = 8;
    // The PTZ pad's device (the argument; -1 hides the pad).
    inline constexpr int vs_nHookPtzSetDevice = 9;

    struct stDef_DialogCall
    {
        QWidget *pParent = nullptr;        // the main window
        CEnvObj *pEnv = nullptr;           // its environment
        CXmlObj *pSystemXml = nullptr;     // the environment's system document
        // Tells the main window which sheet runs (null when it closed).
        std::function<void(QWidget *)> fnOpenSheet;
    };
    // QDialog::Accepted (1) for OK, anything else for Cancel or closing.
    using DialogFn = std::function<int(const stDef_DialogCall &)>;
    // The argument is the hook's value where it has one (the PTZ device), else 0.
    using HookFn = std::function<int(int vl_nArg)>;

    void s_S_SetDialog(int vl_nCommand, DialogFn vl_fn);
    void s_S_SetHook(int vl_nHook, HookFn vl_fn);
    bool s_F_b_HasDialog(int vl_nCommand);

    // Runs the command's dialog; 0 (Cancel) when none is registered.
    int s_F_n_RunDialog(int vl_nCommand, const stDef_DialogCall &vl_call);
    // Runs the hook; its result, or -1 when none is registered.
    int s_F_n_RunHook(int vl_nHook, int vl_nArg = 0);
}
