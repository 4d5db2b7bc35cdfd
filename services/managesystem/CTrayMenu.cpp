/*
 * Turns a snapshot of the system block into menu entries and carries out the command that comes
 * back. s_F_st_ReadState reduces the block to four flags, and s_F_v_Build maps them to entries
 * whose ids m_S_OnCommand takes. The commands do not rely on that snapshot: they load the window
 * handles again, because a program may start or end while the menu is open. Running programs are
 * reached through window messages; starting one, or ending everything, goes through the hooks.
 */
#include "services/managesystem/CTrayMenu.h"

#include "base/CSFunc.h"
#include "global/env/QxPreDef.h"
#include "global/shm/stDef_SystemInfo.h"
#include "platform/QxMessage.h"

#include <QStringList>

#include <cwchar>

namespace TrayMenuImpl
{
    const QString vs_sConsole = QStringLiteral("Velmorant Kiv");
    const QString vs_sPlayer = QStringLiteral("player");

    // The user name within its 64 units, also without a terminator.
    QString UserName(const stDef_SystemInfo *pl_pSys)
    {
        const char16_t *p = pl_pSys->szUserName;
        qsizetype n = 0;
        while (n < qsizetype(std::size(pl_pSys->szUserName)) && p[n] != 0)
            ++n;
        // The length goes along because the field may be full, and fromUtf16 without one would
        // read on until it met a zero.
        return QString::fromUtf16(p, n);
    }

    // Reduces a stale handle to 0, so callers need a single test for both "never set" and "window
    // gone".
    HWND LiveWnd(HWND h) { return h && QxMsg::IsWindow(h) ? h : HWND(0); }
}

using namespace TrayMenuImpl;

CTrayMenu::stDef_State CTrayMenu::s_F_st_ReadState(const stDef_SystemInfo *pl_pSys)
{
    // Without a block all flags stay false, which s_F_v_Build turns into the menu that holds Login
    // alone.
    stDef_State st;
    if (!pl_pSys)
        return st;
    const QString user = UserName(pl_pSys);
    // An empty name and the literal "Logout" both count as logged out; the comparison is
    // case-sensitive.
    st.bLoggedIn = !user.isEmpty() && user != QLatin1String("Logout");
    st.bConsoleWnd = LiveWnd(pl_pSys->hb[QX_AP_CONSOLE].hWnd.Load()) != 0;
    st.bConsoleAlive = pl_pSys->hb[QX_AP_CONSOLE].dwAlive.Load() != 0;
    st.bPlayerWnd = LiveWnd(pl_pSys->hConsoleWnd.Load()) != 0;
    return st;
}

// Depends on its arguments alone, so a menu can be built without a live block. Example: logged in,
// console window present but not alive, no player gives MainConsole with Exit, Playback with
// Start, then Exit, a separator and the version line. Logged out, the Login entry is the whole
// menu.
std::vector<CTrayMenu::stDef_Item> CTrayMenu::s_F_v_Build(const stDef_State &vl_st, const TextFn &vl_fnText)
{
    auto item = [&](int id, const char *key, const char *def, const char *picture) {
        stDef_Item it;
        it.nId = id;
        it.sText = vl_fnText(key, def);
        it.sPicture = QString::fromLatin1(picture);
        return it;
    };
    std::vector<stDef_Item> top;
    if (!vl_st.bLoggedIn)
    {
        top.push_back(item(emVal_Login, "Login", "Login", "login_menu_16.png"));
        return top;
    }
    stDef_Item console = item(0, "MainConsole", "MainConsole", "Logo_16.png");
    if (!vl_st.bConsoleWnd)
        console.arrSub.push_back(item(emVal_ConsoleStart, "Start", "Strart", "power_start_menu_16.png"));
    else
    {
        // Restore needs the alive flag, as m_S_ConsoleStartOrRestore posts nothing without it.
        // Exit is offered either way, so a console that is not alive can still be told to close.
        if (vl_st.bConsoleAlive)
            console.arrSub.push_back(item(emVal_ConsoleRestore, "Restore", "Restore", "restore_menu_16.png"));
        console.arrSub.push_back(item(emVal_ConsoleClose, "Exit", "Exit", "exit_menus_16.png"));
    }
    stDef_Item player = item(0, "Playback", "Playback", "player_menu_16.png");
    if (vl_st.bPlayerWnd)
    {
        player.arrSub.push_back(item(emVal_PlayerRestore, "Restore", "Restore", "restore_menu_16.png"));
        player.arrSub.push_back(item(emVal_PlayerClose, "Exit", "Exit", "exit_menus_16.png"));
    }
    else
        player.arrSub.push_back(item(emVal_PlayerStart, "Start", "Start", "power_start_menu_16.png"));
    top.push_back(console);
    top.push_back(player);
    top.push_back(item(emVal_Exit, "Exit", "Exit", "exit_menus_16.png"));
    stDef_Item sep;
    sep.bSeparator = true;
    top.push_back(sep);
    stDef_Item version;
    version.nId = emVal_Version;
    version.sText = QStringLiteral("Ver. ") + QString::fromLatin1(vs_szVersion);
    version.bEnabled = false;
    top.push_back(version);
    return top;
}

// The block is kept as a bare pointer and not owned, so it must outlive this object.
CTrayMenu::CTrayMenu(stDef_SystemInfo *pl_pSys, stDef_Hooks vl_hooks) : vm_pSys(pl_pSys), vm_hooks(std::move(vl_hooks))
{
}

void CTrayMenu::m_S_ConsoleStartOrRestore()
{
    const HWND h = LiveWnd(vm_pSys->hb[QX_AP_CONSOLE].hWnd.Load());
    if (h)
    {
        if (vm_pSys->hb[QX_AP_CONSOLE].dwAlive.Load() != 0)
            QxMsg::PostMessage(h, QxMsg::WM_SYSCOMMAND, vs_nScRestore, 0);
        // A live window ends the call even when the alive flag is 0: nothing is posted then, but
        // no second console is started beside it either.
        return;
    }
    if (vm_hooks.fnStart)
        vm_hooks.fnStart(vs_sConsole, {}, false);
}

void CTrayMenu::m_S_PlayerStartOrRestore()
{
    if (const HWND h = LiveWnd(vm_pSys->hConsoleWnd.Load()))
    {
        QxMsg::PostMessage(h, QxMsg::WM_SYSCOMMAND, vs_nScRestore, 0);
        return;
    }
    if (vm_hooks.fnStart)
        vm_hooks.fnStart(vs_sPlayer, {}, true);
}

void CTrayMenu::m_S_OnCommand(int vl_nId)
{
    // This guards the two start-or-restore helpers too, which use the block without a test of
    // their own.
    if (!vm_pSys)
        return;
    stDef_HeartBeat &hb = vm_pSys->hb[QX_AP_CONSOLE];
    switch (vl_nId)
    {
    case emVal_Exit:
        if (vm_hooks.fnExitAll)
            vm_hooks.fnExitAll();
        break;
    case emVal_Login:
    {
        // Never a second console while slot 0's endpoint lives.
        if (!LiveWnd(hb.hWnd.Load()) && hb.dwAlive.Load() == 0 && vm_hooks.fnStart)
            vm_hooks.fnStart(vs_sConsole, {QStringLiteral("ManageSystemLogin")}, false);
        // The handle is loaded again because the start above may have changed it. A console that
        // has no window yet, or whose flag is not 1, gets no show request.
        const HWND h = LiveWnd(hb.hWnd.Load());
        if (h && hb.dwAlive.Load() == 1)
        {
            bool ok = false;
            QxMsg::SendCopyData(h, 0, vs_nShowRequest, nullptr, 0, 5000, &ok);
        }
        break;
    }
    // Both ids share one handler that decides by the present state: a Start chosen from a menu
    // built before the window appeared restores that window.
    case emVal_ConsoleStart:
    case emVal_ConsoleRestore:
        m_S_ConsoleStartOrRestore();
        break;
    case emVal_ConsoleClose:
        // Cleared before the close message, so a menu opened while the window still exists offers
        // Exit without Restore.
        hb.dwAlive = DWORD(0);
        if (const HWND h = LiveWnd(hb.hWnd.Load()))
            QxMsg::PostMessage(h, QxMsg::WM_CLOSE, 0, 0);
        break;
    case emVal_PlayerStart:
    case emVal_PlayerRestore:
        m_S_PlayerStartOrRestore();
        break;
    case emVal_PlayerClose:
        if (const HWND h = LiveWnd(vm_pSys->hConsoleWnd.Load()))
            QxMsg::PostMessage(h, QxMsg::WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}
