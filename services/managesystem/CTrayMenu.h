#pragma once

#include <QString>

#include <functional>
#include <vector>

struct stDef_SystemInfo;

// The system manager's tray menu as plain data, and its commands. The menu is a function of
// the system block at the moment it opens (who is logged in, whether the console's endpoint
// in slot 0 lives and its alive flag, whether the player's endpoint at byte 936 lives) and
// of the language texts; the tray icon, or the small window that stands in for it, only
// shows it. Programs are found by their endpoints in this instance, never by name.
class CTrayMenu
{
public:
    // Window command ids of the entries.
    enum emDef_Command
    {
        emVal_Exit = 2,
        emVal_Login = 3,
        emVal_Version = 4,
        emVal_ConsoleStart = 5,
        emVal_ConsoleRestore = 6,
        emVal_ConsoleClose = 7,
        emVal_PlayerStart = 8,
        emVal_PlayerRestore = 9,
        emVal_PlayerClose = 10,
    };
    static constexpr const char *vs_szVersion = "7,0,0,4229";
    // The console's show request (WM_COPYDATA dwData) and its window name.
    static constexpr int vs_nShowRequest = 2;
    // WM_SYSCOMMAND's restore request, which the receiving program carries out itself.
    static constexpr unsigned vs_nScRestore = 0xF120;

    struct stDef_Item
    {
        int nId = 0;              // 0 for a submenu or a separator
        QString sText;
        QString sPicture;         // file name in the skin folder; empty: none
        bool bEnabled = true;
        bool bSeparator = false;
        std::vector<stDef_Item> arrSub;
    };
    struct stDef_State
    {
        bool bLoggedIn = false;
        bool bConsoleWnd = false; // slot 0's endpoint lives
        bool bConsoleAlive = false;
        bool bPlayerWnd = false;
    };
    // Text of a language key with its English default.
    using TextFn = std::function<QString(const char *pl_szKey, const char *pl_szDefault)>;

    static stDef_State s_F_st_ReadState(const stDef_SystemInfo *pl_pSys);
    static std::vector<stDef_Item> s_F_v_Build(const stDef_State &vl_st, const TextFn &vl_fnText);

    // What a command needs from the running program.
    struct stDef_Hooks
    {
        // Starts a program of the program folder; false when it could not start.
        std::function<bool(const QString &vl_sProgram, const QStringList &vl_args, bool vl_bShow)> fnStart;
        // The end of the recorder: hide, log, stop discovery, end all programs, end this one.
        std::function<void()> fnExitAll;
    };
    CTrayMenu(stDef_SystemInfo *pl_pSys, stDef_Hooks vl_hooks);

    // One command of the menu; ids outside 2..10 and 4 do nothing.
    void m_S_OnCommand(int vl_nId);

private:
    void m_S_ConsoleStartOrRestore();
    void m_S_PlayerStartOrRestore();

    stDef_SystemInfo *vm_pSys = nullptr;
    stDef_Hooks vm_hooks;
};
