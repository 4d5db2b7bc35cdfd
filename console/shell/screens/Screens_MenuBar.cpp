// The top strip of the main window: the menu bar with each of its menus open, logged in and
// out, the tray menu, and the status bar in its colour states.
#include "console/shell/CConsoleAccount.h"
#include "console/shell/CMainWnd.h"
#include "console/shell/CWndStatusBar.h"
#include "console/shell/CWndTopLeft.h"
#include "console/shell/CWndTopRight.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/stDef_SystemInfo.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/screens/QxScreens.h"
#include "platform/QxInstance.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPainter>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace ScreensMenuBar
{
// Sets up the console's environment once and hands out the same object to MakeBar and MakeStatus.
// The first call fixes the folder: later calls ignore vl_sFixtures, since the static pointer is
// already set. The function keeps ownership, so callers must not delete what they get.
CEnvObj *Env(const QString &vl_sFixtures)
{
    static std::unique_ptr<CEnvObj> env;
    if (!env)
    {
        const QString root = vl_sFixtures + QStringLiteral("/console-instance");
        QDir().mkpath(root + QStringLiteral("/appdata"));
        QDir().mkpath(root + QStringLiteral("/run"));
        // Leaves the run folder to its owner alone (mode 0700); mkpath by itself would leave the
        // mode to the umask.
        QFile::setPermissions(root + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setenv("QX_APPDATA", (root + QStringLiteral("/appdata")).toLocal8Bit().constData(), 1);
        setenv("QX_RUNTIME_DIR", (root + QStringLiteral("/run")).toLocal8Bit().constData(), 1);
        setenv("QX_SHM_PREFIX", "qxscreens_console_", 1);
        // The three variables are set before the reset and before CEnvObj is built, so both run
        // with the screens' own folders and prefix in place. Keep this order.
        QxInstance::Reset();
        env = std::make_unique<CEnvObj>();
        env->m_F_p_GetShmSystem(true);
    }
    return env.get();
}

// Asks with false because Env has already asked with true; pass in a pointer that came from Env.
stDef_SystemInfo *Sys(CEnvObj *pl_pEnv) { return pl_pEnv->m_F_p_GetShmSystem(false)->m_F_p_GetData(); }

// One picture: the top strip, and below it the open menu at its place.
std::unique_ptr<QWidget> Compose(CMainWnd &vl_wnd, QMenu *pl_pMenu, QPoint vl_ptMenu)
{
    // The pictures are copies of pixels, so the returned label does not depend on the window,
    // which the caller destroys on return.
    const QPixmap strip = vl_wnd.grab(QRect(0, 0, vl_wnd.width(), 51));
    QPixmap menu;
    if (pl_pMenu)
    {
        // The menu is never popped up, so it is given its size here before it is grabbed.
        pl_pMenu->adjustSize();
        menu = pl_pMenu->grab();
    }
    // Without a menu the height is 0 and the 40 wins, giving 91 pixels; a menu 200 high gives 51 +
    // 208 = 259.
    QPixmap all(strip.width(), 51 + std::max(menu.height() + 8, 40));
    all.fill(QColor(70, 70, 70));
    QPainter dc(&all);
    dc.drawPixmap(0, 0, strip);
    if (!menu.isNull())
        dc.drawPixmap(vl_ptMenu.x(), vl_ptMenu.y(), menu);
    // The painter must let go of the pixmap before the label takes it.
    dc.end();
    auto label = std::make_unique<QLabel>();
    label->setPixmap(all);
    label->resize(all.size());
    label->show();
    return label;
}

// Writes the shared state first and builds the window from it afterwards. Env returns the same
// block for each screen, so both branches write the user; otherwise the one from the screen before
// would remain.
std::unique_ptr<QWidget> MakeBar(const QString &vl_sFixtures, int vl_nButton, bool vl_bLoggedIn)
{
    CEnvObj *env = Env(vl_sFixtures);
    stDef_SystemInfo *sys = Sys(env);
    if (vl_bLoggedIn)
        CConsoleAccount::s_S_WriteUser(sys, "admin", QString(13, u'1'), QString(64, u'1'));
    else
        CConsoleAccount::s_S_WriteUser(sys, "Logout", "", "");
    sys->byScheduleMonitor = 1;
    sys->byAlarmMonitor = 0;
    sys->byLiveAudio = 1;
    CMainWnd wnd(env);
    wnd.m_S_CreateChildWnd();
    wnd.resize(1020, 760);
    wnd.show();
    // Lets the pending show and resize events run, so that the children have their places before
    // anything is grabbed.
    QCoreApplication::processEvents();
    // A fixed time keeps the picture the same from run to run.
    wnd.m_F_p_TopRight()->m_F_p_StatusBar()->m_S_DrawStatus(QDateTime(QDate(2026, 12, 18), QTime(9, 41, 7)));
    wnd.m_F_p_TopLeft()->m_S_CheckPrivilege();
    QMenu *menu = wnd.m_F_p_TopLeft()->m_F_p_BuildMenu(vl_nButton);
    // Used when there is no button for the number. Otherwise the menu starts at the button's left
    // edge and covers the last two rows of the strip.
    QPoint at(430, 51);
    if (CPngBtn *btn = wnd.m_F_p_TopLeft()->m_F_p_Button(vl_nButton))
        at = QPoint(btn->x(), 49);
    return Compose(wnd, menu, at);
}

// One state of the status bar. The table below fills it by position, so the order of the fields
// matters.
struct stDef_Status
{
    uint64_t total, spare, free;
    BYTE schedule, alarm, recError;
};

std::unique_ptr<QWidget> MakeStatus(const QString &vl_sFixtures, stDef_Status vl_st)
{
    CEnvObj *env = Env(vl_sFixtures);
    stDef_SystemInfo *sys = Sys(env);
    sys->qwTotalMB = vl_st.total;
    sys->qwSpareMB = vl_st.spare;
    sys->qwFreeMB = vl_st.free;
    sys->byScheduleMonitor = vl_st.schedule;
    sys->byAlarmMonitor = vl_st.alarm;
    // Clears what an earlier state left behind; after that only entry 0 can carry an error.
    std::memset(sys->byRecError, 0, sizeof sys->byRecError);
    sys->byRecError[0] = vl_st.recError;
    sys->dwKbps = 5120;
    CMainWnd wnd(env);
    wnd.m_S_CreateChildWnd();
    wnd.resize(1020, 760);
    wnd.show();
    QCoreApplication::processEvents();
    CWndStatusBar *bar = wnd.m_F_p_TopRight()->m_F_p_StatusBar();
    bar->m_S_DrawStatus(QDateTime(QDate(2026, 12, 18), QTime(9, 41, 7)));
    auto label = std::make_unique<QLabel>();
    // Takes the top right pane alone, not the whole strip as Compose does.
    label->setPixmap(wnd.m_F_p_TopRight()->grab());
    label->resize(label->pixmap().size());
    label->show();
    return label;
}

// Exists for its initialiser, which registers the pictures before main. No widget can be made that
// early, so only factories are handed over.
[[maybe_unused]] const bool vs_bAdded = [] {
    const struct
    {
        const char *name;
        int button;
        bool in;
    } bars[] = {
        {"division-menu", 1001, true}, {"setup-menu", 1002, true},         {"monitors-menu", 1003, true},
        {"audio-menu", 1007, true},    {"option-menu-logged-in", 1008, true}, {"tray-menu-logged-in", 0, true},
        {"option-menu-logged-out", 1008, false}, {"tray-menu-logged-out", 0, false},
    };
    // Each factory captures its entry by copy, because the table is gone once this lambda returns.
    for (const auto &b : bars)
        QxScreens::Add("CWndTopLeft", b.name, [b](const QString &f) { return MakeBar(f, b.button, b.in); });
    // The first and last states share their disk figures and differ in the flags and the record
    // error; the second has no spare space but 10240 free, the third a total of 0.
    const struct
    {
        const char *name;
        stDef_Status st;
    } states[] = {
        {"spare-space-green", {409600, 204800, 307200, 1, 1, 0}},
        {"free-space-yellow", {409600, 0, 10240, 1, 0, 0}},
        {"no-disk-red", {0, 0, 0, 0, 1, 0}},
        {"recording-error-red", {409600, 204800, 307200, 0, 0, 1}},
    };
    for (const auto &s : states)
        QxScreens::Add("CWndStatusBar", s.name, [s](const QString &f) { return MakeStatus(f, s.st); });
    return true;
}();
} // namespace ScreensMenuBar
